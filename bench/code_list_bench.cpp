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
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/procedures.h"
#include "app/program_state.h"
#include "bench/bench_util.h"
#include "bench/timed_keys.h"
#include "runtime/error_codes.h"
#include "screen/clock.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/keyboard.h"
#include "screen/memory_display.h"
#include "screen/program_keyboard.h"
#include "storage/statements/file_statements.h"
#include "storage/file/sync_policy.h"

namespace {

using bench::Clock;
using bench::Seconds;
using bench::Step;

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
    bench::AddOrExit(f);
  }
  bench::EndDeferredSync();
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
  bench::OpenOrCreate(types);
  if (storage::Records(types) == 0) Build(types, rows);
  std::printf("TYPES.DAT holds %d rows, about a quarter of them genre rows\n", storage::Records(types));

  screen::MemoryDisplay display(false);
  bench::TimedKeys keys(Script());
  screen::RealClock clock;
  screen::Keyboard keyboard;
  screen::ConnectProgramKeyboard(keyboard, keys, clock);
  keyboard.set_beeps_on(false);
  for (int i = 0; i < 5; ++i) {
    keys.Restart();
    app::LISTGENRE();
  }

  keys.Print("LISTGENRE", 22);
  app::CloseProgramFiles();
  return 0;
}
