#include "screen/keyboard/script_keys.h"

#include <algorithm>
#include <limits>

namespace screen {
namespace {

// What a decoded input means to the key reader; none for the terminal's
// answers, which are not keys.
std::optional<KeyInput> ToKeyInput(const DecodedInput& decoded) {
  switch (decoded.kind) {
    case DecodedInput::Kind::kKey: return KeyInput::Key(decoded.value);
    case DecodedInput::Kind::kRefused: return KeyInput::Refused();
    case DecodedInput::Kind::kSuspend: return KeyInput{KeyInput::Kind::kSuspend, 0};
    case DecodedInput::Kind::kPaste: return KeyInput::Paste(decoded.text, decoded.value != 0);
    case DecodedInput::Kind::kBreak: return KeyInput{};  // wakes the reader
    case DecodedInput::Kind::kMouse: return KeyInput::Mouse(decoded.value, decoded.row, decoded.column);
    default: return std::nullopt;
  }
}

}  // namespace

ScriptKeys::ScriptKeys(FakeClock& clock, std::int64_t step_ms, std::int64_t esc_delay_ms)
    : clock_(clock), step_ms_(std::max<std::int64_t>(step_ms, 1)), decoder_(esc_delay_ms) {}

ScriptKeys& ScriptKeys::Key(int code) {
  items_.push_back({Item::Kind::kKey, code, {}, 0});
  return *this;
}

ScriptKeys& ScriptKeys::Keys(std::initializer_list<int> codes) {
  for (int code : codes) Key(code);
  return *this;
}

ScriptKeys& ScriptKeys::Text(std::string_view text) {
  for (char c : text) Key(static_cast<std::uint8_t>(c));
  return *this;
}

ScriptKeys& ScriptKeys::Bytes(std::string_view bytes) {
  items_.push_back({Item::Kind::kBytes, 0, std::string(bytes), 0});
  return *this;
}

ScriptKeys& ScriptKeys::Idle(std::int64_t ms) {
  if (ms > 0) items_.push_back({Item::Kind::kIdle, 0, {}, ms});
  return *this;
}

bool ScriptKeys::Done() const { return items_.empty() && !decoder_.HasOutput() && decoder_.AtRest(); }

void ScriptKeys::FeedBytesItems() {
  while (!decoder_.HasOutput() && !items_.empty() && items_.front().kind == Item::Kind::kBytes) {
    // Held-back input whose time is up is decided before new bytes arrive.
    decoder_.Expire(clock_.NowMs());
    decoder_.Feed(items_.front().bytes, clock_.NowMs());
    items_.pop_front();
  }
}

std::optional<KeyInput> ScriptKeys::Ready() {
  for (;;) {
    decoder_.Expire(clock_.NowMs());
    FeedBytesItems();
    while (decoder_.HasOutput()) {
      const DecodedInput& front = decoder_.Front();
      std::optional<KeyInput> input = ToKeyInput(front);
      if (input) return input;
      decoder_.Take();  // an answer to a query: not for the reader
    }
    // A key waits behind bytes that only time can decide (a lone ESC).
    if (!items_.empty() && items_.front().kind == Item::Kind::kKey && !decoder_.Deadline()) {
      return KeyInput::Key(items_.front().code);
    }
    if (!items_.empty() && items_.front().kind == Item::Kind::kBytes) continue;
    return std::nullopt;
  }
}

std::optional<KeyInput> ScriptKeys::Peek() {
  std::optional<KeyInput> input = Ready();
  if (input && input->kind == KeyInput::Kind::kNone) return std::nullopt;
  return input;
}

KeyInput ScriptKeys::Wait(std::int64_t timeout_ms) {
  const bool forever = timeout_ms < 0;
  const std::int64_t until = clock_.NowMs() + std::max<std::int64_t>(timeout_ms, 0);
  for (;;) {
    if (std::optional<KeyInput> input = Ready()) {
      if (decoder_.HasOutput()) {
        decoder_.Take();
      } else {
        items_.pop_front();
      }
      return *input;
    }
    // Nothing ready: time passes, in steps, up to the next thing due.
    std::optional<std::int64_t> due = decoder_.Deadline();
    bool idle = !items_.empty() && items_.front().kind == Item::Kind::kIdle;
    if (!due && !idle) {
      // Nothing left that could ever become ready.
      if (forever) throw ScriptExhausted();
      clock_.Advance(until - clock_.NowMs());
      return KeyInput{};
    }
    if (!forever && clock_.NowMs() >= until) return KeyInput{};
    // In steps while a sequence waits on its delay; otherwise straight to
    // the end of the pause or of the wait, whichever comes first.
    std::int64_t step = due ? step_ms_ : std::numeric_limits<std::int64_t>::max();
    if (!forever) step = std::min(step, until - clock_.NowMs());
    if (idle) {
      Item& pause = items_.front();
      step = std::min(step, pause.ms);
      pause.ms -= step;
      if (pause.ms <= 0) items_.pop_front();
    }
    clock_.Advance(step);
  }
}

}  // namespace screen
