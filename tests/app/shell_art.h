/*
 * Holds the expected screens as pairs of tables, one with the characters and one with a colour
 * letter for each cell. An Art joins such a pair with the display position of its first cell.
 * Tests take an Art from a factory function, mark the highlighted item with Recolour, lay a popup
 * over the main menu with Compose, and pass the result through ToExpected to compare it with a
 * captured frame. The factories copy the tables, so a change to one picture does not reach another
 * test.
 */
#pragma once
// What the shell's four screens look like, drawn by hand as text art with a
// colour legend, one letter per cell:
//   y 0x0E yellow on black        w 0x1F white on blue
//   Y 0x1E yellow on blue         g 0x1A light green on blue
//   b 0x79 light blue on grey     k 0x00 black (shadows)
//   h 0x71 the highlighted item (blue on light grey)
// The popups are drawn from their window's top left corner; Compose() lays
// them over the main menu to give the whole display.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "screen/grid_test_util.h"

namespace app::testing {

namespace grid = screen::grid;

// clang-format off
inline const std::map<char, uint8_t> kLegend = {
    {'y', 0x0E}, {'w', 0x1F}, {'Y', 0x1E}, {'g', 0x1A}, {'b', 0x79}, {'k', 0x00}, {'h', 0x71},
};

// The whole display, 25 rows of 80 cells, so index 0 is display row 1. The menu box covers rows 3
// to 15 and columns 3 to 30, and its shadow falls one cell to the right and below: column 31 from
// row 4 on, and row 16 from column 4 to 31. Shadow cells are spaces here. Moving a menu item means
// changing the row, column and length that tests give to Recolour; "Video Display Tables" starts
// at row 6, column 7 and is 20 cells long.
inline const std::vector<std::string> kMainText = {
    "[MAIN]                            ReelKeeperMax                                 ",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░╔══════════════════════════╗░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░║         Main Menu        ║ ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░╟──────────────────────────╢ ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░║   Video Display Tables   ║ ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░║     Type Code Tables     ║ ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░║                          ║ ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░║    About This Program    ║ ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░║                          ║ ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░║                          ║ ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░║       Return to DOS      ║ ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░║                          ║ ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░║                          ║ ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░╚══════════════════════════╝ ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░                            ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "F1=Help                                                                 ESC=Quit",
};
// Must keep the same 25 by 80 shape as the text, one ASCII letter per cell, so a string index is
// directly a column. No item is drawn highlighted: tests add the 'h' cells with Recolour, which
// for row 6, column 7, length 20 writes indexes 6 to 25 of the sixth string. The title's yellow
// runs over the blanks beside the words too, from column 5 to 28, since a blank cell has a colour
// of its own.
inline const std::vector<std::string> kMainColours = {
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwYYYYYYYYYYYYYYYYYYYYYYYYwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwkkkkkkkkkkkkkkkkkkkkkkkkkkkkwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
};
// The window is 20 rows of 38 cells, and the shadow adds a column at the right and a row at the
// bottom, making 21 by 39. Compose copies every cell and knows no transparent ones, so the top
// right and bottom left corners repeat the shade character of the main screen beneath. The nine
// menu items start at index 5, which is display row 8 when the window's top is row 3; "Index
// Number" begins at index 13, display column 54.
inline const std::vector<std::string> kListTablesText = {
    "╔════════════════════════════════════╗░",
    "║        Video Display Tables        ║ ",
    "╠════════════════════════════════════╣ ",
    "║     Display Video Database By:     ║ ",
    "║                                    ║ ",
    "║            Index Number            ║ ",
    "║                Title               ║ ",
    "║             MPAA Rating            ║ ",
    "║                Genre               ║ ",
    "║           Starring Actor           ║ ",
    "║          Costarring Actor          ║ ",
    "║              Producer              ║ ",
    "║              Director              ║ ",
    "║                                    ║ ",
    "║         Return to Main Menu        ║ ",
    "╠════════════════════════════════════╣ ",
    "║  Arrows (↓↑) move the hilight bar  ║ ",
    "║        ENTER selects option        ║ ",
    "║      ESC returns to Main Menu.     ║ ",
    "╚════════════════════════════════════╝ ",
    "░                                      ",
};
// Letters line up cell for cell with the text above, including the shadow's column and row of 'k'.
// In the row of the arrow hint the 11 'b' cells at indexes 24 to 34 sit under the words for the
// bar, so rewording that line means moving them as well. With the window's left edge at 41 they
// fall on display columns 65 to 75.
inline const std::vector<std::string> kListTablesColours = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwgggggggggggggggggggggggggggggggggwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwYYYYYYYYYYYYYYYYYYYYYYbbbbbbbbbbbYwwk",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYwwk",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
};
// One column wider and three rows shorter than the list menu: 18 rows of 40 cells with the shadow.
// Its five items are the four code tables at indexes 5 to 8 and the return item at index 10, after
// a blank row. "Genre" starts at index 18 of its row, which with the left edge at 40 gives display
// column 58, the place where the tests expect the first highlight.
inline const std::vector<std::string> kTypeTablesText = {
    "╔═════════════════════════════════════╗░",
    "║           Modfiy Type Tables        ║ ",
    "╠═════════════════════════════════════╣ ",
    "║            Table To Modify:         ║ ",
    "║                                     ║ ",
    "║                 Genre               ║ ",
    "║               Media Type            ║ ",
    "║               Sound Type            ║ ",
    "║               Image Type            ║ ",
    "║                                     ║ ",
    "║          Return to Main Menu        ║ ",
    "║                                     ║ ",
    "╠═════════════════════════════════════╣ ",
    "║     Arrows (↓↑) move hilight bar,   ║ ",
    "║         ENTER chooses option,       ║ ",
    "║       ESC returns to Main Menu.     ║ ",
    "╚═════════════════════════════════════╝ ",
    "░                                       ",
};
// The 11 'b' cells of the arrow hint stand at indexes 23 to 33 here, one to the left of their
// place in the list menu, because the sentence is worded differently. The comma after them is
// yellow again. As in the other tables the first item carries no highlight, so that a test can
// mark whichever item it expects.
inline const std::vector<std::string> kTypeTablesColours = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwgggggggggggggggggggggggggggggggggggwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "wwwYYYYYYYYYYYYYYYYYYYYbbbbbbbbbbbYYYYwk",
    "wwwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYwk",
    "wwwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYwk",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwk",
    "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
};
// A window of 22 rows by 78 cells, drawn without the shadow column and row that the two menus
// have. An Art made from it needs its own position: to stay within the 25 by 80 display, top can
// be 1 to 4 and left 1 to 3. Laid further down or to the right over the main menu, Compose would
// throw from at().
inline const std::vector<std::string> kAboutText = {
    "╔════════════════════════════════════════════════════════════════════════════╗",
    "║                             About ReelKeeperMax                            ║",
    "╠════════════════════════════════════════════════════════════════════════════╣",
    "║   ReelKeeperMax is the handy-dandy way to keep track of your entire video  ║",
    "║     library. Utilizing completely user-definable type code tables, you     ║",
    "║          can customize ReelKeeperMax to fit your library's needs.          ║",
    "║                                                                            ║",
    "║  F1 will always provide context-sensitive help. ESC will always move you   ║",
    "║      back one step. Ctrl-ENTER confirms record additions, changes and      ║",
    "║     deletions. Ctrl-ESC will abort most entries or changes before they     ║",
    "║                    change any data or affect any files.                    ║",
    "║                                                                            ║",
    "╟────────────────────────────────────────────────────────────────────────────╢",
    "║                                                                            ║",
    "║                         ReelKeeperMax Version 1.01                         ║",
    "║                                                                            ║",
    "║                                                                            ║",
    "║                                                                            ║",
    "║                                                                            ║",
    "╟────────────────────────────────────────────────────────────────────────────╢",
    "║                  Press ENTER to continue or ESC to return                  ║",
    "╚════════════════════════════════════════════════════════════════════════════╝",
};
// The heading, the version block and the key prompt use 'y', yellow on black, where the menus'
// headings use yellow on blue. The version block is four rows deep, indexes 14 to 17, although
// just the first of them has text; the other three are blank cells that still carry the yellow on
// black attribute. Each of these rows has 40 yellow cells between 19 white ones on either side, 78
// in all.
inline const std::vector<std::string> kAboutColours = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyywwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyywwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyywwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyywwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyywwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
};

