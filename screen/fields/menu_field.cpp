/*
 * Runs a menu field from entry to exit: one loop paints the highlighted item, sets the help topic,
 * reads a key, unpaints the item and turns the key into a step. The highlight is an item number
 * counted from 1, and item n is the element n places after the menu element. Blank items are
 * passed over by the link, order and hot key searches, which share the highlight as their starting
 * point. A value is stored only on the choosing step, and only while the keyboard is not alerted;
 * the other ways out leave field and variable as they were.
 */
#include "screen/fields/menu_field.h"

#include <cmath>
#include <string>

#include "screen/keyboard/key_codes.h"
#include "screen/menu_links.h"
#include "screen/screen_stack.h"

namespace screen {
namespace {

// The mouse: the wheel moves the highlight as Up and Down do, a click on
// an item highlights it, and a click on the highlighted item chooses it as
// Enter does.
class MenuRunner : public MouseTarget {
 public:
  explicit MenuRunner(FieldEdit& edit)
      : edit_(edit),
        element_(edit.def),
        keys_(edit.keys),
        count_(edit.def.item_count),
        links_(edit.screen.field(edit.field).links) {}

  // Clearing the chosen item first means that an exit without a choice leaves it at 0.
  FieldExit Pick() {
    keys_.set_chosen_item(0);
    HideCursor();
    // The menu opens on the item matching its variable; with no variable or no match (0) it falls
    // back to item 1, then moves on if that item is blank.
    highlight_ = element_.variable.is_none() ? 0 : MenuItemMatching(edit_.screen, edit_.field, element_.variable.Get());
    if (highlight_ == 0) highlight_ = 1;
    if (Blank(highlight_)) highlight_ = NextInOrder(highlight_, +1, /*wrap=*/true);
    for (;;) {
      PaintMenuItem(edit_.screen, edit_.field, highlight_, true);
      ShowHelp();
      const int key = keys_.ReadKey(this);
      // This must come before the key is handled, while highlight_ still names the painted item.
      // It also leaves the item unselected on every exit.
      PaintMenuItem(edit_.screen, edit_.field, highlight_, false);
      if (key == kKeyMouse) {
        highlight_ = keys_.mouse_item();
        continue;
      }
      switch (Handle(key)) {
        case Step::kStay: break;
        case Step::kChoose: Choose(); return FieldExit::kForward;
        case Step::kForward: return FieldExit::kForward;
        case Step::kBack: return FieldExit::kBack;
      }
    }
  }

 private:
  // An item covers one row and a half-open column range: length 5 at column 10 takes columns 10 to
  // 14. A blank item gives 0, the same as a miss.
  int ItemAt(int row, int column) const override {
    for (int item = 1; item <= count_; ++item) {
      const int element = edit_.element + item;
      const int k = CurrentOccurrence(edit_.screen, element);
      const int left = ElementColumn(edit_.screen, element, k);
      if (row == ElementRow(edit_.screen, element, k) && column >= left && column < left + Item(item).length) {
        return Blank(item) ? 0 : item;
      }
    }
    return 0;
  }
  int Highlighted() const override { return highlight_; }

  // Both kChoose and kForward leave the field forward, but only kChoose goes through Choose().
  enum class Step { kStay, kChoose, kForward, kBack };

  bool Flag(uint16_t f) const { return (element_.flags & f) != 0; }
  bool Blank(int item) const { return MenuItemBlank(edit_.screen, edit_.field, item); }
  const Element& Item(int item) const { return edit_.screen.definition->element(edit_.element + item); }

  // Follows the link in direction d, going on over blank items; 0 when
  // there is no link (or only blank items and no way on).
  int Follow(int from, Direction d) const {
    int item = LinkToward(links_, from, d);
    // The step limit ends the walk when blank items link to each other in a circle.
    for (int steps = 0; item != 0 && Blank(item) && steps < count_; ++steps) item = LinkToward(links_, item, d);
    return item != 0 && !Blank(item) ? item : 0;
  }

  // Left and right go round: without an item that way, the far end of
  // the row's chain the other way.
  int Across(int from, Direction d) const {
    return StepOrFarEnd(from, d, count_, [this](int item, Direction way) { return Follow(item, way); });
  }

  // The next non-blank item in element order from `from` (step +1 or -1);
  // 0 when the ends are reached without wrap.
  int NextInOrder(int from, int step, bool wrap) const {
    int item = from;
    for (int steps = 0; steps < count_; ++steps) {
      item += step;
      if (item < 1 || item > count_) {
        if (!wrap) return 0;
        item = item < 1 ? count_ : 1;
      }
      if (!Blank(item)) return item;
    }
    // Reached only with wrap and no non-blank item: without wrap an end is met within count_
    // steps.
    return from;
  }

