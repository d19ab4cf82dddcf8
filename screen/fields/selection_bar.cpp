#include "screen/fields/selection_bar.h"

#include "screen/display.h"
#include "screen/keyboard/key_codes.h"
#include "screen/screen_stack.h"

namespace screen {
namespace {

bool BlankCharacter(uint8_t c) { return c == ' ' || c == 0x00 || c == 0xFF; }

// Occurrences down one column of the bar's group (1 outside a group).
int DownCount(const ScreenRecord& s, int field) {
  const Element& e = s.definition->field(field);
  return e.group == 0 ? 1 : std::max<int>(1, s.definition->element(e.group).down);
}

// The mouse: the wheel moves the bar as Up and Down do, a click on a row
// moves the bar there, and a click on the bar's own row acts as Enter.
class BarRunner : public MouseTarget {
 public:
  explicit BarRunner(FieldEdit& edit)
      : edit_(edit),
        element_(edit.def),
        keys_(edit.keys),
        count_(edit.screen.definition->occurrences(edit.element)),
        down_(DownCount(edit.screen, edit.field)) {}

  FieldExit Choose() {
    keys_.set_chosen_item(0);
    n_ = edit_.occurrence;
    if (Blank(n_)) n_ = FirstNonBlank();
    for (;;) {
      Display& d = ActiveDisplay();
      const SavedArea row = d.ReadArea(ElementRow(edit_.screen, edit_.element, n_),
                                       ElementColumn(edit_.screen, edit_.element, n_), element_.rows, element_.columns);
      PaintField(edit_.screen, edit_.field, n_, true);
      const int key = keys_.ReadKey(this);
      d.WriteArea(row);
      if (key == kKeyMouse) {
        n_ = keys_.mouse_item();
        continue;
      }
      switch (Handle(key)) {
        case Step::kStay: break;
        case Step::kComplete:
          if (const Element* g = Group(); g != nullptr && !g->index.is_none() && !g->index.is_constant()) {
            g->index.SetNumber(n_);
          }
          if (!keys_.alerted()) keys_.set_chosen_item(n_);
          return FieldExit::kForward;
        case Step::kBack: return FieldExit::kBack;
      }
    }
  }

 private:
  int ItemAt(int row, int column) const override {
    for (int k = 1; k <= count_; ++k) {
      const int top = ElementRow(edit_.screen, edit_.element, k);
      const int left = ElementColumn(edit_.screen, edit_.element, k);
      if (row >= top && row < top + element_.rows && column >= left && column < left + element_.columns) {
        return Blank(k) ? 0 : k;
      }
    }
    return 0;
  }
  int Highlighted() const override { return n_; }

  enum class Step { kStay, kComplete, kBack };
  // One move of a key: to an occurrence, or the bar completes or goes back.
  struct Move {
    Step step;
    int to = 0;
  };

  bool Flag(uint16_t f) const { return (element_.flags & f) != 0; }
  bool Blank(int k) const { return BarOccurrenceBlank(edit_.screen, edit_.field, k); }
  const Element* Group() const {
    return element_.group == 0 ? nullptr : &edit_.screen.definition->element(element_.group);
  }

  int FirstNonBlank() const {
    for (int k = 1; k <= count_; ++k) {
      if (!Blank(k)) return k;
    }
    return 1;
  }

  // Row (0-based) inside the column and column (0-based) of occurrence k.
  int RowIn(int k) const { return (k - 1) % down_; }
  int ColumnOf(int k) const { return (k - 1) / down_; }
  int Columns() const { return (count_ + down_ - 1) / down_; }
  // The last occurrence of column `c` (a last column may be shorter).
  int ColumnBottom(int c) const { return std::min((c + 1) * down_, count_); }

  Move Tab(int k) const {
    if (k < count_) return {Step::kStay, k + 1};
    return Flag(kWrap) ? Move{Step::kStay, 1} : Move{Step::kComplete};
  }
  Move ShiftTab(int k) const {
    if (k > 1) return {Step::kStay, k - 1};
    return Flag(kWrap) ? Move{Step::kStay, count_} : Move{Step::kBack};
  }

