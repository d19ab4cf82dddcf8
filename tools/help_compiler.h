#pragma once
// The help compiler: reads the help source (help/*.txt) and writes the help
// file in either format of screen/help/help_file.h.
//
// The source, in UTF-8, one section per topic:
//
//   == TOPIC Title shown at the top of the window
//   @width 60          window width, 30 to 80 (default 68)
//   @at 3 10           optional: the window opens at row 3, column 10
//   @next TOPIC        optional, only on a page without links: the topic
//                      Enter and PgDn go to
//   Text, wrapped to the window. A blank line ends a paragraph; a line that
//   starts with a blank is kept as it stands. {Enter} shows a key in the
//   key colour, [Video Display Tables](TABLES) is a link to topic TABLES.
//
// Lines that start with '#' are comments. Every character must be one that
// code page 437 holds. A page holds at most 19 lines of text: a help window
// is one screen and does not scroll.

#include <cstdint>
#include <string>
#include <vector>

#include "screen/help/help_file.h"

namespace helpc {

// The colours of a page, like the program's own windows.
inline constexpr std::uint8_t kWindowColour = 0x1F;   // white on blue
inline constexpr std::uint8_t kTitleColour = 0x1E;    // yellow on blue
inline constexpr std::uint8_t kKeyColour = 0x1E;      // {Enter}
inline constexpr std::uint8_t kLinkColour = 0x1B;     // light cyan on blue
inline constexpr std::uint8_t kLinkHighlight = 0x71;  // as a selected menu item
inline constexpr int kDefaultWidth = 68;
inline constexpr int kMaxTextLines = 19;

struct Page {
  std::string topic;  // 8 characters, upper case, blank padded
  std::string title;  // code page 437
  std::string file;
  int line = 0;  // of the "==" line
  screen::HelpScreen screen;
};

// Parses and lays out the pages of one source text. On a fault returns
// false with "file:line: message" in *error.
bool CompileSource(const std::string& text, const std::string& file, std::vector<Page>* pages, std::string* error);

// The whole help file: the header, the screens in page order, the index.
// False with a message when two pages share a topic or a block does not fit
// its 16-bit length.
bool WriteHelpFile(const std::vector<Page>& pages, screen::HelpFormat format, std::vector<std::uint8_t>* out,
                   std::string* error);

// Block compression, the inverse of screen::DecompressHelpBlock.
std::vector<std::uint8_t> CompressHelpBlock(screen::HelpFormat format, const std::vector<std::uint8_t>& bytes);

}  // namespace helpc
