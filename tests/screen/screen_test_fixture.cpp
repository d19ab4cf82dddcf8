/*
 * Sets up and takes down the state around each screen test. SetUp swaps in a throwing halt handler
 * and keeps the old one in previous_, which TearDown puts back last.
 */
#include "screen_test_fixture.h"

namespace screen {
namespace {
[[noreturn]] void ThrowHalt(const runtime::HaltInfo& info) { throw HaltCaught{info}; }
}  // namespace

void ScreenTest::SetUp() {
  previous_ = runtime::SetHaltHandler(&ThrowHalt);
  memory_ = std::make_unique<MemoryDisplay>(false);
  ResetScreenEngineForTests();
  SetScreenKeyboard(&keyboard_);
}

void ScreenTest::TearDown() {
  ResetScreenEngineForTests();
  SetScreenKeyboard(nullptr);
  memory_.reset();
  runtime::SetHaltHandler(previous_);
}

void ScreenTest::UseBlackAndWhite() {
  memory_ = std::make_unique<MemoryDisplay>(true);
  ResetScreenEngineForTests();
}

void ScreenTest::FillWithPattern() {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      // Cell (1, 1), for example, gets 'a' + 8 = 'i' in colour 18.
      display().Put(r, c,
                    Cell{static_cast<uint8_t>('a' + (r * 7 + c) % 26), static_cast<uint8_t>((r * 13 + c * 5) % 256)});
    }
  }
}

}  // namespace screen
