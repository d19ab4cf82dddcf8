/*
 * Turns marked-up UTF-8 text into framed help windows and writes them as a binary help file in one
 * of two formats. CompileSource cuts the text into pages at lines that start with "==" and passes
 * each page's body to a PageBuilder, which marks links and keys, wraps the text and draws the
 * cells. WriteHelpFile then compresses the cells of each page and ends with an index of topics,
 * whose offset it fills in at the front. The first error stops the work: the functions return
 * false and leave a message in `error`.
 */
#include "tools/help_compiler.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>

#include "screen/cp437.h"
#include "screen/screen_stack.h"

namespace helpc {
namespace {

using screen::HelpFormat;

// One cell of laid-out text.
struct Rich {
  // The defaults make a plain, breakable blank, so Rich{} serves as the space that joins words and
  // source lines.
  std::uint8_t ch = ' ';
  std::uint8_t colour = kWindowColour;
  int link = -1;          // index into the page's links
  bool breakable = true;  // a blank the wrapping may break at
};

// A link whose place in the window is not known yet. Cells refer to it by its index in the page's
// list; a hot_key of 0 means it has none.
struct PendingLink {
  std::string target;
  std::uint8_t hot_key = 0;
};

// Code page 437 box pieces.
constexpr std::uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC;
// The tee pieces join the double sides of the frame to a single rule.
constexpr std::uint8_t kDouble = 0xCD, kSide = 0xBA, kTeeLeft = 0xC7, kTeeRight = 0xB6, kSingle = 0xC4;

// Stops at the first malformed sequence with `ok` false; the text returned is then just the part
// before it.
std::u32string DecodeUtf8(const std::string& text, bool* ok) {
  std::u32string out;
  *ok = true;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The top bits of the first byte tell how many bytes follow: 0xE2 is 1110 in its upper half,
    // so two. A stray continuation byte gives -1.
    const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    // Catches a sequence cut off by the end of the text: a lone 0xC3 at index 0 of one byte gives
    // 0 + 1 >= 1. For a single-byte character the added 1 keeps the test from failing.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
      *ok = false;
      return out;
    }
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) {
        *ok = false;
        return out;
      }
      // Each following byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (d & 0x3F);
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Lays out one page per call of Build and keeps nothing between pages, so one builder serves a
// whole source. It holds the file name by reference and the error by pointer; both must outlive
// it.
class PageBuilder {
 public:
  PageBuilder(const std::string& file, std::string* error) : file_(file), error_(error) {}

  // Returns false so that a caller can report and give up in a single return statement.
  bool Fail(int line, const std::string& message) {
    *error_ = file_ + ":" + std::to_string(line) + ": " + message;
    return false;
  }

