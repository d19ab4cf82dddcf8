/*
 * Makes a path or standard input readable by offset, then delivers it as decoded parts, as a row
 * count, or as a checked table. Open keeps the descriptor of a regular file and spools anything
 * else, such as a pipe, into an unlinked temporary file. After that, Head, ReadAll, ImportText and
 * CountCsvRows go through pread from the same start offset, so they move no shared position and
 * can follow one another in any order. ReadImportFile works on bytes already in memory: it
 * unpacks, settles the encoding, decodes, and hands over to the XML, foreign CSV or own CSV
 * reader.
 */
#include "app/import_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "app/xml_document.h"
#include "app/zip_archive.h"

namespace app {
namespace {

// What one read takes in.
constexpr size_t kPart = size_t{1} << 20;

// Reads at `offset` until `out` is full or the file ends; the bytes read,
// or -1 with errno set.
ssize_t ReadFully(int fd, std::span<char> out, uint64_t offset) {
  size_t done = 0;
  while (done < out.size()) {
    // pread may return less than asked for, so the loop goes on; a total below out.size()
    // therefore means the file ended, which ImportText::Next relies on.
    const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Copies what `from` holds into a new file of its own, removed at once;
// returns it, or -1 with the reason in *why.
int Spool(int from, std::string* why) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/reelkpr-import-XXXXXX";
  // Replaces the X's inside `name` itself, so the later unlink sees the real file name.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot make a file to hold it in " + name.substr(0, name.rfind('/')) + ": " + std::strerror(errno);
    return -1;
  }
  ::unlink(name.c_str());
  std::vector<char> buffer(kPart);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = std::strerror(errno);
      ::close(fd);
      return -1;
    }
    if (got == 0) break;
    // A write may take only part of the buffer; `put` marks where the next one resumes.
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote = ::write(fd, buffer.data() + put, static_cast<size_t>(got - put));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        *why = "cannot hold it in " + name.substr(0, name.rfind('/')) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
      }
      put += wrote;
    }
  }
  // The position is left at the end of the copy, which is harmless because readers pass their own
  // offsets to pread.
  return fd;
}

}  // namespace

ImportInput::~ImportInput() {
  if (owned_) ::close(fd_);
}

bool ImportInput::Open(const std::string& path, std::string* why) {
  const bool from_stdin = path == "-";
  const int fd = from_stdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    fd_ = fd;
    owned_ = !from_stdin;
    if (from_stdin) {
      // Standard input redirected from a file may already be partly consumed; reading starts where
      // it stands, or at 0 if the position cannot be told.
      const off_t at = ::lseek(fd, 0, SEEK_CUR);
      start_ = at > 0 ? static_cast<uint64_t>(at) : 0;
    }
    return true;
  }
  fd_ = Spool(fd, why);
  if (!from_stdin) ::close(fd);
  owned_ = fd_ >= 0;
  return fd_ >= 0;
}

// Shorter than `size` when the input is, and empty when the read fails, so a failure looks like an
// empty input here.
std::string ImportInput::Head(size_t size) const {
  std::string head(size, '\0');
  const ssize_t got = ReadFully(fd_, head, start_);
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return head;
}

bool ImportInput::ReadAll(std::string* bytes, std::string* why) const {
  bytes->clear();
  // Only a read of zero bytes ends the loop: 1.5 MiB takes three rounds, of 1 MiB, 0.5 MiB and 0.
  for (uint64_t at = start_;;) {
    const size_t held = bytes->size();
    bytes->resize(held + kPart);
    const ssize_t got = ReadFully(fd_, std::span<char>(bytes->data() + held, kPart), at);
    if (got < 0) {
      *why = std::strerror(errno);
      return false;
    }
    bytes->resize(held + static_cast<size_t>(got));
    if (got == 0) return true;
    at += static_cast<uint64_t>(got);
  }
}

// Borrows the descriptor, so `input` must outlive this object.
ImportText::ImportText(const ImportInput& input, TextEncoding encoding)
    : fd_(input.fd()), offset_(input.start()), encoding_(encoding) {}

// Appends the next decoded part to *text. False means the end or a failure: read errors go to
// failure_, bad content to problem_, and done_ keeps later calls from reading on.
bool ImportText::Next(std::string* text) {
  while (!done_) {
    // raw_ still holds the bytes of a UTF-8 character cut by the previous part's end; the new
    // bytes go right behind them to complete it.
    const size_t carried = raw_.size();
    raw_.resize(carried + kPart);
    const ssize_t got = ReadFully(fd_, std::span<char>(raw_.data() + carried, kPart), offset_);
    if (got < 0) {
      failure_ = std::strerror(errno);
      done_ = true;
      return false;
    }
    offset_ += static_cast<uint64_t>(got);
    raw_.resize(carried + static_cast<size_t>(got));
    const bool last = static_cast<size_t>(got) < kPart;
    if (first_) {
      first_ = false;
      if (IsUtf16Mark(raw_)) {
        problem_ = CsvProblem{1, 0, kUtf16Problem};
        done_ = true;
        return false;
      }
    }
    const std::string_view whole(raw_);
    // The last part goes to the decoder whole, since no further read could complete a character
    // cut off at its end.
    const std::string_view part =
        whole.substr(0, last || encoding_ != TextEncoding::kUtf8 ? whole.size() : CompleteUtf8Length(whole));
    std::string why;
    const size_t before = text->size();
    const size_t bad = AppendDecoded(part, encoding_, text, &why);
    if (bad != std::string_view::npos) {
      const auto upto = part.begin() + static_cast<std::ptrdiff_t>(bad);
      problem_ = CsvProblem{line_ + static_cast<int>(std::count(part.begin(), upto, '\n')), 0, why};
      // Takes back what was decoded before the bad byte, leaving the caller's text as it was.
      text->resize(before);
      done_ = true;
      return false;
    }
    line_ += static_cast<int>(std::count(part.begin(), part.end(), '\n'));
    raw_.erase(0, part.size());
    done_ = last;
    if (!part.empty()) return true;
  }
  return false;
}

