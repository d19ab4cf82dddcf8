#pragma once
// What the terminal can show, settled once at start from the environment
// and the terminal's compiled terminfo entry (read directly; no terminal
// library is used).
//
// The rule, first match wins:
//  1. NO_COLOR set and not empty: black-and-white.
//  2. TERM unset, empty or "dumb": black-and-white.
//  3. TERM "linux" (the Linux console): 8 colours.
//  4. COLORTERM "truecolor" or "24bit": 16 colours.
//  5. A terminfo entry for TERM: `colors` below 8 (or absent) black-and-white,
//     below 16 8 colours, else 16 colours.
//  6. No entry: a TERM naming "mono" black-and-white; one naming 256, 16
//     or direct colour, or of a family known to show 16 colours (xterm,
//     screen, tmux, rxvt, vte, gnome, konsole, alacritty, kitty, foot,
//     wezterm, putty, st), 16 colours; a TERM naming "color" alone 8
//     colours; anything else (vt100, vt220 ...) black-and-white.

#include "screen/terminal/terminal_render.h"

#include <string>
#include <string_view>

namespace screen {

// TerminfoColours results besides a count.
inline constexpr int kNoTerminfoEntry = -2;      // no readable entry for TERM
inline constexpr int kNoColoursCapability = -1;  // entry without `colors`

// `colors` from a compiled terminfo entry (legacy 16-bit or extended 32-bit
// number format); kNoTerminfoEntry when the bytes are not a valid entry.
int ParseTerminfoColours(std::string_view compiled);

// Looks TERM up in $TERMINFO, ~/.terminfo, $TERMINFO_DIRS, /etc/terminfo,
// /lib/terminfo and /usr/share/terminfo.
int TerminfoColours(std::string_view term);

// The rule above; null pointers stand for unset variables.
ColourMode ChooseColourMode(const char* no_color, const char* term, const char* colorterm, int terminfo_colours);

// The rule applied to this process's environment.
ColourMode DetectColourMode();

// The Linux console (TERM "linux" or "linux-...") sets the cursor shape its
// own way; every other terminal through DECSCUSR.
CursorStyle ChooseCursorStyle(const char* term);
CursorStyle DetectCursorStyle();

}  // namespace screen
