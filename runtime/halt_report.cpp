/*
 * Turns a HaltInfo into the report text, adds a description of the machine and of the open files,
 * and appends the whole to the dump file. MakeHaltReport drives the run: HaltReportText composes
 * the text, DumpEntry wraps it, AppendToDumpFile writes it. A dump that cannot be written does not
 * stop the report; the reason travels in a note that ReportForStderr prints after the text. The
 * clock and the open files lister are plain pointers shared by the whole process and kept without
 * a lock, so they have to be installed before a report is made.
 */
#include "runtime/halt_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "runtime/error_codes.h"
#include "runtime/repair_hint.h"
#include "runtime/run.h"

namespace runtime {
namespace {

OpenFilesLister g_lister = nullptr;
ReportClock g_clock = nullptr;

// The table's text is used for 0 to 18. Write protect, 19, falls just outside, so it is shown with
// the errno's own words.
constexpr int kFirstDosErrorWithoutText = 19;
constexpr int kDosAccessDenied = 5;
constexpr int kDosWriteProtect = 19;
constexpr int kDosSharingViolation = 32;

// snprintf returns the length the full text would have had, not what fitted. A result of 600 is
// therefore clipped to the 511 characters in the buffer; without the clip the string would read
// past its end.
std::string Format(const char* format, auto... values) {
  char buffer[512];
  int n = std::snprintf(buffer, sizeof buffer, format, values...);
  if (n < 0) return {};
  return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

std::string Trimmed(std::string text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The first line of a small system file, trimmed; empty when unreadable.
std::string FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  // The device tree ends its strings with NUL.
  line = line.substr(0, line.find('\0'));
  return Trimmed(line);
}

// The value of the first "name : value" line of /proc/cpuinfo with this name.
std::string CpuInfo(const std::string& name) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The name is trimmed because the kernel pads it with tabs before the colon, and is compared
    // whole, so "model" does not answer for "model name". The first match wins, which on a machine
    // with several processors is the first one listed.
    if (Trimmed(line.substr(0, colon)) == name) return Trimmed(line.substr(colon + 1));
  }
  return {};
}

bool HasWord(const std::string& words, const std::string& word) {
  // The blanks added on both sides make the first and last words match like the others, and keep
  // "fp" from matching inside "fphp".
  return (" " + words + " ").find(" " + word + " ") != std::string::npos;
}

}  // namespace

ReportClock SetReportClockForTests(ReportClock clock) {
  ReportClock previous = g_clock;
  g_clock = clock;
  return previous;
}

