/*
 * Checks the halt report from its smallest pieces up to the file it is dumped into. The first
 * tests give the formatting functions fixed dates, codes and texts and compare whole strings, so a
 * changed space or line end shows. The machine lines are compared with what uname returns at run
 * time. The last two tests append to real files in a temporary folder and remove it afterwards.
 */
#include "runtime/halt_report.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "runtime/error_codes.h"

namespace runtime {
namespace {

// The month and the hour are padded with a space, the day and the minutes with a zero. The hour
// loses 12 only from 13 on: 13:07 gives " 1:07 PM", while 12:00 stays "12:00 PM".
TEST(HaltReport, DateAndTwelveHourTime) {
  struct Case {
    ReportTime when;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      // clang-format off
      {{2026, 12, 20, 22, 38}, "12/20/26", "10:38 PM"},
      {{2026, 1, 5, 0, 5}, " 1/05/26", " 0:05 AM"},  // hour 0 stays 0
      {{1999, 12, 31, 12, 0}, "12/31/99", "12:00 PM"},
      {{2000, 3, 4, 11, 59}, " 3/04/00", "11:59 AM"},
      {{2001, 10, 10, 13, 7}, "10/10/01", " 1:07 PM"},
      {{2099, 6, 30, 23, 59}, " 6/30/99", "11:59 PM"},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportDate(c.when), c.date);
    EXPECT_EQ(ReportTime12(c.when), c.time);
  }
}

// The second argument is the caller's own text. Code 999 shows it as it stands, while 1008 shows
// the internal error text even though one is given.
TEST(HaltReport, ErrorTexts) {
  EXPECT_EQ(HaltErrorText(36, ""), "INVALID DATA FILE");
  EXPECT_EQ(HaltErrorText(64, ""), "SHARING VIOLATION");
  EXPECT_EQ(HaltErrorText(999, "RECORD NOT AVAILABLE"), "RECORD NOT AVAILABLE");
  EXPECT_EQ(HaltErrorText(65, ""), "** INTERNAL ERROR **");
  EXPECT_EQ(HaltErrorText(1008, "ignored"), "** INTERNAL ERROR **");
}

// Error 5 is narrowed by errno: EWOULDBLOCK and ETXTBSY turn it into 32, EROFS into 19 with the
// system's wording, while EACCES leaves it at 5. A DOS error equal to the error code becomes 0
// with no text, so the report does not state one number twice.
TEST(HaltReport, DosErrorTexts) {
  struct Case {
    int error_code, dos_error, sys_errno;
    DosErrorShown shown;
  };
  const Case cases[] = {
      // DOS error 5 asks for the extended error.
      {64, 5, EWOULDBLOCK, {32, "SHARING VIOLATION"}},
      {36, 5, ETXTBSY, {32, "SHARING VIOLATION"}},
      // A lock another program holds, found by a statement's own open.
      {64, 32, 0, {32, "SHARING VIOLATION"}},
      {38, 5, EROFS, {19, "Read-only file system"}},
      {36, 5, EACCES, {5, "ACCESS DENIED"}},
      // Equal to the error number: no DOS error shown.
      {5, 5, EACCES, {0, ""}},
      {2, 2, ENOENT, {0, ""}},
      {36, 0, 0, {0, ""}},
      {36, 2, ENOENT, {2, "FILE NOT FOUND"}},
      {36, 18, 0, {18, "NO MORE FILES"}},
      // Beyond the table: the system's words, or UNKNOWN DOS ERROR.
      {14, 29, ENOSPC, {29, "No space left on device"}},
      {36, 23, 0, {23, "UNKNOWN DOS ERROR"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.error_code << " " << c.dos_error << " " << c.sys_errno);
    EXPECT_EQ(HaltDosError(c.error_code, c.dos_error, c.sys_errno), c.shown);
  }
}

// An error code of 0 is derived from the DOS error: 5 and 2 keep their number, 32 becomes the
// sharing violation, 29 and 31 become 14, and no DOS error at all becomes the internal error. A
// code already set wins over the DOS error.
TEST(HaltReport, AFailedCallWithoutAnErrorCodeGetsOne) {
  EXPECT_EQ(HaltErrorCode(0, 5), 5);
  EXPECT_EQ(HaltErrorCode(0, 2), 2);
  EXPECT_EQ(HaltErrorCode(0, 32), kSharingViolation);
  EXPECT_EQ(HaltErrorCode(0, 29), 14);  // write fault: no text of its own
  EXPECT_EQ(HaltErrorCode(0, 31), 14);
  EXPECT_EQ(HaltErrorCode(0, 0), kInternalError);
  EXPECT_EQ(HaltErrorCode(36, 5), 36);
}

TEST(HaltReport, TheTextOfAnOpenThatFoundADamagedFile) {
  // The folder in the last line, /d, is taken from the path that opens the detail text. DOS error
  // 0 still gets its line.
  const std::string text =
      HaltReportText({36, "ERROR IN OPEN", 0, "/d/VIDEO.DAT: header checksum does not match", 0}, {2026, 12, 20, 9, 5});
  EXPECT_EQ(text,
            "REELKPR Version 1.01 12/20/26  9:05 AM\r\n"
            "ERROR IN OPEN\r\n"
            "ERROR CODE:36 INVALID DATA FILE\r\n"
            "DOS ERROR :0 \r\n"
            "/d/VIDEO.DAT: header checksum does not match\r\n"
            "Run reelkpr --repair /d to check and mend the files.\r\n");
}

TEST(HaltReport, TheCallersTextAndTheErrnoTextAreNotRepeated) {
  const ReportTime when{2026, 12, 20, 9, 5};
  // The caller's text already stands in the ERROR CODE line, so no detail line follows. The empty
  // statement still takes up the second line.
  EXPECT_EQ(ReportLines(HaltReportText({999, "", 0, "RECORD NOT AVAILABLE", 0}, when)),
            (std::vector<std::string>{"REELKPR Version 1.01 12/20/26  9:05 AM", "",
                                      "ERROR CODE:999 RECORD NOT AVAILABLE", "DOS ERROR :0 "}));
  // The detail equals the system's text for ENOSPC, which the DOS ERROR line already shows, so it
  // is left out here too.
  EXPECT_EQ(ReportLines(HaltReportText({14, "/d/VIDEO.K01 :29", 29, "No space left on device", ENOSPC}, when)),
            (std::vector<std::string>{"REELKPR Version 1.01 12/20/26  9:05 AM", "/d/VIDEO.K01 :29",
                                      "ERROR CODE:14 UNKNOWN DOS ERROR", "DOS ERROR :29 No space left on device"}));
}

// The number is right-aligned in three columns and the label in four, so KEY gets an extra space
// and the paths line up. The kind is two hex digits.
TEST(HaltReport, OpenFileLines) {
  EXPECT_EQ(OpenFileLine(1, {kKindDataFile, "FILE", 'O', "/d/VIDEO.DAT"}), "  1: 01 FILE O /d/VIDEO.DAT");
  EXPECT_EQ(OpenFileLine(2, {kKindMemoFile, "MEMO", ' ', "/d/VIDEO.MEM"}), "  2: 02 MEMO   /d/VIDEO.MEM");
  EXPECT_EQ(OpenFileLine(12, {kKindKeyFile, "KEY", ' ', "/d/VIDEO.K08"}), " 12: 03  KEY   /d/VIDEO.K08");
  // Overlong parts are cut, not wrapped: OTHERS keeps four letters and the path of 100 characters
  // keeps 78.
  EXPECT_EQ(OpenFileLine(3, {0xAB, "OTHERS", 'C', std::string(100, 'p')}), "  3: AB OTHE C " + std::string(78, 'p'));
}

TEST(HaltReport, TheDumpEntry) {
  EXPECT_EQ(DumpEntry("A\r\nB\r\n", "Computer  :m p c\r\n", "Oper. Sys.:Linux 6\r\n", {}),
            "A\r\nB\r\nComputer  :m p c\r\nOper. Sys.:Linux 6\r\n-------------------\r\n");
  EXPECT_EQ(DumpEntry("A\r\n", "C\r\n", "O\r\n", {{kKindDataFile, "FILE", 'C', "/d/TYPES.DAT"}}),
            "A\r\nC\r\nO\r\nOpen Files:\r\n  1: 01 FILE C /d/TYPES.DAT\r\n-------------------\r\n");
}

TEST(HaltReport, TheMachineLinesComeFromTheRunningSystem) {
  const std::string computer = ComputerLine();
  EXPECT_EQ(computer.rfind("Computer  :", 0), 0u);
  EXPECT_EQ(computer.substr(computer.size() - 2), "\r\n");
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_NE(computer.find(names.machine), std::string::npos);
  EXPECT_EQ(OperatingSystemLine(), std::string("Oper. Sys.:") + names.sysname + " " + names.release + "\r\n");
}

TEST(HaltReport, TheDumpFileIsAppendedToAndCreatedWhenMissing) {
  char pattern[] = "/tmp/halt-dump-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string path = dir + "/REELKPR.DMP";
  std::string error;
  ASSERT_TRUE(AppendToDumpFile(path, "one\r\n", &error)) << error;
  ASSERT_TRUE(AppendToDumpFile(path, "two\r\n", &error)) << error;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "one\r\ntwo\r\n");
  // A missing dump file is created but a missing folder is not: the call returns false and hands
  // back the system's text.
  EXPECT_FALSE(AppendToDumpFile(dir + "/missing/REELKPR.DMP", "x", &error));
  EXPECT_EQ(error, "No such file or directory");
  std::system(("rm -rf '" + dir + "'").c_str());
}

// What may stand at the dump's name instead of a regular file: the halt
// must still end, so the dump is refused at once, with the reason, and
// nothing is written through it.
TEST(HaltReport, TheDumpIsWrittenOnlyToARegularFile) {
  char pattern[] = "/tmp/halt-dump-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string path = dir + "/REELKPR.DMP";
  const std::string target = dir + "/target";
  // The stream is a temporary, closed at the end of the statement, so the text is written before
  // the link is made. Known content lets the check below notice a write through the link.
  auto make_target = [&] { std::ofstream(target, std::ios::binary) << "kept"; };
  auto target_text = [&] {
    std::ifstream in(target, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  int reader = -1;  // the far end of the FIFO that has a reader
  struct Case {
    const char* name;
    std::function<bool()> make;  // false: cannot be made here (no right to)
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a FIFO nobody reads", [&] { return ::mkfifo(path.c_str(), 0644) == 0; }, "it is a FIFO, not a regular file"},
      {"a FIFO with a reader",
       [&] {
         if (::mkfifo(path.c_str(), 0644) != 0) return false;
         // O_NONBLOCK lets the reading end open without waiting for a writer. While this end is
         // open, an open for writing would succeed, so refusing the FIFO has to rest on its file
         // type and not on a failed open.
         reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
         return reader >= 0;
       },
       "it is a FIFO, not a regular file"},
      {"a symbolic link to a file",
       [&] {
         make_target();
         return ::symlink(target.c_str(), path.c_str()) == 0;
       },
       "it is a symbolic link, which the dump does not follow"},
      {"a symbolic link to nothing", [&] { return ::symlink(target.c_str(), path.c_str()) == 0; },
       "it is a symbolic link, which the dump does not follow"},
      {"a directory", [&] { return ::mkdir(path.c_str(), 0755) == 0; }, "it is a directory"},
      {"a second name of another file",
       [&] {
         make_target();
         return ::link(target.c_str(), path.c_str()) == 0;
       },
       "it has other names too (hard links), so it is not the program's own dump"},
      {"a character device of its own", [&] { return ::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; },
       "it is a device or special file, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the folder but keeps it. A leftover at the dump's name would make the next mkfifo,
    // symlink, mkdir or link fail.
    std::system(("rm -rf '" + dir + "'/* ").c_str());
    reader = -1;
    if (!c.make()) {
      EXPECT_EQ(std::string(c.name), "a character device of its own") << std::strerror(errno);
      continue;  // mknod needs root
    }
    std::string error;
    EXPECT_FALSE(AppendToDumpFile(path, "report\r\n", &error));
    EXPECT_EQ(error, c.reason);
    // A read of 0 means no writer and no data, and -1 an empty FIFO whose writer is still open; 1
    // would be a byte of the report.
    if (reader >= 0) {
      char byte;
      EXPECT_LE(::read(reader, &byte, 1), 0) << "the report went into the FIFO";
      ::close(reader);
    }
    if (std::filesystem::exists(target)) {
      EXPECT_EQ(target_text(), "kept");
    }
    // Two cases make the target themselves. For the link to nothing it must still be missing,
    // since an open that follows links and creates files would have made it.
    struct stat left {};
    const bool has_target =
        std::string(c.name) == "a symbolic link to a file" || std::string(c.name) == "a second name of another file";
    EXPECT_EQ(::lstat(target.c_str(), &left) == 0, has_target) << "the link's target was made or removed";
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace runtime
