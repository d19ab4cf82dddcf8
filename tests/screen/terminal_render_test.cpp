/*
 * Drives TerminalRenderer with frames and cursors, feeds its output to a TerminalModel, and
 * compares the screen the model ends up with to the frame that was asked for. Random frames look
 * for faults in the updates between one frame and the next, while the later tests compare exact
 * escape sequences. A renderer's output depends on what it sent before, so each renderer stays
 * paired with one model, and the model is fed EnterSequence before the first Render.
 */
#include "screen/terminal/terminal_render.h"

#include "terminal_model.h"

#include "screen/colour.h"
#include "screen/cp437.h"
#include "screen/display.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace screen {
namespace {

using model::Mismatch;
using model::ModeName;
using model::TerminalModel;

// Every choice comes from one seeded engine, so adding, removing or reordering a draw changes all
// that follows for the same seed.
class FrameMaker {
 public:
  explicit FrameMaker(unsigned seed) : rng_(seed) {}

  // Both ends are included: Uniform(1, 25) can return 25.
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  Cell RandomCell(bool few_attrs) {
    // With ten attributes, neighbouring cells share one about once in ten times, against once in
    // 256 for the full range, so runs of equal attributes turn up too. The index bound 9 must
    // follow the length of this table.
    static const std::uint8_t kFew[] = {0x1F, 0x1E, 0x70, 0x07, 0x0F, 0x17, 0x4F, 0x01, 0x9F, 0x00};
    const std::uint8_t attr = few_attrs ? kFew[Uniform(0, 9)] : static_cast<std::uint8_t>(Uniform(0, 255));
    return Cell{static_cast<std::uint8_t>(Uniform(0, 255)), attr};
  }

  Frame Random() {
    Frame f;
    // Drawn once for the whole frame, so a frame never mixes the two kinds of attribute choice.
    const bool few = Uniform(0, 1) == 0;
    for (Cell& cell : f.cells) cell = RandomCell(few);
    return f;
  }

  // A change of one of several shapes: a few cells, a run, whole rows,
  // the corner cells, or everything.
  Frame Change(Frame f) {
    const bool few = Uniform(0, 1) == 0;
    switch (Uniform(0, 4)) {
      case 0:
        // The same position can be drawn twice, and a new cell can equal the old one, so fewer
        // than k cells may really differ.
        for (int k = Uniform(1, 8); k > 0; --k) f.At(Uniform(1, 25), Uniform(1, 80)) = RandomCell(few);
        break;
      case 1: {
        const int r = Uniform(1, 25);
        const int c = Uniform(1, 80);
        const Cell cell = RandomCell(few);
        for (int k = c; k <= std::min(80, c + Uniform(0, 30)); ++k) f.At(r, k) = cell;
        break;
      }
      case 2:
        // Rows past the bottom are dropped: starting at row 24 with k = 5 changes only rows 24 and
        // 25.
        for (int r = Uniform(1, 25), k = Uniform(1, 5); k > 0 && r <= 25; --k, ++r)
          for (int c = 1; c <= 80; ++c) f.At(r, c) = RandomCell(few);
        break;
      case 3:
        // The last cell of the last row is the delicate one, since a terminal that wraps
        // automatically can scroll when it is written.
        f.At(25, 80) = RandomCell(few);
        f.At(1, 80) = RandomCell(few);
        f.At(25, 1) = RandomCell(few);
        break;
      default: f = Random();
    }
    return f;
  }

  Cursor RandomCursor() {
    Cursor c;
    // Visible for two draws out of three. The position and shape are drawn for a hidden cursor as
    // well.
    c.visible = Uniform(0, 2) != 0;
    c.row = Uniform(1, 25);
    c.column = Uniform(1, 80);
    c.shape = Uniform(0, 1) ? CursorShape::kBlock : CursorShape::kUnderline;
    return c;
  }