ReportTime LocalTimeNow() {
  if (g_clock != nullptr) return g_clock();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, while ReportTime holds the full year and months 1
  // to 12.
  return ReportTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

// The remainder keeps the sign of the year in C++, so 100 is added before the second remainder:
// year -1 gives 99 and not a huge unsigned number.
std::string ReportDate(const ReportTime& when) {
  // The year within its century: 2026 shows as 26, never as 126.
  return Format("%2u/%02u/%02u", static_cast<unsigned>(when.month), static_cast<unsigned>(when.day),
                static_cast<unsigned>(((when.year % 100) + 100) % 100));
}

std::string ReportTime12(const ReportTime& when) {
  const int hour = when.hour > 12 ? when.hour - 12 : when.hour;
  return Format("%2d:%02d %s", hour, when.minute, when.hour >= 12 ? "PM" : "AM");
}

std::string HaltErrorText(int error_code, const std::string& caller_text) {
  // Tested first, because 999 would otherwise fall through to the internal error text. Negative
  // codes do end there.
  if (error_code == kCallerText) return caller_text;
  if (error_code >= 0 && error_code < 65) return std::string(ErrorText(error_code));
  return "** INTERNAL ERROR **";
}

int ExtendedDosError(int dos_error, int sys_errno) {
  if (sys_errno == EWOULDBLOCK || sys_errno == ETXTBSY) return kDosSharingViolation;
  if (sys_errno == EROFS) return kDosWriteProtect;
  return dos_error;
}

// The order of the tests decides what is shown. With error code 5, DOS error 5 and EROFS, the
// number becomes 19, differs from the code, and is shown with the errno text. With EACCES it stays
// 5, equals the code, and gives 0 with no text. A sharing violation is tested before that
// comparison, so it is shown even when the error code is 32 too.
DosErrorShown HaltDosError(int error_code, int dos_error, int sys_errno) {
  const std::string system_text = sys_errno != 0 ? std::strerror(sys_errno) : std::string();
  int number = dos_error;
  if (number == kDosAccessDenied) number = ExtendedDosError(number, sys_errno);
  if (number == kDosSharingViolation) return {kDosSharingViolation, "SHARING VIOLATION"};
  if (number == error_code) return {0, ""};
  if (number >= 0 && number < kFirstDosErrorWithoutText) return {number, std::string(ErrorText(number))};
  return {number, system_text.empty() ? std::string("UNKNOWN DOS ERROR") : system_text};
}

std::string HaltReportText(const HaltInfo& info, const ReportTime& when) {
  const DosErrorShown dos = HaltDosError(info.error_code, info.dos_error, info.sys_errno);
  std::string text =
      std::string(kProgramName) + " " + kProgramVersion + " " + ReportDate(when) + " " + ReportTime12(when) + "\r\n";
  text += info.place + "\r\n";
  text += "ERROR CODE:" + std::to_string(info.error_code) + " " + HaltErrorText(info.error_code, info.detail) + "\r\n";
  text += "DOS ERROR :" + std::to_string(dos.number) + " " + dos.text + "\r\n";
  // What the four lines cannot say: which file and what was wrong with it.
  const bool detail_shown = info.error_code == kCallerText || info.detail == dos.text;
  // The detail is left out when a line above already holds it: as the caller's text for 999, or as
  // the same errno words on the DOS error line.
  if (!info.detail.empty() && !detail_shown) text += info.detail + "\r\n";
  const std::string hint = RepairHint(info);
  if (!hint.empty()) text += hint + "\r\n";
  return text;
}

std::vector<std::string> ReportLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a line end is still taken. Text that does end in one gives no extra
    // empty line, since the loop stops at the end of the text.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

OpenFilesLister SetOpenFilesLister(OpenFilesLister lister) {
  OpenFilesLister previous = g_lister;
  g_lister = lister;
  return previous;
}

std::vector<OpenFileEntry> ListOpenFiles() { return g_lister != nullptr ? g_lister() : std::vector<OpenFileEntry>{}; }

std::string OpenFileLine(int ordinal, const OpenFileEntry& entry) {
  // The mask keeps the kind to two hexadecimal digits, "KEY" is padded on the left to four
  // characters, and a path longer than 78 characters loses its end.
  return Format("%3d: %02X %4.4s %c %-.78s", ordinal, static_cast<unsigned>(entry.kind_code) & 0xFFu,
                entry.kind_word.c_str(), entry.state, entry.name.c_str());
}

std::string ComputerLine() {
  std::string model = FirstLine("/sys/class/dmi/id/product_name");
  if (model.empty()) model = FirstLine("/proc/device-tree/model");
  if (model.empty()) model = "unknown model";
  utsname names{};
  std::string processor = uname(&names) == 0 ? names.machine : "unknown processor";
  const std::string cpu = CpuInfo("model name");
  if (!cpu.empty()) processor += " (" + cpu + ")";
  std::string coprocessor;
  // x86 kernels list the processor's abilities under "flags", ARM kernels under "Features". When
  // neither names a floating-point unit, the coprocessor stays empty.
  if (HasWord(CpuInfo("flags"), "fpu")) {
    coprocessor = "x87";
  } else if (HasWord(CpuInfo("Features"), "fp")) {
    coprocessor = "FPU";
  }
  return "Computer  :" + model + " " + processor + " " + coprocessor + "\r\n";
}

std::string OperatingSystemLine() {
  utsname names{};
  if (uname(&names) != 0) return "Oper. Sys.:unknown\r\n";
  return std::string("Oper. Sys.:") + names.sysname + " " + names.release + "\r\n";
}

std::string DumpEntry(const std::string& report_text, const std::string& computer_line, const std::string& system_line,
                      const std::vector<OpenFileEntry>& files) {
  std::string entry = report_text + computer_line + system_line;
  if (!files.empty()) {
    entry += "Open Files:\r\n";
    for (size_t i = 0; i < files.size(); ++i) entry += OpenFileLine(static_cast<int>(i + 1), files[i]) + "\r\n";
  }
  entry += kDumpSeparator;
  return entry;
}

namespace {

// What stands at `path` where the dump cannot be written, in words.
std::string NotARegularFile(const std::string& path, int open_errno) {
  struct stat found {};
  // lstat looks at the link itself; stat would describe its target and the link would go
  // unnoticed.
  if (::lstat(path.c_str(), &found) == 0) {
    if (S_ISLNK(found.st_mode)) return "it is a symbolic link, which the dump does not follow";
    if (S_ISDIR(found.st_mode)) return "it is a directory";
    if (S_ISFIFO(found.st_mode)) return "it is a FIFO, not a regular file";
    if (!S_ISREG(found.st_mode)) return "it is a device or special file, not a regular file";
  }
  return std::strerror(open_errno);
}

// The dump file opened for appending: the program's own dump when it is
// there (a regular file of that one name), else a new one. Never follows a
// symbolic link, never waits on a FIFO or a device, and writes to nothing
// but a regular file. -1 with *error set when there is no such file to write.
int OpenDumpFile(const std::string& path, std::string* error) {
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK makes it fail at once on a
  // FIFO without a reader instead of waiting. O_APPEND puts each write at the current end of the
  // file.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
    // Made by someone else meanwhile: it is looked at like any that was there.
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), kFlags);
  }
  if (fd < 0) {
    *error = NotARegularFile(path, errno);
    return -1;
  }
  struct stat opened {};
  // Checked on the descriptor, so the answer is about the file really opened even if the name has
  // changed hands since. A FIFO that has a reader opens without error and is caught here.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    // Saved first, because close may change errno.
    const int fstat_errno = errno;
    ::close(fd);
    *error = NotARegularFile(path, fstat_errno);
    return -1;
  }
  // A file with another name too (a hard link) is some other file that
  // was given the dump's name: writing it would change that file.
  if (opened.st_nlink > 1) {
    ::close(fd);
    *error = "it has other names too (hard links), so it is not the program's own dump";
    return -1;
  }
  return fd;
}

}  // namespace

