// How much the terminal renderer sends and how long it takes, per frame:
// a full redraw, one changed cell, a list page (14 rows) scrolled, and an
// unchanged frame (Present with nothing to do).
//
// Usage: bench_terminal_render [frames]

#include "screen/terminal/terminal_render.h"
#include "screen/display.h"
#include "screen/memory_display.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Builds rows 5 to 18 in columns 3 to 78, numbered from `first`: row 5 reads 5 for ListScreen(0)
// and 6 for ListScreen(1). The 0x70 attribute stays on row 5 while the text moves.
screen::Frame ListScreen(int first) {
  screen::Frame f;
  for (screen::Cell& cell : f.cells) cell = screen::Cell{0xB0, 0x17};
  for (int r = 5; r <= 18; ++r) {
    const std::string text = "  " + std::to_string(first + r) + "  THE TITLE OF VIDEO " + std::to_string(first + r);
    for (int c = 3; c <= 78; ++c) {
      const std::size_t i = static_cast<std::size_t>(c - 3);
      f.At(r, c) = screen::Cell{static_cast<std::uint8_t>(i < text.size() ? text[i] : ' '),
                                static_cast<std::uint8_t>(r == 5 ? 0x70 : 0x1F)};
    }
  }
  return f;
}

void Report(const char* what, int frames, std::size_t bytes, Clock::duration spent) {
  const double us = std::chrono::duration<double, std::micro>(spent).count() / frames;
  // Integer division drops the fraction of a byte: 1999 bytes over 2000 frames print as 0.
  std::printf("%-28s %8zu bytes/frame %10.2f us/frame\n", what, bytes / static_cast<std::size_t>(frames), us);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
  // The fixed seed repeats the same cells in every run; the generator is shared by the modes, so
  // each mode draws a different random frame.
  std::mt19937 rng(1);
  for (screen::ColourMode mode :
       {screen::ColourMode::kColour16, screen::ColourMode::kColour8, screen::ColourMode::kMonochrome}) {
    std::printf("%s\n", mode == screen::ColourMode::kColour16  ? "16 colours"
                        : mode == screen::ColourMode::kColour8 ? "8 colours"
                                                               : "black-and-white");
    screen::TerminalRenderer renderer(mode);
    screen::Cursor cursor;
    cursor.visible = true;
    cursor.row = 5;
    cursor.column = 3;

    screen::Frame list = ListScreen(0);
    std::size_t bytes = 0;
    auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
      // Without this, every pass after the first would render an unchanged frame instead of a full
      // redraw.
      renderer.Invalidate();
      bytes += renderer.Render(list, cursor).size();
    }
    Report("  full redraw (list screen)", frames, bytes, Clock::now() - start);

    screen::Frame random;
    for (screen::Cell& cell : random.cells)
      cell = screen::Cell{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
    bytes = 0;
    start = Clock::now();
    for (int i = 0; i < frames; ++i) {
      renderer.Invalidate();
      bytes += renderer.Render(random, cursor).size();
    }
    Report("  full redraw (random cells)", frames, bytes, Clock::now() - start);

    // Untimed, and its bytes are not counted: it replaces the random frame, so that the first pass
    // below differs from the last render in one cell.
    renderer.Render(list, cursor);
    bytes = 0;
    start = Clock::now();
    for (int i = 0; i < frames; ++i) {
      // Neighbouring passes never write the same letter (pass 25 gives Z, pass 26 A), and the cell
      // starts as a blank, so pass 0 is a change too.
      list.At(10, 40).ch = static_cast<std::uint8_t>('A' + i % 26);
      bytes += renderer.Render(list, cursor).size();
    }
    Report("  one cell changed", frames, bytes, Clock::now() - start);

    bytes = 0;
    start = Clock::now();
    // Starts at 1 because the renderer last drew the list from 0. The time includes building each
    // frame in ListScreen.
    for (int i = 0; i < frames; ++i) bytes += renderer.Render(ListScreen(i + 1), cursor).size();
    Report("  list page scrolled by one", frames, bytes, Clock::now() - start);
  }

  screen::MemoryDisplay memory;
  screen::MemoryBackEnd& back_end = memory.back_end();
  screen::Display& display = screen::ActiveDisplay();
  // Done before the clock starts, so that the loop finds nothing left to show.
  display.Present();
  const auto start = Clock::now();
  for (int i = 0; i < frames * 100; ++i) display.Present();
  Report("Present, nothing changed", frames * 100, 0, Clock::now() - start);
  // With the default 2000, Present has run 200001 times, and the exit status is 0 only if the back
  // end counted one frame.
  return back_end.frames() == 1 ? 0 : 1;
}
