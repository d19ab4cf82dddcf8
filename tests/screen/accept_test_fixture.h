#pragma once
// Driving the accept loop in tests: the fixture's keyboard reads a script of
// keys on a fake clock, over the memory display of ScreenTest.
//
// F1 takes a snapshot: the keyboard's help hook is pointed at a recorder,
// so a script can look at the display, the cursor and the modes in the
// middle of editing ("type A, F1, Enter" records the field with A typed).

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/options.h"
#include "screen/accept_loop.h"
#include "screen/clock.h"
#include "screen/display.h"
#include "screen/fields/field_edit.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/keyboard.h"
#include "screen/keyboard/script_keys.h"
#include "screen/screen_stack.h"
#include "screen_test_fixture.h"

namespace screen {

// What F1 records.
struct Snapshot {
  Frame frame;
  Cursor cursor;
  bool insert_mode = false;
  bool numlock = false;
  std::string help;
};

namespace accept_test {
inline std::vector<Snapshot>& Snapshots() {
  static std::vector<Snapshot> snapshots;
  return snapshots;
}
inline std::string SnapshotTopic() { return "SNAPSHOT"; }
inline void TakeSnapshot(const std::string&) {
  Snapshots().push_back({ActiveDisplay().Snapshot(), ActiveDisplay().cursor(), ScreenKeyboard().insert_mode(),
                         NumLockOn(), CurrentHelpTopic()});
}
}  // namespace accept_test

// A STRING(N) variable: N bytes, blank padded.
template <size_t N>
struct Str {
  std::array<char, N> data;
  Str() { data.fill(' '); }
  explicit Str(std::string_view text) { Set(text); }
  void Set(std::string_view text) {
    data.fill(' ');
    std::memcpy(data.data(), text.data(), std::min(text.size(), N));
  }
  std::string text() const { return std::string(data.data(), N); }
  Variable var() { return Variable::String(data.data(), N); }
};

class AcceptTest : public ScreenTest {
 protected:
  AcceptTest() : script(clock) {}

  void SetUp() override {
    ScreenTest::SetUp();
    Keyboard& k = keyboard();
    k.Attach(&script, &clock, nullptr);
    k.ClearAlerts();
    k.set_insert_mode(false);
    k.set_chosen_item(0);
    k.set_last_key(0);
    k.set_blanking_ticks(0);
    k.set_beeps_on(true);
    k.set_help_topic_source(&accept_test::SnapshotTopic);
    k.set_help_hook(&accept_test::TakeSnapshot);
    beeps_before_ = k.beep_count();
    SetNumLock(false);
    accept_test::Snapshots().clear();
    saved_options_ = runtime::GetOptions();
  }

  void TearDown() override {
    runtime::SetOptions(saved_options_);
    Keyboard& k = keyboard();
    k.ClearAlerts();
    k.set_insert_mode(false);
    k.set_help_topic_source(nullptr);
    k.set_help_hook(nullptr);
    k.Attach(nullptr, nullptr, nullptr);
    ScreenTest::TearDown();
  }

  int Beeps() const { return keyboard().beep_count() - beeps_before_; }
  const std::vector<Snapshot>& snapshots() const { return accept_test::Snapshots(); }

  // Characters of `n` cells from (row, column) of a frame, as bytes.
  static std::string Chars(const Frame& f, int row, int column, int n) {
    std::string out;
    for (int c = column; c < column + n; ++c) out += static_cast<char>(f.At(row, c).ch);
    return out;
  }
  std::string Chars(int row, int column, int n) { return Chars(frame(), row, column, n); }
  static uint8_t Attr(const Frame& f, int row, int column) { return f.At(row, column).attr; }
  uint8_t Attr(int row, int column) { return Attr(frame(), row, column); }

  FakeClock clock;
  ScriptKeys script;

 private:
  int beeps_before_ = 0;
  runtime::Options saved_options_;
};

// A full screen of white on blue with the given elements and no help topic.
inline ScreenHeader PlainHeader() {
  return ScreenHeader{.name = "TEST", .flags = 0, .colour = 0x1F, .rows = 0, .columns = 0};
}

// The colours of a field on a white-on-blue screen (flags 0x0001 and 0x0040).
inline constexpr uint8_t kNormal = 0x1F;
inline constexpr uint8_t kSelected = 0x71;

}  // namespace screen
