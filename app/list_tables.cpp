// LISTTABLES, the display-tables menu: a window over the right half of the
// main menu that offers the eight orders of the video catalogue.

#include "app/menu_procedure.h"
#include "app/procedures.h"
#include "screen/screen_definition.h"

namespace app {

using namespace screen;

const ScreenDefinition& ListTablesScreen() {
  // The box is 38 columns by 20 rows; row 21 and column 39 are its shadow.
  static const ScreenDefinition definition = [] {
    ElementList e;
    e.Add(ColourArea(2, 3, 1, 34, 0x1E));    // title bar
    e.Add(ColourArea(17, 3, 3, 34, 0x1E));   // instructions
    e.Add(ColourArea(17, 25, 1, 11, 0x79));  // "hilight bar"
    e.Add(ColourArea(4, 3, 1, 33, 0x1A));    // heading
    AddMenuWindowFrame(e, 20, 38, 17);
    e.Add(Text(17, 12, {Ch(0x19), Ch(0x18)}));  // down and up arrows
    e.Add(Text(2, 10, "Video Display Tables"));
    e.Add(Text(4, 7, "Display Video Database By:"));
    e.Add(Text(17, 4, "Arrows ("));
    e.Add(Text(17, 14, ") move the"));
    e.Add(Text(17, 25, "hilight bar"));
    e.Add(Text(18, 10, "ENTER selects option"));
    e.Add(Text(19, 8, "ESC returns to Main Menu."));
    e.Add(PositionMarker(19, 33));                            // field 1
    e.Add(Menu(19, 33, 9, kFieldFlags | kRequired | kWrap));  // field 2
    e.Add(MenuItem(6, 14, "Index Number"));
    e.Add(MenuItem(7, 18, "Title"));
    e.Add(MenuItem(8, 15, "MPAA Rating"));
    e.Add(MenuItem(9, 18, "Genre"));
    e.Add(MenuItem(10, 13, "Starring Actor"));
    e.Add(MenuItem(11, 12, "Costarring Actor"));
    e.Add(MenuItem(12, 16, "Producer"));
    e.Add(MenuItem(13, 16, "Director"));
    e.Add(MenuItem(15, 11, "Return to Main Menu"));
    return ScreenDefinition({.name = "LISTTABLES",
                             .flags = kSelectReverse | kCopyDisplay,
                             .colour = 0x1F,
                             .rows = 21,
                             .columns = 39,
                             .fixed_row = Variable::Constant(3),
                             .fixed_column = Variable::Constant(41),
                             .help = "TABLES"},
                            std::move(e).Take());
  }();
  return definition;
}

std::span<const MenuItemAction> ListTablesItems() {
  static constexpr MenuItemAction kItems[] = {
      {BYINDEX},        // Index Number
      {BYTITLE},        // Title
      {BYMPAA},         // MPAA Rating
      {BYGENRE},        // Genre
      {BYSTARRING},     // Starring Actor
      {BYCOSTAR},       // Costarring Actor
      {BYPRODUCER},     // Producer
      {BYDIRECTOR},     // Director
      kReturnToCaller,  // Return to Main Menu
  };
  return kItems;
}

void LISTTABLES() { RunMenu(ListTablesScreen(), ListTablesItems()); }

}  // namespace app