  // Turns one source line into cells, with its links and keys marked.
  bool Mark(const std::string& text, int line, std::vector<Rich>* out, std::vector<PendingLink>* links) {
    bool ok = true;
    const std::u32string cps = DecodeUtf8(text, &ok);
    if (!ok) return Fail(line, "not UTF-8");
    // Converted before the markup is read, so that one byte is one cell from here on and widths
    // can be counted in bytes.
    std::vector<std::uint8_t> bytes;
    for (char32_t cp : cps) {
      // A tab becomes a single blank; it does not move to a tab stop.
      const std::optional<std::uint8_t> b =
          cp == U'\t' ? std::optional<std::uint8_t>(' ') : screen::Cp437FromCodePoint(cp);
      if (!b) return Fail(line, "a character code page 437 does not hold");
      bytes.push_back(*b);
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::uint8_t c = bytes[i];
      if (c == '\\' && i + 1 < bytes.size()) {
        // The next character loses its special meaning, and an escaped blank is one the wrapping
        // may not break at. A backslash at the end of the line stands for itself.
        out->push_back({bytes[++i], kWindowColour, -1, false});
      } else if (c == '{') {
        // The search takes the first '}', so a backslash inside the braces does not protect one.
        const std::size_t end = std::find(bytes.begin() + static_cast<long>(i), bytes.end(), '}') - bytes.begin();
        if (end >= bytes.size()) return Fail(line, "'{' without '}'");
        for (std::size_t k = i + 1; k < end; ++k) out->push_back({bytes[k], kKeyColour, -1, false});
        i = end;
      } else if (c == '[') {
        // In "[Add](ADDING)" at i = 0, `close` is 4, the '(' must be at 5 and `end` is 12, so the
        // target is bytes 6 to 11.
        const std::size_t close = std::find(bytes.begin() + static_cast<long>(i), bytes.end(), ']') - bytes.begin();
        if (close + 1 >= bytes.size() || bytes[close + 1] != '(') return Fail(line, "'[' without '](TOPIC)'");
        const std::size_t end = std::find(bytes.begin() + static_cast<long>(close), bytes.end(), ')') - bytes.begin();
        if (end >= bytes.size()) return Fail(line, "link without ')'");
        const std::string target(bytes.begin() + static_cast<long>(close) + 2, bytes.begin() + static_cast<long>(end));
        if (target.empty() || target.size() > 8) return Fail(line, "a link's topic has 1 to 8 characters");
        if (close == i + 1) return Fail(line, "a link without text");
        PendingLink link{screen::NormalizeHelpTopic(target), 0};
        for (std::size_t k = i + 1; k < close; ++k) {
          const std::uint8_t ch = bytes[k];
          // The first ASCII letter or digit of the link text becomes its hot key, a letter in
          // upper case: "(b) Back" gives 'B'. Text without one leaves 0.
          if (link.hot_key == 0 && ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))) {
            link.hot_key = static_cast<std::uint8_t>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
          }
          // links->size() is the index this link is about to get, so the cells must be made before
          // the push below. None of them is breakable, which keeps a link together as one word in
          // a paragraph.
          out->push_back({ch, kLinkColour, static_cast<int>(links->size()), false});
        }
        links->push_back(link);
        i = end;
      } else {
        out->push_back({c, kWindowColour, -1, c == ' '});
      }
    }
    return true;
  }

  // Wraps a paragraph to `width` columns at its breakable blanks.
  bool Wrap(const std::vector<Rich>& cells, int width, int line, std::vector<std::vector<Rich>>* lines) {
    // First cuts the cells into words, where a run of breakable blanks counts as one gap, then
    // fills each line with as many words as fit. A key or link with blanks inside stays one word.
    std::vector<std::vector<Rich>> words;
    std::vector<Rich> word;
    for (const Rich& r : cells) {
      if (r.breakable && r.ch == ' ') {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
      } else {
        word.push_back(r);
      }
    }
    if (!word.empty()) words.push_back(std::move(word));
    std::vector<Rich> current;
    for (const std::vector<Rich>& w : words) {
      if (static_cast<int>(w.size()) > width) return Fail(line, "a word or link wider than the window");
      // The 1 is the blank before the word. At width 10, a line of 4 cells still takes a word of 5
      // (4 + 1 + 5 = 10), but one of 6 starts a new line.
      const int need = static_cast<int>(current.size()) + (current.empty() ? 0 : 1) + static_cast<int>(w.size());
      if (need > width) {
        // `current` cannot be empty here, since a word by itself was just found to fit; no empty
        // line is pushed.
        lines->push_back(std::move(current));
        current.clear();
      }
      if (!current.empty()) current.push_back(Rich{});
      current.insert(current.end(), w.begin(), w.end());
    }
    if (!current.empty()) lines->push_back(std::move(current));
    return true;
  }

  // Fills page->screen; the page's title and line must be set before. The size checks come ahead
  // of the drawing because Put writes by computed index without checking it.
  bool Build(Page* page, const std::vector<std::pair<int, std::string>>& body, int width,
             std::optional<std::pair<int, int>> at, const std::string& next) {
    // A frame side and one blank at either edge take four columns: a window of 60 has text in
    // columns 3 to 58.
    const int text_width = width - 4;
    std::vector<std::vector<Rich>> lines;
    std::vector<PendingLink> links;
    if (!LayOutText(body, text_width, &lines, &links)) return false;
    if (lines.empty()) return Fail(page->line, "a page without text");
    if (static_cast<int>(lines.size()) > kMaxTextLines) {
      return Fail(page->line, "the text takes " + std::to_string(lines.size()) + " lines; a page holds " +
                                  std::to_string(kMaxTextLines));
    }
    // Both would claim link_count, where 1 stands for a single next page and higher values for a
    // list of links.
    if (!next.empty() && !links.empty()) return Fail(page->line, "@next on a page with links");

    screen::HelpScreen& s = page->screen;
    // The six extra rows are the top frame, title, rule, lower rule, footer and bottom frame. Ten
    // lines give 16 rows, with the text in rows 4 to 13.
    s.rows = static_cast<int>(lines.size()) + 6;
    s.columns = width;
    if (at) {
      // The whole window must lie within 25 rows and 80 columns: 16 rows may start at row 10 and
      // end at 25, but not at row 11.
      if (at->first < 1 || at->first + s.rows - 1 > 25 || at->second < 1 || at->second + width - 1 > 80) {
        return Fail(page->line, "@at puts the window off the display");
      }
      s.fixed = true;
      s.top = at->first;
      s.left = at->second;
    }
    DrawFrame(s);
    if (static_cast<int>(page->title.size()) > text_width) return Fail(page->line, "a title wider than the window");
    Centre(s, 2, page->title, kTitleColour);
    PlaceText(s, lines, links);
    if (!links.empty()) {
      // One more than the number of links, so that a page with one link gives 2 and is not taken
      // for a page with a next page. A page with neither keeps the count it had.
      s.link_count = static_cast<int>(links.size()) + 1;
    } else if (!next.empty()) {
      s.link_count = 1;
      s.single_target = screen::NormalizeHelpTopic(next);
    }
    PutFooter(s, text_width, !links.empty(), !next.empty());
    return true;
  }

  // The page's source lines as window lines: a line that starts with a
  // blank stands as it is, other lines run together into paragraphs that
  // are wrapped to the text width, and blank lines part paragraphs.
  bool LayOutText(const std::vector<std::pair<int, std::string>>& body, int text_width,
                  std::vector<std::vector<Rich>>* lines, std::vector<PendingLink>* links) {
    // Collects the cells of consecutive unindented lines until something ends the paragraph.
    std::vector<Rich> paragraph;
    int paragraph_line = 0;
    // Does nothing when no paragraph is open, so it can be called at each possible end.
    auto end_paragraph = [&]() -> bool {
      if (paragraph.empty()) return true;
      const bool ok = Wrap(paragraph, text_width, paragraph_line, lines);
      paragraph.clear();
      return ok;
    };
    bool blank_pending = false;
    for (const auto& [line_number, text] : body) {
      const bool blank = text.find_first_not_of(" \t") == std::string::npos;
      if (blank) {
        if (!end_paragraph()) return false;
        // Tested after the paragraph has been ended, so that its lines count. The blank line is
        // added once more text follows: leading ones vanish, several become one, and none is left
        // at the end.
        blank_pending = !lines->empty();
        continue;
      }
      if (blank_pending) {
        lines->emplace_back();
        blank_pending = false;
      }
      std::vector<Rich> cells;
      if (!Mark(text, line_number, &cells, links)) return false;
      // text[0] exists, because an empty line was already handled as blank.
      if (text[0] == ' ' || text[0] == '\t') {
        if (!end_paragraph()) return false;
        while (!cells.empty() && cells.back().ch == ' ' && cells.back().link < 0) cells.pop_back();
        // Checked after trailing blanks are gone, so they cannot make a line too wide. Such a line
        // is refused, not wrapped, since its layout is meant to stand.
        if (static_cast<int>(cells.size()) > text_width) return Fail(line_number, "a line wider than the window");
        lines->push_back(std::move(cells));
      } else {
        // Errors found while wrapping are reported at the first source line of the paragraph.
        if (paragraph.empty()) paragraph_line = line_number;
        // The end of a source line counts as a blank between words.
        if (!paragraph.empty()) paragraph.push_back(Rich{});
        paragraph.insert(paragraph.end(), cells.begin(), cells.end());
      }
    }
    return end_paragraph();
  }

  // Rows and columns count from 1 and the cells lie row by row: in a window 60 wide, row 2, column
  // 3 is index 62. The caller must stay inside the window.
  static void Put(screen::HelpScreen& s, int row, int column, std::uint8_t ch, std::uint8_t colour) {
    const std::size_t i = static_cast<std::size_t>((row - 1) * s.columns + (column - 1));
    s.characters[i] = ch;
    s.colours[i] = colour;
  }

  static void Rule(screen::HelpScreen& s, int row, std::uint8_t left, std::uint8_t fill, std::uint8_t right) {
    Put(s, row, 1, left, kWindowColour);
    for (int c = 2; c < s.columns; ++c) Put(s, row, c, fill, kWindowColour);
    Put(s, row, s.columns, right, kWindowColour);
  }

  static void Centre(screen::HelpScreen& s, int row, const std::string& text, std::uint8_t colour) {
    // Ten characters in a window of 60 start at 2 + (58 - 10) / 2 = 26, with 24 cells free on
    // either side. An odd cell left over goes to the right.
    const int start = 2 + (s.columns - 2 - static_cast<int>(text.size())) / 2;
    for (std::size_t k = 0; k < text.size(); ++k)
      Put(s, row, start + static_cast<int>(k), static_cast<std::uint8_t>(text[k]), colour);
  }

  // The window's cells, blank, inside its double frame with the rules under
  // the title and over the footer.
  static void DrawFrame(screen::HelpScreen& s) {
    // Sizes all three arrays for the window, which Put relies on. The steps after this change
    // characters and colours but leave the flags at 0.
    const std::size_t cells = static_cast<std::size_t>(s.rows * s.columns);
    s.characters.assign(cells, ' ');
    s.colours.assign(cells, kWindowColour);
    s.flags.assign(cells, 0);
    Rule(s, 1, kTopLeft, kDouble, kTopRight);
    for (int r = 2; r < s.rows; ++r) {
      Put(s, r, 1, kSide, kWindowColour);
      Put(s, r, s.columns, kSide, kWindowColour);
    }
    // The rules come after the sides, because their tee pieces replace the side pieces of rows 3
    // and rows - 2.
    Rule(s, 3, kTeeLeft, kSingle, kTeeRight);
    Rule(s, s.rows - 2, kTeeLeft, kSingle, kTeeRight);
    Rule(s, s.rows, kBottomLeft, kDouble, kBottomRight);
  }

  // The text from row 4, column 3, and each link where its first cell
  // fell (a link wrapped onto a second line is cut at the end of its first).
  static void PlaceText(screen::HelpScreen& s, const std::vector<std::vector<Rich>>& lines,
                        const std::vector<PendingLink>& links) {
    // A length of 0 marks a link that has not been met yet.
    std::vector<HelpLinkPlace> places(links.size());
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const int row = 4 + static_cast<int>(l);
      for (std::size_t k = 0; k < lines[l].size(); ++k) {
        const Rich& r = lines[l][k];
        const int column = 3 + static_cast<int>(k);
        Put(s, row, column, r.ch, r.colour);
        if (r.link >= 0) {
          HelpLinkPlace& p = places[static_cast<std::size_t>(r.link)];
          if (p.length == 0) {
            p.row = row;
            p.column = column;
          }
          // Measured from the first cell to this one: cells in columns 5 to 9 of a row give a
          // length of 5.
          if (p.row == row) p.length = column - p.column + 1;
        }
      }
    }
    // Kept in source order, the order in which the cells' link indices were given out.
    for (std::size_t i = 0; i < links.size(); ++i) {
      s.links.push_back({places[i].row, places[i].column, places[i].length, kLinkHighlight, kLinkColour,
                         links[i].hot_key, links[i].target});
    }
  }

  // The longest footer of the page's kind that fits the text width.
  static void PutFooter(screen::HelpScreen& s, int text_width, bool has_links, bool has_next) {
    const char* const footers_links[] = {"Tab=Next link  ENTER=Follow  PgUp=Back  ESC=Close",
                                         "Tab=Link  ENTER=Follow  PgUp=Back  ESC=Close", "ENTER=Follow  ESC=Close"};
    const char* const footers_next[] = {"ENTER=Next page  PgUp=Back  ESC=Close", "ENTER=Next  ESC=Close"};
    const char* const footers_plain[] = {"PgUp=Back  ESC=Close", "ESC=Close"};
    std::vector<std::string> footers;
    if (has_links) footers.assign(std::begin(footers_links), std::end(footers_links));
    else if (has_next) footers.assign(std::begin(footers_next), std::end(footers_next));
    else footers.assign(std::begin(footers_plain), std::end(footers_plain));
    // The choices run from long to short, so the first that fits is taken. Even a window of 30
    // leaves 26 columns, enough for the shortest footer with links, which takes 23.
    for (const std::string& f : footers) {
      if (static_cast<int>(f.size()) <= text_width) {
        Centre(s, s.rows - 1, f, kTitleColour);
        break;
      }
    }
  }

 private:
  struct HelpLinkPlace {
    int row = 0;
    int column = 0;
    int length = 0;
  };
  const std::string& file_;
  std::string* error_;
};

