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
  static const ScreenDefinition definition(
      {.name = "MAIN",
       .colour = 0x1F,
       .rows = 25,
       .columns = 80,
       .fixed_row = Variable::Constant(1),
       .fixed_column = Variable::Constant(1),
       .help = "MAIN"},
      {
          ColourArea(1, 1, 1, 80, 0x0E),                                                     //  1
          ColourArea(25, 1, 1, 80, 0x0E),                                                    //  2
          ColourArea(16, 4, 1, 27, 0x00),                                                    //  3 shadow below
          ColourArea(4, 31, 13, 1, 0x00),                                                    //  4 shadow right
          ColourArea(4, 5, 1, 24, 0x1E),                                                     //  5 title bar
          Text(2, 1, {Run(0xB0, 80)}),                                                       //  6
          Text(3, 1, {Ch(0xB0), Ch(0xB0), Ch(0xC9), Run(0xCD, 26), Ch(0xBB), Run(0xB0, 50)}),  //  7
          Text(4, 1, {Ch(0xB0), Ch(0xB0), Ch(0xBA), Transparent(26), Ch(0xBA), Transparent(1),
                      Run(0xB0, 49)}),                                                       //  8
          Text(5, 1, {Ch(0xB0), Ch(0xB0), Ch(0xC7), Run(0xC4, 26), Ch(0xB6), Transparent(1),
                      Run(0xB0, 49)}),                                                       //  9
          RepeatGroup(6, 1, 9),                                                              // 10 rows 6-14
          Text(6, 1, {Ch(0xB0), Ch(0xB0), Ch(0xBA), Transparent(26), Ch(0xBA), Transparent(1),
                      Run(0xB0, 49)})
              .In(10),                                                                       // 11
          Text(15, 3, {Ch(0xC8), Run(0xCD, 26), Ch(0xBC), Transparent(1), Run(0xB0, 49)}),   // 12
          Text(16, 1, {Run(0xB0, 3), Transparent(28), Run(0xB0, 49)}),                       // 13
          RepeatGroup(17, 1, 8),                                                             // 14 rows 17-24
          Text(17, 1, {Run(0xB0, 80)}).In(14),                                               // 15
          Text(15, 1, {Ch(0xB0), Ch(0xB0)}),                                                 // 16
          Text(1, 1, {"[MAIN]", Run(' ', 28), "ReelKeeperMax"}),                             // 17
          Text(4, 13, "Main Menu"),                                                          // 18
          Text(25, 1, "F1=Help"),                                                            // 19
          Text(25, 73, "ESC=Quit"),                                                          // 20
          PositionMarker(25, 69),                                                            // 21 field 1
          Menu(25, 69, 4, kFieldFlags | kRequired | kWrap),                                  // 22 field 2
          MenuItem(6, 7, "Video Display Tables"),                                            // 23
          MenuItem(7, 9, "Type Code Tables"),                                                // 24
          MenuItem(9, 8, "About This Program"),                                              // 25
          MenuItem(12, 11, "Return to DOS"),                                                 // 26
      });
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
