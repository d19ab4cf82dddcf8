// A check of the catalogue's files that the end-to-end tests run on the
// directory the program worked in, after it has ended (files_check, built
// beside reelkpr): set REELKPR_CHECK_DIR to the directory and
// REELKPR_CHECK_OUT to a file, and run VideoFilesCheck or TypesFilesCheck
// (--gtest_filter). VideoFilesCheck writes every live record of VIDEO.DAT,
// one line each in record order (fields separated by '|', the comments last,
// blanks at the end of each field removed), and checks that each of the
// eight key files is sound and holds exactly the entries of those records.
// Without the variables it is skipped.
//
// TypesFilesCheck does the same for TYPES.DAT (OWNER|CODE|DESCR, one line per
// row in record order) and its key file TYPES.K01.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "runtime/error_codes.h"
#include "storage/records/data_file.h"
#include "storage/statements/file_statements.h"
#include "storage/check/key_check.h"
#include "storage/keys/key_file.h"
#include "storage/keys/key_value.h"

namespace app::testing {
namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Writes every live record of `file` (its fields, then the memo when it
// has one, separated by '|') to `out_path` and checks that every key file
// holds exactly the entries of those records.
void CheckFiles(const char* dir, const char* out_path, storage::FileState& (*file)()) {
  ResetProgramState(storage::DefaultFileSystem(), dir);
  storage::FileState& data = file();
  ASSERT_EQ(storage::Open(data), 0) << runtime::ERROR();
  const storage::FileDeclaration& decl = data.decl;

  std::ofstream out(out_path, std::ios::binary);
  std::vector<storage::KeyEntryList> expected(decl.keys.size());
  storage::SetFile(data);
  while (!storage::Eof(data)) {
    storage::Next(data);
    ASSERT_EQ(runtime::ErrorCode(), 0) << runtime::ERROR();
    const auto number = static_cast<uint32_t>(storage::Pointer(data));
    for (int field = 1; field <= static_cast<int>(decl.fields.size()); ++field) {
      const screen::Variable v = RecordField(data, field);
      out << (v.is_numeric() ? screen::NumberText(v.GetNumber()) : TrimRight(v.GetText()));
      if (decl.has_memo() || field < static_cast<int>(decl.fields.size())) out << '|';
    }
    if (decl.has_memo()) out << TrimRight(data.memo);
    out << '\n';
    for (size_t k = 0; k < decl.keys.size(); ++k) {
      const storage::KeyDeclaration& key = decl.keys[k];
      std::vector<uint8_t> value;
      storage::BuildKeyValue(decl, key, data.record, &value);
      if ((key.attributes & storage::kKeyKeepBlank) == 0 && storage::IsBlankKeyValue(decl, key, value)) continue;
      expected[k].emplace_back(std::move(value), number);
    }
  }
  out.close();
  const std::string path = data.files.path;
  CloseProgramFiles();

  for (size_t k = 0; k < decl.keys.size(); ++k) {
    SCOPED_TRACE(decl.keys[k].name);
    const storage::KeyCheckReport report =
        storage::CheckKeyFile(storage::DefaultFileSystem(), storage::KeyFilePath(path, static_cast<int>(k) + 1), decl,
                              static_cast<int>(k) + 1, &expected[k]);
    for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
  }
}

TEST(VideoFilesCheck, RecordsAndKeysOfAFinishedRun) {
  const char* dir = std::getenv("REELKPR_CHECK_DIR");
  const char* out_path = std::getenv("REELKPR_CHECK_OUT");
  if (dir == nullptr || out_path == nullptr) GTEST_SKIP() << "for the end-to-end tests only";
  CheckFiles(dir, out_path, VideoFile);
}

TEST(TypesFilesCheck, RowsAndKeyOfAFinishedRun) {
  const char* dir = std::getenv("REELKPR_CHECK_DIR");
  const char* out_path = std::getenv("REELKPR_CHECK_OUT");
  if (dir == nullptr || out_path == nullptr) GTEST_SKIP() << "for the end-to-end tests only";
  CheckFiles(dir, out_path, TypesFile);
}

}  // namespace
}  // namespace app::testing
