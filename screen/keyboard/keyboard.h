#pragma once
// The key reader: takes keys from a key source, consumes the help key,
// keeps the last key code and the alert table, blanks the display after the
// blanking delay, checks Ctrl-Break while it waits, and sounds the beep.
// Its state (alert table, insert mode, last key code) belongs to the whole
// program: the program's start makes one Keyboard, connects it to the
// terminal (ConnectProgramToTerminal) and hands it to the screen stack
// (SetScreenKeyboard, screen_stack.h), through which the screens read keys;
// screen tests connect one of their own to a script source with
// ConnectProgramKeyboard(); unit tests make Keyboards over a script source
// and a memory display.
//
// Dependencies point down only: the keyboard knows the display (to Present
// before each wait, to blank it, to suspend on Ctrl-Z), but not the screen
// stack, the help window or the terminal. Those plug in from outside: the
// screen stack supplies the current help topic and the help window the hook
// that shows it (function pointers), the terminal the bell.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "screen/clock.h"
#include "screen/display.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/key_source.h"

namespace runtime {
struct Options;
}

namespace screen {

// What the mouse acts on while a field reads keys: its items (the items of
// a menu, the occurrences of a selection bar, the links of a help page, the
// choices of the device error window), found by display cell.
// The wheel gives Up and Down; a left click on the highlighted item gives
// Enter; a left click on another item gives kKeyMouse with that item as
// mouse_item(). Other buttons, clicks with Ctrl or Alt held, and clicks
// beside every item do nothing. Without a target every mouse report is
// dropped: the wheel never moves between the fields of a form.
class MouseTarget {
 public:
  virtual ~MouseTarget() = default;
  // The item at display cell (row, column); 0 for none.
  virtual int ItemAt(int row, int column) const = 0;
  // The item highlighted now; 0 when none is (a click then always gives
  // kKeyMouse).
  virtual int Highlighted() const = 0;
};

class Keyboard {
 public:
  static constexpr int kAlertSlots = 16;
  static constexpr std::int64_t kBeepPauseMs = 160;

  // The current help topic (8 characters, blank-padded; blank = no help).
  using HelpTopicSource = std::string (*)();
  // Shows the help window for `topic` and returns when it is closed.
  using HelpHook = void (*)(const std::string& topic);
  // Called while the keyboard is about to wait with nothing typed ahead,
  // `waited_ms` after it began to wait for this key, and again each time
  // the wait it returns has passed (a negative value: not again in this
  // wait): the program checkpoints its journals there, off the path of
  // every statement.
  using IdleHook = std::int64_t (*)(std::int64_t waited_ms);

  Keyboard() = default;
  Keyboard(KeySource* source, Clock* clock, Display* display) { Attach(source, clock, display); }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // REQUIRES: source and clock outlive the keyboard's use. With a null
  // display the keyboard works on the active display (display.h) when one
  // is installed, and without Present and blanking when none is.
  void Attach(KeySource* source, Clock* clock, Display* display);
  // Takes the blanking delay (letter V), the beep setting (letter B) and
  // the mode numeric fields start in.
  void UseOptions(const runtime::Options& options);
  // Rings the terminal bell; the terminal input installs it.
  void set_bell(std::function<void()> bell) { bell_ = std::move(bell); }

  // Reading a key: waits for the next key (the display Present()ed before
  // each wait, Ctrl-Break checked while waiting, the display blanked after
  // the blanking delay and the waking key thrown away), consumes F1 and
  // Shift-F1 while the current help topic is not blank (the help hook shows
  // it), makes the code the last key code and returns what the field
  // receives: Enter when the code is alerted, else the code itself.
  // A bracketed paste gives kKeyPaste (never alerted); the field takes its
  // text with TakePaste(), and a field that takes no text beeps once, as
  // for any other key it refuses.
  // With `mouse`, mouse reports act on it as MouseTarget says: Up, Down and
  // Enter go through the alert table as keys; kKeyMouse is never alerted
  // and leaves the last key code as it was.
  int ReadKey(const MouseTarget* mouse = nullptr);

  // The item of the last kKeyMouse.
  int mouse_item() const { return mouse_item_; }

  // The text of the paste ReadKey last handed out (code page 437), once.
  std::string TakePaste();

  // Typing a paste: while it lives, each beep asked for is only noted (no
  // bell, no 0.16 s pause); when it ends, one beep sounds if any was asked
  // for or part of the paste was left out. So a paste longer than its field
  // is typed as far as it fits with one beep for the rest.
  class PasteTyping {
   public:
    explicit PasteTyping(Keyboard& keyboard);
    ~PasteTyping();
    PasteTyping(const PasteTyping&) = delete;
    PasteTyping& operator=(const PasteTyping&) = delete;

   private:
    Keyboard& keyboard_;
  };

  // The same wait without the help key and the alert table, for the windows
  // that read their own keys (stop window, help window). The last key code
  // becomes the key; the alerted flag is left as it was. A paste is dropped
  // with one beep.
  int ReadPlainKey(const MouseTarget* mouse = nullptr);

