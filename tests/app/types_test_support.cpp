/*
 * Writes code rows into the program's TYPES.DAT through the storage statements and reads rows
 * back, either from the file or from a painted frame. AddType and AllTypes share the file state
 * that TypesFile() returns and move its current record; neither opens the file. The two frame
 * readers touch no file, so what they give can be compared with what was stored.
 */
#include "types_test_support.h"

#include <gtest/gtest.h>

#include "app/program_state.h"
#include "runtime/error_codes.h"
#include "storage/statements/file_statements.h"
#include "video_test_support.h"

namespace app::testing {
namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

int32_t AddType(const TypeRow& row) {
  storage::FileState& f = TypesFile();
  storage::Clear(f);
  TypesField(storage::typ::OWNER).SetText(row.owner);
  TypesField(storage::typ::CODE).SetText(row.code);
  TypesField(storage::typ::DESCR).SetText(row.description);
  storage::Add(f);
  // A failed ADD is recorded but does not stop the caller, who still gets a number back.
  EXPECT_EQ(runtime::ErrorCode(), 0) << "ADD of " << row.code;
  return storage::Pointer(f);
}

std::vector<TypeRow> AllTypes() {
  std::vector<TypeRow> out;
  storage::FileState& f = TypesFile();
  storage::SetFile(f);
  while (!storage::Eof(f)) {
    storage::Next(f);
    // A read error ends the list early without failing the test.
    if (runtime::ErrorCode() != 0) break;
    out.push_back({TrimRight(TypesField(storage::typ::OWNER).GetText()),
                   TrimRight(TypesField(storage::typ::CODE).GetText()),
                   TrimRight(TypesField(storage::typ::DESCR).GetText())});
  }
  return out;
}

std::vector<std::string> ShownRows(const screen::Frame& frame, int first_row, int code_column, int description_column,
                                   int rows) {
  std::vector<std::string> out;
  for (int r = 0; r < rows; ++r) {
    const std::string code = Cells(frame, first_row + r, code_column, 2);
    const std::string description = TrimRight(Cells(frame, first_row + r, description_column, 30));
    // The code keeps its blanks, so a one-letter code is followed by two blanks.
    out.push_back(TrimRight(code + " " + description));
  }
  return out;
}

int HighlightedRow(const screen::Frame& frame, int first_row, int bar_column, int rows) {
  for (int r = 0; r < rows; ++r) {
    // Counted from 1, which leaves 0 free for "no bar".
    if (frame.At(first_row + r, bar_column).attr == 0x71) return r + 1;
  }
  return 0;
}

}  // namespace app::testing
