#pragma once
// The help file: the file the help window reads its topics from, named by
// the help statement (the start-up names REELKPR.HLP). Naming it does not
// open it: the help window looks for it at the next F1.
//
// The reader's side of the format (docs/help_file_format.md has the byte
// tables). Multi-byte numbers are little-endian.
//
//   header        0  2  signature: 0x49DE first format, 0x49E0 second
//                 2  4  offset of the topic index from the start of the file
//   topic index   from its offset to the end of the file, 12 bytes each:
//                 0  8  topic name, upper case, blank padded
//                 8  4  offset of the topic's help screen
//   help screen   0  2  compressed length of the text block
//                 2  2  compressed length of the flag block
//                 4  2  free (the writer's source line; never read)
//                 6  1  height in rows
//                 7  1  width in columns
//                 8  1  top row; bit 7 set = fixed position
//                 9  1  left column
//                10  1  link count
//                 then the link records, the text block, the flag block.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace screen {

inline constexpr std::size_t kHelpFileNameLimit = 78;

// The file-name form of the help statement: the name (its first 78
// characters) turned to upper case, with ".HLP" added when its last path
// component has no extension. An empty name leaves no help file.
void SetHelpFile(std::string_view name);

// The name as last set; empty before any. Each naming counts up the
// generation, so that the help window knows to read the index afresh.
const std::string& HelpFileName();
std::uint64_t HelpFileGeneration();

// The places looked in after the current directory and PATH: the directory
// of the running program, then the installed data directory (main() names
// it: share/reelkpr beside the program's bin/, or the configured one). A
// name with a '/' in it is taken as it is and looked for nowhere else.
void SetHelpDataDirectory(std::string_view directory);
// The full path of the first place holding a regular file of that name;
// empty when there is none.
std::string FindHelpFile(const std::string& name);

// The two formats' signatures, the sizes in bytes of the header, an index
// entry, a screen's head, a lone link and each of several links, and the flag
// of a fixed window position in the head's top-row byte.
inline constexpr std::uint16_t kHelpSignatureFirst = 0x49DE;
inline constexpr std::uint16_t kHelpSignatureSecond = 0x49E0;
inline constexpr std::size_t kHelpHeaderSize = 6;
inline constexpr std::size_t kHelpIndexEntrySize = 12;
inline constexpr std::size_t kHelpScreenHeaderSize = 11;
inline constexpr std::size_t kHelpSingleLinkSize = 10;
inline constexpr std::size_t kHelpLinkSize = 14;
inline constexpr std::uint8_t kHelpFixedPosition = 0x80;
// The most index entries a reader holds; a longer index is no help file.
inline constexpr std::size_t kHelpIndexLimit = 65536;

enum class HelpFormat { kFirst, kSecond };

// Cell flags. Second format: 0x20 with a blank character shows the display
// beneath (transparent); 0x20 without 0x40 takes the colour beneath, made
// bright by 0x04, blinking by 0x08, reversed by 0x02. On a black-and-white
// display a cell with 0x02 (second format) or 0x40 (first format) is mapped
// in its reversed form.
inline constexpr std::uint8_t kHelpCellReverse = 0x02;
inline constexpr std::uint8_t kHelpCellBright = 0x04;
inline constexpr std::uint8_t kHelpCellBlink = 0x08;
inline constexpr std::uint8_t kHelpCellBeneath = 0x20;
inline constexpr std::uint8_t kHelpCellOwnColour = 0x40;
inline constexpr std::uint8_t kHelpCellMonoReverse = 0x40;  // first format

struct HelpIndexEntry {
  std::string topic;  // 8 characters
  std::uint32_t offset = 0;
  // The link last followed from this topic's screen (1 = the first); 0
  // when none was.
  int remembered_link = 0;
};

// One link of a help screen with two or more links; rows and columns count
// from 1 inside the window.
struct HelpLink {
  int row = 1;
  int column = 1;
  int length = 0;
  std::uint8_t highlight = 0;
  std::uint8_t normal = 0;
  std::uint8_t hot_key = 0;
  std::string target;  // 8 characters
};

// A help screen as read: its place and size, its links and its cells
// (rows x columns, row-major) before the display beneath is looked at.
struct HelpScreen {
  int rows = 0;
  int columns = 0;
  bool fixed = false;
  int top = 0;  // with `fixed`
  int left = 0;
  int link_count = 0;         // as stored: 0, 1 (single_target) or links + 1
  std::string single_target;  // link count 1: where Enter and PgDn go
  std::vector<HelpLink> links;
  std::vector<std::uint8_t> characters;
  std::vector<std::uint8_t> colours;
  std::vector<std::uint8_t> flags;
};

enum class HelpRead {
  kOk,
  kNotHelp,  // short header, unknown signature, index too long
  kDamaged,  // a screen that is cut short, out of range or undecodable
};

// Block decompression: `block` as stored, into exactly `wanted` bytes.
// First format: 2-byte units; 0xFF, unit, n stands for n copies of the
// unit; an odd `wanted` drops the last unit's second byte. Second format:
// a switch byte, then single bytes; with runs on, 0x00, c, n stands for n
// copies of c. False when the block gives fewer than `wanted` bytes or a
// run is cut off; bytes beyond `wanted` are not looked at.
bool DecompressHelpBlock(HelpFormat format, std::span<const std::uint8_t> block, std::size_t wanted,
                         std::vector<std::uint8_t>* out);

// An open help file. Reads with pread; the descriptor is closed by the
// destructor.
class HelpFileReader {
 public:
  HelpFileReader() = default;
  ~HelpFileReader();
  HelpFileReader(const HelpFileReader&) = delete;
  HelpFileReader& operator=(const HelpFileReader&) = delete;

  // Opens `path` and reads its header. kNotHelp when it cannot be opened,
  // is shorter than the header or has another signature.
  HelpRead Open(const std::string& path);
  void Close();
  bool is_open() const { return fd_ >= 0; }
  HelpFormat format() const { return format_; }

  // The index: entries of 12 bytes from the header's offset until fewer
  // than 12 bytes come back. An offset of 6 or below gives an empty index.
  HelpRead ReadIndex(std::vector<HelpIndexEntry>* index);
  // The help screen at `offset`.
  HelpRead ReadScreen(std::uint32_t offset, HelpScreen* screen);

 private:
  bool ReadAt(std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>* out, std::size_t* got);

  int fd_ = -1;
  HelpFormat format_ = HelpFormat::kSecond;
  std::uint32_t index_offset_ = 0;
};

// The entry of `topic` (normalised to 8 upper-case characters), or nullptr.
HelpIndexEntry* FindHelpTopic(std::vector<HelpIndexEntry>& index, std::string_view topic);

}  // namespace screen
