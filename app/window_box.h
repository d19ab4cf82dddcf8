#pragma once
// The double-line box that frames a popup window, as literal texts: the top
// on row 1, the bottom on the last row, dividers across it where asked and
// the two sides on every other row. Code page 437 box characters.

#include <vector>

#include "screen/screen_definition.h"

namespace app {

enum class BoxLine { kDouble, kSingle };

struct BoxDivider {
  int row;
  BoxLine line;
};

// The texts of a box `rows` high and `columns` wide, from row 1, column 1
// of the window.
std::vector<screen::Element> WindowBox(int rows, int columns, std::initializer_list<BoxDivider> dividers);

}  // namespace app
