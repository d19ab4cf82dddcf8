#pragma once
// The runtime state of an open screen: its place on the display, its worked
// out colours, what lies beneath it, and the state of its fields. Open
// screens form the screen stack (screen/screen_stack.h); the top one is the
// current screen, which the statements and the accept loop work on.
//
// Numbering. Elements count from 1 in definition order; fields count from 1
// in element order (ScreenDefinition::field_element maps one to the other).
// Occurrences of a repeat group count from 1, down first, then across. The
// vectors below are 0-based: fields[n - 1] is field n, elements[e - 1] is
// element e, values[k - 1] is occurrence k.
//
// Who keeps what:
//   - opening (screen_stack.cpp) fills everything below, numbers the fields,
//     fills each field's values from its variable, works out the menus' item
//     links and the element colours, and sets start_field = 1;
//   - the accept loop owns start_field, worked_on, returned_on, the visited
//     flags and the groups' advance marks while it runs, and keeps each
//     field's values as the user edits them;
//   - display / update / erase fields move values between the fields and
//     their variables.

#include <cstdint>
#include <string>
#include <vector>

#include "screen/display.h"
#include "screen/screen_definition.h"
#include "screen/variable.h"

namespace screen {

// Worked-out colours of one element (the second pass of opening) and the
// advance mark of a repeat group.
struct ElementState {
  uint8_t normal = 0;    // attribute the element is painted in
  uint8_t selected = 0;  // fields and menu items: attribute while selected
  // Repeat groups: the accept loop has marked the group to advance its index
  // by one when it next starts on the group's first field.
  bool advance = false;
};

// Neighbour links of one menu item: positions of other items of the same
// menu, counted from 1 in element order; 0 = no link in that direction.
struct MenuLinks {
  int up = 0;
  int down = 0;
  int left = 0;
  int right = 0;
};

struct FieldState {
  int number = 0;   // field number, from 1
  int element = 0;  // element number of the field in the definition
  // One value per occurrence of the field's repeat group (one outside a
  // group). Filled from the variable on opening (fields with a variable,
  // selection bars excepted); fields without a variable hold an empty text.
  std::vector<Value> values;
  // Set when the accept loop enters the field; cleared as the loop's
  // back-stepping and select field rules say.
  bool visited = false;
  // Menus: one entry per item (links[i - 1] for item i), worked out when the
  // screen opens. Empty for other fields.
  std::vector<MenuLinks> links;
};

struct ScreenRecord {
  const ScreenDefinition* definition = nullptr;
  // Tells apart the screens a procedure opened, for the OpenScreen guard.
  uint64_t serial = 0;

  // The window on the display, absolute, from 1. A full screen (rows = 0 in
  // its definition) has top 1, left 1, rows 25, columns 80.
  int top = 1;
  int left = 1;
  int rows = 25;
  int columns = 80;

  uint8_t colour = 0x07;  // the screen colour, worked out on opening
  uint8_t border = 0xFF;  // the definition's border colour index

  // The cells the window covered before opening; a full screen saves
  // nothing.
  bool saved = false;
  SavedArea beneath;

  std::vector<ElementState> elements;  // elements[e - 1]
  std::vector<FieldState> fields;      // fields[n - 1]

  // The accept loop's place on this screen:
  //   start_field  the field the next accept call starts on when it is not
  //                0 (opening sets 1; select field sets it); 0 = go on after
  //                the field last completed
  //   worked_on    the field the loop last worked on (entered), 0 = none
  //   returned_on  the field on which the loop last returned (the field
  //                number query), 0 = none yet
  int start_field = 1;
  int worked_on = 0;
  int returned_on = 0;

  // Help topics, upper case and blank padded to 8 characters (all blanks
  // when none): the screen's own, and the one current while this screen is
  // on top (the screen's, or the entered field's or highlighted item's).
  std::string help_topic;
  std::string current_help;

  int field_count() const { return static_cast<int>(fields.size()); }
  FieldState& field(int number) { return fields.at(static_cast<size_t>(number - 1)); }
  const FieldState& field(int number) const { return fields.at(static_cast<size_t>(number - 1)); }
  ElementState& element(int number) { return elements.at(static_cast<size_t>(number - 1)); }
  const ElementState& element(int number) const { return elements.at(static_cast<size_t>(number - 1)); }
};

}  // namespace screen
