// LISTTABLES, the display-tables menu: a window over the right half of the
// main menu that offers the eight orders of the video catalogue.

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

const ScreenDefinition& ListTablesScreen() {
  // The box is 38 columns by 20 rows; row 21 and column 39 are its shadow.
  static const ScreenDefinition definition(
      {.name = "LISTTABLES",
       .flags = kSelectReverse | kCopyDisplay,
       .colour = 0x1F,
       .rows = 21,
       .columns = 39,
       .fixed_row = Variable::Constant(3),
       .fixed_column = Variable::Constant(41),
       .help = "TABLES"},
      {
          ColourArea(2, 3, 1, 34, 0x1E),                         //  1 title bar
          ColourArea(21, 1, 1, 1, 0x00, kShadowCorner),          //  2
          ColourArea(21, 2, 1, 37, 0x00),                        //  3 shadow below
          ColourArea(1, 39, 1, 1, 0x00, kShadowCorner),          //  4
          ColourArea(2, 39, 20, 1, 0x00),                        //  5 shadow right
          ColourArea(17, 3, 3, 34, 0x1E),                        //  6 instructions
          ColourArea(17, 25, 1, 11, 0x79),                       //  7 "hilight bar"
          ColourArea(4, 3, 1, 33, 0x1A),                         //  8 heading
          Text(1, 1, {Ch(0xC9), Run(0xCD, 36)}),                 //  9
          RepeatGroup(2, 1, 2, 1, 15),                           // 10 rows 2 and 17
          Text(2, 1, {Ch(0xBA)}).In(10),                         // 11
          RepeatGroup(3, 1, 2, 1, 13),                           // 12 rows 3 and 16
          Text(3, 1, {Ch(0xCC), Run(0xCD, 36)}).In(12),          // 13
          RepeatGroup(4, 1, 12, 1, 1),                           // 14 rows 4 to 15
          Text(4, 1, {Ch(0xBA)}).In(14),                         // 15
          RepeatGroup(18, 1, 2),                                 // 16 rows 18 and 19
          Text(18, 1, {Ch(0xBA)}).In(16),                        // 17
          Text(1, 38, {Ch(0xBB)}),                               // 18
          RepeatGroup(2, 38, 2, 1, 15),                          // 19 rows 2 and 17
          Text(2, 38, {Ch(0xBA)}).In(19),                        // 20
          RepeatGroup(3, 38, 2, 1, 13),                          // 21 rows 3 and 16
          Text(3, 38, {Ch(0xB9)}).In(21),                        // 22
          RepeatGroup(4, 38, 12),                                // 23 rows 4 to 15
          Text(4, 38, {Ch(0xBA)}).In(23),                        // 24
          RepeatGroup(18, 38, 2),                                // 25 rows 18 and 19
          Text(18, 38, {Ch(0xBA)}).In(25),                       // 26
          Text(20, 1, {Ch(0xC8), Run(0xCD, 36), Ch(0xBC)}),      // 27
          Text(17, 12, {Ch(0x19), Ch(0x18)}),                    // 28 down and up arrows
          Text(2, 10, "Video Display Tables"),                   // 29
          Text(4, 7, "Display Video Database By:"),              // 30
          Text(17, 4, "Arrows ("),                               // 31
          Text(17, 14, ") move the"),                            // 32
          Text(17, 25, "hilight bar"),                           // 33
          Text(18, 10, "ENTER selects option"),                  // 34
          Text(19, 8, "ESC returns to Main Menu."),              // 35
          PositionMarker(19, 33),                                // 36 field 1
          Menu(19, 33, 9, kFieldFlags | kRequired | kWrap),      // 37 field 2
          MenuItem(6, 14, "Index Number"),                       // 38
          MenuItem(7, 18, "Title"),                              // 39
          MenuItem(8, 15, "MPAA Rating"),                        // 40
          MenuItem(9, 18, "Genre"),                              // 41
          MenuItem(10, 13, "Starring Actor"),                    // 42
          MenuItem(11, 12, "Costarring Actor"),                  // 43
          MenuItem(12, 16, "Producer"),                          // 44
          MenuItem(13, 16, "Director"),                          // 45
          MenuItem(15, 11, "Return to Main Menu"),               // 46
      });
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
