/*
 * Gives the keyboard its input source, clock, help hooks and options first and hands it to the
 * screens last, so they never receive a half-connected one.
 */
#include "screen/program_keyboard.h"

#include "runtime/options.h"
#include "screen/help/help_window.h"
#include "screen/keyboard/keyboard.h"
#include "screen/screen_stack.h"

namespace screen {

void ConnectProgramKeyboard(Keyboard& keyboard, KeySource& source, Clock& clock) {
  keyboard.Attach(&source, &clock, nullptr);  // the active display
  keyboard.set_help_topic_source(CurrentHelpTopic);
  keyboard.set_help_hook(ShowHelpAtCursorArea);
  keyboard.UseOptions(runtime::GetOptions());
  SetScreenKeyboard(&keyboard);
}

}  // namespace screen