 private:
  std::mt19937 rng_;
};

TEST(TerminalRenderer, RandomFramePairsReachTheTerminalExactly) {
  for (ColourMode mode : {ColourMode::kColour16, ColourMode::kColour8, ColourMode::kMonochrome}) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
      FrameMaker maker(seed);
      TerminalModel model;
      // A new renderer for each seed makes step 0 a full redraw; the nine later steps build on
      // what is already on the screen, so damage left by one step can show in the next.
      TerminalRenderer renderer(mode);
      model.Feed(EnterSequence(""));
      Frame frame = maker.Random();
      for (int step = 0; step < 10; ++step) {
        const Cursor cursor = maker.RandomCursor();
        model.Feed(renderer.Render(frame, cursor));
        const std::string fault = Mismatch(model, frame, cursor, mode);
        // An empty string means no difference. ASSERT ends the test at the first one, because
        // later steps would start from a wrong screen.
        ASSERT_EQ(fault, "") << ModeName(mode) << ", seed " << seed << ", step " << step;
        frame = maker.Change(frame);
      }
    }
  }
}

TEST(TerminalRenderer, ATwentyFourRowViewFollowsItsFirstRowAndNeverWritesBelowIt) {
  // The view moves between rows 1-24 and 2-25 as the frames change; the
  // terminal of 24 rows always shows exactly the rows of the view, and a
  // cursor outside it is hidden.
  for (unsigned seed = 1; seed <= 25; ++seed) {
    FrameMaker maker(seed);
    TerminalModel model;
    model.set_rows(24);
    TerminalRenderer renderer(ColourMode::kColour16);
    model.Feed(EnterSequence(""));
    Frame frame = maker.Random();
    for (int step = 0; step < 12; ++step) {
      const Cursor cursor = maker.RandomCursor();
      // Drawn apart from the frame change, so the view may move or stay. With first = 2, frame row
      // 25 belongs on terminal row 24, and a cursor on frame row 1 is outside the view.
      const int first = maker.Uniform(1, 2);
      model.Feed(renderer.Render(frame, cursor, first, 24));
      ASSERT_EQ(Mismatch(model, frame, cursor, ColourMode::kColour16, first), "")
          << "seed " << seed << ", step " << step << ", view from row " << first;
      frame = maker.Change(frame);
    }
  }
}

TEST(TerminalRenderer, FullRedrawAfterInvalidateRepairsALostScreen) {
  for (ColourMode mode : {ColourMode::kColour16, ColourMode::kColour8, ColourMode::kMonochrome}) {
    FrameMaker maker(99);
    TerminalModel model;
    TerminalRenderer renderer(mode);
    model.Feed(EnterSequence(""));
    const Frame frame = maker.Random();
    Cursor cursor;
    cursor.visible = true;
    cursor.row = 25;
    cursor.column = 80;
    model.Feed(renderer.Render(frame, cursor));
    model.Scramble();  // what a resize or another program leaves behind
    // Without this call the second Render would get the same frame and cursor as the first and
    // send nothing, leaving the scrambled screen in place.
    renderer.Invalidate();
    model.Feed(renderer.Render(frame, cursor));
    EXPECT_EQ(Mismatch(model, frame, cursor, mode), "") << ModeName(mode);
  }
}

TEST(TerminalRenderer, OnlyChangedCellsAreSent) {
  FrameMaker maker(7);
  TerminalModel model;
  TerminalRenderer renderer(ColourMode::kColour16);
  model.Feed(EnterSequence(""));
  Frame frame = maker.Random();
  Cursor cursor;
  model.Feed(renderer.Render(frame, cursor));
  EXPECT_EQ(model.glyphs_written(), kCells);

  EXPECT_EQ(renderer.Render(frame, cursor), "");  // nothing changed: nothing sent

  struct Case {
    int row, column;
  };
  // The four corners and one cell in the middle.
  const Case cases[] = {{1, 1}, {12, 40}, {25, 80}, {25, 1}, {1, 80}};
  for (const Case& c : cases) {
    Cell& cell = frame.At(c.row, c.column);
    // XOR with a non-zero value always gives a different byte, whereas a random character could
    // equal the old one and leave nothing to send.
    cell.ch = static_cast<std::uint8_t>(cell.ch ^ 0x55);
    model.reset_glyph_count();
    const std::string out = renderer.Render(frame, cursor);
    model.Feed(out);
    EXPECT_EQ(model.glyphs_written(), 1) << c.row << "," << c.column << ": " << out;
    EXPECT_EQ(Mismatch(model, frame, cursor, ColourMode::kColour16), "") << c.row << "," << c.column;
  }
}

