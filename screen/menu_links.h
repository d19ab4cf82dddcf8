#pragma once
// How the highlight moves between the items of a menu (and the links of the
// help window): each item's neighbour in the four directions, worked out
// once from where the items stand.

#include <algorithm>
#include <vector>

#include "screen/screen_record.h"

namespace screen {

// Neighbour links of items at these places (rows and columns of any one
// origin), worked out as for the items of a menu: left and right on the
// same row; up and down among the items whose columns overlap (nearest row,
// then nearest column, then the one further left; with `wrap`, the far end
// when there is none); a direction still without a link takes the nearest
// item lying that way by (row difference x 80 / 25)^2 + (column
// difference)^2, and left and right then the nearest item overall. Items
// are counted from 1; 0 = no link.
struct ItemPlace {
  int row, column, length;
  int last() const { return column + std::max(length, 1) - 1; }
};
std::vector<MenuLinks> WorkOutLinks(const std::vector<ItemPlace>& items, bool wrap);

}  // namespace screen
