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

enum class Direction { kUp, kDown, kLeft, kRight };

Direction Opposite(Direction d);

// The link of `item` (from 1) toward d; 0 when it has none or `item` is
// not one of `links`.
int LinkToward(const std::vector<MenuLinks>& links, int item, Direction d);

// The item one step toward d from `from`, as `step(item, direction)` gives
// it (0: no step); without one, the far end of the chain the other way,
// taken in at most `count` steps and never round past `from`.
template <class Step>
int StepOrFarEnd(int from, Direction d, int count, Step step) {
  if (const int to = step(from, d); to != 0) return to;
  const Direction back = Opposite(d);
  int at = from;
  for (int steps = 0; steps < count; ++steps) {
    const int next = step(at, back);
    if (next == 0 || next == from) break;
    at = next;
  }
  return at;
}

}  // namespace screen
