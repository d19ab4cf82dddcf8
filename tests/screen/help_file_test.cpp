#include "screen/help_file.h"

#include <gtest/gtest.h>

#include <string>

namespace screen {
namespace {

TEST(HelpFile, NamingTurnsToUpperCaseAndAddsTheExtension) {
  struct Case {
    std::string given;
    std::string named;
  };
  const Case cases[] = {
      {"REELKPR.HLP", "REELKPR.HLP"},
      {"reelkpr", "REELKPR.HLP"},
      {"notes.txt", "NOTES.TXT"},
      {"help.d/reelkpr", "HELP.D/REELKPR.HLP"},  // a dot in a directory is no extension
      {std::string(90, 'a'), std::string(78, 'A') + ".HLP"},
  };
  for (const Case& c : cases) {
    SetHelpFile(c.given);
    EXPECT_EQ(HelpFileName(), c.named) << c.given;
  }
}

}  // namespace
}  // namespace screen
