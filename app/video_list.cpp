#include "app/video_list.h"

#include <algorithm>
#include <string>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "screen/picture.h"

namespace app {
namespace {

using screen::Ch;
using screen::Run;
using storage::vid::Field;
using storage::vid::Key;

constexpr int kListTop = 7;    // first row of the list area
constexpr int kListLeft = 2;   // column of the selection bar
constexpr int kSearchRow = 22;
constexpr int kDefaultAreaWidth = 76;  // the colour areas of rows 3, 5 and 22, from column 3

// The name lists share their row layout.
std::vector<ListColumn> NameRow(Field name) {
  return {{3, name}, {29, Field::TITLE}, {60, Field::INDEX_NUM}, {65, Field::SEG_NUM},
          {68, Field::MPAA}, {74, Field::GENRE}};
}

const std::vector<VideoListTable>& Tables() {
  static const std::vector<VideoListTable> tables = {
      {.procedure = "BYINDEX", .help = "BYINDEX", .tag = "[INDEX]",
       .title = "List Video Database By Index Number", .title_column = 24,
       .key = Key::BYINDEX, .page_rows = 14, .bar_width = 69,
       .row = {{3, Field::INDEX_NUM}, {8, Field::SEG_NUM}, {11, Field::TITLE}, {42, Field::MPAA},
               {48, Field::GENRE}, {51, Field::MEDIA}, {54, Field::SOUND}, {57, Field::IMAGE},
               {60, Field::YEAR}, {65, Field::STAR}},
       .header = "Indx Sg Title                          MPAAR Tp Md Sn Im Year *****",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "Search For Index Number :", .search_label_column = 26,
       .search_column = 52, .search_limit = 4, .searched = Field::INDEX_NUM,
       .search_area_width = kDefaultAreaWidth, .marker_row = kSearchRow, .marker_column = 56,
       .esc_column = 71},
      {.procedure = "BYTITLE", .help = "BYTITLE", .tag = "[TITLE]",
       .title = "List Video Database By Video Title", .title_column = 24,
       .key = Key::BYTITLE, .page_rows = 14, .bar_width = 69,
       .row = {{3, Field::TITLE}, {34, Field::INDEX_NUM}, {39, Field::SEG_NUM}, {42, Field::MPAA},
               {48, Field::GENRE}, {51, Field::MEDIA}, {54, Field::SOUND}, {57, Field::IMAGE},
               {60, Field::YEAR}, {65, Field::STAR}},
       .header = "Title                          Indx S# MPAAR Tp Md Sn Im Year *****",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "Search For Title :", .search_label_column = 17,
       .search_column = 36, .search_limit = 30, .searched = Field::TITLE,
       .search_area_width = kDefaultAreaWidth, .marker_row = kSearchRow, .marker_column = 66,
       .esc_column = 70},
      {.procedure = "BYMPAA", .help = "BYMPAA", .tag = "[MPAA]",
       .title = "List Video Database By MPAA Rating", .title_column = 24,
       .key = Key::BYMPAA, .page_rows = 16, .bar_width = 69,
       .row = {{3, Field::MPAA}, {9, Field::TITLE}, {40, Field::INDEX_NUM}, {45, Field::SEG_NUM},
               {48, Field::GENRE}, {51, Field::MEDIA}, {54, Field::SOUND}, {57, Field::IMAGE},
               {60, Field::YEAR}, {65, Field::STAR}},
       .header = "MPAAR Video Title                    Indx S# Tp Mt St It Year *****",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "", .search_label_column = 0,
       .search_column = 0, .search_limit = 0, .searched = Field::MPAA,
       .search_area_width = 0, .marker_row = 25, .marker_column = 51,
       .esc_column = 70},
      {.procedure = "BYGENRE", .help = "BYGENRE", .tag = "[GENRE]",
       .title = "List Video Database By Genre", .title_column = 27,
       .key = Key::BYGENRE, .page_rows = 14, .bar_width = 69,
       .row = {{3, Field::GENRE}, {6, Field::TITLE}, {37, Field::INDEX_NUM}, {42, Field::SEG_NUM},
               {45, Field::MPAA}, {51, Field::MEDIA}, {54, Field::SOUND}, {57, Field::IMAGE},
               {60, Field::YEAR}, {65, Field::STAR}},
       .header = "Tp Video Title                    Indx S# MPAAR Mt St It Year *****",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "Search For Genre :", .search_label_column = 31,
       .search_column = 50, .search_limit = 2, .searched = Field::GENRE,
       .search_area_width = kDefaultAreaWidth, .marker_row = kSearchRow, .marker_column = 52,
       .esc_column = 70},
      {.procedure = "BYSTARRING", .help = "STARRING", .tag = "[STAR]",
       .title = "List Video Database By Starring Actor", .title_column = 23,
       .key = Key::BYSTARRING, .page_rows = 14, .bar_width = 75,
       .row = NameRow(Field::STARRING),
       .header = "Starring Actor            Video Title                    Indx S# MPAAR Tp",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "Search For Starring Actor :", .search_label_column = 15,
       .search_column = 43, .search_limit = 25, .searched = Field::STARRING,
       .search_area_width = kDefaultAreaWidth, .marker_row = kSearchRow, .marker_column = 68,
       .esc_column = 71},
      {.procedure = "BYCOSTAR", .help = "COSTAR", .tag = "[COSTAR]",
       .title = "List Video Database By Costarring Actor", .title_column = 22,
       .key = Key::BYCOSTARRING, .page_rows = 14, .bar_width = 75,
       .row = NameRow(Field::COSTARRING),
       .header = "Costarring Actor          Video Title                    Indx S# MPAAR Tp",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "Search For Costarring Actor :", .search_label_column = 14,
       .search_column = 44, .search_limit = 25, .searched = Field::COSTARRING,
       .search_area_width = kDefaultAreaWidth, .marker_row = kSearchRow, .marker_column = 69,
       .esc_column = 71},
      {.procedure = "BYPRODUCER", .help = "PRODUCER", .tag = "[PRODUCER]",
       .title = "List Video Database By Producer", .title_column = 26,
       .key = Key::BYPRODUCER, .page_rows = 14, .bar_width = 75,
       .row = NameRow(Field::PRODUCER),
       .header = "Producer                  Video Title                    Indx S# MPAA Tp",
       .header_area_column = 3, .header_area_width = kDefaultAreaWidth,
       .search_label = "Search For Producer :", .search_label_column = 18,
       .search_column = 40, .search_limit = 25, .searched = Field::PRODUCER,
       .search_area_width = 77, .marker_row = kSearchRow, .marker_column = 65,
       .esc_column = 70},
      {.procedure = "BYDIRECTOR", .help = "DIRECTOR", .tag = "[DIRECTOR]",
       .title = "List Video Database By Director", .title_column = 26,
       .key = Key::BYDIRECTOR, .page_rows = 14, .bar_width = 75,
       .row = NameRow(Field::DIRECTOR),
       .header = "Director                  Video Title                    Indx S# MPAAR Tp",
       .header_area_column = 2, .header_area_width = 77,
       .search_label = "Search For Director :", .search_label_column = 18,
       .search_column = 40, .search_limit = 25, .searched = Field::DIRECTOR,
       .search_area_width = 77, .marker_row = kSearchRow, .marker_column = 65,
       .esc_column = 71},
  };
  return tables;
}

// The picture a row column or the search field shows a numeric field with.
const screen::Picture* NumericPicture(Field field) {
  switch (field) {
    case Field::INDEX_NUM:
    case Field::YEAR:
      return &screen::pictures::kNumeric4;
    case Field::SEG_NUM:
      return &screen::pictures::kNumeric2;
    default:
      return nullptr;
  }
}

int FieldWidth(Field field) { return storage::VideoFile().field(field).width; }

}  // namespace

const VideoListTable& ListTable(Key key) {
  for (const VideoListTable& t : Tables()) {
    if (t.key == key) return t;
  }
  runtime::Halt(runtime::kInternalError, "VIDEO LISTS", 0, "no list over key " + std::to_string(key));
}

screen::ScreenDefinition BuildListScreen(const VideoListTable& t, int32_t* bar_row, ListElements* out) {
  using namespace screen;
  const int p = t.page_rows;
  const uint8_t kYellowOnBlack = 0x0E, kYellowOnBlue = 0x1E, kGreenOnBlue = 0x1A;
  std::vector<Element> e;
  auto add = [&e](Element element) {
    e.push_back(std::move(element));
    return static_cast<int>(e.size());
  };

  add(ColourArea(1, 1, 1, 80, kYellowOnBlack));
  add(ColourArea(24, 1, 2, 80, kYellowOnBlack));
  add(ColourArea(3, 3, 1, kDefaultAreaWidth, kYellowOnBlue));
  if (t.has_search()) add(ColourArea(kSearchRow, 3, 1, t.search_area_width, kYellowOnBlue));
  add(ColourArea(5, t.header_area_column, 1, t.header_area_width, kGreenOnBlue));

  add(Text(1, 1, t.tag));
  add(Text(1, 35, "ReelKeeperMax"));
  add(Text(2, 1, {Ch(0xC9), Run(0xCD, 78), Ch(0xBB)}));
  const int sides = add(RepeatGroup(3, 1, 2, 1, 2));  // rows 3 and 5
  add(Text(3, 1, {Ch(0xBA)}).In(sides));
  add(Text(3, 80, {Ch(0xBA)}).In(sides));
  add(Text(3, t.title_column, t.title));
  add(Text(4, 1, {Ch(0xCC), Run(0xCD, 78), Ch(0xB9)}));
  add(Text(5, 3, t.header));
  add(Text(6, 1, {Ch(0xC7), Run(0xC4, 78), Ch(0xB6)}));
  const int list_sides = add(RepeatGroup(kListTop, 1, p));
  add(Text(kListTop, 1, {Ch(0xBA)}).In(list_sides));
  add(Text(kListTop, 80, {Ch(0xBA)}).In(list_sides));
  if (t.has_search()) {
    add(Text(21, 1, {Ch(0xC7), Run(0xC4, 78), Ch(0xB6)}));
    add(Text(kSearchRow, 1, {Ch(0xBA)}));
    add(Text(kSearchRow, 80, {Ch(0xBA)}));
    add(Text(kSearchRow, t.search_label_column, t.search_label));
    const Picture* numeric = NumericPicture(t.searched);
    out->search = numeric != nullptr ? add(PictureDisplay(kSearchRow, t.search_column, *numeric))
                                     : add(DisplayVariable(kSearchRow, t.search_column, t.search_limit));
  } else {
    out->search = 0;
  }
  add(Text(23, 1, {Ch(0xC8), Run(0xCD, 78), Ch(0xBC)}));
  add(Text(24, 1, "F1=Help"));
  add(Text(24, 33, "ENTER=View/Change"));
  add(Text(24, t.esc_column, "ESC=Return"));
  add(Text(25, 32, "INS=Add  DEL=Remove"));

  add(PositionMarker(t.marker_row, t.marker_column));                    // field 1
  if (t.has_search()) add(PositionMarker(t.marker_row, t.marker_column));  // field 2
  const int list = add(RepeatGroup(kListTop, kListLeft, p, 1, 1, 0, Variable::Long(bar_row)));
  // Esc on the bar goes back to the field before it.
  add(SelectionBar(kListTop, kListLeft, 1, t.bar_width).In(list).Back(Variable::Constant(-16385)));
  out->columns.clear();
  for (const ListColumn& c : t.row) {
    const Picture* numeric = NumericPicture(c.field);
    out->columns.push_back(numeric != nullptr ? add(PictureDisplay(kListTop, c.column, *numeric).In(list))
                                              : add(DisplayVariable(kListTop, c.column, FieldWidth(c.field)).In(list)));
  }
  return ScreenDefinition({.name = t.procedure, .colour = 0x1F, .help = t.help}, std::move(e));
}

}  // namespace app