bool AppendToDumpFile(const std::string& path, const std::string& entry, std::string* error) {
  const int fd = OpenDumpFile(path, error);
  if (fd < 0) return false;
  size_t done = 0;
  // A write may take only part of the data: if 400 of 1000 bytes go out, the next round sends the
  // remaining 600. After a failure the part already written stays in the file.
  while (done < entry.size()) {
    const ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, or the loop could go round without end.
    if (n <= 0) {
      *error = n < 0 ? std::strerror(errno) : "nothing was written";
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // False here means the entry was written but could not be confirmed on the disk.
  const bool synced = ::fdatasync(fd) == 0;
  if (!synced) *error = std::strerror(errno);
  ::close(fd);
  return synced;
}

std::string DumpFilePath() {
  std::string path = CatalogueDirectory();
  if (path.empty()) {
    char directory[PATH_MAX];
    // Without a readable current directory the bare name is returned, which is still resolved
    // against that directory when opened.
    if (::getcwd(directory, sizeof directory) == nullptr) return kDumpFileName;
    path = directory;
  }
  if (path.empty() || path.back() != '/') path += '/';
  return path + kDumpFileName;
}

std::string MakeHaltReport(const HaltInfo& info, const std::string& dump_path, std::string* dump_note) {
  // Composed once, so the dump and the returned text carry the same time.
  const std::string text = HaltReportText(info, LocalTimeNow());
  std::string error;
  const std::string entry = DumpEntry(text, ComputerLine(), OperatingSystemLine(), ListOpenFiles());
  if (AppendToDumpFile(dump_path, entry, &error)) {
    *dump_note = "The report was added to " + dump_path + ".";
  } else {
    *dump_note = "The report could not be added to " + dump_path + ": " + error + ".";
  }
  return text;
}

std::string ReportForStderr(const std::string& report_text, const std::string& dump_note) {
  std::string out = "reelkpr: program halt\n";
  for (const std::string& line : ReportLines(report_text)) out += "  " + line + "\n";
  out += dump_note + "\n";
  return out;
}

}  // namespace runtime
