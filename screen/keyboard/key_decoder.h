#pragma once
// Turns the bytes a terminal sends for the keyboard into key codes. A state
// machine fed one byte at a time: how the bytes were split between reads
// never changes the result. It understands, all at once:
//  - UTF-8 text, each character becoming its code page 437 byte (é 0x82);
//    a character the code page lacks, or a malformed byte, gives kRefused
//    (the reader beeps);
//  - the control bytes: CR Enter, 0x7F and 0x08 Backspace, Tab, Ctrl+letter;
//    the stand-ins Ctrl-J (line feed) for Ctrl-Enter and Ctrl-] for
//    Ctrl-Esc, whatever protocol reports them; NUL is Ctrl-Space;
//  - Ctrl-C: raises the break flag (runtime::RaiseBreak) and gives kBreak,
//    never a key; Ctrl-Z gives kSuspend;
//  - ESC followed by a key: Alt + that key; two or three ESC bytes with
//    nothing after them within the Esc delay are that many Esc keys (Alt-Esc
//    has no code, so a flood of Esc presses typed during a long save is not
//    lost), and ESC ESC before a key is Esc, then Alt + the key, except
//    before a sequence (ESC ESC [ ..., ESC ESC O ...: Alt + that key);
//  - bracketed paste: the text between CSI 200 ~ and CSI 201 ~ comes as
//    one kPaste in code page 437 (at most kMaxPaste characters); a character
//    the code page lacks, a control character (line ends, tabs) and what
//    lies beyond kMaxPaste are left out and mark the paste as refused in
//    part;
//  - the escape sequences of xterm, tmux, VTE, rxvt and the Linux console
//    (CSI and SS3 forms of the cursor, editing, keypad and function keys,
//    with xterm's modifier parameter);
//  - xterm's modifyOtherKeys (CSI 27 ; mod ; code ~, and CSI code ; mod u
//    with formatOtherKeys) and the kitty keyboard protocol (CSI code ; mod u
//    and its functional key numbers);
//  - SGR mouse reports (CSI < b ; x ; y M for a press, m for a release):
//    a press gives kMouse with the button code b (0 the left button, 64
//    and 65 the wheel up and down, with the modifier bits 4, 8 and 16 as
//    sent), column x and row y of the terminal, from 1; releases and
//    motion reports are dropped;
//  - the terminal's answers to the kitty flags query (CSI ? flags u) and to
//    the device attributes query (CSI ? ... c), handed out for the terminal
//    input to act on.
//
// Keys the code table has no code for are dropped: a key pressed with Ctrl
// or Alt that has no Ctrl or Alt code (Ctrl-Up, Alt-Enter, Alt-é), or with
// Super or Hyper. Shift on a key without a Shift code gives the plain key
// (Shift-Up is Up), as the PC keyboard does. A sequence the table does not
// know is swallowed whole, never passed on as characters.
//
// A lone ESC is only known to be the Esc key when no byte follows within the
// Esc delay; the same holds for ESC O (Alt-O or the start of a sequence) and
// ESC [. With the kitty protocol on, Esc arrives as a sequence of its own and
// no delay applies.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace screen {

struct DecodedInput {
  enum class Kind {
    kKey,               // value: the key code
    kRefused,           // a character code page 437 lacks, or a bad byte
    kBreak,             // Ctrl-C: the break flag has been raised
    kSuspend,           // Ctrl-Z
    kKittyFlags,        // the terminal answered the kitty query; value: flags
    kDeviceAttributes,  // the terminal answered the device attributes query
    kPaste,             // text: the pasted characters; value 1 when some were left out
    kMouse,             // value: the button code; row and column: where, from 1
  };
  DecodedInput() = default;
  DecodedInput(Kind k, int v = 0, std::string t = {}) : kind(k), value(v), text(std::move(t)) {}

  Kind kind = Kind::kKey;
  int value = 0;
  std::string text;
  int row = 0;
  int column = 0;
  bool operator==(const DecodedInput&) const = default;
};

// The Esc delay of this terminal: ESCDELAY in milliseconds when it is set to
// a number, else 100 ms over SSH (SSH_TTY set), else 25 ms.
std::int64_t EscDelayFromEnvironment();

class KeyDecoder {
 public:
  static constexpr std::int64_t kDefaultEscDelayMs = 25;
  // More than any field holds (the longest is the 210-character memo).
  static constexpr std::size_t kMaxPaste = 4096;

  explicit KeyDecoder(std::int64_t esc_delay_ms = kDefaultEscDelayMs) : esc_delay_ms_(esc_delay_ms) {}

  void set_esc_delay_ms(std::int64_t ms) { esc_delay_ms_ = ms; }
  // With the kitty protocol on, held-back input has no deadline.
  void set_kitty(bool on) { kitty_ = on; }
  bool kitty() const { return kitty_; }

  // Feeds bytes read at `now_ms`. Decoded input queues up in order.
  void Feed(std::uint8_t byte, std::int64_t now_ms);
  void Feed(std::string_view bytes, std::int64_t now_ms);

  // When input is held back that the passing of time decides (a lone ESC,
  // ESC O, ESC [): the time at which it is decided. None otherwise.
  std::optional<std::int64_t> Deadline() const;
  // Decides held-back input whose deadline is at or before `now_ms`.
  void Expire(std::int64_t now_ms);

  bool HasOutput() const { return !out_.empty(); }
  const DecodedInput& Front() const { return out_.front(); }
  DecodedInput Take();

  // True when no partial sequence or character is held.
  bool AtRest() const { return state_ == State::kGround; }

 private:
  enum class State {
    kGround,
    kUtf8,        // inside a multi-byte character
    kEsc,         // after ESC
    kSs3,         // after ESC O
    kCsi,         // after ESC [
    kCsiLinux,    // after ESC [ [ (Linux console F1-F5)
    kCsiSwallow,  // inside an over-long sequence, until its final byte
    kPaste,       // between CSI 200 ~ and CSI 201 ~
  };

  void Ground(std::uint8_t byte);
  void EscByte(std::uint8_t byte);
  void Ss3Byte(std::uint8_t byte);
  void CsiByte(std::uint8_t byte);
  void Utf8Byte(std::uint8_t byte);
  void StartUtf8(std::uint8_t byte);
  void DispatchCsi(char final_byte);
  // An SGR mouse report: `params` is "b;x;y", `press` false for a release.
  void EmitMouse(const std::string& params, bool press);
  void PasteByte(std::uint8_t byte);
  void EndPaste();
  void Reset();

  void EmitKey(int code);  // code <= 0: nothing (a dropped key)
  void Emit(DecodedInput::Kind kind, int value = 0);
  // Emits what translating a key with modifiers gives (see the .cpp).
  void EmitTranslated(int key, int mods);

  std::int64_t esc_delay_ms_;
  bool kitty_ = false;

  State state_ = State::kGround;
  bool alt_ = false;  // an ESC came before the key being decoded
  std::int64_t last_byte_ms_ = 0;

  // kUtf8
  char32_t code_point_ = 0;
  int utf8_left_ = 0;
  int utf8_length_ = 0;

  // kSs3 and kCsi
  std::string params_;

  // kPaste: the bytes so far (UTF-8, at most 4 x kMaxPaste), whether more
  // came than that, and how much of the end marker has been matched.
  std::string paste_;
  bool paste_overflow_ = false;
  std::size_t paste_end_matched_ = 0;

  std::deque<DecodedInput> out_;
};

}  // namespace screen
