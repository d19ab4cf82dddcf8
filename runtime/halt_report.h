#pragma once
// The text of the program halt report and the dump file it is appended to.
//
// The report text, lines ended by CR LF:
//   REELKPR Version 1.01 <date> <time>
//   <place>
//   ERROR CODE:<error number> <error text>
//   DOS ERROR :<DOS error number> <DOS error text>
// followed, when there is more to say, by the detail of the failure (what
// was found wrong, which file) and, for a damaged file, the command that
// mends it with the directory of that file (repair_hint.h).
//
// The dump file REELKPR.DMP (in the current directory, beside the data
// files) receives each report followed by the description of the machine
// and the open files:
//   Computer  :<model> <processor> <coprocessor>
//   Oper. Sys.:<system> <kernel release>
//   Open Files:                      (only when there are any)
//     1: 01 FILE O /home/me/videos/VIDEO.DAT
//   -------------------
// A PC named its model by the BIOS byte, its processor as 80x86 and its
// coprocessor as 8087; here the model is the firmware's product name, the
// processor the machine type and model name the kernel reports, and the
// coprocessor "x87" (or "FPU") when the processor has a floating-point unit.

#include <string>
#include <vector>

#include "runtime/halt.h"

namespace runtime {

inline constexpr const char* kProgramName = "REELKPR";
inline constexpr const char* kProgramVersion = "Version 1.01";
inline constexpr const char* kDumpFileName = "REELKPR.DMP";
inline constexpr const char* kDumpSeparator = "-------------------\r\n";

// The moment a report is made, in local time.
struct ReportTime {
  int year = 1980;  // full year
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;     // 0-23
  int minute = 0;
};
ReportTime LocalTimeNow();
// Tests fix the moment: LocalTimeNow gives what `clock` gives (nullptr: the
// real time again).
using ReportClock = ReportTime (*)();
ReportClock SetReportClockForTests(ReportClock clock);

// "%2u/%02u/%02u": month, day and the year within its century ("12/20/26").
std::string ReportDate(const ReportTime& when);
// "%2d:%02d %s": the hour on a 12-hour clock with AM or PM; hour 0 stays 0
// with AM (" 0:05 AM"), hour 12 is 12 PM.
std::string ReportTime12(const ReportTime& when);

// The error text of the report: the error table's text below 65, the
// caller's text for 999, "** INTERNAL ERROR **" for any other number.
std::string HaltErrorText(int error_code, const std::string& caller_text);

// The extended error the system gives for a DOS error and the errno behind
// it: a lock or a file held by another process is 32 (sharing violation), a
// read-only file system 19 (write-protected disk); otherwise the DOS error
// itself.
int ExtendedDosError(int dos_error, int sys_errno);

struct DosErrorShown {
  int number = 0;
  std::string text;
  bool operator==(const DosErrorShown&) const = default;
};
// The DOS error line's number and text. DOS error 5 is replaced by its
// extended error (32 gives "SHARING VIOLATION"); a DOS error equal to the
// error number shows as 0 with no text; below 19 the text is the table's;
// any other shows the system's own words for the errno when there is one,
// else "UNKNOWN DOS ERROR".
DosErrorShown HaltDosError(int error_code, int dos_error, int sys_errno);

// The report text for `info` made at `when`, every line ended by CR LF.
std::string HaltReportText(const HaltInfo& info, const ReportTime& when);

// The text split into its lines, without line ends.
std::vector<std::string> ReportLines(const std::string& text);

// One entry of the open files list.
struct OpenFileEntry {
  int kind_code = 0;      // printed in hexadecimal
  std::string kind_word;  // "FILE", "MEMO", "KEY", "INDX", "DOS", "RPT", "OTHR"
  char state = ' ';       // data files: 'C' closed, 'O' open, 'S' open shared
  std::string name;       // the full path
};
inline constexpr int kKindDataFile = 0x01;
inline constexpr int kKindMemoFile = 0x02;
inline constexpr int kKindKeyFile = 0x03;
inline constexpr int kKindOtherFile = 0x07;  // "OTHR": a data file's journal

// The program's files for the dump: the application installs the lister,
// which the report calls when it is made. Without one the list is empty.
using OpenFilesLister = std::vector<OpenFileEntry> (*)();
OpenFilesLister SetOpenFilesLister(OpenFilesLister lister);
std::vector<OpenFileEntry> ListOpenFiles();

// "%3d: %02X %4.4s %c %-.78s" for entry `ordinal` (from 1), without line end.
std::string OpenFileLine(int ordinal, const OpenFileEntry& entry);

// The machine lines, each ended by CR LF, read from the running system.
std::string ComputerLine();
std::string OperatingSystemLine();

// What one halt appends to the dump file: the report text, the machine
// lines, "Open Files:" and one line per entry when there are any, and the
// dashed line.
std::string DumpEntry(const std::string& report_text, const std::string& computer_line, const std::string& system_line,
                      const std::vector<OpenFileEntry>& files);

// Appends `entry` to the file at `path` (created when missing) and flushes
// it. Returns false, with the system's reason in *error, when it cannot.
bool AppendToDumpFile(const std::string& path, const std::string& entry, std::string* error);

// Where the dump file goes: REELKPR.DMP in the catalogue's folder (run.h),
// as a full path when that folder (by default the current directory) can
// be read.
std::string DumpFilePath();

// The whole report for the halt's end: composes it, appends the dump entry
// to `dump_path`, and returns the text. *dump_note says where the report
// was kept or why it could not be.
std::string MakeHaltReport(const HaltInfo& info, const std::string& dump_path, std::string* dump_note);

// The report as the end of the run leaves it on standard error after the
// terminal is given back: the lines with "\n" ends and the dump note.
std::string ReportForStderr(const std::string& report_text, const std::string& dump_note);

}  // namespace runtime
