/*
 * Turns item places into a table of neighbour numbers, then answers single steps from that table.
 * Each direction is filled by successively looser rules, and a link once found is not replaced by
 * a later rule. Numbers count from 1 so that 0 can mean no link, while the vectors count from 0.
 */
#include "screen/menu_links.h"

#include <cstdlib>

namespace screen {

namespace {

// Both ends are inclusive: column 5 with length 3 covers 5 to 7, so it overlaps an item starting
// at 7 but not one at 8.
bool Overlaps(const ItemPlace& a, const ItemPlace& b) { return a.column <= b.last() && b.column <= a.last(); }

// Left squared, which is enough for comparing. A row weighs 3.2 columns: one row gives 10.24, so
// an item 3 columns off (9) is nearer and one 4 columns off (16) is farther.
double Distance(const ItemPlace& a, const ItemPlace& b) {
  const double dr = (b.row - a.row) * 80.0 / 25.0;
  const double dc = b.column - a.column;
  return dr * dr + dc * dc;
}

}  // namespace

std::vector<MenuLinks> WorkOutLinks(const std::vector<ItemPlace>& items, bool wrap) {
  const int n = static_cast<int>(items.size());
  std::vector<MenuLinks> links(static_cast<size_t>(n));
  auto at = [&](int i) -> const ItemPlace& { return items[static_cast<size_t>(i - 1)]; };
  for (int i = 1; i <= n; ++i) {
    const ItemPlace& me = at(i);
    MenuLinks& l = links[static_cast<size_t>(i - 1)];
    // 1. Left and right on the same row.
    for (int j = 1; j <= n; ++j) {
      if (j == i || at(j).row != me.row) continue;
      // The comparisons are strict, so items sharing both row and column do not link to each other
      // here.
      if (at(j).column < me.column && (l.left == 0 || at(j).column > at(l.left).column)) l.left = j;
      if (at(j).column > me.column && (l.right == 0 || at(j).column < at(l.right).column)) l.right = j;
    }
    // 2. Up and down among the items whose columns overlap.
    auto better = [&](int candidate, int current) {
      // Must come first: at(0) would index outside the items.
      if (current == 0) return true;
      const int dc = std::abs(at(candidate).row - me.row), dk = std::abs(at(current).row - me.row);
      if (dc != dk) return dc < dk;
      const int cc = std::abs(at(candidate).column - me.column), ck = std::abs(at(current).column - me.column);
      if (cc != ck) return cc < ck;
      // With this item at column 10, candidates at 8 and 12 in the same row tie on distance, and 8
      // wins.
      return at(candidate).column < at(current).column;
    };
    int topmost = 0, bottommost = 0;
    for (int j = 1; j <= n; ++j) {
      if (j == i || !Overlaps(me, at(j))) continue;
      if (at(j).row < me.row && better(j, l.up)) l.up = j;
      if (at(j).row > me.row && better(j, l.down)) l.down = j;
      if (topmost == 0 || at(j).row < at(topmost).row) topmost = j;
      if (bottommost == 0 || at(j).row > at(bottommost).row) bottommost = j;
    }
    // Runs before the distance search, so an overlapping item at the far end beats a closer one in
    // other columns. With overlapping items in rows 1, 2 and 3, down from 3 gives 1.
    if (wrap) {
      if (l.down == 0) l.down = topmost;
      if (l.up == 0) l.up = bottommost;
    }
    // 3. The nearest item lying in the direction; left and right then the
    //    nearest overall.
    auto nearest = [&](auto lies) {
      int best = 0;
      for (int j = 1; j <= n; ++j) {
        if (j == i || !lies(at(j))) continue;
        // On equal distance the lower item number stays.
        if (best == 0 || Distance(me, at(j)) < Distance(me, at(best))) best = j;
      }
      return best;
    };
    if (l.up == 0) l.up = nearest([&](const ItemPlace& p) { return p.row < me.row; });
    if (l.down == 0) l.down = nearest([&](const ItemPlace& p) { return p.row > me.row; });
    if (l.left == 0) l.left = nearest([&](const ItemPlace& p) { return p.column < me.column; });
    if (l.right == 0) l.right = nearest([&](const ItemPlace& p) { return p.column > me.column; });
    // Reached only when no item starts further left, so left and right may name the same item. A
    // lone item keeps 0 in all directions.
    if (l.left == 0) l.left = nearest([](const ItemPlace&) { return true; });
    if (l.right == 0) l.right = nearest([](const ItemPlace&) { return true; });
  }
  return links;
}

Direction Opposite(Direction d) {
  switch (d) {
    case Direction::kUp: return Direction::kDown;
    case Direction::kDown: return Direction::kUp;
    case Direction::kLeft: return Direction::kRight;
    case Direction::kRight: return Direction::kLeft;
  }
  return d;
}

int LinkToward(const std::vector<MenuLinks>& links, int item, Direction d) {
  // Item 0 is turned away too, so a missing link can be passed back in.
  if (item < 1 || item > static_cast<int>(links.size())) return 0;
  const MenuLinks& l = links[static_cast<size_t>(item - 1)];
  switch (d) {
    case Direction::kUp: return l.up;
    case Direction::kDown: return l.down;
    case Direction::kLeft: return l.left;
    case Direction::kRight: return l.right;
  }
  return 0;
}

}  // namespace screen
