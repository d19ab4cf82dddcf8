/*
 * Builds a popup frame as a list of text elements, top to bottom, choosing for each middle row
 * between two side pieces and one full-width divider.
 */
#include "app/window_box.h"

#include <algorithm>

namespace app {

std::vector<screen::Element> WindowBox(int rows, int columns, std::initializer_list<BoxDivider> dividers) {
  using screen::Ch;
  using screen::Copies;
  using screen::Text;
  // The two corner or side characters take one column each: 80 columns leave 78.
  const int inside = columns - 2;
  std::vector<screen::Element> e;
  e.push_back(Text(1, 1, {Ch(0xC9), Copies(0xCD, inside), Ch(0xBB)}));
  // A divider given for row 1 or the last row is never looked up.
  for (int row = 2; row < rows; ++row) {
    const auto divider =
        std::find_if(dividers.begin(), dividers.end(), [row](const BoxDivider& d) { return d.row == row; });
    if (divider == dividers.end()) {
      e.push_back(Text(row, 1, {Ch(0xBA)}));
      e.push_back(Text(row, columns, {Ch(0xBA)}));
    } else if (divider->line == BoxLine::kDouble) {
      e.push_back(Text(row, 1, {Ch(0xCC), Copies(0xCD, inside), Ch(0xB9)}));
    } else {
      e.push_back(Text(row, 1, {Ch(0xC7), Copies(0xC4, inside), Ch(0xB6)}));
    }
  }
  e.push_back(Text(rows, 1, {Ch(0xC8), Copies(0xCD, inside), Ch(0xBC)}));
  return e;
}

}  // namespace app