TEST(TerminalRenderer, CursorAloneMovesWithoutRedrawingCells) {
  TerminalModel model;
  TerminalRenderer renderer(ColourMode::kColour16);
  model.Feed(EnterSequence(""));
  Frame frame;
  Cursor cursor;
  model.Feed(renderer.Render(frame, cursor));
  cursor.visible = true;
  cursor.row = 7;
  cursor.column = 9;
  // Drops the count of the full redraw, so that the check for 0 sees the cursor move alone.
  model.reset_glyph_count();
  model.Feed(renderer.Render(frame, cursor));
  EXPECT_EQ(model.glyphs_written(), 0);
  EXPECT_EQ(Mismatch(model, frame, cursor, ColourMode::kColour16), "");
  cursor.shape = CursorShape::kBlock;
  // Position and visibility are unchanged here, so the shape sequence is the entire output.
  EXPECT_EQ(renderer.Render(frame, cursor), "\x1b[1 q");
  cursor.visible = false;
  EXPECT_EQ(renderer.Render(frame, cursor), "\x1b[?25l");
}

TEST(TerminalRenderer, ColoursAndGlyphsOfSingleCells) {
  struct Case {
    ColourMode mode;
    Cell cell;
    const char* out;  // after the full redraw preamble, cursor hidden
  };
  // The low four bits of an attribute are the foreground, the next three the background and the
  // top bit blinking. 0x9E is therefore blink (5), bright yellow (93) on blue (44). The attribute
  // order swaps red and blue against the terminal's: foreground 4 is red, sent as 31, and
  // background 1 is blue, sent as 44.
  const Case cases[] = {
      // clang-format off
      {ColourMode::kColour16, {0xC9, 0x1F}, "\x1b[97;44m╔"},
      {ColourMode::kColour16, {'A', 0x14}, "\x1b[31;44mA"},
      {ColourMode::kColour16, {'A', 0x4E}, "\x1b[93;41mA"},
      {ColourMode::kColour16, {0xB0, 0x9E}, "\x1b[5;93;44m░"},
      {ColourMode::kColour8, {'A', 0x1F}, "\x1b[1;37;44mA"},
      {ColourMode::kColour8, {'A', 0x13}, "\x1b[36;44mA"},
      {ColourMode::kMonochrome, {'A', 0x70}, "\x1b[7mA"},
      {ColourMode::kMonochrome, {'A', 0x01}, "\x1b[4mA"},
      {ColourMode::kMonochrome, {'A', 0x0F}, "\x1b[1mA"},
      {ColourMode::kMonochrome, {'A', 0x87}, "\x1b[5mA"},
      {ColourMode::kMonochrome, {'A', 0x07}, "A"},
      {ColourMode::kMonochrome, {'A', 0x00}, " "},
      {ColourMode::kMonochrome, {'A', 0x1F}, "\x1b[1mA"},  // not yet mapped: mapped here
      {ColourMode::kColour16, {0x00, 0x07}, "\x1b[37;40m "},
      {ColourMode::kColour16, {0xFF, 0x07}, "\x1b[37;40m "},
      // clang-format on
  };
  for (const Case& c : cases) {
    TerminalRenderer renderer(c.mode);
    Frame frame;
    for (Cell& cell : frame.cells) cell = c.cell;
    const std::string out = renderer.Render(frame, Cursor{});
    const std::string preamble = "\x1b[0m\x1b[?25l\x1b[2J\x1b[H";
    // Must be an ASSERT: the substr below throws if the output is shorter than the preamble.
    ASSERT_EQ(out.substr(0, preamble.size()), preamble);
    // Only as many bytes as expected are compared, as the other cells follow. A bare "A" thus also
    // proves that no attribute sequence comes before the glyph.
    const std::string first = out.substr(preamble.size(), std::string(c.out).size());
    EXPECT_EQ(first, c.out) << ModeName(c.mode) << " attr 0x" << std::hex << int{c.cell.attr};
  }
}

