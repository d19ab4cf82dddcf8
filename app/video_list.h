#pragma once
// The eight video lists, BYINDEX ... BYDIRECTOR: one list procedure driven by
// a table of what sets each list apart (key, texts, row layout, page size,
// bar width, search field and limit, colour areas, marker columns, help
// topic). Every list has the same frame: a double-line box over the whole
// display, the tag and title on rows 1 and 3, the column header on row 5, the
// list area from row 7 with the selection bar at column 2, the search row on
// row 22 and the footer on rows 24 and 25.
//
// A list keeps no copy of its page. The page on the display is the run of
// consecutive records, in key order, that ends at VIDEO.DAT's position:
// between two key actions the file is positioned on the record shown on the
// last filled row. Every key action moves the position to the record it needs
// and back again with SET, NEXT, PREVIOUS and SKIP.

#include <cstdint>
#include <vector>

#include "screen/screen_definition.h"
#include "storage/schema/declarations.h"

namespace app {

// One column of a list row: the record buffer field shown at `column`
// (INDEX_NUM and YEAR through the 4-digit numeric picture, SEG_NUM through
// the 2-digit one, the STRING fields unchanged in their width).
struct ListColumn {
  int column;
  storage::vid::Field field;
};

struct VideoListTable {
  const char* procedure;  // "BYINDEX"
  const char* help;       // the screen's help topic
  const char* tag;        // row 1, column 1
  const char* title;      // row 3, at title_column
  int title_column;
  storage::vid::Key key;
  int page_rows;  // P: rows of the list area
  int bar_width;  // columns of the list area and of the bar
  std::vector<ListColumn> row;
  const char* header;      // row 5, column 3
  int header_area_column;  // the colour area under the header (0x1A)
  int header_area_width;
  // The search row (row 22). search_limit 0: the list has no search, its
  // list area runs down to row 22 and it has one position marker.
  const char* search_label;
  int search_label_column;
  int search_column;  // the search display field, search_limit wide
  int search_limit;
  storage::vid::Field searched;
  int search_area_width;  // the colour area on row 22 from column 3 (0x1E)
  int marker_row;         // the position markers
  int marker_column;
  int esc_column;  // "ESC=Return" on row 24

  bool has_search() const { return search_limit > 0; }
  // Field numbers: the position markers come first, the bar last.
  int bar_field() const { return has_search() ? 3 : 2; }
};

// The table of the list over `key`.
const VideoListTable& ListTable(storage::vid::Key key);

// Element numbers of a built list screen that the procedure writes.
struct ListElements {
  int search = 0;            // the search display field; 0 without search
  std::vector<int> columns;  // one per ListColumn, in the table's order
};

// Builds the screen of `table`, its list area a repeat group of P
// occurrences whose index variable is *bar_row. Fills `elements`.
screen::ScreenDefinition BuildListScreen(const VideoListTable& table, int32_t* bar_row, ListElements* elements);

// Runs the list of `table` until the user leaves it (Esc, Ctrl-Esc, or an
// empty file and the add form left without adding). REQUEST is as it was on
// entry when it returns.
void RunVideoList(const VideoListTable& table);

}  // namespace app