// Numbers go out low byte first, here and in the two functions below: 0x1234 is written as 34 12.
void PutWord(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutLong(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes that must already be in `out`; used for a value known after its place was
// written.
void PutLongAt(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Writes the normalized name alone, without a length or an end mark.
void PutName(std::vector<std::uint8_t>& out, const std::string& name) {
  const std::string n = screen::NormalizeHelpTopic(name);
  out.insert(out.end(), n.begin(), n.end());
}

}  // namespace

// Run-length coding in the two variants of the format. The first works on pairs of bytes with 0xFF
// as its run mark, the second on single bytes with 0x00. The mark cannot stand for itself, so data
// that begins with it is stored as a run even when it occurs once.
std::vector<std::uint8_t> CompressHelpBlock(HelpFormat format, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out;
  if (format == HelpFormat::kFirst) {
    // Units of two bytes; an odd length gets a 0 byte to fill its last unit.
    std::vector<std::uint8_t> b = bytes;
    if (b.size() % 2 != 0) b.push_back(0);
    const std::size_t units = b.size() / 2;
    for (std::size_t u = 0; u < units;) {
      std::size_t n = 1;
      while (u + n < units && n < 255 && b[2 * (u + n)] == b[2 * u] && b[2 * (u + n) + 1] == b[2 * u + 1]) ++n;
      // A unit that starts with 0xFF can only be stored as a run.
      if (n >= 3 || b[2 * u] == 0xFF) {
        // A run takes four bytes, so three equal units (six bytes) are the fewest that get
        // shorter. Five units 41 1F become FF 41 1F 05.
        out.insert(out.end(), {0xFF, b[2 * u], b[2 * u + 1], static_cast<std::uint8_t>(n)});
        u += n;
      } else {
        out.push_back(b[2 * u]);
        out.push_back(b[2 * u + 1]);
        // Moves on by one unit even when two were equal; the second is looked at afresh in the
        // next round.
        ++u;
      }
    }
    return out;
  }
  out.push_back(1);  // runs on
  for (std::size_t i = 0; i < bytes.size();) {
    // The count must fit one byte, so a longer run is split: 300 equal bytes become runs of 255
    // and 45.
    std::size_t n = 1;
    while (i + n < bytes.size() && n < 255 && bytes[i + n] == bytes[i]) ++n;
    // A 0 byte can only be stored as a run.
    if (n >= 4 || bytes[i] == 0x00) {
      // A run takes three bytes, so it pays from four equal ones: six blanks become 00 20 06.
      out.insert(out.end(), {0x00, bytes[i], static_cast<std::uint8_t>(n)});
      i += n;
    } else {
      out.push_back(bytes[i]);
      ++i;
    }
  }
  return out;
}

// Reads the source line by line and adds each finished page to `pages`. After an error, the pages
// finished before it are still in there.
bool CompileSource(const std::string& text, const std::string& file, std::vector<Page>* pages, std::string* error) {
  PageBuilder builder(file, error);
  std::istringstream in(text);
  std::string line;
  int number = 0;
  std::optional<Page> page;
  std::vector<std::pair<int, std::string>> body;
  int width = kDefaultWidth;
  std::optional<std::pair<int, int>> at;
  std::string next;
  // Lays out the open page, if there is one. This waits for the next "==" or the end of the text,
  // because a directive may stand anywhere in a page and applies to all of it.
  auto finish = [&]() -> bool {
    if (!page) return true;
    while (!body.empty() && body.back().second.find_first_not_of(" \t") == std::string::npos) body.pop_back();
    if (!builder.Build(&*page, body, width, at, next)) return false;
    pages->push_back(std::move(*page));
    page.reset();
    body.clear();
    return true;
  };
  while (std::getline(in, line)) {
    ++number;
    // Takes off the carriage return of a source with CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Skipped after counting, so that line numbers in messages stay right. A text line can begin
    // with '#' when written as "\#", and likewise with "@" or "==".
    if (!line.empty() && line[0] == '#') continue;
    if (line.rfind("==", 0) == 0) {
      // Must come before the settings are reset below, since the page being closed still needs its
      // own width, position and next topic.
      if (!finish()) return false;
      std::istringstream head(line.substr(2));
      std::string topic;
      head >> topic;
      std::string title;
      std::getline(head, title);
      // Without a title, find_first_not_of gives npos and the erase leaves an empty string.
      title.erase(0, title.find_first_not_of(' '));
      if (topic.empty() || topic.size() > 8) return builder.Fail(number, "a topic name has 1 to 8 characters");
      page.emplace();
      page->topic = screen::NormalizeHelpTopic(topic);
      page->file = file;
      page->line = number;
      std::vector<Rich> cells;
      std::vector<PendingLink> none;
      // Run through Mark for the conversion to code page 437 and the escapes. The colours are
      // dropped, as the title is drawn in a single one.
      if (!builder.Mark(title, number, &cells, &none)) return false;
      if (!none.empty()) return builder.Fail(number, "a title cannot hold a link");
      for (const Rich& r : cells) page->title.push_back(static_cast<char>(r.ch));
      // Directives hold for one page; without this reset they would carry over into the next.
      width = kDefaultWidth;
      at.reset();
      next.clear();
      continue;
    }
    // Blank lines and '#' lines may come before the first page; other text may not.
    if (!page) {
      if (line.find_first_not_of(" \t") != std::string::npos) return builder.Fail(number, "text before the first '=='");
      continue;
    }
    if (line.rfind('@', 0) == 0) {
      std::istringstream d(line.substr(1));
      std::string name;
      d >> name;
      if (name == "width") {
        if (!(d >> width) || width < 30 || width > 80) return builder.Fail(number, "@width takes 30 to 80");
      } else if (name == "at") {
        int r = 0, c = 0;
        if (!(d >> r >> c)) return builder.Fail(number, "@at takes a row and a column");
        // Kept unchecked: whether the window fits the display depends on its height, which Build
        // knows after the layout.
        at = {r, c};
      } else if (name == "next") {
        if (!(d >> next) || next.size() > 8) return builder.Fail(number, "@next takes a topic name");
      } else {
        return builder.Fail(number, "unknown directive @" + name);
      }
      continue;
    }
    // Each line keeps its source number, so that errors found in the layout can name it.
    body.emplace_back(number, line);
  }
  return finish();
}

bool WriteHelpFile(const std::vector<Page>& pages, HelpFormat format, std::vector<std::uint8_t>* out,
                   std::string* error) {
  // Duplicates are looked for first, before `out` is touched.
  std::set<std::string> seen;
  for (const Page& p : pages) {
    if (!seen.insert(p.topic).second) {
      *error = p.file + ":" + std::to_string(p.line) + ": topic " + p.topic + " is defined twice";
      return false;
    }
  }
  out->clear();
  PutWord(*out, format == HelpFormat::kFirst ? screen::kHelpSignatureFirst : screen::kHelpSignatureSecond);
  PutLong(*out, 0);  // the index offset, known at the end
  std::vector<std::uint32_t> offsets;
  for (const Page& p : pages) {
    const screen::HelpScreen& s = p.screen;
    const std::size_t cells = s.characters.size();
    std::vector<std::uint8_t> text;
    if (format == HelpFormat::kFirst) {
      // Characters and colours alternate here, so a unit of the compression is one whole cell. The
      // other format stores all characters and then all colours, which puts equal bytes side by
      // side.
      for (std::size_t i = 0; i < cells; ++i) {
        text.push_back(s.characters[i]);
        text.push_back(s.colours[i]);
      }
    } else {
      text = s.characters;
      text.insert(text.end(), s.colours.begin(), s.colours.end());
    }
    const std::vector<std::uint8_t> text_block = CompressHelpBlock(format, text);
    const std::vector<std::uint8_t> flag_block = CompressHelpBlock(format, s.flags);
    // The block sizes are stored in 16 bits and the page's offset in 32, so larger values must be
    // refused before the casts below cut them.
    if (text_block.size() > 0xFFFF || flag_block.size() > 0xFFFF || out->size() > 0xFFFFFFFFu) {
      *error = p.file + ":" + std::to_string(p.line) + ": the page does not fit the format";
      return false;
    }
    // Taken before the page's first byte is written, so the index points at its header.
    offsets.push_back(static_cast<std::uint32_t>(out->size()));
    PutWord(*out, static_cast<std::uint16_t>(text_block.size()));
    PutWord(*out, static_cast<std::uint16_t>(flag_block.size()));
    PutWord(*out, static_cast<std::uint16_t>(std::min(p.line, 0xFFFF)));  // free: the source line
    out->push_back(static_cast<std::uint8_t>(s.rows));
    out->push_back(static_cast<std::uint8_t>(s.columns));
    // A fixed window stores its top row together with a flag; 0 in both bytes means that no
    // position was given.
    out->push_back(static_cast<std::uint8_t>(s.fixed ? (s.top | screen::kHelpFixedPosition) : 0));
    out->push_back(static_cast<std::uint8_t>(s.fixed ? s.left : 0));
    out->push_back(static_cast<std::uint8_t>(s.link_count));
    // With a count of 1 the next page's topic stands where links would; `links` is empty then, so
    // the loop below adds nothing.
    if (s.link_count == 1) {
      PutWord(*out, 0);  // free
      PutName(*out, s.single_target);
    }
    for (const screen::HelpLink& l : s.links) {
      out->insert(out->end(), {static_cast<std::uint8_t>(l.row), static_cast<std::uint8_t>(l.column),
                               static_cast<std::uint8_t>(l.length), l.highlight, l.normal, l.hot_key});
      PutName(*out, l.target);
    }
    out->insert(out->end(), text_block.begin(), text_block.end());
    out->insert(out->end(), flag_block.begin(), flag_block.end());
  }
  if (out->size() > 0xFFFFFFFFu) {
    *error = "the help file is larger than the format allows";
    return false;
  }
  // The index starts where the pages end. Its offset goes to byte 2, behind the two-byte
  // signature, over the 0 written there at the start.
  PutLongAt(*out, 2, static_cast<std::uint32_t>(out->size()));
  // offsets[i] belongs to pages[i], since the loop above added one for each page in the same
  // order.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    PutName(*out, pages[i].topic);
    PutLong(*out, offsets[i]);
  }
  return true;
}

}  // namespace helpc
