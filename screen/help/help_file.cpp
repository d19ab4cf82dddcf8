/*
 * Finds a help file on disk and turns its bytes into an index of topics and into screens ready to
 * draw. The chosen name is process-wide state set by SetHelpFile, and FindHelpFile resolves a name
 * to a path. HelpFileReader must Open a path first, since that fixes the format and the index
 * offset the later reads depend on. ReadIndex then lists topics with their file offsets,
 * FindHelpTopic picks an entry, and its offset can be passed to ReadScreen. ReadScreen checks
 * sizes as it goes and unpacks the cell data through DecompressHelpBlock.
 */
#include "screen/help/help_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "screen/screen_stack.h"

namespace screen {
namespace {

std::string g_name;
// Goes up on each SetHelpFile call, even one that sets the same name or none, so comparing a
// remembered number shows whether the name was set again.
std::uint64_t g_generation = 0;
std::string g_data_directory;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads low byte first, whatever the machine's own byte order: 34 12 gives 0x1234. The caller must
// make sure that both bytes are there.
std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t Long(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string ProgramDirectory() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the string is built from the returned count.
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string TopicName(std::span<const std::uint8_t> b, std::size_t at) {
  std::string name(reinterpret_cast<const char*>(b.data() + at), 8);
  return NormalizeHelpTopic(name);
}

}  // namespace

void SetHelpFile(std::string_view name) {
  ++g_generation;
  if (name.empty()) {
    g_name.clear();  // no help file
    return;
  }
  std::string upper;
  // The cut comes before the extension is added, so the stored name can be longer than the limit
  // by those four characters.
  for (char c : name.substr(0, kHelpFileNameLimit)) upper += Upper(c);
  const std::size_t slash = upper.find_last_of('/');
  // Only a dot after the last slash counts as an extension: "my.dir/guide" becomes
  // "MY.DIR/GUIDE.HLP", while "guide.txt" only changes case.
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (upper.find('.', base) == std::string::npos) upper += ".HLP";
  g_name = std::move(upper);
}

const std::string& HelpFileName() { return g_name; }
std::uint64_t HelpFileGeneration() { return g_generation; }

void SetHelpDataDirectory(std::string_view directory) { g_data_directory = std::string(directory); }

// A name with a slash is tried just as given. Other names are looked for in the current directory,
// the PATH entries in order, the program's own directory and last the data directory; the first
// regular file wins. An empty result means nothing was found.
std::string FindHelpFile(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsRegularFile(name) ? name : std::string();
  if (IsRegularFile(name)) return name;
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string_view rest(path);
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string directory(rest.substr(0, colon));
      // An empty PATH entry is the current directory, looked in already.
      if (!directory.empty() && IsRegularFile(Join(directory, name))) return Join(directory, name);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  const std::string own = ProgramDirectory();
  if (!own.empty() && IsRegularFile(Join(own, name))) return Join(own, name);
  if (!g_data_directory.empty() && IsRegularFile(Join(g_data_directory, name))) return Join(g_data_directory, name);
  return {};
}

// Unpacks until `wanted` bytes are out and ignores input left over after that. Input that ends too
// early gives false, and `out` may then hold a partial result.
bool DecompressHelpBlock(HelpFormat format, std::span<const std::uint8_t> block, std::size_t wanted,
                         std::vector<std::uint8_t>* out) {
  out->clear();
  try {
    out->reserve(wanted);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t at = 0;
  auto put = [&](std::uint8_t b) {
    // Needed when `wanted` is odd: the first format writes pairs, so for 25 bytes the second half
    // of the thirteenth pair is dropped.
    if (out->size() < wanted) out->push_back(b);
  };
  if (format == HelpFormat::kFirst) {
    while (out->size() < wanted) {
      if (at >= block.size()) return false;
      // A run is FF, two bytes and a count: FF 41 07 03 gives 41 07 three times. Anything else is
      // a literal pair, so a pair that starts with FF can only be stored as a run.
      if (block[at] == 0xFF) {
        if (at + 4 > block.size()) return false;
        const std::uint8_t a = block[at + 1], b = block[at + 2];
        for (int n = block[at + 3]; n > 0 && out->size() < wanted; --n) {
          put(a);
          put(b);
        }
        at += 4;
      } else {
        if (at + 2 > block.size()) return false;
        put(block[at]);
        put(block[at + 1]);
        at += 2;
      }
    }
    return true;
  }
  if (wanted == 0) return true;
  if (block.empty()) return false;
  // The first byte says whether runs occur at all. If they do, 00 41 05 gives 41 five times, and a
  // zero byte itself has to be stored as a run; if not, zeros are plain data.
  const bool runs = block[0] != 0;
  at = 1;
  while (out->size() < wanted) {
    if (at >= block.size()) return false;
    if (runs && block[at] == 0x00) {
      if (at + 3 > block.size()) return false;
      for (int n = block[at + 2]; n > 0 && out->size() < wanted; --n) put(block[at + 1]);
      at += 3;
    } else {
      put(block[at]);
      ++at;
    }
  }
  return true;
}

HelpFileReader::~HelpFileReader() { Close(); }

void HelpFileReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Reaching the end of the file is not an error: the call returns true with `got` below `size` and
// the rest of `out` zero. Callers that need the full size must therefore check `got` as well.
bool HelpFileReader::ReadAt(std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>* out, std::size_t* got) {
  out->assign(size, 0);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, out->data() + done, size - done, static_cast<off_t>(offset + done));
    // A signal may interrupt the read before any data arrives; the same piece is then asked for
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return true;
}

HelpRead HelpFileReader::Open(const std::string& path) {
  // Lets one reader be opened again without leaking the earlier descriptor.
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return HelpRead::kNotHelp;
  std::vector<std::uint8_t> header;
  std::size_t got = 0;
  if (!ReadAt(0, kHelpHeaderSize, &header, &got) || got < kHelpHeaderSize) {
    Close();
    return HelpRead::kNotHelp;
  }
  const std::uint16_t signature = Word(header, 0);
  if (signature == kHelpSignatureFirst) {
    format_ = HelpFormat::kFirst;
  } else if (signature == kHelpSignatureSecond) {
    format_ = HelpFormat::kSecond;
  } else {
    Close();
    return HelpRead::kNotHelp;
  }
  index_offset_ = Long(header, 2);
  return HelpRead::kOk;
}

HelpRead HelpFileReader::ReadIndex(std::vector<HelpIndexEntry>* index) {
  index->clear();
  // An offset that does not lie beyond the header means there is no index, which counts as success
  // with an empty list.
  if (index_offset_ <= kHelpHeaderSize) return HelpRead::kOk;
  // Read in slices of entries, so that a long index is not one huge read.
  constexpr std::size_t kSlice = 256;
  std::vector<std::uint8_t> bytes;
  std::uint64_t at = index_offset_;
  for (;;) {
    std::size_t got = 0;
    if (!ReadAt(at, kSlice * kHelpIndexEntrySize, &bytes, &got)) return HelpRead::kNotHelp;
    // The index carries no count and runs to the end of the file; a last entry that is cut short
    // is dropped by the division.
    const std::size_t entries = got / kHelpIndexEntrySize;
    if (index->size() + entries > kHelpIndexLimit) {
      index->clear();
      return HelpRead::kNotHelp;
    }
    try {
      for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t o = i * kHelpIndexEntrySize;
        index->push_back({TopicName(bytes, o), Long(bytes, o + 8), 0});
      }
    } catch (const std::bad_alloc&) {
      index->clear();
      return HelpRead::kNotHelp;
    }
    // A short slice is the last one. With exactly 256 entries one more read follows, finds none
    // and ends here.
    if (entries < kSlice) return HelpRead::kOk;
    at += got;
  }
}

// The parts follow one another in the file: header, links, text block, flag block, with `at`
// moving past each. On kDamaged the screen may be partly filled and must not be used.
HelpRead HelpFileReader::ReadScreen(std::uint32_t offset, HelpScreen* screen) {
  *screen = HelpScreen{};
  std::vector<std::uint8_t> head;
  std::size_t got = 0;
  if (!ReadAt(offset, kHelpScreenHeaderSize, &head, &got) || got < kHelpScreenHeaderSize) return HelpRead::kDamaged;
  const std::size_t text_length = Word(head, 0);
  const std::size_t flag_length = Word(head, 2);
  screen->rows = head[6];
  screen->columns = head[7];
  screen->fixed = (head[8] & kHelpFixedPosition) != 0;
  screen->top = head[8] & 0x7F;
  screen->left = head[9];
  screen->link_count = head[10];
  // A window must fit on the display; one that cannot is no help screen.
  if (screen->rows < 1 || screen->rows > 25 || screen->columns < 1 || screen->columns > 80) return HelpRead::kDamaged;

  std::uint64_t at = static_cast<std::uint64_t>(offset) + kHelpScreenHeaderSize;
  std::vector<std::uint8_t> bytes;
  if (screen->link_count == 1) {
    if (!ReadAt(at, kHelpSingleLinkSize, &bytes, &got) || got < kHelpSingleLinkSize) return HelpRead::kDamaged;
    screen->single_target = TopicName(bytes, 2);
    at += kHelpSingleLinkSize;
  } else if (screen->link_count >= 2) {
    // From two up, the stored number is one more than the link records that follow: 3 means two
    // records.
    const std::size_t count = static_cast<std::size_t>(screen->link_count - 1);
    if (!ReadAt(at, count * kHelpLinkSize, &bytes, &got) || got < count * kHelpLinkSize) return HelpRead::kDamaged;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t o = i * kHelpLinkSize;
      HelpLink link{bytes[o],     bytes[o + 1], bytes[o + 2],           bytes[o + 3],
                    bytes[o + 4], bytes[o + 5], TopicName(bytes, o + 6)};
      // A link is drawn inside its window: cells outside it are left out.
      if (link.row < 1 || link.row > screen->rows || link.column < 1 || link.column > screen->columns) {
        return HelpRead::kDamaged;
      }
      // In an 80-column window a link of length 10 at column 75 is cut to 6.
      link.length = std::min(link.length, screen->columns - link.column + 1);
      screen->links.push_back(std::move(link));
    }
    at += count * kHelpLinkSize;
  }

