#pragma once
// Where the key reader takes its keys from: the terminal (terminal_input.h)
// or, in tests, a script of keys and raw terminal bytes (script_keys.h).
// A source hands out key codes already decoded (the terminal's sequences,
// its modifier reports and UTF-8 turned into the codes of key_codes.h);
// the key reader adds the help key, the alert table and the blanking on top.

#include <cstdint>
#include <optional>
#include <string>

namespace screen {

struct KeyInput {
  enum class Kind {
    kNone,     // nothing to hand out: the wait timed out or was interrupted
    kKey,      // `code` is a key code
    kRefused,  // a typed character code page 437 does not hold: beep
    kSuspend,  // Ctrl-Z: the reader suspends the display (the terminal)
    kPaste,    // a bracketed paste: `text` in code page 437; `code` 1 when part was left out
    kMouse,    // a mouse button pressed: `code` the button (kMouseLeft ...), at display `row`, `column`
  };
  // Mouse buttons as SGR mouse reports number them; modifier bits (4, 8,
  // 16) are kept, so a click with Ctrl held is none of these.
  static constexpr int kMouseLeft = 0;
  static constexpr int kMouseWheelUp = 64;
  static constexpr int kMouseWheelDown = 65;
  KeyInput() = default;
  KeyInput(Kind k, int c, std::string t = {}) : kind(k), code(c), text(std::move(t)) {}

  Kind kind = Kind::kNone;
  int code = 0;
  std::string text;
  int row = 0;
  int column = 0;

  static KeyInput Key(int code) { return {Kind::kKey, code, {}}; }
  static KeyInput Refused() { return {Kind::kRefused, 0, {}}; }
  static KeyInput Paste(std::string text, bool refused) { return {Kind::kPaste, refused ? 1 : 0, std::move(text)}; }
  static KeyInput Mouse(int button, int row, int column) {
    KeyInput input{Kind::kMouse, button};
    input.row = row;
    input.column = column;
    return input;
  }
  bool operator==(const KeyInput&) const = default;
};

class KeySource {
 public:
  static constexpr std::int64_t kForever = -1;

  virtual ~KeySource() = default;

  // Waits at most `timeout_ms` (kForever: without limit) for the next input
  // and takes it. Returns kNone when the time ran out, and also early when
  // the wait was interrupted (a Ctrl-C raised the break flag, a signal came)
  // so that the reader can look at the break flag and its own timers.
  virtual KeyInput Wait(std::int64_t timeout_ms) = 0;

  // The next input when one is there already, without taking it and without
  // waiting; none otherwise (never an input of kind kNone).
  virtual std::optional<KeyInput> Peek() = 0;
};

}  // namespace screen
