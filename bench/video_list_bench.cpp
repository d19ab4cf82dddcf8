// Video list benchmark: the time from a key to the refilled page.
//
//   bench_video_list [records] [directory]
//
// Builds VIDEO.DAT with `records` records (default 1,000,000; flushes
// deferred while it is built, then made durable), then drives BYTITLE on
// the memory display with a key source that hands out a fixed script and
// notes the time between handing out a key and the list's next wait for a
// key: PgDn through the file, Ctrl-PgDn (after a Ctrl-PgUp each time), Up
// with the bar on row 1 (one row scrolled back), and search keystrokes
// (no key waiting, so each one repositions). Prints the median and the
// worst time of each. The files go to a fresh directory under /tmp unless
// one is given, and are removed at the end.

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
#include "screen/screen_stack.h"
#include "storage/statements/file_statements.h"
#include "storage/file/sync_policy.h"

namespace {

using bench::Clock;
using bench::Seconds;
using bench::Step;

void PutText(storage::FileState& f, int field, const std::string& text) { app::RecordField(f, field).SetText(text); }

void Build(storage::FileState& f, uint32_t records) {
  static const char* kWords[] = {"The",      "Night",     "of",       "Big",       "Sleep",  "Maltese",    "Falcon",
                                 "Rear",     "Window",    "Seven",    "Samurai",   "Third",  "Man",        "Lady",
                                 "Vanishes", "North",     "by",       "Northwest", "Some",   "Like",       "It",
                                 "Hot",      "Apartment", "Alien",    "Blade",     "Runner", "Metropolis", "Casablanca",
                                 "Vertigo",  "Psycho",    "Rashomon", "Ran"};
  static const char* kNames[] = {"Bogart", "Bacall", "Kurosawa", "Bergman", "Lang",    "Weaver", "Scott",   "Allen",
                                 "Keaton", "Welles", "Kelly",    "Stewart", "Hepburn", "Grant",  "Dietrich"};
  std::mt19937 rng(20261220);
  auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  const Clock::time_point start = Clock::now();
  storage::SetDeferredSync(true);
  for (uint32_t n = 0; n < records; ++n) {
    storage::Clear(f);
    app::RecordField(f, storage::vid::INDEX_NUM).SetNumber(n % 9999 + 1);
    app::RecordField(f, storage::vid::SEG_NUM).SetNumber(n / 9999 % 99 + 1);
    std::string title;
    for (size_t w = 0, words = 1 + pick(4); w < words; ++w) {
      if (w > 0) title += ' ';
      title += kWords[pick(32)];
    }
    PutText(f, storage::vid::TITLE, title);
    PutText(f, storage::vid::MPAA, pick(2) ? "PG" : "R");
    for (int field :
         {storage::vid::STARRING, storage::vid::COSTARRING, storage::vid::PRODUCER, storage::vid::DIRECTOR}) {
      PutText(f, field, kNames[pick(15)]);
    }
    bench::AddOrExit(f);
    if ((n + 1) % 100000 == 0) std::printf("  %u records, %.1f s\n", n + 1, Seconds(start));
  }
  bench::EndDeferredSync();
  std::printf("built %u records in %.1f s\n", records, Seconds(start));
}

std::vector<Step> Script() {
  using namespace screen;
  std::vector<Step> s;
  for (int i = 0; i < 200; ++i) s.push_back({kKeyPgDn, "PgDn"});
  for (int i = 0; i < 100; ++i) s.push_back({kKeyUp, "Up on row 1"});
  for (int i = 0; i < 50; ++i) {
    s.push_back({kKeyCtrlPgUp, ""});
    s.push_back({kKeyCtrlPgDn, "Ctrl-PgDn"});
  }
  s.push_back({kKeyCtrlPgUp, ""});
  const std::string typed = "MaltesSeRuNnAlVeCaPsThNoLa";
  for (size_t i = 0; i < typed.size(); ++i) {
    s.push_back({static_cast<unsigned char>(typed[i]), "search keystroke"});
    if (i % 3 == 2) {
      s.push_back({kKeyBackspace, ""});
      s.push_back({kKeyBackspace, ""});
      s.push_back({kKeyBackspace, ""});
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t records = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  const auto scratch = argc > 2 ? std::make_unique<bench::ScratchDir>(argv[2]) : std::make_unique<bench::ScratchDir>();
  const std::string& directory = scratch->path();

  app::ResetProgramState(storage::DefaultFileSystem(), directory);
  storage::FileState& video = app::VideoFile();
  bench::OpenOrCreate(video);
  if (storage::Records(video) == 0) Build(video, records);
  std::printf("VIDEO.DAT holds %d records\n", storage::Records(video));

  screen::MemoryDisplay display(false);
  bench::TimedKeys keys(Script());
  screen::RealClock clock;
  screen::Keyboard keyboard(&keys, &clock, nullptr);
  keyboard.set_beeps_on(false);
  screen::SetScreenKeyboard(&keyboard);
  app::BYTITLE();

  keys.Print("BYTITLE key", 18);
  app::CloseProgramFiles();
  return 0;
}