  const std::size_t cells = static_cast<std::size_t>(screen->rows) * static_cast<std::size_t>(screen->columns);
  const HelpFormat f = format_;
  std::vector<std::uint8_t> text;
  if (!ReadAt(at, text_length, &bytes, &got) || got < text_length) return HelpRead::kDamaged;
  // Two bytes per cell, a character and a colour; the size check above keeps this to 4000 bytes at
  // most.
  if (!DecompressHelpBlock(f, bytes, 2 * cells, &text)) return HelpRead::kDamaged;
  // Advances by the packed length, as the flag block follows the packed bytes in the file.
  at += text_length;
  screen->characters.resize(cells);
  screen->colours.resize(cells);
  for (std::size_t i = 0; i < cells; ++i) {
    // The first format alternates character and colour; the second holds all characters, then all
    // colours.
    if (f == HelpFormat::kFirst) {
      screen->characters[i] = text[2 * i];
      screen->colours[i] = text[2 * i + 1];
    } else {
      screen->characters[i] = text[i];
      screen->colours[i] = text[cells + i];
    }
  }
  // No flag block: every cell is shown as the text block has it.
  if (flag_length == 0) {
    screen->flags.assign(cells, 0);
    return HelpRead::kOk;
  }
  if (!ReadAt(at, flag_length, &bytes, &got) || got < flag_length) return HelpRead::kDamaged;
  if (!DecompressHelpBlock(f, bytes, cells, &screen->flags)) return HelpRead::kDamaged;
  return HelpRead::kOk;
}

HelpIndexEntry* FindHelpTopic(std::vector<HelpIndexEntry>& index, std::string_view topic) {
  // The index names went through the same normalizing, so plain equality is enough. With duplicate
  // topics the first entry wins. The returned pointer points into `index` and may dangle once the
  // vector grows.
  const std::string key = NormalizeHelpTopic(topic);
  for (HelpIndexEntry& entry : index) {
    if (entry.topic == key) return &entry;
  }
  return nullptr;
}

}  // namespace screen