// Counts non-blank lines outside quotes, less one for the header: "h\na\n\nb" has three, giving 2.
// A read error ends the count with what was seen so far.
size_t CountCsvRows(const ImportInput& input) {
  std::vector<char> buffer(kPart);
  size_t lines = 0;
  bool quoted = false, holds = false;
  for (uint64_t at = input.start();;) {
    const ssize_t got = ReadFully(input.fd(), buffer, at);
    if (got <= 0) break;
    at += static_cast<uint64_t>(got);
    const char* p = buffer.data();
    const char* end = p + got;
    while (p < end) {
      if (quoted) {
        // Jumps to the closing quote, so line breaks inside quotes don't count. Without one in
        // this buffer, `quoted` stays set for the next. A doubled quote closes and at once
        // reopens.
        const char* close = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        if (close == nullptr) break;
        quoted = false;
        p = close + 1;
        continue;
      }
      const char c = *p++;
      if (c == '\n' || c == '\r') {
        // Adds one only if the line held something, so "\r\n" counts once: the '\n' finds `holds`
        // already cleared.
        lines += holds;
        holds = false;
      } else {
        holds = true;
        quoted = c == '"';
      }
    }
  }
  lines += holds;
  return lines > 0 ? lines - 1 : 0;
}

// Tells from the first bytes whether the input must be read whole. A zip says yes even when not
// for videos, so that ReadImportFile can refuse it with its own message.
bool ReadWhole(std::string_view head, bool videos) {
  if (IsZipArchive(head)) return true;
  if (!videos) return false;
  // XML, after a byte order mark and blanks; told apart from the rest by
  // XmlRootName on the whole file.
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  const size_t first = head.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && head[first] == '<';
}

// Expects *format to be empty on entry: it is not reset here, and a leftover value would send a
// plain CSV down the foreign path.
CheckedCsv ReadImportFile(std::string bytes, const ImportReading& options, const storage::FileDeclaration& decl,
                          const std::vector<CodeRow>& codes, std::optional<ForeignFormat>* format) {
  CheckedCsv checked;
  // Compares addresses, so a copy of the video declaration would not count as one.
  const bool videos = &decl == &storage::VideoFile();
  if (IsZipArchive(bytes)) {
    std::string member, why;
    // The size argument grows with the archive: 10,000 bytes give 10,240,000 + 1,048,576 =
    // 11,288,576. For other declarations nothing is unpacked and `why` stays empty, hence the
    // second test of `videos` below.
    if (!videos || !ReadZipMember(bytes, "tellico.xml", bytes.size() * 1024 + (1 << 20), &member, &why)) {
      checked.problems.push_back(
          {1, 0, videos ? why + "; the zip files read are Tellico's .tc files" : "a zip archive is not a CSV file"});
      return checked;
    }
    bytes = std::move(member);
  }
  std::optional<TextEncoding> encoding = options.encoding;
  // Looked for before decoding, because the XML's own declaration may decide the encoding. An
  // encoding given in the options overrides it.
  const bool xml = videos && !XmlRootName(bytes).empty();
  if (!encoding && xml) {
    const std::string declared = XmlDeclaredEncoding(bytes);
    encoding = declared.empty() ? TextEncoding::kUtf8 : EncodingNamed(declared);
    if (!encoding) {
      checked.problems.push_back(
          {1, 0, "the file declares the encoding " + declared + "; the encodings read are " + kEncodingNames});
      return checked;
    }
  }
  std::string text = std::move(bytes), why;
  int line = 0;
  if (!DecodeText(&text, encoding.value_or(TextEncoding::kUtf8), &line, &why)) {
    checked.problems.push_back({line, 0, why});
    return checked;
  }
  if (xml) {
    const XmlDocument document = ParseXml(text);
    if (!document.root) {
      checked.problems.push_back({document.problem_line, 0, document.problem});
      return checked;
    }
    *format = RecogniseXml(*document.root, &why);
    if (!*format) {
      checked.problems.push_back({document.root->line, 0, "this is " + why});
      return checked;
    }
    if (!options.columns.empty()) {
      checked.problems.push_back({1, 0,
                                  std::string("--columns names the columns of a CSV file; this is ") +
                                      ForeignFormatName(**format) + ", whose fields go where they always go"});
      return checked;
    }
    return ReadForeignXml(**format, *document.root, codes);
  }
  CsvReading reading;
  reading.delimiter = options.delimiter.value_or(DetectDelimiter(text));
  reading.columns = options.columns;
  if (videos && options.columns.empty()) {
    // Another program's export is told by its header row.
    std::vector<CsvCell> header;
    std::vector<CsvProblem> quoting;
    // Reads just the header row; its quoting problems are dropped, as the whole text is read again
    // below.
    if (CsvRowReader(text, reading.delimiter).Next(&header, &quoting)) *format = RecogniseCsvHeader(header);
  }
  if (*format) {
    const CsvTable table = ParseCsv(text, reading.delimiter);
    // Frees the text before the rows are converted, which relies on the table not pointing into
    // it.
    text.clear();
    text.shrink_to_fit();
    return ReadForeignCsv(**format, table, codes);
  }
  return CheckCsv(decl, text, reading);
}

}  // namespace app
