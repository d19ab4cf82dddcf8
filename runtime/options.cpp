/*
 * Turns the command line's letters and two environment settings into the values the run works by.
 * OptionsFrom builds a fresh set without touching the stored one; SetOptions then replaces the
 * stored copy, which GetOptions hands out by reference. NumbersInShiftMode stands apart:
 * OptionsFrom leaves its field at the default, so the caller has to fill it before storing.
 */
#include "runtime/options.h"

#include <cctype>

namespace runtime {
namespace {

Options g_options;

// B, L, S: on unless the value starts with a blank, "N" or "n".
bool OnUnlessNo(const std::optional<std::string>& value) {
  if (!value) return true;
  // Indexing an empty string gives '\0', so an empty value counts as on here, and as off in
  // OnWhenYes.
  char first = (*value)[0];
  return !(first == ' ' || first == 'N' || first == 'n');
}

// E, F, C, M: on when the value starts with a blank, "Y" or "y".
bool OnWhenYes(const std::optional<std::string>& value) {
  if (!value) return false;
  char first = (*value)[0];
  return first == ' ' || first == 'Y' || first == 'y';
}

}  // namespace

uint16_t BlankDelayTicks(const std::optional<std::string>& v) {
  if (!v) return kDefaultBlankDelayTicks;
  // All blanks give npos, so the loop never runs and the delay is 0.
  size_t at = v->find_first_not_of(' ');
  unsigned minutes = 0;
  for (; at < v->size() && (*v)[at] >= '0' && (*v)[at] <= '9'; ++at) {
    minutes = minutes * 10 + static_cast<unsigned>((*v)[at] - '0');
    // Leaving inside the loop keeps a long digit string from overflowing; the largest product
    // left, 60 * 1092 = 65520, still fits 16 bits.
    if (minutes > 60) return kLongestBlankDelayTicks;
  }
  return static_cast<uint16_t>(minutes * kTicksPerMinute);
}

Options OptionsFrom(const LetterValues& letters, const char* reelvid) {
  Options options;
  options.letters = letters;
  options.blank_delay_ticks = BlankDelayTicks(letters['V']);
  options.beeps = OnUnlessNo(letters['B']);
  options.enhanced_keyboard = OnWhenYes(letters['E']);
  options.numlock_fields = OnUnlessNo(letters['L']);
  options.halt_report_paging = OnUnlessNo(letters['S']);
  options.float_stop = OnWhenYes(letters['M']);
  options.stop_window = !OnWhenYes(letters['C']);
  bool reelvid_no_wait = reelvid != nullptr && (reelvid[0] == 'Y' || reelvid[0] == 'y');
  options.retrace_wait = !(OnWhenYes(letters['F']) || reelvid_no_wait);
  options.x = letters['X'];
  return options;
}

const Options& GetOptions() { return g_options; }
void SetOptions(const Options& options) { g_options = options; }

bool NumbersInShiftMode(const char* setting, std::string* warning) {
  if (setting == nullptr) return false;
  std::string value(setting);
  // tolower is undefined for a negative char, hence the cast to unsigned char.
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (value == "shift") return true;
  if (!value.empty() && value != "place") {
    *warning = "reelkpr: warning: REELKPR_NUMBERS=" + std::string(setting) +
               " is neither place nor shift; numbers are typed in place mode";
  }
  return false;
}

}  // namespace runtime
