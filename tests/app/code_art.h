/*
 * Supplies pairs of grids, one of characters and one of colour letters, for a lookup window, four
 * table lists and four entry forms. A pair goes into an Art together with the screen position of
 * the window's top left corner. For a list, WithRow and WithBar then fill in rows and the bar by
 * way of a ListLayout. ToCodeExpected turns the result into what grid::Matches compares with a
 * frame. Both grids of a pair must keep the same number of rows and of cells in a row, since a
 * letter colours the character at the same place.
 */
#pragma once
// What the code screens look like, drawn by hand as text art with a colour
// legend, one letter per cell, each from its window's top left corner:
//   w 0x1F white on blue          Y 0x1E yellow on blue
//   g 0x1A light green on blue    c 0x1B light cyan on blue
//   y 0x0E yellow on black        r 0x1C light red on blue
//   h 0x71 the selection bar (blue on light grey)
// The list screens are drawn with their list area empty; WithRow() writes
// a row into it.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "screen/grid_test_util.h"
#include "shell_art.h"

namespace app::testing {

// clang-format off
inline const std::map<char, uint8_t> kCodeLegend = {
    {'w', 0x1F}, {'Y', 0x1E}, {'g', 0x1A}, {'c', 0x1B}, {'y', 0x0E}, {'r', 0x1C}, {'h', 0x71},
};

// The window is 21 rows of 50 cells. Its list area is rows 9 to 17, nine lines, so a heading row
// added or removed above it must also move first_row in kLookupLayout. Row 4 is blank after "For",
// from column 15 on; a text expected there can be put in with WithText.
inline const std::vector<std::string> kLookupText = {
    "╔════════════════════════════════════════════════╗",
    "║               Codes Lookup Table               ║",
    "╠════════════════════════════════════════════════╣",
    "║          For                                   ║",
    "╟────────────────────────────────────────────────╢",
    "║ Type                                           ║",
    "║ Code     Description                           ║",
    "╟────────────────────────────────────────────────╢",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "╟────────────────────────────────────────────────╢",
    "║              RETURN selects code,              ║",
    "║          ESC aborts without selection.         ║",
    "╚════════════════════════════════════════════════╝",
};
// Rows 2, 4, 6 and 7 are coloured from column 3 to 48, which leaves two w cells at each side,
// while the two hint rows, 19 and 20, run from column 2 to 49. Blank cells carry a colour as well:
// row 4 shows only three letters but has 46 green cells.
inline const std::vector<std::string> kLookupColours = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwggggggggggggggggggggggggggggggggggggggggggggggww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYww",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
};
// There is no "For" row and no rule after it, so the headings stand in rows 4 and 5 and the list
// area begins at row 7. It has eleven lines, rows 7 to 17. "Description" begins at column 11,
// where kTableListLayout puts the descriptions, while the codes begin at column 4, one cell to the
// right of the heading "Code".
inline const std::vector<std::string> kListGenreText = {
    "╔════════════════════════════════════════════════╗",
    "║              List Genre Type Table             ║",
    "╠════════════════════════════════════════════════╣",
    "║ Type                                           ║",
    "║ Code    Description                            ║",
    "╟────────────────────────────────────────────────╢",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "╟────────────────────────────────────────────────╢",
    "║  Arrows (↓↑) move hilight bar, ENTER selects,  ║",
    "║         INS=Add  DEL=Remove  ESC=Return        ║",
    "╚════════════════════════════════════════════════╝",
};
// The coloured rows, 2, 4, 5, 19 and 20, run from column 3 to 49, so that only the frame is w on
// the right but the frame and one blank are w on the left. The list area is plain w; WithBar turns
// 39 of those letters, columns 3 to 41, into h.
inline const std::vector<std::string> kListGenreColours = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwcccccccccccccccccccccccccccccccccccccccccccccccw",
    "wwcccccccccccccccccccccccccccccccccccccccccccccccw",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
};
// This list is one row shorter than the other three table lists: 20 rows, with ten list lines in
// rows 7 to 16. The first line is still row 7, so kTableListLayout fits. List row 11 would land on
// the rule in row 17 and be drawn over it, because WithRow stops only at the edge of the art.
inline const std::vector<std::string> kListMediaText = {
    "╔════════════════════════════════════════════════╗",
    "║                List Media Types                ║",
    "╠════════════════════════════════════════════════╣",
    "║ Type                                           ║",
    "║ Code    Description                            ║",
    "╟────────────────────────────────────────────────╢",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "╟────────────────────────────────────────────────╢",
    "║  Arrows (↓↑) move hilight bar, ENTER selects,  ║",
    "║        INS=Add   DEL=Remove   ESC=Return       ║",
    "╚════════════════════════════════════════════════╝",
};
// The headings are green from column 2 to 49, right up to the frame, while the title and the hints
// start at column 3. With ten list lines the hints stand in rows 18 and 19. A line added to the
// list area in the text needs a row of w here too, or the colours below it slip by one row.
inline const std::vector<std::string> kListMediaColours = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wggggggggggggggggggggggggggggggggggggggggggggggggw",
    "wggggggggggggggggggggggggggggggggggggggggggggggggw",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
};
// The size and list area are those of the genre list, but hint row 20 is not the same: three
// blanks part the keys instead of two, and "INS" begins at column 10 instead of 11. The arrows in
// row 19 take three bytes each in the source but one cell each on the screen, so that row still
// counts 50 cells.
inline const std::vector<std::string> kListSoundText = {
    "╔════════════════════════════════════════════════╗",
    "║              List Sound Type Codes             ║",
    "╠════════════════════════════════════════════════╣",
    "║ Type                                           ║",
    "║ Code    Description                            ║",
    "╟────────────────────────────────────────────────╢",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "╟────────────────────────────────────────────────╢",
    "║  Arrows (↓↑) move hilight bar, ENTER selects,  ║",
    "║        INS=Add   DEL=Remove   ESC=Return       ║",
    "╚════════════════════════════════════════════════╝",
};
// These are letter for letter the colours of kListGenreColours. As the two are separate grids, a
// change to one screen's colours leaves the expectation for the other alone.
inline const std::vector<std::string> kListSoundColours = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwcccccccccccccccccccccccccccccccccccccccccccccccw",
    "wwcccccccccccccccccccccccccccccccccccccccccccccccw",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
};
// Only the title differs from kListSoundText. Its 21 characters leave 27 of the 48 inner cells
// blank, 14 on the left and 13 on the right, so the title begins at column 16.
inline const std::vector<std::string> kListImageText = {
    "╔════════════════════════════════════════════════╗",
    "║              List Image Type Codes             ║",
    "╠════════════════════════════════════════════════╣",
    "║ Type                                           ║",
    "║ Code    Description                            ║",
    "╟────────────────────────────────────────────────╢",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "║                                                ║",
    "╟────────────────────────────────────────────────╢",
    "║  Arrows (↓↑) move hilight bar, ENTER selects,  ║",
    "║        INS=Add   DEL=Remove   ESC=Return       ║",
    "╚════════════════════════════════════════════════╝",
};
// The headings are green from column 3, not from column 2 as in the media list, and the hints are
// yellow from column 2, not from column 3 as in the other table lists. On a blank cell such a
// difference can't be seen, as both colours have a blue background, but the attribute still
// differs and the art has to follow it.
inline const std::vector<std::string> kListImageColours = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwgggggggggggggggggggggggggggggggggggggggggggggggw",
    "wwgggggggggggggggggggggggggggggggggggggggggggggggw",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYw",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
};
// The form is drawn as it stands on opening: row 3 is blank because the message is written there
// later, and both entries are empty. Blank rows 5 and 9 make it two rows taller than the other
// forms, 12 instead of 10, and put the code in row 6 and the description in row 8. The colon is in
// column 15 and the entries begin at column 18.
inline const std::vector<std::string> kFormGenreText = {
    "╔════════════════════════════════════════════════╗",
    "║             Modify Genre Type File             ║",
    "║                                                ║",
    "╠════════════════════════════════════════════════╣",
    "║                                                ║",
    "║ Type Code   :                                  ║",
    "║                                                ║",
    "║ Description :                                  ║",
    "║                                                ║",
    "╠════════════════════════════════════════════════╣",
    "║      Ctrl-ENTER=Accept    Ctrl-ESC=Cancel      ║",
    "╚════════════════════════════════════════════════╝",
};
// The red run in row 3 goes from column 11 to 48, 38 cells, which is more than the 30 cells of the
// message (columns 11 to 40). In the other three forms the run is exactly 30 cells. The entry
// rows, 6 and 8, are w throughout.
inline const std::vector<std::string> kFormGenreColours = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyww",
    "wwwwwwwwwwrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
};
// The code follows straight after the rule, in row 5, and the description is in row 7. The labels
// begin at column 4, one cell further right than in the genre form, which puts the colon in column
// 16. The entries still begin at column 18, so a single blank parts them from the colon.
inline const std::vector<std::string> kFormMediaText = {
    "╔════════════════════════════════════════════════╗",
    "║             Modify Media Type Codes            ║",
    "║                                                ║",
    "╠════════════════════════════════════════════════╣",
    "║  Type Code   :                                 ║",
    "║                                                ║",
    "║  Description :                                 ║",
    "╠════════════════════════════════════════════════╣",
    "║   Ctrl-ENTER to accept    Ctrl-ESC to cancel   ║",
    "╚════════════════════════════════════════════════╝",
};
// Ten w, thirty r and ten w make up row 3, so the red cells are just the message's columns, 11 to
// 40. The title and the hint, columns 3 to 48, are the only cells here with a black background.
inline const std::vector<std::string> kFormMediaColours = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyww",
    "wwwwwwwwwwrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
};
// This form is 51 cells wide, one more than the genre and media forms, and the width given to
// PlaceWindow has to agree or the expected position may be off. The rule in row 8 is a single
// line, where the other three forms have a double one above their hint.
inline const std::vector<std::string> kFormSoundText = {
    "╔═════════════════════════════════════════════════╗",
    "║          Modify Sound Type Codes Record         ║",
    "║                                                 ║",
    "╠═════════════════════════════════════════════════╣",
    "║  Type Code   :                                  ║",
    "║                                                 ║",
    "║  Description :                                  ║",
    "╟─────────────────────────────────────────────────╢",
    "║       Ctrl-ENTER=Accept    Ctrl-ESC=Cancel      ║",
    "╚═════════════════════════════════════════════════╝",
};
// The extra column shifts the message by one: eleven w, thirty r and ten w make 51, with the red
// cells in columns 12 to 41. The yellow runs of the title and the hint reach column 49.
inline const std::vector<std::string> kFormSoundColours = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyww",
    "wwwwwwwwwwwrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
};
// At 48 cells this is the narrowest form. The labels begin at column 3 and the entries at column
// 17, so a description of 30 characters fills columns 17 to 46. Column 47 is then the last cell
// before the frame, which leaves no room for a wider entry.
inline const std::vector<std::string> kFormImageText = {
    "╔══════════════════════════════════════════════╗",
    "║            Modify Image Type Coes            ║",
    "║                                              ║",
    "╠══════════════════════════════════════════════╣",
    "║ Type Code   :                                ║",
    "║                                              ║",
    "║ Description :                                ║",
    "╠══════════════════════════════════════════════╣",
    "║     Ctrl-ENTER=Accept    Ctrl-ESC=Cancel     ║",
    "╚══════════════════════════════════════════════╝",
};
// Nine w, thirty r and nine w make 48, so the message lies in columns 10 to 39. The yellow runs of
// the title and the hint end at column 46.
inline const std::vector<std::string> kFormImageColours = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyww",
    "wwwwwwwwwrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
};
// clang-format on

