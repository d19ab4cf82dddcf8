#pragma once
// A fresh memory display, screen engine and keyboard (connected to no keys
// until a test attaches some) for every test, and halts turned into
// exceptions that the test can catch.

#include <gtest/gtest.h>

#include <memory>

#include "runtime/halt.h"
#include "screen/display.h"
#include "screen/keyboard/keyboard.h"
#include "screen/memory_display.h"
#include "screen/screen_stack.h"

namespace screen {

struct HaltCaught {
  runtime::HaltInfo info;
};

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Installs a black-and-white display instead.
  void UseBlackAndWhite();

  Display& display() { return ActiveDisplay(); }
  // The screen stack's keyboard.
  Keyboard& keyboard() { return keyboard_; }
  const Keyboard& keyboard() const { return keyboard_; }
  const Frame& frame() { return ActiveDisplay().frame(); }
  // Fills the display with a pattern of characters and colours that no
  // screen paints, so that restoring can be checked cell by cell.
  void FillWithPattern();

 private:
  runtime::HaltHandler previous_ = nullptr;
  std::unique_ptr<MemoryDisplay> memory_;
  Keyboard keyboard_;
};

}  // namespace screen