TEST(TerminalRenderer, MonochromeMappingLeavesMappedAttributesAlone) {
  // The back end maps again what the screen engine already mapped.
  for (int a = 0; a < 256; ++a) {
    // The counter is an int because an eight-bit one would wrap from 255 to 0 and the loop would
    // never end.
    const std::uint8_t once = MonochromeColour(static_cast<std::uint8_t>(a));
    EXPECT_EQ(MonochromeColour(once), once) << "attribute 0x" << std::hex << a;
  }
}

TEST(TerminalRenderer, EnterAndExitSequences) {
  TerminalModel model;
  model.Feed(EnterSequence("\x1b[?25l"));
  EXPECT_TRUE(model.alternate());
  EXPECT_FALSE(model.autowrap());
  EXPECT_FALSE(model.cursor_visible());
  TerminalRenderer renderer(ColourMode::kColour16);
  Frame frame;
  frame.At(3, 3) = Cell{'x', 0x9E};
  Cursor cursor;
  cursor.visible = true;
  // A block cursor uses style 1, so the style 0 expected after leaving has to come from
  // ExitSequence.
  cursor.shape = CursorShape::kBlock;
  model.Feed(renderer.Render(frame, cursor));
  EXPECT_TRUE(model.bracketed_paste());
  model.Feed(ExitSequence(""));
  EXPECT_TRUE(model.faults().empty());
  EXPECT_FALSE(model.bracketed_paste());
  EXPECT_FALSE(model.alternate());
  EXPECT_TRUE(model.autowrap());
  EXPECT_TRUE(model.cursor_visible());
  EXPECT_EQ(model.cursor_style(), 0);
  EXPECT_EQ(model.pen(), Pen{});
  const std::string exit = ExitSequence("<pop>");
  // If "<pop>" were absent, find would return npos, the largest value, and the comparison would
  // fail as well.
  EXPECT_LT(exit.find("<pop>"), exit.find("\x1b[?1049l")) << "keyboard modes are popped on the alternate screen";
}

TEST(TerminalRenderer, LinuxConsoleGetsItsOwnCursorShapes) {
  TerminalRenderer renderer(ColourMode::kColour8, CursorStyle::kLinuxConsole);
  Frame frame;
  Cursor cursor;
  // The result is dropped on purpose: this takes the full redraw out of the way, so the next calls
  // return cursor changes only.
  renderer.Render(frame, cursor);
  cursor.visible = true;
  EXPECT_EQ(renderer.Render(frame, cursor), "\x1b[?2c\x1b[H\x1b[?25h");
  cursor.shape = CursorShape::kBlock;
  EXPECT_EQ(renderer.Render(frame, cursor), "\x1b[?6c");
  const std::string exit = ExitSequence("", CursorStyle::kLinuxConsole);
  EXPECT_NE(exit.find("\x1b[?0c"), std::string::npos);
  // " q" is the ending of the cursor style sequence used for other terminals.
  EXPECT_EQ(exit.find(" q"), std::string::npos) << "DECSCUSR sent to the Linux console";
}

TEST(TerminalRenderer, TooSmallNoticeIsCentred) {
  struct Case {
    int rows, columns;
    const char* place;
  };
  // The notice is 27 columns wide. For 20x60 the column is (60 - 27) / 2 + 1 = 17 and the row (20
  // + 1) / 2 = 10, both rounded down. At 27 columns or fewer it starts in column 1.
  const Case cases[] = {{20, 60, "\x1b[10;17H"}, {24, 80, "\x1b[12;27H"}, {5, 27, "\x1b[3;1H"}, {3, 10, "\x1b[2;1H"}};
  for (const Case& c : cases) {
    const std::string out = TooSmallNoticeOutput(c.rows, c.columns);
    EXPECT_NE(out.find(c.place), std::string::npos) << c.rows << "x" << c.columns << ": " << out;
    // On a narrower terminal the notice is cut to the width: 10 columns leave its first 10
    // characters, which must be the last thing sent.
    const std::string text(kTooSmallNotice.substr(0, static_cast<std::size_t>(std::min(27, c.columns))));
    EXPECT_EQ(out.substr(out.size() - text.size()), text) << c.rows << "x" << c.columns;
  }
}

}  // namespace
}  // namespace screen
