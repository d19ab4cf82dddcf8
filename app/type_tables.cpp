// TYPETABLES, the type-tables menu: a window over the right half of the
// main menu that offers the four code tables.

#include "app/menu_procedure.h"
#include "app/procedures.h"
#include "screen/screen_definition.h"

namespace app {

using namespace screen;

const ScreenDefinition& TypeTablesScreen() {
  // The box is 39 columns by 17 rows; row 18 and column 40 are its shadow.
  static const ScreenDefinition definition = [] {
    ElementList e;
    e.Add(ColourArea(14, 4, 3, 35, 0x1E));   // instructions
    e.Add(ColourArea(2, 4, 1, 35, 0x1E));    // title bar
    e.Add(ColourArea(4, 4, 1, 35, 0x1A));    // heading
    e.Add(ColourArea(14, 24, 1, 11, 0x79));  // "hilight bar"
    AddMenuWindowFrame(e, 17, 39, 14);
    e.Add(Text(14, 15, {Ch(0x19), Ch(0x18)}));  // down and up arrows
    e.Add(Text(2, 13, "Modfiy Type Tables"));
    e.Add(Text(4, 14, "Table To Modify:"));
    e.Add(Text(14, 7, "Arrows ("));
    e.Add(Text(14, 17, ") move"));
    e.Add(Text(14, 24, "hilight bar"));
    e.Add(Text(14, 35, ","));
    e.Add(Text(15, 11, "ENTER chooses option,"));
    e.Add(Text(16, 9, "ESC returns to Main Menu."));
    e.Add(PositionMarker(16, 34));                            // field 1
    e.Add(Menu(16, 34, 5, kFieldFlags | kRequired | kWrap));  // field 2
    e.Add(MenuItem(6, 19, "Genre"));
    e.Add(MenuItem(7, 17, "Media Type"));
    e.Add(MenuItem(8, 17, "Sound Type"));
    e.Add(MenuItem(9, 17, "Image Type"));
    e.Add(MenuItem(11, 12, "Return to Main Menu"));
    return ScreenDefinition({.name = "TYPETABLES",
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