// A picture of the whole display or of a window, and where it starts.
struct Art {
  // Display row of text[0], counted from 1. Display row r is therefore text[r - top]: with top 3,
  // row 8 is text[5].
  int top = 1;
  // Display column of the first cell in each row, also counted from 1.
  int left = 1;
  // Box and shade characters take three bytes each in UTF-8, so a byte index is not a column;
  // decode a row before changing a cell in it.
  std::vector<std::string> text;     // UTF-8
  // Needs as many rows as text and one letter for each character there. Compose reads both at the
  // same indexes, and a short row of letters makes it throw.
  std::vector<std::string> colours;  // legend letters
};
// clang-format on

inline Art MainArt() { return {1, 1, kMainText, kMainColours}; }
// From column 41, 39 cells reach column 79, and from row 3, 21 rows reach row 23, so window and
// shadow stay clear of the status line in row 25.
inline Art ListTablesArt() { return {3, 41, kListTablesText, kListTablesColours}; }
// Starts one column further left than the list menu because it is one cell wider, so both shadows
// end in column 79. Its 18 rows cover display rows 3 to 20.
inline Art TypeTablesArt() { return {3, 40, kTypeTablesText, kTypeTablesColours}; }

// Marks `length` cells from (row, column) of the art, counted on the
// display, with colour letter `letter`.
Art Recolour(Art art, int row, int column, int length, char letter);
// Lays `top` over `beneath` (both on display positions).
Art Compose(const Art& beneath, const Art& top);
// Blanks row `row` of the art (display position) from `column` for `length`
// cells, keeping colours.
Art BlankText(Art art, int row, int column, int length);
// The art as a grid comparison, its letters read with `legend`.
grid::Expected ToExpected(const Art& art, const std::map<char, uint8_t>& legend = kLegend);

}  // namespace app::testing
