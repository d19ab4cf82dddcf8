/*
 * Replays the bytes a program sent to a terminal and checks the resulting screen against a frame.
 * Feed splits the stream: glyphs are stored at the cursor with the current pen, and escape
 * sequences change the cursor, pen, modes or grid. Whatever is not understood is added to a list
 * of faults and the replay goes on. Mismatch looks at faults and modes first, then compares the
 * shown cells with what Expected derives from byte and attribute, and the cursor last; an empty
 * string means that all agree.
 */
#pragma once
// A small terminal model for the terminal back end's tests.

#include "screen/cp437.h"
#include "screen/display.h"
#include "screen/terminal/terminal_render.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace screen::model {

// A small terminal: 25 x 80 cells of code point and rendition, fed with the
// renderer's output. It understands only what a well-behaved frame may
// contain and records everything else as a fault: unknown sequences,
// control characters, positions outside 80 x 25, and any glyph written into
// column 80 while autowrap is on (it would wrap, and at (25,80) scroll).
class TerminalModel {
 public:
  struct ModelCell {
    char32_t cp = U' ';
    Pen pen;
    bool operator==(const ModelCell&) const = default;
  };

  // Cursor, pen, modes and faults carry over from call to call, but no half-read sequence does: an
  // escape sequence or UTF-8 character cut off at the end of `bytes` is a fault, so callers split
  // a stream between whole sequences.
  void Feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        i = Escape(bytes, i);
      } else if (b < 0x20 || b == 0x7f) {
        Fault("control byte " + std::to_string(b));
        ++i;
      } else {
        // The lead byte gives the top bits and the number of continuation bytes, each of which
        // adds six bits. E2 96 91 starts with cp 0x02 and extra 2, becomes 0x96, then 0x2591.
        char32_t cp = 0;
        int extra = 0;
        if (b < 0x80) {
          cp = b;
        } else if ((b & 0xE0) == 0xC0) {
          cp = b & 0x1F;
          extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
          cp = b & 0x0F;
          extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
          cp = b & 0x07;
          extra = 3;
        } else {
          Fault("bad UTF-8 lead byte");
        }
        ++i;
        for (int k = 0; k < extra; ++k, ++i) {
          if (i >= bytes.size() || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
            Fault("truncated UTF-8");
            // `i` stays on the byte that did not fit, so the outer loop decodes it afresh and one
            // cut character does not swallow the next sequence.
            break;
          }
          cp = (cp << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
        }
        Glyph(cp);
      }
    }
  }

  // Only the cells change; cursor, pen and modes stay. A cell that a later redraw fails to write
  // then keeps its conspicuous `?` and differs from the frame.
  void Scramble() {
    for (auto& cell : grid_) cell = ModelCell{U'?', Pen{3, 5, true, true, true, true}};
  }

  // Row and column count from 1 and are not checked: (1,1) is index 0 and (25,80) is 24 * 80 + 79
  // = 1999, the last cell.
  const ModelCell& At(int row, int column) const { return grid_[(row - 1) * 80 + (column - 1)]; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_style() const { return cursor_style_; }
  bool autowrap() const { return autowrap_; }
  bool alternate() const { return alternate_; }
  const Pen& pen() const { return pen_; }
  int glyphs_written() const { return glyphs_; }
  void reset_glyph_count() { glyphs_ = 0; }
  const std::vector<std::string>& faults() const { return faults_; }
  bool bracketed_paste() const { return bracketed_paste_; }
  // Reports need both the button mode (1000) and the SGR encoding (1006). With just one of them
  // set, this and mouse_off() are both false, so a half-switched state passes neither check.
  bool mouse_reports() const { return mouse_buttons_ && mouse_sgr_; }
  bool mouse_off() const { return !mouse_buttons_ && !mouse_sgr_; }
  // A terminal of `rows` rows (24: one that did not grow); a cursor move
  // below them is a fault.
  void set_rows(int rows) { rows_ = rows; }
  int rows() const { return rows_; }
  // The sizes asked for with CSI 8 ; rows ; columns t, in order.
  const std::vector<std::pair<int, int>>& size_requests() const { return size_requests_; }

 private:
  // Called before the cursor is moved, so the text names the place where the offending bytes
  // arrived, not where they wanted to go.
  void Fault(const std::string& what) {
    std::ostringstream s;
    s << what << " at row " << row_ << " column " << column_;
    faults_.push_back(s.str());
  }

  void Glyph(char32_t cp) {
    ++glyphs_;
    // H and C move the cursor even after recording a fault, so it can be out of range here;
    // returning keeps it from indexing outside grid_.
    if (row_ < 1 || row_ > 25 || column_ < 1 || column_ > 80) {
      Fault("glyph outside 80 x 25");
      return;
    }
    if (column_ == 80 && autowrap_) Fault("glyph in column 80 with autowrap on");
    grid_[(row_ - 1) * 80 + (column_ - 1)] = ModelCell{cp, pen_};
    // Stays in column 80 instead of wrapping, as with autowrap off; a further glyph without a
    // cursor move overwrites the same cell.
    if (column_ < 80) ++column_;
  }

  // Returns the index of the first byte after the sequence. Parameters are digits, `;` and `?`
  // only, so in "\x1b[>1u" the `>` is taken as the final byte and becomes a fault: streams with
  // keyboard mode sequences cannot be fed cleanly.
  std::size_t Escape(const std::string& bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      Fault("escape without CSI");
      return i + 1;
    }
    std::size_t j = i + 2;
    std::string params;
    while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?'))
      params += bytes[j++];
    std::string inter;
    while (j < bytes.size() && bytes[j] == ' ') inter += bytes[j++];
    if (j >= bytes.size()) {
      Fault("truncated CSI");
      return j;
    }
    Csi(params, inter, bytes[j]);
    return j + 1;
  }

  // The added `;` flushes the last number, so the result has at least one entry and n[0] is valid
  // for callers. "12;40" gives {12, 40}; no parameters give {-1}, where -1 stands for "omitted"
  // and each command puts in its own default.
  static std::vector<int> Numbers(const std::string& params) {
    std::vector<int> out;
    std::string cur;
    for (char ch : params + ';') {
      if (ch == ';') {
        out.push_back(cur.empty() ? -1 : std::stoi(cur));
        cur.clear();
      } else {
        cur += ch;
      }
    }
    return out;
  }

  void Csi(const std::string& params, const std::string& inter, char final) {
    if (!params.empty() && params[0] == '?') {
      const int mode = std::stoi(params.substr(1));
      const bool set = final == 'h';
      if (final != 'h' && final != 'l') return Fault("bad private mode");
      if (mode == 25) cursor_visible_ = set;
      else if (mode == 7) autowrap_ = set;
      else if (mode == 1049) alternate_ = set;
      else if (mode == 2004) bracketed_paste_ = set;
      else if (mode == 1000) mouse_buttons_ = set;
      else if (mode == 1006) mouse_sgr_ = set;
      else Fault("unknown private mode " + std::to_string(mode));
      return;
    }
    const std::vector<int> n = Numbers(params);
    if (inter == " " && final == 'q') {
      cursor_style_ = n[0] < 0 ? 0 : n[0];
      return;
    }
    if (!inter.empty()) return Fault("unknown intermediate");
    switch (final) {
      case 'H': {
        // An omitted row or column means 1, so "\x1b[H" goes to (1,1); an explicit 0 stays 0 and
        // is a fault.
        const int r = n[0] < 0 ? 1 : n[0];
        const int c = n.size() < 2 || n[1] < 0 ? 1 : n[1];
        if (r < 1 || r > rows_ || c < 1 || c > 80) Fault("cursor moved outside 80 x " + std::to_string(rows_));
        row_ = r;
        column_ = c;
        return;
      }
      case 'C': {
        const int k = n[0] < 0 ? 1 : n[0];
        if (column_ + k > 80) Fault("cursor forward past column 80");
        column_ += k;
        return;
      }
      case 'J':
        if (n[0] != 2) return Fault("unknown erase");
        // Erased cells take the pen's current background, so clearing without resetting the pen
        // first leaves coloured blanks. The cursor does not move.
        for (auto& cell : grid_) cell = ModelCell{U' ', Pen{-1, pen_.bg}};
        return;
      case 'm':
        // Codes apply from left to right and an omitted one is 0: "\x1b[m" resets the pen, and
        // "0;1;34" resets, then sets bold, then foreground 4.
        for (int code : n) Sgr(code < 0 ? 0 : code);
        return;
      case 't':  // window operations: only "resize to rows x columns" is sent
        if (n.size() != 3 || n[0] != 8) return Fault("unknown window operation " + params);
        size_requests_.push_back({n[1], n[2]});
        return;
      default: Fault(std::string("unknown CSI final ") + final);
    }
  }

  // Colours are kept as ANSI numbers with -1 for the terminal's default; 90 to 97 become 8 to 15.
  // Bright backgrounds (100 to 107) are faults.
  void Sgr(int code) {
    if (code == 0) pen_ = Pen{};
    else if (code == 1) pen_.bold = true;
    else if (code == 4) pen_.underline = true;
    else if (code == 5) pen_.blink = true;
    else if (code == 7) pen_.reverse = true;
    else if (code == 22) pen_.bold = false;
    else if (code == 24) pen_.underline = false;
    else if (code == 25) pen_.blink = false;
    else if (code == 27) pen_.reverse = false;
    else if (code >= 30 && code <= 37) pen_.fg = code - 30;
    else if (code == 39) pen_.fg = -1;
    else if (code >= 40 && code <= 47) pen_.bg = code - 40;
    else if (code == 49) pen_.bg = -1;
    else if (code >= 90 && code <= 97) pen_.fg = code - 90 + 8;
    else Fault("unknown SGR " + std::to_string(code));
  }

  // Room for 25 x 80 whatever rows_ says; rows_ limits cursor moves and the rows that Mismatch
  // compares.
  std::array<ModelCell, 2000> grid_{};
  int rows_ = 25;
  std::vector<std::pair<int, int>> size_requests_;  // (rows, columns) asked for
  Pen pen_;
  int row_ = 1;
  int column_ = 1;
  bool cursor_visible_ = true;
  int cursor_style_ = 0;
  // Starts on, so the stream itself has to turn it off before Mismatch accepts the screen.
  bool autowrap_ = true;
  bool alternate_ = false;
  bool bracketed_paste_ = false;
  bool mouse_buttons_ = false;
  bool mouse_sgr_ = false;
  int glyphs_ = 0;
  std::vector<std::string> faults_;
};

