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
  static const ScreenDefinition definition(
      {.name = "TYPETABLES",
       .flags = kSelectReverse | kCopyDisplay,
       .colour = 0x1F,
       .rows = 18,
       .columns = 40,
       .fixed_row = Variable::Constant(3),
       .fixed_column = Variable::Constant(40),
       .help = "TYPES"},
      {
          ColourArea(14, 4, 3, 35, 0x1E),                        //  1 instructions
          ColourArea(2, 4, 1, 35, 0x1E),                         //  2 title bar
          ColourArea(4, 4, 1, 35, 0x1A),                         //  3 heading
          ColourArea(1, 40, 1, 1, 0x00, kShadowCorner),          //  4
          ColourArea(18, 1, 1, 1, 0x00, kShadowCorner),          //  5
          ColourArea(18, 2, 1, 38, 0x00),                        //  6 shadow below
          ColourArea(2, 40, 17, 1, 0x00),                        //  7 shadow right
          ColourArea(14, 24, 1, 11, 0x79),                       //  8 "hilight bar"
          Text(1, 1, {Ch(0xC9), Run(0xCD, 37)}),                 //  9
          RepeatGroup(2, 1, 2, 1, 12),                           // 10 rows 2 and 14
          Text(2, 1, {Ch(0xBA)}).In(10),                         // 11
          RepeatGroup(3, 1, 2, 1, 10),                           // 12 rows 3 and 13
          Text(3, 1, {Ch(0xCC), Run(0xCD, 37)}).In(12),          // 13
          RepeatGroup(4, 1, 9, 1, 1),                            // 14 rows 4 to 12
          Text(4, 1, {Ch(0xBA)}).In(14),                         // 15
          RepeatGroup(15, 1, 2),                                 // 16 rows 15 and 16
          Text(15, 1, {Ch(0xBA)}).In(16),                        // 17
          Text(1, 39, {Ch(0xBB)}),                               // 18
          RepeatGroup(3, 39, 2, 1, 10),                          // 19 rows 3 and 13
          Text(3, 39, {Ch(0xB9)}).In(19),                        // 20
          RepeatGroup(5, 39, 8),                                 // 21 rows 5 to 12
          Text(5, 39, {Ch(0xBA)}).In(21),                        // 22
          Text(17, 1, {Ch(0xC8), Run(0xCD, 37), Ch(0xBC)}),      // 23
          RepeatGroup(2, 39, 2, 1, 12),                          // 24 rows 2 and 14
          Text(2, 39, {Ch(0xBA)}).In(24),                        // 25
          RepeatGroup(15, 39, 2),                                // 26 rows 15 and 16
          Text(15, 39, {Ch(0xBA)}).In(26),                       // 27
          Text(4, 39, {Ch(0xBA)}),                               // 28
          Text(14, 15, {Ch(0x19), Ch(0x18)}),                    // 29 down and up arrows
          Text(2, 13, "Modfiy Type Tables"),                     // 30
          Text(4, 14, "Table To Modify:"),                       // 31
          Text(14, 7, "Arrows ("),                               // 32
          Text(14, 17, ") move"),                                // 33
          Text(14, 24, "hilight bar"),                           // 34
          Text(14, 35, ","),                                     // 35
          Text(15, 11, "ENTER chooses option,"),                 // 36
          Text(16, 9, "ESC returns to Main Menu."),              // 37
          PositionMarker(16, 34),                                // 38 field 1
          Menu(16, 34, 5, kFieldFlags | kRequired | kWrap),      // 39 field 2
          MenuItem(6, 19, "Genre"),                              // 40
          MenuItem(7, 17, "Media Type"),                         // 41
          MenuItem(8, 17, "Sound Type"),                         // 42
          MenuItem(9, 17, "Image Type"),                         // 43
          MenuItem(11, 12, "Return to Main Menu"),               // 44
      });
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
