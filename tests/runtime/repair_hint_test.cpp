/*
 * Checks which halts advise running --repair, and which directory the advice names.
 */
#include "runtime/repair_hint.h"

#include <gtest/gtest.h>

#include "runtime/error_codes.h"

namespace runtime {
namespace {

// Only the numbers for damaged files give a hint; denied access or lack of memory gives an empty
// one. The directory comes from the place when that is a path, otherwise from the detail, so
// "/data/x/VIDEO.DAT: header too short" gives /data/x. A file in the root gives "/".
TEST(RepairHint, DamagedFilesNameTheCommandAndTheirDirectory) {
  struct Case {
    HaltInfo info;
    const char* hint;
  };
  const Case cases[] = {
      {{kKeyFileMustBeRebuilt, "/home/v/films/VIDEO.K03", 0, "UNABLE TO DELETE KEY"},
       "Run reelkpr --repair /home/v/films to check and mend the files."},
      {{kInvalidKeyFile, "ERROR IN SET", 0, "/data/VIDEO.K02"},
       "Run reelkpr --repair /data to check and mend the files."},
      {{kInvalidDataFile, "ERROR IN OPEN", 0, "/data/x/VIDEO.DAT: header too short"},
       "Run reelkpr --repair /data/x to check and mend the files."},
      {{kInvalidMemoFile, "/VIDEO.MEM", 0, ""}, "Run reelkpr --repair / to check and mend the files."},
      {{kAccessDenied, "/data/VIDEO.MEM", 0, ""}, ""},
      {{kInvalidRecordDeclaration, "/data/VIDEO.DAT", 0, ""}, ""},
      {{kInsufficientMemory, "/data/VIDEO.DAT", 0, ""}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RepairHint(c.info), c.hint) << c.info.error_code << " " << c.info.place;
  }
}

TEST(RepairHint, WithoutAPathTheCurrentDirectoryIsNamed) {
  const std::string hint = RepairHint({kInvalidKeyFile, "ERROR IN GETNODE", 0, "root node 0"});
  // Only the start is compared, because the directory depends on where the test runs.
  EXPECT_EQ(hint.rfind("Run reelkpr --repair /", 0), 0u) << hint;
}

}  // namespace
}  // namespace runtime