// What a cell must look like, worked out here from the rules rather than
// through the renderer's own helpers.
inline TerminalModel::ModelCell Expected(const Cell& cell, ColourMode mode) {
  // The two orders swap bits 0 and 2: blue is 1 on the PC and 4 in ANSI, cyan 3 and 6.
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour -> ANSI
  TerminalModel::ModelCell want;
  want.cp = Cp437CodePoint(cell.ch);
  const int a = cell.attr;
  const int fg = a & 7;
  const int bg = (a >> 4) & 7;
  switch (mode) {
    case ColourMode::kColour16:
      // Attribute 0x1E has foreground 6, the bright bit and background 1: fg becomes 3 + 8 = 11
      // and bg 4. With 8 colours the bright bit turns into bold instead.
      want.pen.fg = kAnsi[fg] + (a & 8);
      want.pen.bg = kAnsi[bg];
      want.pen.blink = (a & 0x80) != 0;
      break;
    case ColourMode::kColour8:
      want.pen.fg = kAnsi[fg];
      want.pen.bg = kAnsi[bg];
      want.pen.bold = (a & 8) != 0;
      want.pen.blink = (a & 0x80) != 0;
      break;
    case ColourMode::kMonochrome: {
      int m;
      // Order matters: underline first, then bright, so that bright on the same base colour (0x19)
      // stays visible, and only then equal colours, which hide the text. 0x17 ends as normal 0x07,
      // 0x10 as reverse 0x70, 0x44 as blank 0x00.
      if ((a & 0x77) == 0x01) m = 0x01;
      else if (a & 8) m = bg == 7 ? 0x70 : 0x07;
      else if (bg == fg) m = 0x00;
      else if (bg == 7) m = 0x70;
      else if (fg != 0) m = 0x07;
      else m = 0x70;
      m |= a & 0x88;
      want.pen.reverse = (m & 0x77) == 0x70;
      want.pen.underline = (m & 0x77) == 0x01;
      want.pen.bold = (m & 0x08) != 0;
      want.pen.blink = (m & 0x80) != 0;
      if ((m & 0x77) == 0x00) want.cp = U' ';
      break;
    }
  }
  return want;
}

