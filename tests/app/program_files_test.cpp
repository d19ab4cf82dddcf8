// The program's files as the halt report's dump lists them.

#include "app/program_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_state.h"
#include "app/reelkpr.h"
#include "app_test_fixture.h"
#include "runtime/halt_report.h"

namespace app::testing {
namespace {

using ProgramFiles = AppTest;

// Numbers the entries from 1 as OpenFileLine takes them, so entry 0 becomes the line starting "
// 1: ".
std::vector<std::string> Lines(const std::vector<runtime::OpenFileEntry>& entries) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < entries.size(); ++i)
    lines.push_back(runtime::OpenFileLine(static_cast<int>(i + 1), entries[i]));
  return lines;
}

// Nothing is opened here, so each data file gives one line with state letter C and its memo, key
// and journal files stay out of the list.
TEST_F(ProgramFiles, ClosedDataFilesAreListedWithTheirStateLetterOnly) {
  EXPECT_EQ(Lines(ListProgramFiles()),
            (std::vector<std::string>{"  1: 01 FILE C " + File("VIDEO.DAT"), "  2: 01 FILE C " + File("TYPES.DAT")}));
}

TEST_F(ProgramFiles, OpenFilesListTheirMemoKeyAndJournalFiles) {
  OpenOrCreate(VideoFile());
  OpenOrCreate(TypesFile());
  std::vector<std::string> want = {"  1: 01 FILE O " + File("VIDEO.DAT"), "  2: 02 MEMO   " + File("VIDEO.MEM")};
  for (int k = 1; k <= 8; ++k) {
    const std::string ordinal = std::to_string(k + 2);
    // Pads the ordinal to three places: k = 1 gives "  3", k = 8 gives " 10".
    want.push_back(std::string(3 - ordinal.size(), ' ') + ordinal + ": 03  KEY   " +
                   File("VIDEO.K0" + std::to_string(k)));
  }
  want.push_back(" 11: 07 OTHR   " + File("VIDEO.JNL"));
  want.push_back(" 12: 01 FILE O " + File("TYPES.DAT"));
  want.push_back(" 13: 03  KEY   " + File("TYPES.K01"));
  want.push_back(" 14: 07 OTHR   " + File("TYPES.JNL"));
  EXPECT_EQ(Lines(ListProgramFiles()), want);
}

}  // namespace
}  // namespace app::testing