  // What ReadWindowKey gives for a Ctrl-Break.
  static constexpr int kBreakKey = -1;
  // For the stop, halt and device error windows, which are themselves what
  // a Ctrl-Break opens: the same wait, but a Ctrl-Break pressed meanwhile
  // clears the break flag and is returned as kBreakKey instead of running
  // the break handler. The last key code is left as it was.
  int ReadWindowKey(const MouseTarget* mouse = nullptr);

  // Whether a key source and a clock are attached, so that keys can be read.
  bool connected() const { return source_ != nullptr && clock_ != nullptr; }

  // The key code of the next key waiting, without taking it; 0 when none is
  // waiting. A waiting input that gives no key (a character code page 437
  // lacks) is taken, beeped and dropped.
  int WaitingKey();

  // The alert table. AlertKey(code) alerts one key, AlertKeys(a, b) the
  // range between a and b in either order; each goes into the first empty
  // slot and has no effect when all 16 are used.
  void ClearAlerts();
  void AlertKey(int code) { AlertKeys(code, code); }
  void AlertKeys(int low, int high);
  bool IsAlertedCode(int code) const;

  int last_key() const { return last_key_; }
  // Opening a screen resets it to 0; the stop window puts the old one back.
  void set_last_key(int code) { last_key_ = code; }
  // Whether the last key read by ReadKey was alerted.
  bool alerted() const { return alerted_; }

  // The insert mode shared by all entry fields (starts off: overwrite).
  bool insert_mode() const { return insert_mode_; }
  void set_insert_mode(bool on) { insert_mode_ = on; }

  // Numeric fields start in shift mode whatever the insert mode and their
  // flags, and leave the shared insert mode as it was (REELKPR_NUMBERS).
  bool numbers_in_shift_mode() const { return numbers_in_shift_mode_; }
  void set_numbers_in_shift_mode(bool on) { numbers_in_shift_mode_ = on; }

  // The chosen item number of the last menu or selection bar.
  int chosen_item() const { return chosen_item_; }
  void set_chosen_item(int item) { chosen_item_ = item; }

  // The beep: the terminal bell, then the 0.16 s pause on the clock. With
  // beeps off only the pause.
  void Beep();
  void set_beeps_on(bool on) { beeps_on_ = on; }
  bool beeps_on() const { return beeps_on_; }
  // Beeps asked for and bells actually rung, for tests.
  int beep_count() const { return beep_count_; }
  int bell_count() const { return bell_count_; }

  // The display blanking delay in timer ticks (letter V); 0 never blanks.
  void set_blanking_ticks(std::int64_t ticks) { blanking_ticks_ = ticks; }
  std::int64_t blanking_ticks() const { return blanking_ticks_; }
  bool blanked() const { return blanked_; }

  void set_help_topic_source(HelpTopicSource source) { help_topic_ = source; }
  void set_help_hook(HelpHook hook) { help_hook_ = hook; }
  // nullptr removes it.
  void set_idle_hook(IdleHook hook) { idle_hook_ = hook; }

 private:
  struct AlertSlot {
    int low = 0;
    int high = 0;
  };

  enum class Reading {
    kField,   // ReadKey: a paste is handed out as kKeyPaste
    kPlain,   // ReadPlainKey: a paste is dropped with a beep
    kWindow,  // ReadWindowKey: the same, and a Ctrl-Break is kBreakKey
  };
  // Waits for the next key code, with blanking, Ctrl-Break and Ctrl-Z.
  int NextCode(Reading reading, const MouseTarget* mouse);
  // What a mouse report gives the field reading keys: a key code,
  // kKeyMouse, or 0 for nothing.
  int MouseCode(const KeyInput& input, const MouseTarget& mouse);
  Display* display() const;
  void BlankDisplay(Display& display);
  void RestoreDisplay();

  KeySource* source_ = nullptr;
  Clock* clock_ = nullptr;
  Display* display_ = nullptr;

  std::array<AlertSlot, kAlertSlots> alerts_{};
  int last_key_ = 0;
  bool alerted_ = false;
  bool insert_mode_ = false;
  bool numbers_in_shift_mode_ = false;
  int chosen_item_ = 0;
  int mouse_item_ = 0;

  bool beeps_on_ = true;
  int beep_count_ = 0;
  int bell_count_ = 0;

  std::string paste_;
  bool paste_refused_ = false;  // part of the paste was left out
  bool typing_paste_ = false;
  bool paste_beep_ = false;  // a beep was asked for while typing the paste

  std::function<void()> bell_;

  std::int64_t blanking_ticks_ = runtime::kDefaultBlankDelayTicks;
  bool blanked_ = false;
  Display* blanked_display_ = nullptr;
  Frame saved_frame_;
  Cursor saved_cursor_;

  HelpTopicSource help_topic_ = nullptr;
  HelpHook help_hook_ = nullptr;
  IdleHook idle_hook_ = nullptr;
};

}  // namespace screen
