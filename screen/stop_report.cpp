/*
 * Draws boxed windows over the text screen, each with its own key loop: one offers to quit or go
 * on, one scrolls a halt report, one asks Retry or Abort after a device error. InstallStopReport
 * registers them with the runtime, which then calls in here. A window builds a WindowArea before
 * drawing, so that the old cells are captured first, and calls PutBack once answered; only a break
 * key in the stop window exits without it. A halt and an Abort both run the exit hooks, then write
 * to stderr, then exit.
 */
#include "screen/stop_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/break_flag.h"
#include "runtime/halt_report.h"
#include "runtime/options.h"
#include "screen/colour.h"
#include "screen/display.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/keyboard.h"
#include "screen/screen_stack.h"

namespace screen {
namespace {

constexpr uint8_t kMessageColour = 0x4F;  // white on red
constexpr uint8_t kShadowColour = 0x00;
constexpr uint8_t kHotLetterColour = 0x4E;  // yellow on red: the choice's first letter

constexpr size_t kQuotedBelow = 252;
constexpr size_t kReasonWidth = 46;

// The cells a window covers (its box and shadow) and the cursor, put back
// when it closes.
class WindowArea {
 public:
  // The window (its box and shadow) stays in sight while it is shown.
  WindowArea(Display& display, int top, int left, int rows, int columns)
      : display_(display),
        saved_(display.ReadArea(top, left, rows + 1, columns + 1)),
        cursor_(display.cursor()),
        sight_(display.sight()) {
    // The sight runs to top + rows, one past the box's last row, because the shadow lies there.
    // The members above have already captured the old cells and sight by now.
    display_.SetWindowSight(top, top + rows);
  }

  // There is no destructor doing this, so a path that leaves a window must call it. The saved
  // state is not used up: RunHaltReport calls it twice on one object. Present comes last, so
  // cells, sight and cursor are all set before the screen is updated.
  void PutBack() {
    display_.WriteArea(saved_);
    display_.SetWindowSight(sight_.window_top, sight_.window_bottom);
    display_.SetFocusSight(sight_.focus_top, sight_.focus_bottom);
    display_.SetCursor(cursor_.row, cursor_.column);
    display_.SetCursorShape(cursor_.shape);
    display_.ShowCursor(cursor_.visible);
    display_.Present();
  }