inline const char* ModeName(ColourMode mode) {
  switch (mode) {
    case ColourMode::kColour16: return "16 colours";
    case ColourMode::kColour8: return "8 colours";
    case ColourMode::kMonochrome: return "black-and-white";
  }
  return "?";
}

// Compares the model with the frame and cursor; returns the first fault.
// A model of fewer rows must show the frame's rows from `first_row` on, and
// the cursor only when it lies among them.
inline std::string Mismatch(const TerminalModel& model, const Frame& frame, const Cursor& cursor, ColourMode mode,
                            int first_row = 1) {
  // Comes first because after a fault the model may have lost step with the stream, and a cell
  // difference would then mislead.
  if (!model.faults().empty()) return "terminal fault: " + model.faults().front();
  if (!model.alternate()) return "not on the alternate screen";
  if (model.autowrap()) return "autowrap is on";
  const int shown = std::min(model.rows(), kRows);
  for (int t = 1; t <= shown; ++t) {
    // `t` counts terminal rows and `r` frame rows: with 24 rows and first_row 2, t 1 to 24 shows r
    // 2 to 25. first_row + shown - 1 must not pass the frame's last row.
    const int r = first_row + t - 1;
    for (int c = 1; c <= kColumns; ++c) {
      const auto want = Expected(frame.At(r, c), mode);
      const auto& got = model.At(t, c);
      if (!(got == want)) {
        std::ostringstream s;
        s << "cell " << r << "," << c << " byte 0x" << std::hex << int{frame.At(r, c).ch} << " attr 0x"
          << int{frame.At(r, c).attr} << std::dec << ": shows U+" << std::hex << static_cast<unsigned>(got.cp)
          << std::dec << " fg " << got.pen.fg << " bg " << got.pen.bg << " bold " << got.pen.bold << " ul "
          << got.pen.underline << " blink " << got.pen.blink << " rev " << got.pen.reverse << ", wants fg "
          << want.pen.fg << " bg " << want.pen.bg << " bold " << want.pen.bold << " ul " << want.pen.underline
          << " blink " << want.pen.blink << " rev " << want.pen.reverse;
        return s.str();
      }
    }
  }
  // A cursor on a frame row outside the view must be hidden. Frame row 5 seen from first_row 2 is
  // expected on terminal row 4.
  const bool in_view = cursor.visible && cursor.row >= first_row && cursor.row < first_row + shown;
  if (model.cursor_visible() != in_view) return "cursor visibility differs";
  if (in_view) {
    if (model.row() != cursor.row - first_row + 1 || model.column() != cursor.column) return "cursor not at its place";
    // DECSCUSR numbers: 1 is a blinking block, 3 a blinking underline.
    const int style = cursor.shape == CursorShape::kBlock ? 1 : 3;
    if (model.cursor_style() != style) return "cursor shape differs";
  }
  return {};
}

}  // namespace screen::model
