// When the running program checkpoints its journal: each rule over the
// same run of saves typed at a human's pace, on a copy of the same
// catalogue. The keys come from a script on a fake clock through the real
// keyboard, whose idle hook is the program's (storage::CheckpointWhenIdle),
// so the pauses cost no real time; the statements and checkpoints are real,
// on the disk. For each rule: the checkpoints made, the flushes, writes and
// bytes per save (the journal's and the files', the close's included), the
// time of a save, and the time OPEN takes after a crash at the end of the
// run (a copy of the files as they stand, journal and all).
//
//   bench_checkpoint_policy [--from DIR] [--records N] [--saves N] [--runs N] [--seed N]
//
// --from DIR copies the catalogue in DIR (an import-built one, such as
// ./bench/run keeps in its --dir as engine100000); without it, N records
// (default 20,000) are added with the flushes deferred. --saves (default
// 20) saves per run, --runs (default 3) runs of each rule, in turn.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "runtime/scoped_setting.h"
#include "screen/clock.h"
#include "screen/keyboard/keyboard.h"
#include "screen/keyboard/script_keys.h"
#include "storage/journal/journal.h"

namespace {

namespace fs = std::filesystem;
using storage::FileState;
using storage::IdleCheckpoints;

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

struct Rule {
  const char* name;
  IdleCheckpoints idle;
};

const Rule kRules[] = {
    {"(a) at every wait for a key", {0, 0}},
    {"(b) after a pause of 3 s", {3000, kNever}},
    {"(b') after a pause of 10 s", {10000, kNever}},
    {"(b'') after a pause of 30 s", {30000, kNever}},
    {"(c) once the journal holds 512 KB", {-1, 512 * 1024}},
    {"(d) at close only", {-1, kNever}},
    {"(b'')+(c) 30 s or 512 KB, and close", {30000, 512 * 1024}},
};

// One save: the keys typed before it, with the pause before each key.
struct Save {
  std::vector<int64_t> pauses_ms;
  bool put = false;  // a PUT of a new title, else an ADD
};

// A human at the keyboard: a look at the list before the form, then the
// form's fields typed with the pauses of typing, now and then of thought.
std::vector<Save> HumanPace(int saves, uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto uniform = [&](int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(rng() % (hi - lo + 1)); };
  std::vector<Save> out;
  for (int i = 0; i < saves; ++i) {
    Save s;
    s.put = i % 3 == 2;
    // Reading the list; now and then a break (the telephone, a cup of tea).
    s.pauses_ms.push_back(uniform(1, 10) == 1 ? uniform(60000, 300000) : uniform(1000, 20000));
    const int keys = static_cast<int>(uniform(15, 45));
    for (int k = 0; k < keys; ++k) {
      const int64_t kind = uniform(1, 100);
      s.pauses_ms.push_back(kind <= 75 ? uniform(100, 450) : kind <= 95 ? uniform(600, 2500) : uniform(3000, 15000));
    }
    out.push_back(std::move(s));
  }
  return out;
}

void CopyDir(const std::string& from, const std::string& to) {
  for (const auto& e : fs::directory_iterator(from)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (name.find('.') == std::string::npos || name.rfind("BUILT", 0) == 0) continue;
    fs::copy_file(e.path(), fs::path(to) / name, fs::copy_options::overwrite_existing);
  }
}

void Expect(const char* what) {
  if (runtime::ErrorCode() != 0) {
    std::fprintf(stderr, "%s failed: %s\n", what, std::string(runtime::ERROR()).c_str());
    std::exit(1);
  }
}

struct Tally {
  std::vector<double> save_us, open_after_crash_us;
  double checkpoints = 0, syncs = 0, journal_bytes = 0, file_writes = 0, file_bytes = 0, journal_at_crash = 0;
  int runs = 0;
};

// The calls made on the files of `dir` since `before`, journal and the
// rest apart.
struct Calls {
  storage::IoCounts journal, files;
};
Calls CallsIn(const storage::CountingFileSystem& counting, const std::string& dir) {
  Calls c;
  for (const auto& e : fs::directory_iterator(dir)) {
    const storage::IoCounts n = counting.counts(e.path().string());
    storage::IoCounts& into = e.path().extension() == ".JNL" ? c.journal : c.files;
    into.writes += n.writes, into.write_bytes += n.write_bytes, into.syncs += n.syncs;
  }
  return c;
}

void RunRule(const Rule& rule, const std::string& golden, const std::vector<Save>& script, uint32_t records, int run,
             Tally* t) {
  const runtime::ScopedSetting<storage::SetIdleCheckpoints> setting(rule.idle);
  bench::ScratchDir dir, crashed;
  CopyDir(golden, dir.path());
  bench::WarmPageCache(dir.path());
  storage::CountingFileSystem counting(storage::DefaultFileSystem());
  screen::FakeClock clock;
  screen::ScriptKeys keys(clock);
  screen::Keyboard keyboard(&keys, &clock, nullptr);
  keyboard.set_idle_hook(&storage::CheckpointWhenIdle);
  // A session before, under the same rule, that ended normally: the
  // journal has grown to what the work needs, as it stays from then on.
  {
    FileState w(storage::VideoFile(), storage::DefaultFileSystem(), dir.path());
    if (storage::Open(w) != 0) Expect("OPEN");
    const bench::VideoMaker before(records + static_cast<uint32_t>(script.size()), 20261222 + run);
    for (uint32_t i = 0; i < script.size(); ++i) {
      before.Fill(records + i, w);
      storage::Add(w);
      Expect("ADD of the session before");
    }
    storage::CloseDataFile(w);
  }
  records += static_cast<uint32_t>(script.size());
  FileState f(storage::VideoFile(), counting, dir.path());
  if (storage::Open(f) != 0) Expect("OPEN");
  const uint64_t generation = f.files.journal->generation();
  const Calls opened = CallsIn(counting, dir.path());
  // New records drawn as the catalogue's are, another for each run.
  const bench::VideoMaker fresh(records + static_cast<uint32_t>(script.size() * (run + 1)), 20261221);
  std::mt19937_64 rng(run * 7919 + 1);
  uint32_t added = 0;
  for (const Save& s : script) {
    for (int64_t pause : s.pauses_ms) {
      keys.Idle(pause).Key('x');
      (void)keyboard.ReadKey();
    }
    if (s.put) {
      const int32_t n = 1 + static_cast<int32_t>(rng() % records);
      storage::Get(f, n);
      Expect("GET");
      bench::PutString(f.record, storage::vid::TITLE,
                       bench::VideoMaker::TitleText(static_cast<uint32_t>(rng() % (records / 3 + 1))));
      t->save_us.push_back(bench::TimeMicros([&] { storage::Put(f); }));
      Expect("PUT");
    } else {
      fresh.Fill(records + static_cast<uint32_t>(script.size()) * static_cast<uint32_t>(run) + added++, f);
      t->save_us.push_back(bench::TimeMicros([&] { storage::Add(f); }));
      Expect("ADD");
    }
  }
  // The next look at the list, as long as the first one.
  keys.Idle(script.front().pauses_ms.front()).Key('x');
  (void)keyboard.ReadKey();
  // A crash now: the files as they stand, journal and all, opened again.
  t->journal_at_crash += static_cast<double>(f.files.journal->used());
  CopyDir(dir.path(), crashed.path());
  {
    FileState g(storage::VideoFile(), storage::DefaultFileSystem(), crashed.path());
    t->open_after_crash_us.push_back(bench::TimeMicros([&] {
      if (storage::Open(g) != 0) Expect("OPEN after the crash");
    }));
  }
  t->checkpoints += static_cast<double>(f.files.journal->generation() - generation);
  storage::CloseDataFile(f);
  const Calls all = CallsIn(counting, dir.path());
  t->syncs += static_cast<double>(all.journal.syncs + all.files.syncs - opened.journal.syncs - opened.files.syncs);
  t->journal_bytes += static_cast<double>(all.journal.write_bytes - opened.journal.write_bytes);
  t->file_writes += static_cast<double>(all.files.writes - opened.files.writes);
  t->file_bytes += static_cast<double>(all.files.write_bytes - opened.files.write_bytes);
  ++t->runs;
}

}  // namespace

