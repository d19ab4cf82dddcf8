#pragma once
// The program's keyboard wiring. The Keyboard class knows neither the
// screen stack nor the options; this connects them, so the dependencies run
// one way: this file uses keyboard.h and screen_stack.h, not the other way
// round.

#include "screen/clock.h"
#include "screen/keyboard/key_source.h"

namespace screen {

class Keyboard;

// Makes `keyboard` the screens' (SetScreenKeyboard, screen_stack.h), reading
// from `source` on `clock` and the active display; the current help topic
// is the screen stack's and F1 shows the help window (help/help_window.h);
// the options letters V and B apply. The terminal's start connects the
// program's keyboard to the terminal's input, screen tests theirs to a
// ScriptKeys source.
// REQUIRES: keyboard, source and clock outlive the keyboard's use.
void ConnectProgramKeyboard(Keyboard& keyboard, KeySource& source, Clock& clock);

}  // namespace screen
