// LISTTABLE, the code lookup: the pick list that F5 in a code field of the
// video form opens over the table named by LOOKUP_TABLE.

#include "app/code_list.h"
#include "app/program_state.h"
#include "app/window_box.h"

namespace app {
namespace {

constexpr int kRows = 21;
constexpr int kColumns = 50;
constexpr int kPageRows = 9;
constexpr int kListTop = 9;
constexpr int kAreaWidth = 40;

}  // namespace

CodeListScreen BuildLookupScreen(int32_t* bar_row) {
  using namespace screen;
  const uint8_t kYellowOnBlue = 0x1E, kGreenOnBlue = 0x1A;
  ElementList e;

  e.Add(ColourArea(2, 3, 1, 46, kYellowOnBlue));
  e.Add(ColourArea(6, 3, 2, 46, kYellowOnBlue));
  e.Add(ColourArea(4, 3, 1, 46, kGreenOnBlue));
  e.Add(ColourArea(19, 2, 2, 48, kYellowOnBlue));
  for (Element& box :
       WindowBox(kRows, kColumns,
                 {{3, BoxLine::kDouble}, {5, BoxLine::kSingle}, {8, BoxLine::kSingle}, {18, BoxLine::kSingle}})) {
    e.Add(std::move(box));
  }
  e.Add(Text(2, 17, "Codes Lookup Table"));
  e.Add(Text(4, 12, "For"));
  const int caption = e.Add(DisplayVariable(4, 16, static_cast<int>(kLookupTitleLength)));
  e.Add(Text(6, 3, "Type"));
  e.Add(Text(7, 3, "Code     Description"));
  e.Add(Text(19, 16, "RETURN selects code,"));
  e.Add(Text(20, 12, "ESC aborts without selection."));

  e.Add(PositionMarker(4, 41));  // field 1
  const int list = e.Add(RepeatGroup(kListTop, 3, kPageRows, 1, 1, 0, Variable::Long(bar_row)));
  // Esc on the bar goes back to the field before it, the marker.
  e.Add(SelectionBar(kListTop, 3, 1, kAreaWidth).In(list).Back(Variable::Constant(-16385)));  // field 2
  const int code = e.Add(DisplayVariable(kListTop, 4, 2).In(list));
  const int description = e.Add(DisplayVariable(kListTop, 12, 30).In(list));
  return {.definition = ScreenDefinition(
              {.name = "LISTTABLE", .colour = 0x1F, .rows = kRows, .columns = kColumns, .help = "LISTTAB"},
              std::move(e).Take()),
          .code = code,
          .description = description,
          .caption = caption};
}

void LISTTABLE() {
  static const CodeListKind kLookup{
      .table = 0, .form = nullptr, .page_rows = kPageRows, .area_width = kAreaWidth, .build = BuildLookupScreen};
  RunCodeList(kLookup);
}

}  // namespace app
