#pragma once
// The terminal as a key source: reads the terminal's input descriptor with
// poll(), feeds the bytes to the decoder and times the lone-Esc delay on the
// clock.
//
// Keyboard modes. Start() asks the terminal for its kitty keyboard flags
// (CSI ? u) and then for its device attributes (CSI c), which every terminal
// answers. When the kitty answer comes before the attributes, the kitty
// protocol is pushed (CSI > 1 u, popped with CSI < u) and a second CSI c is
// sent: everything before its answer may still be legacy input, so the
// decoder drops the Esc delay only from that answer on. Otherwise xterm's
// modifyOtherKeys is asked for (CSI > 4 ; 2 m, reset with CSI > 4 m); a
// terminal that does not know it ignores it. The pop is handed to the
// terminal's exit string through the mode setter, so that every way out
// (exit, halt, signal, Ctrl-Z) leaves the keyboard as it was.
//
// While the display is not usable (the terminal is smaller than 80 x 25),
// input goes on being read and decoded so that nothing is lost, but no key
// is handed out until the display is usable again.
//
// When the terminal is gone (end of file or a read error on its descriptor)
// no key can ever come again: the program ends through the exit hooks with
// the halt exit code. Every change was already flushed, so nothing is lost.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "screen/clock.h"
#include "screen/display.h"
#include "screen/keyboard/key_decoder.h"
#include "screen/keyboard/key_source.h"

namespace screen {

class TerminalInput : public KeySource {
 public:
  // Writes bytes to the terminal (queries, mode pushes, the bell).
  using Writer = std::function<bool(std::string_view bytes)>;
  // Hands the keyboard mode push and pop to the terminal's enter and exit
  // strings.
  using ModeSetter = std::function<bool(std::string_view enter, std::string_view exit)>;

  static constexpr std::string_view kKittyQuery = "\x1b[?u";
  static constexpr std::string_view kAttributesQuery = "\x1b[c";
  static constexpr std::string_view kKittyPush = "\x1b[>1u";
  static constexpr std::string_view kKittyPop = "\x1b[<u";
  static constexpr std::string_view kModifyOtherKeysOn = "\x1b[>4;2m";
  static constexpr std::string_view kModifyOtherKeysOff = "\x1b[>4m";

  // REQUIRES: in_fd is open for reading; clock outlives this. `display` may
  // be null (no wake descriptor, always usable).
  TerminalInput(int in_fd, Clock& clock, Display* display, Writer write, ModeSetter set_modes,
                std::int64_t esc_delay_ms = EscDelayFromEnvironment());

  // Sends the queries that settle the keyboard protocol.
  void Start();

  KeyInput Wait(std::int64_t timeout_ms) override;
  std::optional<KeyInput> Peek() override;

  // Rings the terminal bell.
  void Bell();

  // On the way out: waits at most `max_ms` for the answers to device
  // attribute queries still out, and drops them with whatever else is
  // pending, so that a late answer is not typed into the shell after the
  // terminal is given back. Acts on nothing it reads.
  void SettleAnswers(std::int64_t max_ms);

  // The display whose wake descriptor and size are watched.
  void set_display(Display* display) { display_ = display; }

  bool kitty() const { return decoder_.kitty(); }
  bool modify_other_keys() const { return protocol_ == Protocol::kModifyOtherKeys; }

 private:
  enum class Protocol {
    kAsking,         // the queries are out
    kKittyAnswered,  // the kitty flags came; waiting for the attributes
    kKittyPushing,   // pushed; waiting for the answer to the second CSI c
    kKitty,
    kModifyOtherKeys,  // no kitty answer before the attributes
    kLegacy,           // not asked (Start not called)
  };

  // Reads what the descriptor has now (waiting at most `timeout_ms`, -1
  // forever). Returns false when the wait was cut short by a signal or the
  // display's wake descriptor.
  bool ReadInput(int timeout_ms);
  // Acts on the terminal's answers at the front of the decoder's output and
  // returns the next input for the reader, without taking it.
  std::optional<KeyInput> Front();
  void OnAnswer(const DecodedInput& answer);
  bool Usable() const;
  [[noreturn]] void TerminalGone();

  int in_fd_;
  Clock& clock_;
  Display* display_;
  Writer write_;
  ModeSetter set_modes_;
  KeyDecoder decoder_;
  Protocol protocol_ = Protocol::kLegacy;
  int attributes_out_ = 0;  // device attribute queries not yet answered
};

}  // namespace screen