// Where the list area of a code screen lies in its window.
struct ListLayout {
  // Window row, counted from 1, that holds list row 1. List row 3 with first_row 7 is window row 7
  // + 3 - 1 = 9.
  int first_row;  // of the list area
  // Counted from 1. In both layouts the bar starts one cell left of the code, so it shows a blank
  // before it.
  int bar_column;
  // Number of cells that WithBar sets to h; the rest of the row keeps its colours.
  int bar_width;
  // Counted from 1, like the column WithText takes.
  int code_column;
  // It must leave room for the code before it, since WithRow writes the description second and
  // would overwrite the overlap.
  int description_column;
};
// The bar covers columns 3 to 42. A description of 30 characters fills columns 12 to 41 and so
// stays within it.
inline constexpr ListLayout kLookupLayout{9, 3, 40, 4, 12};
// This one fits the genre, media, sound and image lists, whose list areas all begin at row 7. The
// bar covers columns 3 to 41, and a description of 30 characters fills columns 11 to 40.
inline constexpr ListLayout kTableListLayout{7, 3, 39, 4, 11};

// Writes a code and a description on list row `row` (from 1) of `art`.
Art WithRow(Art art, const ListLayout& layout, int row, const std::string& code, const std::string& description);
// Marks list row `row` as the selection bar.
Art WithBar(Art art, const ListLayout& layout, int row);
// Writes `text` into the art from window row `row`, column `column`.
Art WithText(Art art, int row, int column, const std::string& text);

// The comparison with the code screens' legend.
grid::Expected ToCodeExpected(const Art& art);

}  // namespace app::testing
