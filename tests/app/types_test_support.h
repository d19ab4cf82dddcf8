#pragma once
// Rows of the code tables for the tests: written through the storage engine
// into the program's TYPES.DAT, read back in record order, and read off the
// display of a code list.

#include <cstdint>
#include <string>
#include <vector>

#include "screen/display.h"

namespace app::testing {

struct TypeRow {
  std::string owner;
  std::string code;
  std::string description;
  bool operator==(const TypeRow&) const = default;
};

// Adds one row with ADD, the fields exactly as given; returns its record
// number.
int32_t AddType(const TypeRow& row);
// Every live row of TYPES.DAT in record order, trailing blanks dropped.
std::vector<TypeRow> AllTypes();

// The code and description a code list shows on each of its `rows` list
// rows, from display row `first_row` (code at `code_column`, 2 wide,
// description at `description_column`, 30 wide), trailing blanks dropped
// and joined by one blank: "AC Action"; "" for a blank row.
std::vector<std::string> ShownRows(const screen::Frame& frame, int first_row, int code_column, int description_column,
                                   int rows);
// The list row (1..rows) that the bar (0x71 at `bar_column`) highlights, 0
// when none does.
int HighlightedRow(const screen::Frame& frame, int first_row, int bar_column, int rows);

}  // namespace app::testing
