#pragma once
// The lists over one code table of TYPES.DAT: the code lookup LISTTABLE and
// the four code table lists LISTGENRE ... LISTIMAGE are one mechanism.
//
// A code list keeps its rows in a memory table of (record number, sort
// code) entries: it reads the whole of TYPES.DAT in record order, keeps the
// rows whose OWNER is its table letter, sorts them stably by code (the code
// without its leading blanks, compared as unsigned bytes) and pages through
// the memory table. Between two key actions rows 1 to min(P, entries) show
// entries top to top + P - 1, and top never exceeds entries - P + 1.
//
// The lookup lists the table named by LOOKUP_TABLE and returns with
// REQUEST 0 and the chosen row in the TYPES.DAT buffer, or with REQUEST as
// it was (the buffer then undefined). A code table list has a fixed table
// letter and a form: Ins adds a row, Enter changes the highlighted one, Del
// removes it, and the memory table is kept in step with each write; it
// returns with REQUEST as it was.

#include <cstdint>
#include <functional>

#include "app/procedures.h"
#include "screen/screen_definition.h"

namespace app {

// A built code list screen and the elements the mechanism writes. Field 1 is
// a position marker, field 2 the selection bar, in a repeat group of P rows
// whose index variable is the bar row; the row's code and description are
// display variables in the same group.
struct CodeListScreen {
  screen::ScreenDefinition definition;
  int code = 0;  // element numbers of the row's display variables
  int description = 0;
  int caption = 0;  // the caption display variable; 0 without caption
};

// What sets one code list apart.
struct CodeListKind {
  char table;      // the OWNER letter; 0: the letter in LOOKUP_TABLE
  Procedure form;  // nullptr: the lookup, which writes nothing
  int page_rows;   // P
  int area_width;  // columns of the list area and of the bar
  std::function<CodeListScreen(int32_t* bar_row)> build;
};

// Runs the list until the user leaves it (Esc, Ctrl-Esc), chooses a row
// (the lookup) or the table is empty and stays so.
void RunCodeList(const CodeListKind& kind);

// The four code table lists.
struct CodeTableList {
  const char* procedure;  // "LISTGENRE"
  char table;             // OWNER
  Procedure form;
  int window_rows;  // 21; 20 for media, which has one list row less
  int page_rows;
  const char* help;
  const char* title;  // row 2
  int title_column;
  uint8_t heading_colour;  // rows 4 and 5
  int heading_column;      // the heading area runs from here to column 49
  const char* keys;        // the bottom help row
  int keys_column;
  int marker_column;     // field 1, on the keys row
  int help_area_column;  // the two help rows' area runs from here to column 49
};

// The table of the list of `table` ('A' to 'D').
const CodeTableList& CodeTableListOf(char table);

// The screen of a code table list, its rows bound to *bar_row.
CodeListScreen BuildCodeTableListScreen(const CodeTableList& list, int32_t* bar_row);
// The screen of the lookup.
CodeListScreen BuildLookupScreen(int32_t* bar_row);

}  // namespace app
