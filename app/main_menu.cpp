// MAIN, the main menu: the whole display with a box of four choices over a
// shaded background.

#include "app/menu_procedure.h"
#include "app/procedures.h"
#include "screen/screen_definition.h"

namespace app {

using namespace screen;

const ScreenDefinition& MainScreen() {
  // Background rows: 80 light shades; box rows: two shades, the box edge,
  // 26 inside cells, the edge, one transparent shadow cell, 49 shades.
  static const ScreenDefinition definition = [] {
    ElementList e;
    e.Add(ColourArea(1, 1, 1, 80, 0x0E));
    e.Add(ColourArea(25, 1, 1, 80, 0x0E));
    e.Add(ColourArea(16, 4, 1, 27, 0x00));  // shadow below
    e.Add(ColourArea(4, 31, 13, 1, 0x00));  // shadow right
    e.Add(ColourArea(4, 5, 1, 24, 0x1E));   // title bar
    e.Add(Text(2, 1, {Copies(0xB0, 80)}));
    e.Add(Text(3, 1, {Ch(0xB0), Ch(0xB0), Ch(0xC9), Copies(0xCD, 26), Ch(0xBB), Copies(0xB0, 50)}));
    e.Add(Text(4, 1, {Ch(0xB0), Ch(0xB0), Ch(0xBA), Transparent(26), Ch(0xBA), Transparent(1), Copies(0xB0, 49)}));
    e.Add(Text(5, 1, {Ch(0xB0), Ch(0xB0), Ch(0xC7), Copies(0xC4, 26), Ch(0xB6), Transparent(1), Copies(0xB0, 49)}));
    const int box_rows = e.Add(RepeatGroup(6, 1, 9));  // rows 6-14
    e.Add(Text(6, 1, {Ch(0xB0), Ch(0xB0), Ch(0xBA), Transparent(26), Ch(0xBA), Transparent(1), Copies(0xB0, 49)})
              .In(box_rows));
    e.Add(Text(15, 3, {Ch(0xC8), Copies(0xCD, 26), Ch(0xBC), Transparent(1), Copies(0xB0, 49)}));
    e.Add(Text(16, 1, {Copies(0xB0, 3), Transparent(28), Copies(0xB0, 49)}));
    const int lower_rows = e.Add(RepeatGroup(17, 1, 8));  // rows 17-24
    e.Add(Text(17, 1, {Copies(0xB0, 80)}).In(lower_rows));
    e.Add(Text(15, 1, {Ch(0xB0), Ch(0xB0)}));
    e.Add(Text(1, 1, {"[MAIN]", Copies(' ', 28), "ReelKeeperMax"}));
    e.Add(Text(4, 13, "Main Menu"));
    e.Add(Text(25, 1, "F1=Help"));
    e.Add(Text(25, 73, "ESC=Quit"));
    e.Add(PositionMarker(25, 69));                            // field 1
    e.Add(Menu(25, 69, 4, kFieldFlags | kRequired | kWrap));  // field 2
    e.Add(MenuItem(6, 7, "Video Display Tables"));
    e.Add(MenuItem(7, 9, "Type Code Tables"));
    e.Add(MenuItem(9, 8, "About This Program"));
    e.Add(MenuItem(12, 11, "Return to DOS"));
    return ScreenDefinition({.name = "MAIN",
                             .colour = 0x1F,
                             .rows = 25,
                             .columns = 80,
                             .fixed_row = Variable::Constant(1),
                             .fixed_column = Variable::Constant(1),
                             .help = "MAIN"},
                            std::move(e).Take());
  }();
  return definition;
}

std::span<const MenuItemAction> MainItems() {
  static constexpr MenuItemAction kItems[] = {
      {LISTTABLES},     // Video Display Tables
      {TYPETABLES},     // Type Code Tables
      {ABOUT},          // About This Program
      kReturnToCaller,  // Return to DOS
  };
  return kItems;
}

void MAIN() { RunMenu(MainScreen(), MainItems()); }

}  // namespace app