  // One move of `key` from occurrence k.
  Move MoveOnce(int key, int k) const {
    const int column = ColumnOf(k);
    switch (key) {
      case kKeyDown: {
        if (k < ColumnBottom(column)) return {Step::kStay, k + 1};
        if (!Flag(kWrap)) return {Step::kComplete};
        return {Step::kStay, column * down_ + 1};
      }
      case kKeyUp: {
        if (RowIn(k) > 0) return {Step::kStay, k - 1};
        if (!Flag(kWrap)) return {Step::kComplete};
        return {Step::kStay, ColumnBottom(column)};
      }
      case kKeyLeft: {
        int to = k - down_;
        if (to < 1) {
          to = (Columns() - 1) * down_ + RowIn(k) + 1;
          while (to > count_) to -= down_;
        }
        return {Step::kStay, to};
      }
      case kKeyRight: {
        int to = k + down_;
        if (to > count_) to = RowIn(k) + 1;
        return {Step::kStay, to};
      }
      case kKeyTab: return Tab(k);
      case kKeyShiftTab: return ShiftTab(k);
      default: return {Step::kStay, k};
    }
  }

  // A key's moves from n, repeated over blank occurrences. An Up or Left
  // that leaves n where it was acts as Shift-Tab, a Down or Right as Tab.
  // Each of the two runs visits every occurrence at most once, which bounds
  // the moves.
  Step MoveBy(int key) {
    int k = n_;
    for (int steps = 0; steps <= 2 * count_ + 1; ++steps) {
      const Move m = MoveOnce(key, k);
      if (m.step != Step::kStay) return m.step;
      k = m.to;
      if (k == n_) {
        if (key == kKeyUp || key == kKeyLeft) {
          key = kKeyShiftTab;
        } else if (key == kKeyDown || key == kKeyRight) {
          key = kKeyTab;
        } else {
          return Step::kStay;
        }
        continue;
      }
      if (!Blank(k)) {
        n_ = k;
        return Step::kStay;
      }
    }
    return Step::kStay;
  }

  Step Handle(int key) {
    if (IsPrintable(key)) return Step::kComplete;
    switch (key) {
      case kKeyEnter:
      case kKeyBackspace:
      case kKeyPgUp:
      case kKeyPgDn:
      case kKeyIns:
      case kKeyDel:
      case kKeyCtrlPgUp:
      case kKeyCtrlPgDn: return Step::kComplete;
      case kKeyEsc: return Step::kBack;
      case kKeyDown:
      case kKeyUp:
      case kKeyLeft:
      case kKeyRight:
      case kKeyTab:
      case kKeyShiftTab: return MoveBy(key);
      case kKeyHome:
        if (!Blank(1)) {
          n_ = 1;
          return Step::kStay;
        }
        n_ = 1;
        return MoveFromBlank(kKeyTab);
      case kKeyEnd:
        if (!Blank(count_)) {
          n_ = count_;
          return Step::kStay;
        }
        n_ = count_;
        return MoveFromBlank(kKeyShiftTab);
      default: keys_.Beep(); return Step::kStay;
    }
  }

  // Home and End landing on a blank occurrence go on as Tab / Shift-Tab
  // until a non-blank one; when that completes or goes back, the bar stays
  // where it stood.
  Step MoveFromBlank(int key) {
    const int stood = n_;
    int k = n_;
    for (int steps = 0; steps <= count_; ++steps) {
      const Move m = MoveOnce(key, k);
      if (m.step != Step::kStay) {
        n_ = stood;
        return m.step;
      }
      k = m.to;
      if (!Blank(k)) {
        n_ = k;
        return Step::kStay;
      }
    }
    return Step::kStay;
  }

  FieldEdit& edit_;
  const Element& element_;
  Keyboard& keys_;
  const int count_;
  const int down_;
  int n_ = 1;
};

}  // namespace

bool BarOccurrenceBlank(const ScreenRecord& screen, int field, int occurrence) {
  const Element& e = screen.definition->field(field);
  const int element = screen.definition->field_element(field);
  const int row = ElementRow(screen, element, occurrence), column = ElementColumn(screen, element, occurrence);
  const Display& d = ActiveDisplay();
  for (int r = row; r < row + e.rows; ++r) {
    for (int c = column; c < column + e.columns; ++c) {
      if (!BlankCharacter(d.Get(r, c).ch)) return false;
    }
  }
  return true;
}

bool BarAllBlank(const ScreenRecord& screen, int field) {
  const int count = screen.definition->occurrences(screen.definition->field_element(field));
  for (int k = 1; k <= count; ++k) {
    if (!BarOccurrenceBlank(screen, field, k)) return false;
  }
  return true;
}

FieldExit RunSelectionBar(FieldEdit& edit) { return BarRunner(edit).Choose(); }

}  // namespace screen
