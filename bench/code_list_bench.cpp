// Code list benchmark: the time a code list takes to open (TYPES.DAT read
// in record order, the memory table built and sorted, the first page shown)
// and from a key to the refilled page.
//
//   bench_code_list [rows] [directory]
//
// Builds TYPES.DAT with `rows` rows (default 20,000) spread over the four
// tables in turn, with random codes (flushes deferred while it is built,
// then made durable), then runs LISTGENRE on the memory display with a key
// source that hands out a fixed script and notes the time between handing
// out a key and the list's next wait for a key: PgDn through the table,
// Ctrl-PgDn after a Ctrl-PgUp, Down with the bar on the last row. Prints
// the median and the worst time of each. The files go to a fresh directory
// under /tmp unless one is given, and are removed at the end.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "app/procedures.h"
#include "app/program_state.h"
#include "runtime/error_codes.h"
#include "screen/clock.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/key_source.h"
#include "screen/keyboard/keyboard.h"
#include "screen/memory_display.h"
#include "screen/program_keyboard.h"
#include "storage/file_statements.h"
#include "storage/sync_policy.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Step {
  int key;
  const char* measure;  // empty: not measured
};

// Hands out the script and times each measured key up to the next wait;
// the first wait times the opening.
class TimedKeys : public screen::KeySource {
 public:
  explicit TimedKeys(std::vector<Step> steps) : steps_(std::move(steps)) {}

  screen::KeyInput Wait(std::int64_t) override {
    const Clock::time_point now = Clock::now();
    if (pending_ != nullptr) {
      times_[pending_].push_back(std::chrono::duration<double, std::milli>(now - given_).count());
      pending_ = nullptr;
    }
    if (next_ >= steps_.size()) return screen::KeyInput::Key(screen::kKeyCtrlEsc);  // leave the list
    const Step& step = steps_[next_++];
    if (step.measure[0] != '\0') pending_ = step.measure;
    given_ = Clock::now();
    return screen::KeyInput::Key(step.key);
  }
  std::optional<screen::KeyInput> Peek() override { return std::nullopt; }

  // The script from its start, the next wait timing the list's opening.
  void Restart() {
    next_ = 0;
    pending_ = "open";
    given_ = Clock::now();
  }
  const std::map<std::string, std::vector<double>>& times() const { return times_; }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  const char* pending_ = nullptr;
  Clock::time_point given_;
  std::map<std::string, std::vector<double>> times_;
};

void Build(storage::FileState& f, uint32_t rows) {
  std::mt19937 rng(20261220);
  const Clock::time_point start = Clock::now();
  storage::SetDeferredSync(true);
  for (uint32_t n = 0; n < rows; ++n) {
    storage::Clear(f);
    const char code[] = {static_cast<char>('A' + rng() % 26), static_cast<char>('A' + rng() % 26), 0};
    app::RecordField(f, storage::typ::OWNER).SetText(std::string(1, static_cast<char>('A' + n % 4)));
    app::RecordField(f, storage::typ::CODE).SetText(code);
    app::RecordField(f, storage::typ::DESCR).SetText("Description of row " + std::to_string(n + 1));
    storage::Add(f);
    if (runtime::ErrorCode() != 0) {
      std::fprintf(stderr, "ADD failed: %s\n", std::string(runtime::ERROR()).c_str());
      std::exit(1);
    }
  }
  if (!storage::SyncDeferred().ok()) {
    std::fprintf(stderr, "the deferred flushes failed\n");
    std::exit(1);
  }
  storage::SetDeferredSync(false);
  std::printf("built %u rows in %.1f s\n", rows, Seconds(start));
}

std::vector<Step> Script() {
  using namespace screen;
  std::vector<Step> s;
  for (int i = 0; i < 200; ++i) s.push_back({kKeyPgDn, "PgDn"});
  for (int i = 0; i < 50; ++i) {
    s.push_back({kKeyCtrlPgUp, ""});
    s.push_back({kKeyCtrlPgDn, "Ctrl-PgDn"});
  }
  s.push_back({kKeyCtrlPgUp, ""});
  for (int i = 0; i < 10; ++i) s.push_back({kKeyDown, ""});  // the bar to the last row
  for (int i = 0; i < 200; ++i) s.push_back({kKeyDown, "Down on the last row"});
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t rows = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 20000;
  const auto scratch = argc > 2 ? std::make_unique<bench::ScratchDir>(argv[2]) : std::make_unique<bench::ScratchDir>();
  const std::string& directory = scratch->path();

  app::ResetProgramState(storage::DefaultFileSystem(), directory);
  storage::FileState& types = app::TypesFile();
  if (storage::Open(types) == runtime::kFileNotFound && storage::Create(types) != 0) {
    std::fprintf(stderr, "CREATE failed: %s\n", std::string(runtime::ERROR()).c_str());
    return 1;
  }
  if (storage::Records(types) == 0) Build(types, rows);
  std::printf("TYPES.DAT holds %d rows, about a quarter of them genre rows\n", storage::Records(types));

  screen::MemoryDisplay display(false);
  TimedKeys keys(Script());
  screen::RealClock clock;
  screen::Keyboard keyboard;
  screen::ConnectProgramKeyboard(keyboard, keys, clock);
  keyboard.set_beeps_on(false);
  for (int i = 0; i < 5; ++i) {
    keys.Restart();
    app::LISTGENRE();
  }

  std::printf("%-22s %8s %10s %10s\n", "LISTGENRE", "count", "median ms", "worst ms");
  for (const auto& [name, times] : keys.times()) {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-22s %8zu %10.3f %10.3f\n", name.c_str(), sorted.size(), sorted[sorted.size() / 2], sorted.back());
  }
  app::CloseProgramFiles();
  return 0;
}