int main(int argc, char** argv) {
  std::string from;
  uint32_t records = 20000;
  int saves = 20, runs = 3;
  uint64_t seed = 20261220;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--from") from = argv[i + 1];
    else if (a == "--records") records = static_cast<uint32_t>(std::stoul(argv[i + 1]));
    else if (a == "--saves") saves = std::stoi(argv[i + 1]);
    else if (a == "--runs") runs = std::stoi(argv[i + 1]);
    else if (a == "--seed") seed = std::stoull(argv[i + 1]);
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
#ifdef NDEBUG
  std::printf("optimised build\n");
#else
  std::printf("NOT an optimised build: the times mean little\n");
#endif
  bench::ScratchDir built;
  std::string golden = from;
  if (golden.empty()) {
    std::printf("building %u records...\n", records);
    std::fflush(stdout);
    bench::BuildVideoFile(built.path(), bench::VideoMaker(records, seed));
    golden = built.path();
  } else {
    FileState f(storage::VideoFile(), storage::DefaultFileSystem(), golden);
    if (storage::Open(f) != 0) Expect("OPEN of --from");
    records = static_cast<uint32_t>(f.files.header.slots);
    storage::CloseDataFile(f);
  }
  const std::vector<Save> script = HumanPace(saves, seed);
  double typed_s = 0;
  for (const Save& s : script)
    for (int64_t p : s.pauses_ms) typed_s += static_cast<double>(p) / 1000;
  std::printf("%u records, %d saves a run (ADD, ADD, PUT of a new title, ...) typed over %.0f s, %d runs a rule\n",
              records, saves, typed_s, runs);
  std::map<std::string, Tally> tallies;
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < std::size(kRules); ++k) {
      const Rule& rule = kRules[(k + static_cast<size_t>(run)) % std::size(kRules)];
      RunRule(rule, golden, script, records, run, &tallies[rule.name]);
    }
  }
  std::printf(
      "\n| rule | checkpoints a run | flushes a save | journal bytes a save | file writes a save | file bytes a save "
      "| save median / mean | OPEN after a crash, median | journal at the crash |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const Rule& rule : kRules) {
    const Tally& t = tallies[rule.name];
    const double per = static_cast<double>(t.runs) * saves;
    const bench::Summary save = bench::Summarize(t.save_us);
    std::printf("| %s | %.1f | %.1f | %s | %.1f | %s | %s / %s | %s | %s |\n", rule.name, t.checkpoints / t.runs,
                t.syncs / per, bench::FormatBytes(static_cast<uint64_t>(t.journal_bytes / per)).c_str(),
                t.file_writes / per, bench::FormatBytes(static_cast<uint64_t>(t.file_bytes / per)).c_str(),
                bench::FormatMicros(save.median).c_str(), bench::FormatMicros(save.mean).c_str(),
                bench::FormatMicros(bench::Summarize(t.open_after_crash_us).median).c_str(),
                bench::FormatBytes(static_cast<uint64_t>(t.journal_at_crash / t.runs)).c_str());
  }
  return 0;
}
