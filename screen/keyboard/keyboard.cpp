/*
 * Turns the inputs of a key source into the codes the screens act on. The three Read functions
 * share one wait loop, NextCode, and differ in what they do afterwards with help, alerts and the
 * last key code. The loop shows the display, deals with a break, blanks an idle display and runs
 * the idle hook before it blocks in the source. Attach must come before any read, since a read
 * without a source or clock halts the program. A paste travels beside its code: the loop stores
 * the text, and the caller fetches it with TakePaste.
 */
#include "screen/keyboard/keyboard.h"

#include "runtime/break_flag.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/options.h"

namespace screen {

void Keyboard::Attach(KeySource* source, Clock* clock, Display* display) {
  source_ = source;
  clock_ = clock;
  display_ = display;
}

void Keyboard::UseOptions(const runtime::Options& options) {
  blanking_ticks_ = options.blank_delay_ticks;
  beeps_on_ = options.beeps;
  numbers_in_shift_mode_ = options.numbers_in_shift_mode;
}

Display* Keyboard::display() const {
  if (display_ != nullptr) return display_;
  return HasActiveDisplay() ? &ActiveDisplay() : nullptr;
}

int Keyboard::ReadKey(const MouseTarget* mouse) {
  for (;;) {
    int code = NextCode(Reading::kField, mouse);
    if (code == kKeyMouse) {
      alerted_ = false;
      return code;
    }
    if (code == kKeyPaste) {
      last_key_ = code;
      alerted_ = false;
      return code;
    }
    if (code == kKeyF1 || code == kKeyShiftF1) {
      // A blank topic lets F1 through as an ordinary key, alert table included. With a topic but
      // no hook the key is still swallowed.
      std::string topic = help_topic_ != nullptr ? help_topic_() : std::string();
      if (topic.find_first_not_of(' ') != std::string::npos) {
        // The key is consumed; the help window reads its own keys.
        if (help_hook_ != nullptr) help_hook_(topic);
        continue;
      }
    }
    last_key_ = code;
    alerted_ = IsAlertedCode(code);
    // The field sees Enter while last_key_ keeps the real code. With 40 to 60 alerted, code 50
    // returns kKeyEnter, last_key() is 50 and alerted() is true.
    return alerted_ ? kKeyEnter : code;
  }
}

int Keyboard::ReadPlainKey(const MouseTarget* mouse) {
  const int code = NextCode(Reading::kPlain, mouse);
  if (code != kKeyMouse) last_key_ = code;
  return code;
}

int Keyboard::ReadWindowKey(const MouseTarget* mouse) { return NextCode(Reading::kWindow, mouse); }

// The wheel counts wherever the pointer is; only a left click looks up an item. With item 3
// highlighted, a click on 3 gives Enter, and a click on 5 sets mouse_item_ to 5 and gives
// kKeyMouse. Button codes are compared whole, so a left click with modifier bit 16 matches no
// case.
int Keyboard::MouseCode(const KeyInput& input, const MouseTarget& mouse) {
  switch (input.code) {
    case KeyInput::kMouseWheelUp: return kKeyUp;
    case KeyInput::kMouseWheelDown: return kKeyDown;
    case KeyInput::kMouseLeft: {
      const int item = mouse.ItemAt(input.row, input.column);
      if (item == 0) return 0;
      if (item == mouse.Highlighted()) return kKeyEnter;
      mouse_item_ = item;
      return kKeyMouse;
    }
    default: return 0;
  }
}

std::string Keyboard::TakePaste() {
  std::string text = std::move(paste_);
  // A moved-from string has no guaranteed content; clearing it makes a second call return empty
  // text.
  paste_.clear();
  return text;
}

Keyboard::PasteTyping::PasteTyping(Keyboard& keyboard) : keyboard_(keyboard) {
  keyboard_.typing_paste_ = true;
  // Text left out of the paste counts as a beep already asked for, so the destructor sounds it
  // even when the field accepts every character.
  keyboard_.paste_beep_ = keyboard_.paste_refused_;
  keyboard_.paste_refused_ = false;
}

Keyboard::PasteTyping::~PasteTyping() {
  // Must come before Beep(), which would otherwise only note the request again and stay silent.
  keyboard_.typing_paste_ = false;
  if (keyboard_.paste_beep_) keyboard_.Beep();
  keyboard_.paste_beep_ = false;
}

int Keyboard::NextCode(Reading reading, const MouseTarget* mouse) {
  const bool break_is_key = reading == Reading::kWindow;
  if (source_ == nullptr || clock_ == nullptr) {
    // A program error. The halt report waits for a key itself; when that is
    // what got here, end without it.
    static bool halting = false;
    if (halting) runtime::ExitProgram(runtime::kHaltExitCode);
    halting = true;
    runtime::Halt(runtime::kInternalError, "KEYBOARD NOT CONNECTED");
  }
  std::int64_t idle_since = clock_->NowMs();
  for (;;) {
    if (break_is_key) {
      if (runtime::TakeBreak()) {
        if (blanked_) RestoreDisplay();
        return kBreakKey;
      }
    } else if (runtime::CheckBreak()) {
      // The stop window (the break handler) has read keys of its own.
      idle_since = clock_->NowMs();
    }
    Display* shown = display();
    if (shown != nullptr) shown->Present();

    std::int64_t timeout = KeySource::kForever;
    if (blanking_ticks_ > 0 && shown != nullptr && !blanked_) {
      // What is left of the blanking delay: with a delay of 60000 ms and 45000 ms idle, the wait
      // is at most 15000 ms.
      timeout = idle_since + TicksToMs(blanking_ticks_) - clock_->NowMs();
      if (timeout <= 0) {
        BlankDisplay(*shown);
        continue;
      }
    }
    if (idle_hook_ != nullptr && !source_->Peek()) {
      const std::int64_t again = idle_hook_(clock_->NowMs() - idle_since);
      // The earlier of the two times wins: 15000 ms to blanking and 2000 from the hook wait 2000.
      // kForever is -1, so it needs its own test; no hook time would compare as less.
      if (again >= 0 && (timeout == KeySource::kForever || again < timeout)) timeout = again;
    }
    // Looking ahead may have taken in a Ctrl-C, which only raised the flag:
    // it is acted on above before any wait for a key.
    if (runtime::BreakPending()) {
      if (blanked_) RestoreDisplay();
      continue;
    }
    KeyInput input = source_->Wait(timeout);
    if (input.kind == KeyInput::Kind::kNone) {
      // A timeout or an interruption. Ctrl-C wakes a blanked display before
      // the stop window is drawn over it.
      if (blanked_ && runtime::BreakPending()) RestoreDisplay();
      continue;
    }
    // Any input restarts the idle time, even one dropped below.
    idle_since = clock_->NowMs();
    if (blanked_) {
      RestoreDisplay();  // the waking key is thrown away
      continue;
    }
    switch (input.kind) {
      case KeyInput::Kind::kRefused: Beep(); continue;
      case KeyInput::Kind::kPaste:
        if (reading != Reading::kField) {
          Beep();  // no field here to type it into
          continue;
        }
        paste_ = std::move(input.text);
        paste_refused_ = input.code != 0;
        return kKeyPaste;
      case KeyInput::Kind::kSuspend:
        if (shown != nullptr) shown->Suspend();
        idle_since = clock_->NowMs();
        continue;
      case KeyInput::Kind::kMouse: {
        const int code = mouse != nullptr ? MouseCode(input, *mouse) : 0;
        if (code == 0) continue;
        return code;
      }
      default: break;
    }
    if (input.code == 0) continue;
    return input.code;
  }
}

// Stops at the first input that ReadKey must handle, so a key behind a waiting mouse report or
// Ctrl-Z is not seen yet.
int Keyboard::WaitingKey() {
  if (source_ == nullptr) return 0;
  for (;;) {
    std::optional<KeyInput> input = source_->Peek();
    if (!input) return 0;
    if (input->kind == KeyInput::Kind::kKey && input->code != 0) return input->code;
    if (input->kind == KeyInput::Kind::kPaste) return kKeyPaste;
    if (input->kind == KeyInput::Kind::kSuspend || input->kind == KeyInput::Kind::kMouse) {
      return 0;  // ReadKey acts on it
    }
    source_->Wait(0);                                       // drop what gives no key
    if (input->kind == KeyInput::Kind::kRefused) Beep();
  }
}

void Keyboard::ClearAlerts() { alerts_.fill(AlertSlot{}); }

void Keyboard::AlertKeys(int low, int high) {
  if (low > high) std::swap(low, high);
  for (AlertSlot& slot : alerts_) {
    // Low and high both 0 mark a free slot, so alerting code 0 alone uses none up.
    if (slot.low == 0 && slot.high == 0) {
      slot = AlertSlot{low, high};
      return;
    }
  }
  // all 16 slots in use: no effect
}

bool Keyboard::IsAlertedCode(int code) const {
  for (const AlertSlot& slot : alerts_) {
    // Without this skip, code 0 would match every empty slot.
    if (slot.low == 0 && slot.high == 0) continue;
    if (slot.low <= code && code <= slot.high) return true;
  }
  return false;
}

void Keyboard::Beep() {
  if (typing_paste_) {
    paste_beep_ = true;
    return;
  }
  ++beep_count_;
  if (Display* shown = display(); shown != nullptr && !blanked_) shown->Present();
  if (beeps_on_) {
    ++bell_count_;
    if (bell_) bell_();
  }
  if (clock_ != nullptr) clock_->SleepMs(kBeepPauseMs);
}

void Keyboard::BlankDisplay(Display& shown) {
  // The frame and cursor are saved before the fill overwrites them; RestoreDisplay puts both back.
  saved_frame_ = shown.Snapshot();
  saved_cursor_ = shown.cursor();
  shown.Fill(1, 1, kRows, kColumns, Cell{' ', 0x00});
  shown.ShowCursor(false);
  shown.Present();
  blanked_display_ = &shown;
  blanked_ = true;
}

void Keyboard::RestoreDisplay() {
  blanked_ = false;
  Display* shown = blanked_display_;
  blanked_display_ = nullptr;
  // Compared by address, so a saved frame is never drawn on a display other than the one it came
  // from.
  if (shown == nullptr || shown != display()) return;  // the display was replaced meanwhile
  shown->Restore(saved_frame_);
  shown->SetCursor(saved_cursor_.row, saved_cursor_.column);
  shown->SetCursorShape(saved_cursor_.shape);
  shown->ShowCursor(saved_cursor_.visible);
  shown->Present();
}

}  // namespace screen