 private:
  Display& display_;
  SavedArea saved_;
  Cursor cursor_;
  Sight sight_;
};

// Attributes pass through here exactly once. Write and WriteCentred do it themselves and take the
// raw colour; cells and attributes handed straight to the display must be mapped by the caller.
uint8_t Shown(uint8_t attribute) { return OutputColours().Map(ThroughMonochrome(attribute)); }

// Each byte takes one cell, and nothing is clipped here, so callers keep the text within their
// box.
void Write(Display& display, int row, int column, std::string_view text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    display.Put(row, column + static_cast<int>(i), Cell{static_cast<uint8_t>(text[i]), Shown(attribute)});
  }
}

// Centres `text` in `width` columns from `column`.
void WriteCentred(Display& display, int row, int column, int width, std::string_view text, uint8_t attribute) {
  // The cut keeps the difference below from going negative, which would start the text left of its
  // field.
  if (static_cast<int>(text.size()) > width) text = text.substr(0, static_cast<size_t>(width));
  // An odd blank left over falls on the right: 25 characters in 63 columns from column 10 start at
  // 10 + 38 / 2 = 29.
  Write(display, row, column + (width - static_cast<int>(text.size())) / 2, text, attribute);
}

// A double-line box in the message colour, blank inside, with its shadow:
// the cells one to the right and one below keep their characters and turn
// black.
void DrawBox(Display& display, int top, int left, int rows, int columns) {
  const Cell fill{' ', Shown(kMessageColour)};
  // Filling first also wipes the text of an earlier drawing; the border then replaces only
  // characters and keeps the fill's colour.
  display.Fill(top, left, rows, columns, fill);
  const int bottom = top + rows - 1;
  const int right = left + columns - 1;
  for (int c = left + 1; c < right; ++c) {
    display.PutChar(top, c, 0xCD);
    display.PutChar(bottom, c, 0xCD);
  }
  for (int r = top + 1; r < bottom; ++r) {
    display.PutChar(r, left, 0xBA);
    display.PutChar(r, right, 0xBA);
  }
  display.PutChar(top, left, 0xC9);
  display.PutChar(top, right, 0xBB);
  display.PutChar(bottom, left, 0xC8);
  display.PutChar(bottom, right, 0xBC);
  const uint8_t shadow = Shown(kShadowColour);
  // The shadow starts one column in and one row down, and this loop takes the corner at right + 1.
  // It lies outside rows by columns, which is why WindowArea saves one more of each.
  for (int c = left + 1; c <= right + 1; ++c) display.PutAttr(bottom + 1, c, shadow);
  for (int r = top + 1; r <= bottom; ++r) display.PutAttr(r, right + 1, shadow);
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  // Text that is empty or all blanks has no first character to cut from and gives an empty string.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// The order matters: the keyboard is fetched only once it is known to exist. Callers test this
// before using ActiveDisplay or ScreenKeyboard.
bool CanShowWindows() { return HasActiveDisplay() && HasScreenKeyboard() && ScreenKeyboard().connected(); }

constexpr int kHaltTop = 8, kHaltLeft = 10, kHaltRows = 12, kHaltColumns = 63;
constexpr int kTextTop = 10, kTextLeft = 12;
constexpr int kTextBottom = kTextTop + kHaltTextRows - 1;  // 17
// The row between the text area's last row, 17, and the bottom border on row 19.
constexpr int kPromptRow = 18;
constexpr std::string_view kAnyKey = "Press any key to continue";

void DrawHaltBox(Display& display) {
  DrawBox(display, kHaltTop, kHaltLeft, kHaltRows, kHaltColumns);
  WriteCentred(display, kHaltTop + 1, kHaltLeft, kHaltColumns, "Program Halt", kMessageColour);
  display.ShowCursor(false);
}

void ShowPrompt(Display& display, bool shown) {
  // Clears columns 11 to 71 and leaves the borders at 10 and 72 alone.
  display.Fill(kPromptRow, kHaltLeft + 1, 1, kHaltColumns - 2, Cell{' ', Shown(kMessageColour)});
  if (shown) WriteCentred(display, kPromptRow, kHaltLeft, kHaltColumns, kAnyKey, kMessageColour);
}

void WaitForAnyKey(Display& display) {
  ShowPrompt(display, true);
  // The prompt has to reach the screen before the read blocks.
  display.Present();
  ScreenKeyboard().ReadWindowKey();  // any key, a Ctrl-Break too
  ShowPrompt(display, false);
}

// Scrolls the text area up one row and writes `row` on its last row.
void AddTextRow(Display& display, const std::string& row) {
  // Reads rows 11 to 17, then moves the copy's origin to row 10, so writing it back shifts the
  // text up and drops the old top row.
  SavedArea below = display.ReadArea(kTextTop + 1, kTextLeft, kHaltTextRows - 1, kHaltTextColumns);
  below.row = kTextTop;
  display.WriteArea(below);
  // The last row still holds the previous text; without this a shorter row would leave its tail
  // behind.
  display.Fill(kTextBottom, kTextLeft, 1, kHaltTextColumns, Cell{' ', Shown(kMessageColour)});
  Write(display, kTextBottom, kTextLeft, row, kMessageColour);
}

constexpr int kDeviceTop = 9, kDeviceLeft = 21, kDeviceRows = 6, kDeviceColumns = 40;
constexpr int kDeviceTextLeft = 23;
constexpr int kDeviceTextWidth = kDeviceColumns - 3;  // columns 23 to 59
constexpr int kActionRow = 13, kAnswerColumn = 30;
constexpr int kRetryColumn = 41, kAbortColumn = 47;  // the choices on the action row

// `text` cut to `width` from its end, so that a long path keeps its file name.
std::string Tail(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  return "..." + text.substr(text.size() - (width - 3));
}

void WriteChoice(Display& display, int column, std::string_view word) {
  Write(display, kActionRow, column, word, kMessageColour);
  // Writes over the first letter again in the hot colour, so the word must not be empty.
  Write(display, kActionRow, column, word.substr(0, 1), kHotLetterColour);
}

// True from the choice of Abort until the process ends. Exit hooks close files and can raise
// another device error, which comes back into AskAboutDeviceError; this flag answers it without a
// second window.
bool g_aborting = false;

}  // namespace

void InstallStopReport() {
  // The reason goes in directly, not through StopReason, so it is shown without quotes.
  runtime::SetBreakHandler([] { ProgramStopWindow("Ctrl-Break"); });
  runtime::SetHaltHandler(&HaltReport);
  runtime::SetDeviceErrorHandler(&AskAboutDeviceError);
}

std::string StopReason(std::optional<std::string_view> text) {
  if (!text) return "NO REASON GIVEN";
  // An empty text is still a text and gives two quotes. The window later cuts to 46 characters, so
  // a text of 44 just fits with both quotes, and one of 45 loses the closing one.
  if (text->size() < kQuotedBelow) return "'" + std::string(*text) + "'";
  return std::string(*text);
}

void Stop(std::optional<std::string_view> text) { ProgramStopWindow(StopReason(text)); }

void ProgramStopWindow(std::string_view reason) {
  if (!runtime::GetOptions().stop_window || !CanShowWindows()) return;
  constexpr int kTop = 10, kLeft = 16, kRows = 7, kColumns = 50;
  // Left-justified first, then cut to 46 and the trailing blanks dropped.
  const size_t first = std::min(reason.find_first_not_of(' '), reason.size());
  const std::string shown = Trimmed(reason.substr(first, kReasonWidth));

  Display& display = ActiveDisplay();
  Keyboard& keyboard = ScreenKeyboard();
  // Taken before the window reads its own keys, so that the program going on after Enter sees the
  // key it had before.
  const int last_key = keyboard.last_key();
  WindowArea area(display, kTop, kLeft, kRows, kColumns);
  DrawBox(display, kTop, kLeft, kRows, kColumns);
  WriteCentred(display, kTop + 1, kLeft, kColumns, "Program Stop", kMessageColour);
  WriteCentred(display, 13, 18, static_cast<int>(kReasonWidth), shown, kMessageColour);
  WriteCentred(display, 15, 18, static_cast<int>(kReasonWidth), "Press Esc to quit program, Enter to continue",
               kMessageColour);
  display.ShowCursor(false);
  for (;;) {
    const int key = keyboard.ReadWindowKey();
    switch (key) {
      // Exits without putting the display back. ExitProgram does not return, so control never runs
      // on into the Esc case.
      case Keyboard::kBreakKey: runtime::ExitProgram(0);
      case kKeyEsc:
      case kKeyCtrlEsc:
      case kKeyCtrlQ: area.PutBack(); runtime::ExitProgram(0);
      case kKeyEnter:
      case kKeyCtrlEnter:
        area.PutBack();
        keyboard.set_last_key(last_key);
        return;
      default: keyboard.Beep(); break;
    }
  }
}

std::vector<std::string> HaltReportRows(const std::string& report_text) {
  std::vector<std::string> rows;
  for (const std::string& line : runtime::ReportLines(report_text)) {
    // The loop below makes no row for an empty line, so blank lines of the report are added here.
    if (line.empty()) rows.emplace_back();
    // Cuts by count, not at words: a line of 130 characters gives rows of 59, 59 and 12, and one
    // of exactly 59 gives a single row.
    for (size_t at = 0; at < line.size(); at += kHaltTextColumns) rows.push_back(line.substr(at, kHaltTextColumns));
  }
  return rows;
}

std::string RunHaltReport(const runtime::HaltInfo& info, const std::string& dump_path, std::string* dump_note) {
  if (!CanShowWindows()) return runtime::MakeHaltReport(info, dump_path, dump_note);
  const runtime::ReportTime when = runtime::LocalTimeNow();
  // Made once, so the window, the dump entry and the returned text carry the same time.
  const std::string text = runtime::HaltReportText(info, when);
  const std::vector<std::string> rows = HaltReportRows(text);

  Display& display = ActiveDisplay();
  WindowArea area(display, kHaltTop, kHaltLeft, kHaltRows, kHaltColumns);
  DrawHaltBox(display);
  const bool paging = runtime::GetOptions().halt_report_paging;
  for (size_t i = 0; i < rows.size(); ++i) {
    AddTextRow(display, rows[i]);
    // No wait after the last row, since the kept text is shown with its own prompt further down.
    // With 20 rows it waits after 8 and 16; with 16 rows, only after 8.
    if (paging && (i + 1) % kHaltTextRows == 0 && i + 1 < rows.size()) WaitForAnyKey(display);
  }
  // Must be read before PutBack overwrites the box. A report of fewer than 8 rows leaves blank
  // rows at the top, as text enters from the bottom.
  const SavedArea kept = display.ReadArea(kTextTop, kTextLeft, kHaltTextRows, kHaltTextColumns);
  area.PutBack();

  std::string error;
  const std::string entry =
      runtime::DumpEntry(text, runtime::ComputerLine(), runtime::OperatingSystemLine(), runtime::ListOpenFiles());
  if (runtime::AppendToDumpFile(dump_path, entry, &error)) {
    *dump_note = "The report was added to " + dump_path + ".";
  } else {
    *dump_note = "The report could not be added to " + dump_path + ": " + error + ".";
  }

  // On the way out the box once more, with the kept text.
  DrawHaltBox(display);
  display.WriteArea(kept);
  WaitForAnyKey(display);
  area.PutBack();
  return text;
}

void HaltReport(const runtime::HaltInfo& info) {
  // A Ctrl-Break from here on is only a key of the report.
  runtime::SetBreakHandler(nullptr);
  std::string note;
  const std::string text = RunHaltReport(info, runtime::DumpFilePath(), &note);
  // The hooks give the terminal back, so they run before the report is written to stderr; written
  // earlier, it would go to the screen the program is still drawing on.
  runtime::RunExitHooks();
  std::fputs(runtime::ReportForStderr(text, note).c_str(), stderr);
  runtime::ExitProgram(runtime::kHaltExitCode);
}

std::string DeviceErrorReason(int sys_errno) {
  switch (sys_errno) {
    case EROFS: return "Write to write-protected disk";
    case EIO: return "CRC data error";
    default: return "General failure";
  }
}

runtime::DeviceAnswer DeviceErrorWindow(const runtime::DeviceErrorInfo& info) {
  Display& display = ActiveDisplay();
  Keyboard& keyboard = ScreenKeyboard();
  WindowArea area(display, kDeviceTop, kDeviceLeft, kDeviceRows, kDeviceColumns);
  DrawBox(display, kDeviceTop, kDeviceLeft, kDeviceRows, kDeviceColumns);
  // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole path as the
  // name.
  const std::string name = info.path.substr(info.path.rfind('/') + 1);
  const std::string cause = info.sys_errno != 0 ? name + ": " + std::strerror(info.sys_errno) : name;
  Write(display, 10, kDeviceTextLeft, Tail(cause, kDeviceTextWidth), kMessageColour);
  Write(display, 11, kDeviceTextLeft, std::string("Error on disk during ") + (info.write ? "write" : "read"),
        kMessageColour);
  Write(display, 12, kDeviceTextLeft, DeviceErrorReason(info.sys_errno), kMessageColour);
  Write(display, kActionRow, kDeviceTextLeft, "Action:", kMessageColour);
  WriteChoice(display, kRetryColumn, "Retry");
  WriteChoice(display, kAbortColumn, "Abort");
  display.SetCursor(kActionRow, kAnswerColumn);
  display.SetCursorShape(CursorShape::kUnderline);
  display.ShowCursor(true);
  // A click on Retry or Abort chooses it.
  struct Choices : MouseTarget {
    // The numbers returned are the ones the key loop compares with mouse_item(): 1 for columns 41
    // to 45, 2 for columns 47 to 51, and 0 for the gap at 46 and everywhere else.
    int ItemAt(int row, int column) const override {
      if (row != kActionRow) return 0;
      if (column >= kRetryColumn && column < kRetryColumn + 5) return 1;
      if (column >= kAbortColumn && column < kAbortColumn + 5) return 2;
      return 0;
    }
    int Highlighted() const override { return 0; }
  } choices;
  for (;;) {
    const int key = keyboard.ReadWindowKey(&choices);
    const bool clicked = key == kKeyMouse;
    const bool retry = key == 'R' || key == 'r' || (clicked && keyboard.mouse_item() == 1);
    const bool abort = key == 'A' || key == 'a' || (clicked && keyboard.mouse_item() == 2);
    if (!retry && !abort) {
      // Ctrl-Break neither chooses nor beeps; the question stays open until Retry or Abort is
      // picked.
      if (key != Keyboard::kBreakKey) keyboard.Beep();
      continue;
    }
    Write(display, kActionRow, kAnswerColumn, retry ? "Retry" : "Abort", kMessageColour);
    // Shows the chosen word before PutBack covers it; otherwise it would never reach the screen.
    display.Present();
    area.PutBack();
    return retry ? runtime::DeviceAnswer::kRetry : runtime::DeviceAnswer::kAbort;
  }
}

runtime::DeviceAnswer AskAboutDeviceError(const runtime::DeviceErrorInfo& info) {
  // Comes first, so an error raised while a halt or an Abort is under way cannot open a window or
  // start the exit a second time.
  if (runtime::Halting() || g_aborting || !CanShowWindows()) return runtime::DeviceAnswer::kAbort;
  if (DeviceErrorWindow(info) == runtime::DeviceAnswer::kRetry) return runtime::DeviceAnswer::kRetry;
  // Abort: the files keep what reached them before, and a change whose
  // journal record is complete is finished by the next open; closing them
  // writes nothing more to the failing disk. A device error while they
  // close is answered with Abort at once.
  g_aborting = true;
  struct EndOfAbort {
    ~EndOfAbort() { g_aborting = false; }  // reached only when a test's end of the program throws
  } end_of_abort;
  // Run before the message so that the terminal has been given back when the line is printed.
  runtime::RunExitHooks();
  std::fprintf(stderr,
               "reelkpr: %s %s failed: %s. The program ended at Abort; the change may be completed when "
               "the catalogue is next opened. If it then does not open, reelkpr --repair checks the files "
               "and mends what needs it.\n",
               info.write ? "writing" : "reading", info.path.c_str(),
               info.sys_errno != 0 ? std::strerror(info.sys_errno) : "device error");
  runtime::ExitProgram(runtime::kHaltExitCode);
}

}  // namespace screen
