#pragma once
// Every screen of the program, for the checks that walk them all (the help
// tests look up each screen's and each field's help topic in the help
// file). A procedure that opens a screen of its own lists it here.

#include <functional>

#include "screen/screen_definition.h"

namespace app {

// Calls `visit` once for each screen definition of the program. Screens that
// are built on demand (the video lists, the video form) are built for the
// call; their variables point into the program's buffers.
void ForEachProgramScreen(const std::function<void(const screen::ScreenDefinition&)>& visit);

}  // namespace app
