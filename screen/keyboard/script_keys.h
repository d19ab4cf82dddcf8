#pragma once
// A key source for tests: a script of key codes, raw terminal bytes (decoded
// by the real decoder, so screens can be driven through the same bytes a
// terminal sends) and pauses, on a fake clock. Whenever the reader waits and
// the script has nothing ready, the fake clock moves on: by `step_ms` at a
// time while a lone ESC waits on its delay, else straight to the end of the
// pause or of the reader's timeout. The Esc delay, the blanking delay and the
// beep pause thus come due in a fixed order without any real waiting.
//
// A script that has run out while the reader waits without a time limit
// throws ScriptExhausted: a test that gives too few keys fails instead of
// hanging.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "screen/clock.h"
#include "screen/keyboard/key_decoder.h"
#include "screen/keyboard/key_source.h"

namespace screen {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script ran out of keys") {}
};

class ScriptKeys : public KeySource {
 public:
  static constexpr std::int64_t kDefaultStepMs = 5;

  explicit ScriptKeys(FakeClock& clock, std::int64_t step_ms = kDefaultStepMs,
                      std::int64_t esc_delay_ms = KeyDecoder::kDefaultEscDelayMs);

  // Adds to the end of the script; each returns *this to chain.
  ScriptKeys& Key(int code);
  ScriptKeys& Keys(std::initializer_list<int> codes);
  // Each byte of `text` (code page 437) as the key code of that character.
  ScriptKeys& Text(std::string_view text);
  // Bytes as the terminal would send them, in one read.
  ScriptKeys& Bytes(std::string_view bytes);
  // `ms` milliseconds pass before the next item becomes available.
  ScriptKeys& Idle(std::int64_t ms);

  // Whether every item has been handed out.
  bool Done() const;
  // Items left (a Bytes item counts once until it is fed).
  std::size_t Left() const { return items_.size() + (decoder_.HasOutput() ? 1 : 0); }

  KeyInput Wait(std::int64_t timeout_ms) override;
  std::optional<KeyInput> Peek() override;

  KeyDecoder& decoder() { return decoder_; }

 private:
  struct Item {
    enum class Kind { kKey, kBytes, kIdle } kind;
    int code = 0;
    std::string bytes;
    std::int64_t ms = 0;
  };

  // Moves ready items into the decoder; returns the next ready input.
  std::optional<KeyInput> Ready();
  void FeedBytesItems();

  FakeClock& clock_;
  std::int64_t step_ms_;
  KeyDecoder decoder_;
  std::deque<Item> items_;
};

}  // namespace screen
