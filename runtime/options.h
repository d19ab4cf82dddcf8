#pragma once
// The settings of the run, read once at start from the command-line letters
// and the environment variable REELVID; the rest of the program reads them
// through GetOptions().
//
// A letter's value is read by its first character:
//   V  the number its leading digits give (leading blanks skipped; no digits
//      reads as 0), in minutes
//   B, L, S  off for a blank, "N" or "n"; on for any other value and when
//      the letter is not given
//   E, F, C, M  on for a blank, "Y" or "y"; off for any other value and when
//      the letter is not given
//   X  kept as given; nothing reads it

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/command_line.h"
#include "runtime/timer_ticks.h"

namespace runtime {

inline constexpr uint16_t kLongestBlankDelayTicks = 65520;  // 60 minutes, and any V above 60

struct Options {
  LetterValues letters;  // every letter as parsed

  // Display blanking after this many ticks without a key; 0 = never (V).
  uint16_t blank_delay_ticks = kDefaultBlankDelayTicks;
  bool beeps = true;               // B
  bool enhanced_keyboard = false;  // E
  bool numlock_fields = true;      // L: keypad fields switch NumLock on
  bool halt_report_paging = true;  // S: the halt report waits every 8 lines
  bool float_stop = false;         // M: a floating-point exception stops with error 26
  bool stop_window = true;         // C switches it off
  bool retrace_wait = true;        // F, or REELVID starting with "Y" or "y", switch it off
  std::optional<std::string> x;    // X as given
  // REELKPR_NUMBERS=shift: every numeric field starts in shift mode (the
  // number grows from the right as on a calculator) instead of place mode.
  bool numbers_in_shift_mode = false;
};

// REELKPR_NUMBERS's value (nullptr when unset): "shift" gives true; unset,
// empty or "place" false; any other value false with a warning for stderr
// in *warning. Case is ignored.
bool NumbersInShiftMode(const char* setting, std::string* warning);

// V's value in timer ticks: not given 10920; 0 off; 1 to 60 minutes times
// 1092; above 60 the longest delay, 65520.
uint16_t BlankDelayTicks(const std::optional<std::string>& v);

// The settings for these letters and REELVID's value (nullptr when unset).
Options OptionsFrom(const LetterValues& letters, const char* reelvid);

// The settings of the run; the defaults until SetOptions is called.
const Options& GetOptions();
void SetOptions(const Options& options);

}  // namespace runtime
