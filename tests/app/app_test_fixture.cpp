/*
 * Gives each test a program in a known state and undoes it afterwards. SetUp installs the throwing
 * halt handler before it resets the rest, and TearDown puts the old one back once the program's
 * files are closed and the screen is reset. In between, inputs travel from the script through
 * RecordingKeys, which photographs the display, to the keyboard.
 */
#include "app_test_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "app/program_state.h"
#include "runtime/error_codes.h"
#include "runtime/options.h"
#include "screen/program_keyboard.h"
#include "screen/screen_stack.h"

namespace app::testing {
namespace {

[[noreturn]] void ThrowHalt(const runtime::HaltInfo& info) { throw HaltCaught{info}; }

}  // namespace

screen::KeyInput RecordingKeys::Wait(std::int64_t timeout_ms) {
  screen::KeyInput input = script_.Wait(timeout_ms);
  if (input.kind == screen::KeyInput::Kind::kKey && screen::HasActiveDisplay()) {
    const screen::Display& d = screen::ActiveDisplay();
    // Taken before the key is returned, so shot n shows the screen key n was pressed on, not its
    // effect.
    shots_.push_back(Shot{d.frame(), d.cursor(), input.code});
  }
  return input;
}

void AppTest::SetUp() {
  previous_halt_ = runtime::SetHaltHandler(&ThrowHalt);
  char name[] = "/tmp/rkXXXXXX";
  if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = name;

  memory_ = std::make_unique<screen::MemoryDisplay>(false);
  screen::ResetScreenEngineForTests();
  runtime::SetOptions(runtime::Options{});
  NewScript();
  runtime::SetErrorCode(0);
  ResetProgramState(storage::DefaultFileSystem(), directory_);
}

void AppTest::NewScript() {
  // The reader holds a reference to the script, so it goes before the script is replaced.
  keys_.reset();
  script_ = std::make_unique<screen::ScriptKeys>(clock_);
  keys_ = std::make_unique<RecordingKeys>(*script_);
  screen::ConnectProgramKeyboard(keyboard_, *keys_, clock_);
}

void AppTest::NextCase() {
  screen::ResetScreenEngineForTests();
  NewScript();
}

void AppTest::TearDown() {
  CloseProgramFiles();
  screen::ResetScreenEngineForTests();
  screen::SetScreenKeyboard(nullptr);
  memory_.reset();
  runtime::SetHaltHandler(previous_halt_);
  std::error_code ec;
  std::filesystem::remove_all(directory_, ec);
}

}  // namespace app::testing
