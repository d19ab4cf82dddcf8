#include "screen/accept_loop.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "screen/display.h"
#include "screen/fields/menu_field.h"
#include "screen/fields/numeric_field.h"
#include "screen/fields/pause_field.h"
#include "screen/fields/selection_bar.h"
#include "screen/fields/string_field.h"
#include "screen/fields/text_box.h"
#include "screen/screen_stack.h"

namespace screen {
namespace {

const ScreenDefinition& DefinitionOf(const ScreenRecord& s) { return *s.definition; }

// The repeat group element of a field, or nullptr outside any group.
const Element* GroupOf(const ScreenRecord& s, int field) {
  const Element& e = DefinitionOf(s).field(field);
  return e.group == 0 ? nullptr : &DefinitionOf(s).element(e.group);
}

// The field a reference names, as select field and back-field references
// take it; 1 when it names no field.
int ResolveReference(const ScreenRecord& s, int reference) {
  int n = reference;
  if (reference == 0) {
    n = s.worked_on;
  } else if (reference < 0) {
    n = s.worked_on + reference + 0x4000;
  }
  return n >= 1 && n <= s.field_count() ? n : 1;
}

int ReferenceValue(const Variable& v) {
  const double number = v.GetNumber();
  if (!std::isfinite(number)) return 0;
  return static_cast<int>(std::lround(std::clamp(number, -1e9, 1e9)));
}

// Where the loop goes on after the field it last returned on: the group's
// first field when the group was marked to advance from its last field,
// else the next field; after the last field, the last field again.
int FieldAfter(const ScreenRecord& s, int returned_on) {
  if (returned_on < 1) return 1;
  if (const Element* g = GroupOf(s, returned_on); g != nullptr && g->last_field == returned_on) {
    const int group_element = DefinitionOf(s).field(returned_on).group;
    if (s.element(group_element).advance) return g->first_field;
  }
  return std::min(returned_on + 1, s.field_count());
}

// Advancing a group, first on each field the loop comes to: a group marked
// to advance moves its index on by one when the loop starts on one of its
// fields.
void AdvanceGroup(ScreenRecord& s, int field) {
  const Element& e = DefinitionOf(s).field(field);
  if (e.group == 0) return;
  ElementState& group = s.element(e.group);
  if (!group.advance) return;
  group.advance = false;
  const Element& g = DefinitionOf(s).element(e.group);
  if (!g.index.is_none()) g.index.SetNumber(CurrentOccurrence(s, s.field(field).element) + 1);
}

// Fields the loop passes over going forward without entering them: entry
// fields without a picture (the position markers), menus whose items are
// all blank, bars whose occurrences are all blank.
bool PassedOver(const ScreenRecord& s, int field) {
  const Element& e = DefinitionOf(s).field(field);
  switch (e.kind) {
    case ElementKind::kEntryField: return e.picture == nullptr;
    case ElementKind::kMenu: return MenuAllBlank(s, field);
    case ElementKind::kSelectionBar: return BarAllBlank(s, field);
    default: return false;
  }
}

// Entering a field, after advancing its group. A field passed over does not count
// as entered for going back; a menu or bar passed over still clears the
// chosen item, since nothing was chosen in it.
void Enter(ScreenRecord& s, int field, bool passed_over) {
  if (!passed_over) s.field(field).visited = true;
  const Element& e = DefinitionOf(s).field(field);
  if (passed_over && (e.kind == ElementKind::kMenu || e.kind == ElementKind::kSelectionBar)) {
    ScreenKeyboard().set_chosen_item(0);
  }
  const std::string topic = e.help.is_none() ? std::string() : NormalizeHelpTopic(e.help.GetText());
  SetCurrentHelpTopic(topic.find_first_not_of(' ') == std::string::npos ? s.help_topic : topic);
  const int element = s.field(field).element;
  const int k = CurrentOccurrence(s, element);
  SetCursorArea(CursorArea{ElementRow(s, element, k), ElementColumn(s, element, k), FieldWidth(s, field)});
  s.worked_on = field;
}

FieldExit RunField(ScreenRecord& s, int field) {
  const int element = s.field(field).element;
  const int k = CurrentOccurrence(s, element);
  const Element& e = DefinitionOf(s).element(element);
  FieldEdit edit{s, field, element, k, e, ScreenKeyboard(), ElementRow(s, element, k), ElementColumn(s, element, k)};
  switch (e.kind) {
    case ElementKind::kEntryField: return e.picture->is_numeric() ? EditNumericField(edit) : EditStringField(edit);
    case ElementKind::kMenu: return RunMenu(edit);
    case ElementKind::kPauseField: return RunPauseField(edit);
    case ElementKind::kSelectionBar: return RunSelectionBar(edit);
    case ElementKind::kTextBox: return EditTextBox(edit);
    default: return FieldExit::kForward;
  }
}

// Completing `field` going forward, after which Accept returns: the next
// occurrence of its group is marked to advance when `field` is the group's
// last.
void CompleteForward(ScreenRecord& s, int field) {
  const Element& e = DefinitionOf(s).field(field);
  if (const Element* g = GroupOf(s, field);
      g != nullptr && g->last_field == field && e.kind != ElementKind::kSelectionBar && !g->index.is_none()) {
    const int element = s.field(field).element;
    if (CurrentOccurrence(s, element) < DefinitionOf(s).occurrences(element)) s.element(e.group).advance = true;
  }
  s.returned_on = field;
  s.start_field = 0;
}

// Stepping back, after `field` went back: where the loop goes on.
int StepBack(ScreenRecord& s, int field) {
  const Element& left = DefinitionOf(s).field(field);
  if (left.group == 0) s.field(field).visited = false;
  if (!left.back_field.is_none()) return ResolveReference(s, ReferenceValue(left.back_field));
  int f = field;
  for (;;) {
    const Element& e = DefinitionOf(s).field(f);
    const Element* g = GroupOf(s, f);
    int candidate = f - 1;
    if (g != nullptr && g->first_field == f && e.kind != ElementKind::kSelectionBar && !g->index.is_none()) {
      const int occurrence = CurrentOccurrence(s, s.field(f).element);
      if (occurrence > 1) {
        g->index.SetNumber(occurrence - 1);
        candidate = g->last_field;
      }
    }
    if (candidate < 1) {
      if (field == 1) ScreenKeyboard().Beep();
      return 1;
    }
    if (s.field(candidate).visited) return candidate;
    f = candidate;
  }
}

}  // namespace

int Accept() {
  ScreenRecord* s = CurrentScreen();
  if (s == nullptr) runtime::Halt(runtime::kNoOpenScreen, "ACCEPT");
  if (s->field_count() == 0) return 0;

  int field;
  if (s->start_field != 0) {
    // Select field (or opening) moved the start: the fields between the
    // field last returned on and the new start no longer count as entered.
    const int from = std::min(s->start_field, s->returned_on), to = std::max(s->start_field, s->returned_on);
    for (int f = from + 1; f < to; ++f) {
      if (f >= 1 && f <= s->field_count()) s->field(f).visited = false;
    }
    field = std::clamp(s->start_field, 1, s->field_count());
    s->start_field = 0;
  } else {
    field = FieldAfter(*s, s->returned_on);
  }

  // Each turn on `field`: advance its group, enter it, run its editor
  // unless it is passed over, then complete it going forward (and return)
  // or step back to the field the loop goes on with.
  for (;;) {
    AdvanceGroup(*s, field);
    const bool passed_over = PassedOver(*s, field);
    Enter(*s, field, passed_over);
    const FieldExit exit = passed_over ? FieldExit::kForward : RunField(*s, field);
    if (exit == FieldExit::kForward) {
      CompleteForward(*s, field);
      return field;
    }
    field = StepBack(*s, field);
  }
}

void SelectField(int reference) {
  ScreenRecord* s = CurrentScreen();
  if (s == nullptr) return;
  s->start_field = ResolveReference(*s, reference);
}

int FieldNumber() {
  const ScreenRecord* s = CurrentScreen();
  return s == nullptr ? 0 : s->returned_on;
}

int FieldCount() {
  const ScreenRecord* s = CurrentScreen();
  return s == nullptr ? 0 : s->field_count();
}

int KeyCode() { return ScreenKeyboard().last_key(); }
int ChosenItem() { return ScreenKeyboard().chosen_item(); }
int WaitingKey() { return ScreenKeyboard().WaitingKey(); }

void AlertKeys(std::optional<int> low, std::optional<int> high) {
  Keyboard& keys = ScreenKeyboard();
  if (!low && !high) {
    keys.ClearAlerts();
  } else if (low && high) {
    keys.AlertKeys(*low, *high);
  } else {
    keys.AlertKey(low ? *low : *high);
  }
}

}  // namespace screen