  // The topic comes from the item, then the menu, then the screen; a topic of only spaces counts
  // as none.
  void ShowHelp() {
    const Element& item = Item(highlight_);
    std::string topic = item.help.is_none() ? std::string() : NormalizeHelpTopic(item.help.GetText());
    if (topic.find_first_not_of(' ') == std::string::npos) {
      topic = element_.help.is_none() ? std::string() : NormalizeHelpTopic(element_.help.GetText());
    }
    if (topic.find_first_not_of(' ') == std::string::npos) topic = edit_.screen.help_topic;
    SetCurrentHelpTopic(topic);
  }

  // The item's hot key matches `key` (letters without regard to case).
  bool HotKeyMatches(int item, int key) const {
    const Element& it = Item(item);
    // A numeric hot key is compared as a key code, so here the case of a letter matters.
    if (!it.hot_key.is_none() && it.hot_key.is_numeric()) {
      return static_cast<int>(std::lround(it.hot_key.GetNumber())) == key;
    }
    // Without a hot key, the first non-space character of the item's text serves.
    const std::string text = it.hot_key.is_none() ? it.text : it.hot_key.GetText();
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos || !IsPrintable(key)) return false;
    return UpperCaseKey(static_cast<unsigned char>(text[first])) == UpperCaseKey(key);
  }

  // The search starts after the highlight and tries the highlighted item last, so repeating a
  // letter cycles through the items sharing it. With 4 items and the highlight on 3, the order is
  // 4, 1, 2, 3.
  Step Search(int key) {
    for (int i = 1; i <= count_; ++i) {
      const int item = (highlight_ - 1 + i) % count_ + 1;
      if (Blank(item) || !HotKeyMatches(item, key)) continue;
      highlight_ = item;
      return Flag(kImmediate) ? Step::kChoose : Step::kStay;
    }
    keys_.Beep();
    return Step::kStay;
  }

  Step Handle(int key) {
    switch (key) {
      case kKeyEnter: return keys_.alerted() ? Step::kForward : Step::kChoose;
      case kKeyEsc: return Step::kBack;
      case kKeyUp:
        if (const int to = Follow(highlight_, Direction::kUp); to != 0) {
          highlight_ = to;
          return Step::kStay;
        }
        return Step::kBack;
      case kKeyDown:
        if (const int to = Follow(highlight_, Direction::kDown); to != 0) {
          highlight_ = to;
          return Step::kStay;
        }
        // Past the bottom, the wrap flag makes Down choose the current item; it does not return to
        // the top.
        return Flag(kWrap) ? Step::kChoose : Step::kForward;
      case kKeyLeft: highlight_ = Across(highlight_, Direction::kLeft); return Step::kStay;
      case kKeyRight: highlight_ = Across(highlight_, Direction::kRight); return Step::kStay;
      case kKeyTab: {
        const int to = NextInOrder(highlight_, +1, Flag(kWrap));
        if (to == 0) return Step::kForward;
        highlight_ = to;
        return Step::kStay;
      }
      case kKeyShiftTab: {
        const int to = NextInOrder(highlight_, -1, Flag(kWrap));
        if (to == 0) return Step::kBack;
        highlight_ = to;
        return Step::kStay;
      }
      case kKeyHome: highlight_ = Blank(1) ? NextInOrder(1, +1, true) : 1; return Step::kStay;
      case kKeyEnd: highlight_ = Blank(count_) ? NextInOrder(count_, -1, true) : count_; return Step::kStay;
      default: return Search(key);
    }
  }

  void Choose() {
    // Enter is already sorted out in Handle(), but an immediate hot key or a wrapping Down can
    // also arrive here alerted.
    if (keys_.alerted()) return;
    const Value value = MenuItemValue(edit_.screen, edit_.field, highlight_);
    edit_.value() = value;
    if (!element_.variable.is_none() && !element_.variable.is_constant()) element_.variable.Set(value);
    keys_.set_chosen_item(highlight_);
  }

  FieldEdit& edit_;
  const Element& element_;
  Keyboard& keys_;
  const int count_;
  const std::vector<MenuLinks>& links_;
  int highlight_ = 1;
};

}  // namespace

// A menu with no items counts as all blank.
bool MenuAllBlank(const ScreenRecord& screen, int field) {
  const int count = screen.definition->field(field).item_count;
  for (int i = 1; i <= count; ++i) {
    if (!MenuItemBlank(screen, field, i)) return false;
  }
  return true;
}

FieldExit RunMenu(FieldEdit& edit) { return MenuRunner(edit).Pick(); }

}  // namespace screen
