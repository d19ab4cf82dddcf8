// A check of the catalogue's files that the end-to-end tests run on the
// directory the program worked in, after it has ended: set
// REELKPR_CHECK_DIR to the directory and REELKPR_CHECK_OUT to a file, and
// run this test alone. It writes every live record of VIDEO.DAT, one line
// each in record order (fields separated by '|', the comments last, blanks
// at the end of each field removed), and checks that each of the eight key
// files is sound and holds exactly the entries of those records. Without
// the variables it is skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "runtime/error_codes.h"
#include "storage/data_file.h"
#include "storage/file_statements.h"
#include "storage/key_check.h"
#include "storage/key_file.h"
#include "storage/key_value.h"

namespace app::testing {
namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(VideoFilesCheck, RecordsAndKeysOfAFinishedRun) {
  const char* dir = std::getenv("REELKPR_CHECK_DIR");
  const char* out_path = std::getenv("REELKPR_CHECK_OUT");
  if (dir == nullptr || out_path == nullptr) GTEST_SKIP() << "for the end-to-end tests only";

  ResetProgramState(storage::DefaultFileSystem(), dir);
  storage::FileState& video = VideoFile();
  ASSERT_EQ(storage::Open(video), 0) << runtime::ERROR();
  const storage::FileDeclaration& decl = video.decl;

  std::ofstream out(out_path, std::ios::binary);
  std::vector<storage::KeyEntryList> expected(decl.keys.size());
  storage::SetFile(video);
  while (!storage::Eof(video)) {
    storage::Next(video);
    ASSERT_EQ(runtime::ErrorCode(), 0) << runtime::ERROR();
    const auto number = static_cast<uint32_t>(storage::Pointer(video));
    for (int field = 1; field <= static_cast<int>(decl.fields.size()); ++field) {
      const screen::Variable v = RecordField(video, field);
      out << (v.is_numeric() ? screen::NumberText(v.GetNumber()) : TrimRight(v.GetText())) << '|';
    }
    out << TrimRight(video.memo) << '\n';
    for (size_t k = 0; k < decl.keys.size(); ++k) {
      const storage::KeyDeclaration& key = decl.keys[k];
      std::vector<uint8_t> value;
      storage::BuildKeyValue(decl, key, video.record, &value);
      if ((key.attributes & storage::kKeyKeepBlank) == 0 && storage::IsBlankKeyValue(decl, key, value)) continue;
      expected[k].emplace_back(std::move(value), number);
    }
  }
  out.close();
  const std::string path = video.path;
  CloseProgramFiles();

  for (size_t k = 0; k < decl.keys.size(); ++k) {
    SCOPED_TRACE(decl.keys[k].name);
    const storage::KeyCheckReport report =
        storage::CheckKeyFile(storage::DefaultFileSystem(), storage::KeyFilePath(path, static_cast<int>(k) + 1),
                              decl, static_cast<int>(k) + 1, &expected[k]);
    for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
  }
}

}  // namespace
}  // namespace app::testing
