// TYPETABLES, the type-tables menu: a window over the right half of the
// main menu that offers the four code tables.

#include "app/menu_procedure.h"
#include "app/procedures.h"
#include "screen/screen_definition.h"

namespace app {

using namespace screen;

namespace {
// A shadow corner keeps the character that was on the display beneath and
// turns it black.
constexpr uint16_t kShadowCorner = kSelectReverse | kKeepBeneath | kFromBeneath;  // 0x0051
}  // namespace

const ScreenDefinition& TypeTablesScreen() {
  // The box is 39 columns by 17 rows; row 18 and column 40 are its shadow.
  static const ScreenDefinition definition = [] {
    ElementList e;
    e.Add(ColourArea(14, 4, 3, 35, 0x1E));  // instructions
    e.Add(ColourArea(2, 4, 1, 35, 0x1E));  // title bar
    e.Add(ColourArea(4, 4, 1, 35, 0x1A));  // heading
    e.Add(ColourArea(1, 40, 1, 1, 0x00, kShadowCorner));
    e.Add(ColourArea(18, 1, 1, 1, 0x00, kShadowCorner));
    e.Add(ColourArea(18, 2, 1, 38, 0x00));  // shadow below
    e.Add(ColourArea(2, 40, 17, 1, 0x00));  // shadow right
    e.Add(ColourArea(14, 24, 1, 11, 0x79));  // "hilight bar"
    e.Add(Text(1, 1, {Ch(0xC9), Run(0xCD, 37)}));
    const int left_edges = e.Add(RepeatGroup(2, 1, 2, 1, 12));  // rows 2 and 14
    e.Add(Text(2, 1, {Ch(0xBA)}).In(left_edges));
    const int left_tees = e.Add(RepeatGroup(3, 1, 2, 1, 10));  // rows 3 and 13
    e.Add(Text(3, 1, {Ch(0xCC), Run(0xCD, 37)}).In(left_tees));
    const int left_sides = e.Add(RepeatGroup(4, 1, 9, 1, 1));  // rows 4 to 12
    e.Add(Text(4, 1, {Ch(0xBA)}).In(left_sides));
    const int left_foot = e.Add(RepeatGroup(15, 1, 2));  // rows 15 and 16
    e.Add(Text(15, 1, {Ch(0xBA)}).In(left_foot));
    e.Add(Text(1, 39, {Ch(0xBB)}));
    const int right_tees = e.Add(RepeatGroup(3, 39, 2, 1, 10));  // rows 3 and 13
    e.Add(Text(3, 39, {Ch(0xB9)}).In(right_tees));
    const int right_sides = e.Add(RepeatGroup(5, 39, 8));  // rows 5 to 12
    e.Add(Text(5, 39, {Ch(0xBA)}).In(right_sides));
    e.Add(Text(17, 1, {Ch(0xC8), Run(0xCD, 37), Ch(0xBC)}));
    const int right_edges = e.Add(RepeatGroup(2, 39, 2, 1, 12));  // rows 2 and 14
    e.Add(Text(2, 39, {Ch(0xBA)}).In(right_edges));
    const int right_foot = e.Add(RepeatGroup(15, 39, 2));  // rows 15 and 16
    e.Add(Text(15, 39, {Ch(0xBA)}).In(right_foot));
    e.Add(Text(4, 39, {Ch(0xBA)}));
    e.Add(Text(14, 15, {Ch(0x19), Ch(0x18)}));  // down and up arrows
    e.Add(Text(2, 13, "Modfiy Type Tables"));
    e.Add(Text(4, 14, "Table To Modify:"));
    e.Add(Text(14, 7, "Arrows ("));
    e.Add(Text(14, 17, ") move"));
    e.Add(Text(14, 24, "hilight bar"));
    e.Add(Text(14, 35, ","));
    e.Add(Text(15, 11, "ENTER chooses option,"));
    e.Add(Text(16, 9, "ESC returns to Main Menu."));
    e.Add(PositionMarker(16, 34));  // field 1
    e.Add(Menu(16, 34, 5, kFieldFlags | kRequired | kWrap));  // field 2
    e.Add(MenuItem(6, 19, "Genre"));
    e.Add(MenuItem(7, 17, "Media Type"));
    e.Add(MenuItem(8, 17, "Sound Type"));
    e.Add(MenuItem(9, 17, "Image Type"));
    e.Add(MenuItem(11, 12, "Return to Main Menu"));
    return ScreenDefinition(
        {.name = "TYPETABLES",
         .flags = kSelectReverse | kCopyDisplay,
         .colour = 0x1F,
         .rows = 18,
         .columns = 40,
         .fixed_row = Variable::Constant(3),
         .fixed_column = Variable::Constant(40),
         .help = "TYPES"},
        std::move(e).Take());
  }();
  return definition;
}

std::span<const MenuItemAction> TypeTablesItems() {
  static constexpr MenuItemAction kItems[] = {
      {LISTGENRE},      // Genre
      {LISTMEDIA},      // Media Type
      {LISTSOUND},      // Sound Type
      {LISTIMAGE},      // Image Type
      kReturnToCaller,  // Return to Main Menu
  };
  return kItems;
}

void TYPETABLES() { RunMenu(TypeTablesScreen(), TypeTablesItems()); }

}  // namespace app
