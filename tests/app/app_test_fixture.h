#pragma once
// A fresh program for every test: the memory display, the screen engine
// reset, a key reader of its own wired as the program's on a script of keys
// with a fake clock, the program state over a temporary directory, and
// halts turned into exceptions.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/halt.h"
#include "screen/clock.h"
#include "screen/display.h"
#include "screen/keyboard/key_source.h"
#include "screen/keyboard/keyboard.h"
#include "screen/keyboard/script_keys.h"
#include "screen/memory_display.h"

namespace app::testing {

struct HaltCaught {
  runtime::HaltInfo info;
};

// What the user saw when a key arrived.
struct Shot {
  screen::Frame frame;
  screen::Cursor cursor;
  int key = 0;
};

// Hands out a script's inputs and keeps a picture of the display as it was
// when each key was taken, so that a test can look at every screen a
// procedure showed while it waited.
class RecordingKeys : public screen::KeySource {
 public:
  explicit RecordingKeys(screen::ScriptKeys& script) : script_(script) {}
  screen::KeyInput Wait(std::int64_t timeout_ms) override;
  std::optional<screen::KeyInput> Peek() override { return script_.Peek(); }
  const std::vector<Shot>& shots() const { return shots_; }

 private:
  screen::ScriptKeys& script_;
  std::vector<Shot> shots_;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  screen::Display& display() { return screen::ActiveDisplay(); }
  const screen::Frame& frame() { return screen::ActiveDisplay().frame(); }
  screen::Keyboard& keyboard() { return keyboard_; }
  screen::ScriptKeys& script() { return *script_; }
  const std::vector<Shot>& shots() const { return keys_->shots(); }
  // A fresh script with no shots, for the next row of a table of cases.
  void NewScript();
  // The screen engine reset and a fresh script, for the next row of a table
  // of cases that opens its screens anew.
  void NextCase();
  // The directory the program's data files live in.
  const std::string& directory() const { return directory_; }
  std::string File(const std::string& name) const { return directory_ + "/" + name; }

  screen::FakeClock clock_;

 private:
  std::unique_ptr<screen::MemoryDisplay> memory_;
  screen::Keyboard keyboard_;
  std::unique_ptr<screen::ScriptKeys> script_;
  std::unique_ptr<RecordingKeys> keys_;
  std::string directory_;
  runtime::HaltHandler previous_halt_ = nullptr;
};

}  // namespace app::testing
