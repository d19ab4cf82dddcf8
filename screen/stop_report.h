#pragma once
// The three windows that end or interrupt the program: the program stop
// window, the program halt report and the device error window. Each saves
// the cells beneath it, draws a double-line box in white on red (0x4F, or
// its black-and-white mapping) with a one-cell black shadow to the right
// and below, reads its own keys (ScreenKeyboard().ReadWindowKey, so that a
// Ctrl-Break inside a window is a key and never opens another window) and
// puts the cells back.
//
// InstallStopReport() makes them the program's: the break handler (the
// stop window with the reason "Ctrl-Break"), the halt handler and the
// device error handler of runtime/. Without a display or a connected key
// reader the stop window returns at once, the halt report is made without
// a window (runtime/halt.h) and a device error is answered with Abort.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/halt.h"

namespace screen {

void InstallStopReport();

// The reason shown for stop(text): the text in single quotes when it is
// shorter than 252 characters (as it stands from 252 on), "NO REASON GIVEN"
// without a text.
std::string StopReason(std::optional<std::string_view> text);

// The stop statement: shows the program stop window with StopReason(text).
// Returns when the user goes on.
void Stop(std::optional<std::string_view> text = std::nullopt);

// The window itself, a box of 7 rows by 50 columns at row 10, column 16:
// "Program Stop" on row 11, the reason (leading blanks removed, then cut to
// 46 characters and trailing blanks removed) centred in 46 columns from column 18 on row
// 13, "Press Esc to quit program, Enter to continue" on row 15; the cursor
// hidden. Esc, Ctrl-Esc and Ctrl-Q put the display back and end the
// program with exit code 0; Enter and Ctrl-Enter put the display and the
// cursor back, restore the last key code and return; a Ctrl-Break ends the
// program at once with exit code 0; any other key beeps. With the
// command-line letter C nothing is shown and it returns at once.
void ProgramStopWindow(std::string_view reason);

inline constexpr int kHaltTextRows = 8;
inline constexpr int kHaltTextColumns = 59;

// The report text cut into the rows of the box's text area: each line of
// at most 59 characters, a longer one going on on the next row.
std::vector<std::string> HaltReportRows(const std::string& report_text);

// Shows the halt report for `info` and makes its dump entry in `dump_path`,
// in the order of the report: the box of 12 rows by 63 columns at row 8,
// column 10 titled "Program Halt", the text written from row 17 with the
// text area (rows 10-17, columns 12-70) scrolling up one row per line and,
// with paging (command-line letter S not switched off), "Press any key to
// continue" on row 18 and a wait for a key after every 8 rows when more
// follow; then the text area is kept, the display put back, the entry
// appended to the dump file, the box shown once more with the kept text and
// the prompt, and after a key the display put back. Returns the report text;
// *dump_note says where the report was kept or why it could not be.
std::string RunHaltReport(const runtime::HaltInfo& info, const std::string& dump_path, std::string* dump_note);

// The halt handler: RunHaltReport into REELKPR.DMP in the current
// directory, then the exit hooks (the files close, the terminal is given
// back), the report on stderr and exit code 255.
[[noreturn]] void HaltReport(const runtime::HaltInfo& info);

// The reason line for a failed write's errno: EROFS "Write to
// write-protected disk", EIO "CRC data error", any other (ENOSPC, EDQUOT)
// "General failure".
std::string DeviceErrorReason(int sys_errno);

// The window of 6 rows by 40 columns at row 9, column 21: the file and the
// system's words for the failure on row 10, "Error on disk during write" (or
// "read") on row 11, the reason on row 12, "Action:" with Retry at column 41
// and Abort at column 47 on row 13, the cursor at row 13, column 30. R and
// A (either case) choose; the chosen word is written at the cursor and the
// display put back. Any other key beeps. Returns the choice.
runtime::DeviceAnswer DeviceErrorWindow(const runtime::DeviceErrorInfo& info);

// The device error handler: the window, and for Abort the end of the
// program: the exit hooks (every file closed, the terminal given back), a
// line on stderr naming the file and exit code 255. During a halt, or
// without a display, the answer is Abort without a window.
runtime::DeviceAnswer AskAboutDeviceError(const runtime::DeviceErrorInfo& info);

}  // namespace screen
