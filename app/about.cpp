// ABOUT: a window on what the program is for, how its keys work on every
// screen, and its version; it waits until the user acknowledges it.

#include <cstdint>

#include "app/menu_procedure.h"
#include "app/procedures.h"
#include "screen/accept_loop.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/keyboard.h"
#include "screen/screen_definition.h"
#include "screen/screen_stack.h"

namespace app {

using namespace screen;

namespace {

// The fields of the about screen.
constexpr int kBackMarker = 1;  // Esc on the prompt falls back here
constexpr int kPrompt = 2;
constexpr int kDoneMarker = 3;  // reached when the prompt is acknowledged

}  // namespace

const ScreenDefinition& AboutScreen() {
  // 22 rows by 78 columns, placed against the field last worked on. The
  // box rows are an edge, 76 transparent cells and an edge, so that the
  // window's blank shows between them.
  static const ScreenDefinition definition = [] {
    ElementList e;
    e.Add(ColourArea(15, 21, 4, 39, 0x0E));  // version panel
    e.Add(ColourArea(2, 3, 1, 74, 0x0E));    // title bar
    e.Add(Text(1, 1, {Ch(0xC9), Copies(0xCD, 76), Ch(0xBB)}));
    const int edges = e.Add(RepeatGroup(2, 1, 2, 1, 19));  // rows 2 and 21
    e.Add(Text(2, 1, {Ch(0xBA), Transparent(76), Ch(0xBA)}).In(edges));
    e.Add(Text(3, 1, {Ch(0xCC), Copies(0xCD, 76), Ch(0xB9)}));
    const int upper_rows = e.Add(RepeatGroup(4, 1, 9, 1, 1));  // rows 4 to 12
    e.Add(Text(4, 1, {Ch(0xBA), Transparent(76), Ch(0xBA)}).In(upper_rows));
    const int tees = e.Add(RepeatGroup(13, 1, 2, 1, 7));  // rows 13 and 20
    e.Add(Text(13, 1, {Ch(0xC7), Copies(0xC4, 76), Ch(0xB6)}).In(tees));
    const int lower_rows = e.Add(RepeatGroup(14, 1, 6, 1, 1));  // rows 14 to 19
    e.Add(Text(14, 1, {Ch(0xBA), Transparent(76), Ch(0xBA)}).In(lower_rows));
    e.Add(Text(22, 1, {Ch(0xC8), Copies(0xCD, 76), Ch(0xBC)}));
    AddTexts(e, {{2, 31, "About ReelKeeperMax"},
                 {4, 5, "ReelKeeperMax is the handy-dandy way to keep track of your entire video"},
                 {5, 7, "library. Utilizing completely user-definable type code tables, you"},
                 {6, 12, "can customize ReelKeeperMax to fit your library's needs."},
                 {8, 4, "F1 will always provide context-sensitive help. ESC will always move you"},
                 {9, 8, "back one step. Ctrl-ENTER confirms record additions, changes and"},
                 {10, 7, "deletions. Ctrl-ESC will abort most entries or changes before they"},
                 {11, 22, "change any data or affect any files."},
                 {15, 27, "ReelKeeperMax Version 1.01"}});
    e.Add(PositionMarker(21, 77));                                                                       // field 1
    e.Add(PauseField(21, 20, "Press ENTER to continue or ESC to return", kSelectReverse).Colour(0x0E));  // field 2
    e.Add(PositionMarker(21, 60));                                                                       // field 3
    return ScreenDefinition({.name = "ABOUT", .flags = kSelectReverse, .colour = 0x1F, .rows = 22, .columns = 78},
                            std::move(e).Take());
  }();
  return definition;
}

void ABOUT() {
  OpenScreen screen(AboutScreen());
  SetCursor();
  DisplayFields();
  for (;;) {
    AlertKeys();
    AlertKeys(kKeyCtrlEnter);
    AlertKeys(kKeyCtrlEsc);
    Accept();
    if (KeyCode() == kKeyCtrlEsc) return;
    int32_t last_field = FieldNumber();
    if (KeyCode() == kKeyCtrlEnter) {
      UpdateFields();
      last_field = FieldCount();
    }
    for (int32_t field = FieldNumber(); field <= last_field; ++field) {
      switch (field) {
        case kBackMarker:
          if (KeyCode() == kKeyEsc) return;
          break;
        case kPrompt:
          if (KeyCode() != kKeyEnter && KeyCode() != kKeyCtrlEnter) {
            ScreenKeyboard().Beep();  // 150 Hz for 0.16 s
            SelectField(kPrompt);
          }
          break;
        case kDoneMarker: return;
        default: break;
      }
    }
  }
}

}  // namespace app
