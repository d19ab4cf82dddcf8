// The engine and SQLite on the same work in the same run: `./bench/run`
// builds this program and runs it.
//
//   bench_versus_sqlite [--records N[,M]] [--quick] [--dir DIR]
//                       [--rows writes,import,reads,commands,size,process]
//                       [--writes N] [--warmup N]
//
// Both sides start from the same CSV file, loaded as a user would load it:
// the engine by its --import command, SQLite by the stock sqlite3 program's
// .import into a table shaped like the video record (strings as the CSV
// holds them, trimmed; numbers as integers; the comment), the eight keys
// created afterwards as eight indexes COLLATE NOCASE.
//
// The durable writes run on a fresh copy of those import-built catalogues
// in every run, so that each run adds new records to the catalogue a user
// would have, never into the room an earlier run's DELETE left. Beside the
// engine: SQLite with its default rollback journal (DELETE), in WAL mode
// with synchronous=FULL and with synchronous=NORMAL, and the disk's floor
// (one O_DIRECT | O_DSYNC write into a file written out beforehand). Each
// side runs in a loop of its own, in blocks whose order turns from one
// round to the next, after warm-up statements that are not counted.
//
// The reads run SQLite as it comes (a 2 MB cache) and at its best for
// reading (a 64 MiB cache and a 1 GiB mmap_size); sample by sample in a
// turning order. Whatever is measured in a process of its own (the import,
// peak memory, the start to the main menu, a list screen's keys) runs this
// program again with --child, which prints "name value" lines, or the
// sqlite3 program.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_support.h"
#include "app/commands.h"
#include "app/csv.h"
#include "app/csv_records.h"
#include "app/procedures.h"
#include "app/program_state.h"
#include "bench/bench_util.h"
#include "bench/timed_keys.h"
#include "runtime/error_codes.h"
#include "screen/clock.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/key_source.h"
#include "screen/keyboard/keyboard.h"
#include "screen/memory_display.h"
#include "screen/screen_stack.h"
#include "screen/terminal/terminal_render.h"
#include "storage/schema/declarations.h"
#include "storage/statements/file_statements.h"

namespace {

using bench::Clock;
using storage::FileState;
namespace vid = storage::vid;

constexpr int kPageRows = 14;
constexpr int kReadWarmup = 300;
// The engine statements of each kind counted through the counting file
// layer before the timed write rows.
constexpr int kCounted = 100;
// A floor above this says the disk was in one of its slow spells.
constexpr double kSlowFloorMicros = 500;
constexpr uint64_t kSeed = 20261220;
// Changes whenever the catalogues a kept directory holds are built
// differently, so that an older one is built again.
constexpr int kCatalogueVersion = 3;

struct Options {
  std::vector<uint32_t> records = {100000, 1000000};
  bool quick = false;
  std::string dir;
  int read_samples = 2000;
  int write_samples = 300;
  int warmup = 100;
  int block = 50;  // samples of one side in a row before the next side's turn
  std::vector<std::string> rows = {"writes", "import", "reads", "commands", "size", "process"};
  bool Runs(const std::string& group) const { return std::find(rows.begin(), rows.end(), group) != rows.end(); }
  int ImportRuns(uint32_t records) const { return quick || records > 100000 ? 1 : 3; }
};

// Ends the process with status 1. In a child, RunChild sees that status through pclose and fails
// in its turn.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_versus_sqlite: %s\n", what.c_str());
  std::exit(1);
}

// Looks at the error code the last engine statement left behind, so it has to come right after
// that statement. WriteRows calls it outside the timed lambda; in EngineRows it is part of the
// measured time.
void Expect(const char* statement) {
  if (runtime::ErrorCode() != 0) Fail(std::string(statement) + ": " + std::string(runtime::ERROR()));
}

double Median(std::vector<double> v) { return bench::Summarize(std::move(v)).median; }

std::string Count(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string s;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

// ---------------------------------------------------------------------------
// SQLite

void Check(sqlite3* db, int rc, const char* what) {
  // Accepts the success codes of both prepare (OK) and step (ROW, DONE), so one check serves every
  // caller.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    Fail(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db));
  }
}

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // The text is copied before sqlite3_free releases the message, because Fail needs it
    // afterwards.
    const std::string text = message != nullptr ? message : "?";
    sqlite3_free(message);
    Fail("sqlite: " + sql + ": " + text);
  }
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed: std::tolower is undefined for negative values, which a
  // plain char can hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The columns stand in the order of the declaration's fields, with comments last. InsertSql,
// BindRecord and the column numbers in ChildSqliteList rely on that order.
std::string CreateTableSql() {
  std::string sql = "CREATE TABLE video (";
  const storage::FileDeclaration& d = storage::VideoFile();
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const storage::FieldDeclaration& f = d.fields[i];
    sql += Lower(f.name);
    // NOCASE on the column itself makes comparisons such as title > ?1 ignore ASCII case without
    // naming the collation again.
    sql += f.type == storage::FieldType::kString ? " TEXT COLLATE NOCASE, " : " INTEGER, ";
  }
  return sql + "comments TEXT)";
}

// The eight keys, each an index over the fields of its key.
std::vector<std::string> CreateIndexSql() {
  std::vector<std::string> out;
  const storage::FileDeclaration& d = storage::VideoFile();
  for (const storage::KeyDeclaration& k : d.keys) {
    std::string sql = "CREATE INDEX " + Lower(k.name) + " ON video (";
    // The order of the components is kept, since an index serves a sorted read only when its
    // columns lead in the same order.
    for (size_t i = 0; i < k.components.size(); ++i) {
      const storage::FieldDeclaration& f = d.field(k.components[i]);
      if (i > 0) sql += ", ";
      sql += Lower(f.name);
      if (f.type == storage::FieldType::kString) sql += " COLLATE NOCASE";
    }
    out.push_back(sql + ")");
  }
  return out;
}

std::string InsertSql() {
  std::string sql = "INSERT INTO video VALUES (";
  // The loop runs to the field count inclusive, which adds the parameter for the comment: three
  // fields would give "?, ?, ?, ?".
  for (size_t i = 0; i <= storage::VideoFile().fields.size(); ++i) sql += i == 0 ? "?" : ", ?";
  return sql + ")";
}

std::string_view TrimmedRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Binds a record (as the engine's buffers hold it) to the insert's
// parameters as a user's program would: strings without their padding,
// numbers as integers, the comment as text ('' without one, as the
// sqlite3 program's .import stores an empty cell).
void BindRecord(sqlite3_stmt* st, std::span<const uint8_t> record, std::string_view memo) {
  const storage::FileDeclaration& d = storage::VideoFile();
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const storage::FieldDeclaration& f = d.fields[i];
    const int p = static_cast<int>(i + 1);
    if (f.type == storage::FieldType::kString) {
      const std::string_view text =
          TrimmedRight(std::string_view(reinterpret_cast<const char*>(record.data() + f.offset), f.width));
      sqlite3_bind_text(st, p, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_int64(st, p, runtime::DecodePackedDecimal(record.subspan(f.offset, f.width), f.digits));
    }
  }
  const std::string_view comment = TrimmedRight(memo);
  sqlite3_bind_text(st, static_cast<int>(d.fields.size() + 1), comment.data(), static_cast<int>(comment.size()),
                    SQLITE_TRANSIENT);
}

// Reads every column of the row, as the engine reads the whole record.
size_t ReadRow(sqlite3_stmt* st) {
  // The sum has no meaning of its own; it gives every fetched value a use.
  size_t bytes = 0;
  const int columns = sqlite3_column_count(st);
  for (int c = 0; c < columns; ++c) {
    if (sqlite3_column_type(st, c) == SQLITE_INTEGER) {
      bytes += static_cast<size_t>(sqlite3_column_int64(st, c) & 1);
    } else {
      const unsigned char* text = sqlite3_column_text(st, c);
      // The length is asked for after sqlite3_column_text, so that it counts the bytes of that
      // text. A NULL comment has no text and adds nothing.
      bytes += text != nullptr ? static_cast<size_t>(sqlite3_column_bytes(st, c)) : 0;
    }
  }
  return bytes;
}

// How a connection is set up.
enum class Mode {
  kDelete,     // the default rollback journal, synchronous=FULL
  kWalFull,    // WAL, synchronous=FULL: every commit flushes the WAL
  kWalNormal,  // WAL, synchronous=NORMAL: commits do not flush; checkpoints do
  kRead,       // as it comes: the default 2 MB cache, no memory mapping
  kReadBest,   // a 64 MiB cache and a 1 GiB mmap_size
};

std::string ModeName(Mode m) {
  switch (m) {
    case Mode::kDelete: return "SQLite DELETE, FULL";
    case Mode::kWalFull: return "SQLite WAL, FULL";
    case Mode::kWalNormal: return "SQLite WAL, NORMAL";
    case Mode::kRead: return "SQLite, 2 MB cache";
    case Mode::kReadBest: return "SQLite, 64 MiB cache + mmap";
  }
  return "?";
}

struct Sqlite {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* first = nullptr;    // first row with title >= ?
  sqlite3_stmt* page = nullptr;     // 14 rows from title >= ?
  sqlite3_stmt* after = nullptr;    // 14 rows after (title, index, segment)
  sqlite3_stmt* retitle = nullptr;  // title of a row
  sqlite3_stmt* remove = nullptr;   // a row by rowid

  Sqlite(const std::string& file, Mode mode) {
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open " + file);
    switch (mode) {
      case Mode::kDelete: Exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL"); break;
      case Mode::kWalFull: Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL"); break;
      case Mode::kWalNormal: Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL"); break;
      case Mode::kRead: break;
      case Mode::kReadBest: Exec(db, "PRAGMA cache_size=-65536; PRAGMA mmap_size=1073741824"); break;
    }
    const std::string order = " ORDER BY title, index_num, seg_num LIMIT ";
    insert = Prepare(InsertSql());
    first = Prepare("SELECT * FROM video WHERE title >= ?1" + order + "1");
    page = Prepare("SELECT * FROM video WHERE title >= ?1" + order + "14");
    after = Prepare("SELECT * FROM video WHERE (title, index_num, seg_num) > (?1, ?2, ?3)" + order + "14");
    retitle = Prepare("UPDATE video SET title = ?1 WHERE rowid = ?2");
    remove = Prepare("DELETE FROM video WHERE rowid = ?1");
  }
  ~Sqlite() {
    for (sqlite3_stmt* st : {insert, first, page, after, retitle, remove}) sqlite3_finalize(st);
    sqlite3_close(db);
  }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    Check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), sql.c_str());
    return st;
  }
  void Step(sqlite3_stmt* st, const char* what) {
    Check(db, sqlite3_step(st), what);
    sqlite3_reset(st);
  }
  // Rows of `st` after binding the title; returns how many.
  int Rows(sqlite3_stmt* st, std::string_view title) {
    sqlite3_bind_text(st, 1, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      ReadRow(st);
      ++rows;
    }
    Check(db, rc, "select");
    sqlite3_reset(st);
    return rows;
  }
};

// ---------------------------------------------------------------------------
// Processes

std::string g_self;

struct ProcessRun {
  double micros = 0;
  double peak_kb = 0;
};

// The child side of Spawn: runs `argv` with its input from `input` ("-":
// /dev/null) and its output thrown away, and prints the wall time from fork
// to its end and its peak resident size. It runs in a small process of its
// own: a child's peak counts the pages it shares with its parent at the
// fork, which here are few.
int ChildSpawn(const std::string& input, std::vector<char*> args) {
  args.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    const int in = ::open(input == "-" ? "/dev/null" : input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) Fail("wait4");
  const double micros = bench::MicrosBetween(start, Clock::now());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(std::string(args[0]) + " failed");
  std::printf("micros %.1f\npeak_kb %ld\n", micros, usage.ru_maxrss);
  return 0;
}

std::map<std::string, double> RunChild(const std::string& arguments);

// Runs `argv` (with its input from `input`, empty: none) through
// ChildSpawn.
ProcessRun Spawn(const std::vector<std::string>& argv, const std::string& input = "") {
  std::string arguments = "spawn " + (input.empty() ? std::string("-") : input);
  for (const std::string& a : argv) arguments += " " + a;
  std::map<std::string, double> v = RunChild(arguments);
  return {v["micros"], v["peak_kb"]};
}

// Runs this program with `arguments` and returns its "name value" lines.
std::map<std::string, double> RunChild(const std::string& arguments) {
  // g_self must be set first; main does so before anything else can ask for a child.
  const std::string command = g_self + " --child " + arguments;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) Fail("cannot run " + command);
  std::map<std::string, double> values;
  // Matches the %127s below: 127 characters and the closing NUL.
  char name[128];
  double value;
  while (std::fscanf(p, "%127s %lf", name, &value) == 2) values[name] = value;
  // pclose waits for the child and returns its status, so any end other than exit code 0 stops the
  // benchmark.
  if (::pclose(p) != 0) Fail(command + " failed");
  return values;
}

// This process's peak resident size (VmHWM: of its own image, not of the
// parent it was forked from).
double StatusKilobytes(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  double kb = 0;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, n) == 0) kb = std::strtod(line + n, nullptr);
  }
  std::fclose(status);
  return kb;
}
double PeakKilobytes() { return StatusKilobytes("VmHWM:"); }
// Its anonymous memory now (RssAnon: neither its image nor the files it
// maps, whose pages are the page cache's).
double AnonymousKilobytes() { return StatusKilobytes("RssAnon:"); }

// ---------------------------------------------------------------------------
// Loading the CSV file

// The maker's records as the CSV file the export writes.
void WriteCsv(const std::string& file, const bench::VideoMaker& maker) {
  // Used for its buffers and declaration only, as in BuildSqlite.
  FileState f(storage::VideoFile(), storage::DefaultFileSystem(), "/");
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr) Fail("cannot write " + file);
  const std::string header = app::CsvRow(app::CsvHeader(f.decl));
  std::fwrite(header.data(), 1, header.size(), out);
  for (uint32_t i = 0; i < maker.records(); ++i) {
    maker.Fill(i, f);
    const std::string row = app::CsvRow(app::RecordCells(f));
    std::fwrite(row.data(), 1, row.size(), out);
  }
  // Buffered rows may reach the disk only here, so a failure to write them can show up first in
  // the result of fclose.
  if (std::fclose(out) != 0) Fail("cannot write " + file);
}

// --import of `csv` into the catalogue of `dir` (made new), in this process.
void EngineImport(const std::string& dir, const std::string& csv) {
  // Starts from an empty directory, so a repeated import does not add to the catalogue of the run
  // before. In ImportRows this removal falls inside the measured time, as does the removal of the
  // database in SqliteImport.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  app::CommandIo io;
  io.directory = dir;
  // The command's messages are sent to /dev/null, so they don't mix with the table.
  std::FILE* quiet = std::fopen("/dev/null", "w");
  io.err = quiet;
  const int rc = app::ImportCommand({csv}, io);
  std::fclose(quiet);
  if (rc != app::kCommandDone) Fail("--import of " + csv + " into " + dir + " ended with " + std::to_string(rc));
}

// One of the commands --check, --export and --report on the catalogue of
// `dir`, in this process; `file` is the export's or report's output.
int ChildCommand(const std::string& name, const std::string& dir, const std::string& file) {
  app::CommandIo io;
  io.directory = dir;
  std::FILE* quiet = std::fopen("/dev/null", "w");
  io.out = quiet;
  io.err = quiet;
  int rc = -1;
  if (name == "check") rc = app::CheckCommand({dir}, io);
  if (name == "export") rc = app::ExportCommand({file}, io);
  if (name == "report") rc = app::ReportCommand({file}, io);
  std::fclose(quiet);
  if (rc != app::kCommandDone) Fail("--" + name + " in " + dir + " ended with " + std::to_string(rc));
  return 0;
}

// The same in a process of its own.
ProcessRun EngineImportProcess(const std::string& dir, const std::string& csv) {
  return Spawn({g_self, "--child", "import", dir, csv});
}

// The stock sqlite3 program loading `csv` into a new database at `db` with
// .import, then creating the eight indexes.
ProcessRun SqliteProgramImport(const std::string& db, const std::string& csv) {
  for (const char* tail : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(db + tail);
  const std::string script = db + ".sql";
  std::FILE* out = std::fopen(script.c_str(), "w");
  if (out == nullptr) Fail("cannot write " + script);
  std::fprintf(out, ".bail on\n%s;\n.import --csv --skip 1 %s video\n", CreateTableSql().c_str(), csv.c_str());
  for (const std::string& sql : CreateIndexSql()) std::fprintf(out, "%s;\n", sql.c_str());
  std::fclose(out);
  const ProcessRun run = Spawn({"sqlite3", db}, script);
  std::filesystem::remove(script);
  return run;
}

// ---------------------------------------------------------------------------
// The table: one line for each side of a row, the engine first.

struct Side {
  std::string name;
  bench::Summary time;  // or a size in bytes in `median` (count 0)
};

struct Row {
  std::string what;
  std::vector<Side> sides;  // sides[0] is the engine
  int floor = -1;           // the side that is the disk's floor, when the row has one
};

std::vector<Row> g_rows;

std::string Ratio(double a, double b) {
  if (a <= 0 || b <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a / b);
  return text;
}

std::string Value(const Side& s, bool bytes) {
  return bytes ? bench::FormatBytes(static_cast<uint64_t>(s.time.median)) : bench::FormatMicros(s.time.median);
}

// The line of side `i` of `r`: side, samples, median, mean, p99, engine ÷
// side (medians, means), side ÷ floor (medians).
std::vector<std::string> Cells(const Row& r, size_t i) {
  const Side& s = r.sides[i];
  const Side& e = r.sides[0];
  const bool bytes = s.time.count == 0;
  std::vector<std::string> c = {i == 0 ? r.what : "", s.name, bytes ? "-" : std::to_string(s.time.count),
                                Value(s, bytes)};
  c.push_back(bytes ? "-" : bench::FormatMicros(s.time.mean));
  c.push_back(bytes ? "-" : bench::FormatMicros(s.time.p99));
  c.push_back(i == 0  ? "-"
              : bytes ? Ratio(e.time.median, s.time.median)
                      : Ratio(e.time.median, s.time.median) + " / " + Ratio(e.time.mean, s.time.mean));
  c.push_back(r.floor < 0 || static_cast<int>(i) == r.floor
                  ? "-"
                  : Ratio(s.time.median, r.sides[static_cast<size_t>(r.floor)].time.median));
  return c;
}

void PrintRow(const Row& r) {
  for (size_t i = 0; i < r.sides.size(); ++i) {
    const std::vector<std::string> c = Cells(r, i);
    std::printf("  %-46s %-28s %5s %10s %10s %10s %12s %6s\n", c[0].c_str(), c[1].c_str(), c[2].c_str(), c[3].c_str(),
                c[4].c_str(), c[5].c_str(), c[6].c_str(), c[7].c_str());
  }
  std::fflush(stdout);
}

void AddRow(Row r) {
  PrintRow(r);
  g_rows.push_back(std::move(r));
}

Side Timed(std::string name, std::vector<double> samples) { return {std::move(name), bench::Summarize(samples)}; }
Side Sized(std::string name, double bytes) { return {std::move(name), {0, bytes, 0, 0, 0, 0}}; }

// ---------------------------------------------------------------------------
// Sides taking turns

struct Contender {
  std::string name;
  std::function<void(int)> prepare;  // untimed, before sample i
  std::function<void(int)> work;     // timed
  std::vector<double> times;
};

// Each contender runs `warmup` samples first (not counted), then `samples`
// in blocks of `block`, one contender's block after another's, the order
// turning by one each round: every contender in a loop of its own, and the
// machine's load falling on all of them alike.
void RunInBlocks(std::vector<Contender>& cs, int warmup, int samples, int block) {
  for (Contender& c : cs) {
    for (int i = 0; i < warmup; ++i) {
      c.prepare(i);
      c.work(i);
    }
  }
  for (int done = 0, round = 0; done < samples; done += block, ++round) {
    const int n = std::min(block, samples - done);
    for (size_t k = 0; k < cs.size(); ++k) {
      Contender& c = cs[(k + static_cast<size_t>(round)) % cs.size()];
      for (int i = warmup + done; i < warmup + done + n; ++i) {
        c.prepare(i);
        c.times.push_back(bench::TimeMicros([&] { c.work(i); }));
      }
    }
  }
}

// The disk's floor under a durable statement: one write of `bytes` with
// O_DIRECT | O_DSYNC into a file written out in zeros and flushed
// beforehand (so the write changes no extent and no size), each write at
// the next place in it.
class Floor {
 public:
  static constexpr size_t kFileSize = 8u << 20;
  Floor(const std::string& path, size_t bytes) : bytes_(bytes) {
    buffer_ = static_cast<uint8_t*>(std::aligned_alloc(4096, bytes));
    std::memset(buffer_, 0x5A, bytes);
    const int plain = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (plain < 0) Fail("cannot create " + path);
    std::vector<uint8_t> zeros(1 << 20, 0);
    for (size_t at = 0; at < kFileSize; at += zeros.size()) {
      if (::pwrite(plain, zeros.data(), zeros.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(zeros.size()))
        Fail("cannot write " + path);
    }
    if (::fsync(plain) != 0) Fail("cannot flush " + path);
    ::close(plain);
    fd_ = ::open(path.c_str(), O_RDWR | O_DIRECT | O_DSYNC | O_CLOEXEC);
    if (fd_ < 0) Fail("cannot open " + path + " with O_DIRECT");
  }
  ~Floor() {
    ::close(fd_);
    std::free(buffer_);
  }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  void Write() {
    if (at_ + bytes_ > kFileSize) at_ = 0;
    if (::pwrite(fd_, buffer_, bytes_, static_cast<off_t>(at_)) != static_cast<ssize_t>(bytes_)) Fail("floor write");
    at_ += bytes_;
  }

 private:
  size_t bytes_;
  uint8_t* buffer_ = nullptr;
  int fd_ = -1;
  uint64_t at_ = 0;
};

// ---------------------------------------------------------------------------
// The catalogues

struct Catalogue {
  uint32_t records;
  std::string csv;
  std::string engine_dir;  // import-built, never written by a row
  std::string sqlite;      // sqlite3 .import, then indexed; never written
};

// Flushes every file of `dir` (or the one file) and the directory.
void FlushTree(const std::string& path) {
  auto flush = [](const std::string& p, int flags) {
    const int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) Fail("cannot flush " + p);
    ::close(fd);
  };
  if (std::filesystem::is_directory(path)) {
    for (const auto& e : std::filesystem::directory_iterator(path)) {
      if (e.is_regular_file()) flush(e.path().string(), O_RDONLY);
    }
    flush(path, O_RDONLY | O_DIRECTORY);
  } else {
    flush(path, O_RDONLY);
    flush(std::filesystem::path(path).parent_path().string(), O_RDONLY | O_DIRECTORY);
  }
}

// A durable copy of `from` at `to` (a directory or a database file).
void FreshCopy(const std::string& from, const std::string& to) {
  for (const char* tail : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove_all(to + tail);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
  FlushTree(to);
}

// Reads a file once, so that what follows finds it in the page cache.
void WarmFile(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<char> buf(1 << 20);
  while (::read(fd, buf.data(), buf.size()) > 0) {}
  ::close(fd);
}

// The catalogues of `records` records for both sides, built unless a kept
// directory has them already.
Catalogue Prepare(const std::string& root, uint32_t records) {
  const std::string n = std::to_string(records);
  Catalogue c{records, root + "/videos" + n + ".csv", root + "/engine" + n, root + "/sqlite" + n + ".db"};
  const std::string stamp = root + "/BUILT" + n + ".v" + std::to_string(kCatalogueVersion) + "." +
                            std::to_string(bench::VideoMaker::kVersion);
  if (std::filesystem::exists(stamp)) return c;
  std::printf("building %s records ...\n", Count(records).c_str());
  std::fflush(stdout);
  double t = bench::TimeMicros([&] { WriteCsv(c.csv, bench::VideoMaker(records, kSeed)); });
  std::printf("  CSV file written in %s\n", bench::FormatMicros(t).c_str());
  t = EngineImportProcess(c.engine_dir, c.csv).micros;
  std::printf("  engine: --import in %s\n", bench::FormatMicros(t).c_str());
  t = SqliteProgramImport(c.sqlite, c.csv).micros;
  std::printf("  SQLite: sqlite3 .import, then indexed, in %s\n", bench::FormatMicros(t).c_str());
  std::FILE* f = std::fopen(stamp.c_str(), "w");
  if (f != nullptr) std::fclose(f);
  return c;
}

// ---------------------------------------------------------------------------
// The rows

void SetTitle(FileState& f, const std::string& title) { bench::PutString(f.record, vid::TITLE, title); }

// The engine's counterpart of Sqlite::Rows: it positions in title order with SET and then reads up
// to `rows` records with NEXT. Near the end of the catalogue it stops at end of file and returns a
// smaller count, just as LIMIT yields fewer rows.
int EngineRows(FileState& f, const std::string& title, int rows) {
  storage::Clear(f);
  SetTitle(f, title);
  storage::SetKeyValue(f, vid::BYTITLE);
  Expect("SET");
  int read = 0;
  while (read < rows && storage::Eof(f) == 0) {
    storage::Next(f);
    Expect("NEXT");
    ++read;
  }
  return read;
}

void ReadRows(const Options& o, const Catalogue& c) {
  // The files read as the interactive program reads them (a list's reads
  // here and there): through a mapping of each.
  storage::SetMappedReads(true);
  FileState f(storage::VideoFile(), storage::DefaultFileSystem(), c.engine_dir);
  if (storage::Open(f) != 0) Fail("cannot open " + c.engine_dir);
  bench::WarmPageCache(c.engine_dir);
  WarmFile(c.sqlite);
  Sqlite plain(c.sqlite, Mode::kRead), best(c.sqlite, Mode::kReadBest);
  for (int rows : {1, kPageRows}) {
    std::mt19937_64 rng(kSeed + static_cast<uint64_t>(rows));
    auto draw = [&] { return bench::VideoMaker::TitleText(static_cast<uint32_t>(rng() % (c.records / 3 + 1))); };
    // Warm-up reads of other titles, not counted: each side's caches hold
    // the upper levels of its tree, as in a program that has been running.
    for (int i = 0; i < kReadWarmup; ++i) {
      const std::string t = draw();
      EngineRows(f, t, rows);
      plain.Rows(rows == 1 ? plain.first : plain.page, t);
      best.Rows(rows == 1 ? best.first : best.page, t);
    }
    std::vector<std::string> titles;
    for (int i = 0; i < o.read_samples; ++i) titles.push_back(draw());
    std::vector<double> times[3];
    for (int i = 0; i < o.read_samples; ++i) {
      const std::string& t = titles[static_cast<size_t>(i)];
      for (int k = 0; k < 3; ++k) {
        const int side = (i + k) % 3;
        times[side].push_back(bench::TimeMicros([&] {
          if (side == 0) {
            EngineRows(f, t, rows);
          } else {
            Sqlite& s = side == 1 ? plain : best;
            s.Rows(rows == 1 ? s.first : s.page, t);
          }
        }));
      }
    }
    AddRow({(rows == 1 ? "first record at or above a title, " : "14 records in title order from there, ") +
                Count(c.records),
            {Timed("engine", times[0]), Timed(ModeName(Mode::kRead), times[1]),
             Timed(ModeName(Mode::kReadBest), times[2])}});
  }
  storage::CloseDataFile(f);
  storage::SetMappedReads(false);
}

// What one engine statement costs the files, counted through the counting
// file layer (untimed): the median statement (one that makes no
// checkpoint) and the mean over all of them (checkpoints included).
struct StatementCost {
  std::vector<double> journal_bytes, writes, write_bytes, reads, syncs;  // writes: other than the journal's
};

void PrintCost(const std::string& what, const StatementCost& c) {
  auto both = [](const std::vector<double>& v, bool bytes) {
    const bench::Summary s = bench::Summarize(v);
    char text[64];
    if (bytes) {
      std::snprintf(text, sizeof text, "%s (mean %s)", bench::FormatBytes(static_cast<uint64_t>(s.median)).c_str(),
                    bench::FormatBytes(static_cast<uint64_t>(s.mean)).c_str());
    } else {
      std::snprintf(text, sizeof text, "%.0f (mean %.1f)", s.median, s.mean);
    }
    return std::string(text);
  };
  std::printf("  %-46s journal %s; other writes %s of %s; reads %s; flushes %s\n", what.c_str(),
              both(c.journal_bytes, true).c_str(), both(c.writes, false).c_str(), both(c.write_bytes, true).c_str(),
              both(c.reads, false).c_str(), both(c.syncs, false).c_str());
  std::fflush(stdout);
}

// The records the write rows add: new ones, drawn as the catalogue's are.
struct NewRecords {
  bench::VideoMaker maker;
  uint32_t first;
  NewRecords(uint32_t catalogue, int count)
      : maker(catalogue + static_cast<uint32_t>(count), kSeed + 1), first(catalogue) {}
  void Fill(int i, FileState& f) const {
    maker.Fill(first + static_cast<uint32_t>(i), f);
    const std::string memo = "added by the benchmark, sample " + std::to_string(i);
    std::fill(f.memo.begin(), f.memo.end(), ' ');
    std::copy(memo.begin(), memo.end(), f.memo.begin());
  }
};

// The record each PUT changes and its new title (another than it has).
struct Retitle {
  int32_t record;
  std::string title;
};

std::vector<Retitle> Retitles(const Catalogue& c, int count) {
  FileState f(storage::VideoFile(), storage::DefaultFileSystem(), c.engine_dir);
  if (storage::Open(f) != 0) Fail("cannot open " + c.engine_dir);
  std::mt19937_64 rng(kSeed + 7);
  std::vector<Retitle> out;
  for (int i = 0; i < count; ++i) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % c.records);
    storage::Get(f, n);
    Expect("GET");
    const std::string old = bench::GetString(f.record, vid::TITLE);
    std::string title;
    do {
      title = bench::VideoMaker::TitleText(static_cast<uint32_t>(rng() % (c.records / 3 + 1)));
    } while (title == old);
    out.push_back({n, title});
  }
  storage::CloseDataFile(f);
  return out;
}

// The files one ADD, PUT and DELETE write, on a fresh copy of the
// import-built catalogue.
void CostRows(const Catalogue& c, const std::string& work, const NewRecords& fresh,
              const std::vector<Retitle>& retitles) {
  FreshCopy(c.engine_dir, work);
  bench::CountingFileSystem fs;
  FileState f(storage::VideoFile(), fs, work);
  if (storage::Open(f) != 0) Fail("cannot open " + work);
  const std::string journal = work + "/VIDEO.JNL";
  auto count = [&](const std::function<void(int)>& statement) {
    StatementCost cost;
    for (int i = 0; i < kCounted; ++i) {
      const storage::IoCounts all = fs.counts(), jnl = fs.counts(journal);
      statement(i);
      const storage::IoCounts d = fs.counts() - all, dj = fs.counts(journal) - jnl;
      cost.journal_bytes.push_back(static_cast<double>(dj.write_bytes));
      cost.writes.push_back(static_cast<double>(d.writes - dj.writes));
      cost.write_bytes.push_back(static_cast<double>(d.write_bytes - dj.write_bytes));
      cost.reads.push_back(static_cast<double>(d.reads));
      cost.syncs.push_back(static_cast<double>(d.syncs));
    }
    return cost;
  };
  std::vector<int32_t> added;
  PrintCost("engine ADD, per statement", count([&](int i) {
              fresh.Fill(i, f);
              storage::Add(f);
              Expect("ADD");
              added.push_back(storage::Pointer(f));
            }));
  PrintCost("engine PUT of a new title, per statement", count([&](int i) {
              storage::Get(f, retitles[static_cast<size_t>(i)].record);
              Expect("GET");
              SetTitle(f, retitles[static_cast<size_t>(i)].title);
              storage::Put(f);
              Expect("PUT");
            }));
  PrintCost("engine DELETE, per statement", count([&](int i) {
              storage::Get(f, added[static_cast<size_t>(i)]);
              Expect("GET");
              storage::Delete(f);
              Expect("DELETE");
            }));
  storage::CloseDataFile(f);
  std::filesystem::remove_all(work);
}

void WriteRows(const Options& o, const Catalogue& c, const std::string& root) {
  const int total = o.warmup + o.write_samples;
  // Enough new records and new titles for the counted statements too.
  const int made = std::max(total, kCounted);
  const NewRecords fresh(c.records, made);
  const std::vector<Retitle> retitles = Retitles(c, made);
  CostRows(c, root + "/counted", fresh, retitles);

  const std::string engine_dir = root + "/work-engine";
  const Mode modes[] = {Mode::kDelete, Mode::kWalFull, Mode::kWalNormal};
  std::vector<std::string> files;
  for (const char* name : {"/work-delete.db", "/work-walfull.db", "/work-walnormal.db"}) files.push_back(root + name);
  FreshCopy(c.engine_dir, engine_dir);
  for (const std::string& file : files) FreshCopy(c.sqlite, file);
  FileState f(storage::VideoFile(), storage::DefaultFileSystem(), engine_dir);
  if (storage::Open(f) != 0) Fail("cannot open " + engine_dir);
  std::vector<std::unique_ptr<Sqlite>> sqlite;
  for (size_t k = 0; k < 3; ++k) sqlite.push_back(std::make_unique<Sqlite>(files[k], modes[k]));
  Floor small(root + "/floor4k", 4096), large(root + "/floor48k", 48 * 1024);

  // The sides of a row: the engine, the three SQLite modes, the two floors.
  auto sides = [&](std::function<void(int)> engine_prepare, std::function<void(int)> engine_work,
                   std::function<void(Sqlite&, size_t, int)> sqlite_work) {
    std::vector<Contender> cs;
    cs.push_back({"engine", std::move(engine_prepare), std::move(engine_work), {}});
    for (size_t k = 0; k < 3; ++k) {
      Sqlite* s = sqlite[k].get();
      cs.push_back({ModeName(modes[k]), [](int) {}, [s, k, sqlite_work](int i) { sqlite_work(*s, k, i); }, {}});
    }
    cs.push_back({"floor: 4 KiB O_DIRECT|O_DSYNC", [](int) {}, [&](int) { small.Write(); }, {}});
    cs.push_back({"floor: 48 KiB O_DIRECT|O_DSYNC", [](int) {}, [&](int) { large.Write(); }, {}});
    return cs;
  };
  auto add_row = [&](const std::string& what, std::vector<Contender>& cs) {
    RunInBlocks(cs, o.warmup, o.write_samples, o.block);
    Row r{what + ", " + Count(c.records), {}, static_cast<int>(cs.size()) - 2};
    for (Contender& k : cs) r.sides.push_back(Timed(k.name, k.times));
    const double floor = r.sides[static_cast<size_t>(r.floor)].time.median;
    AddRow(std::move(r));
    // A shared virtual disk has spells in which every flush waits for
    // milliseconds; a row measured in one says little about either side.
    if (floor > kSlowFloorMicros) {
      std::printf("  (the disk was slow for this row: one 4 KiB durable write took %s at the median)\n",
                  bench::FormatMicros(floor).c_str());
    }
  };

  std::vector<int32_t> added(static_cast<size_t>(total));
  std::vector<std::vector<int64_t>> rowids(3, std::vector<int64_t>(static_cast<size_t>(total)));
  // The new records made beforehand, so that no side's time holds their making.
  std::vector<std::pair<std::vector<uint8_t>, std::string>> news;
  FileState scratch(storage::VideoFile(), storage::DefaultFileSystem(), "/");
  for (int i = 0; i < total; ++i) {
    fresh.Fill(i, scratch);
    news.emplace_back(scratch.record, scratch.memo);
  }
  std::vector<Contender> adds = sides(
      [&](int i) {
        f.record = news[static_cast<size_t>(i)].first;
        f.memo = news[static_cast<size_t>(i)].second;
      },
      [&](int i) {
        storage::Add(f);
        Expect("ADD");
        added[static_cast<size_t>(i)] = storage::Pointer(f);
      },
      [&](Sqlite& s, size_t k, int i) {
        BindRecord(s.insert, news[static_cast<size_t>(i)].first, news[static_cast<size_t>(i)].second);
        s.Step(s.insert, "insert");
        rowids[k][static_cast<size_t>(i)] = sqlite3_last_insert_rowid(s.db);
      });
  add_row("durable ADD with a comment", adds);

  std::vector<Contender> puts = sides(
      [&](int i) {
        storage::Get(f, retitles[static_cast<size_t>(i)].record);
        Expect("GET");
        SetTitle(f, retitles[static_cast<size_t>(i)].title);
      },
      [&](int) {
        storage::Put(f);
        Expect("PUT");
      },
      [&](Sqlite& s, size_t, int i) {
        const Retitle& r = retitles[static_cast<size_t>(i)];
        sqlite3_bind_text(s.retitle, 1, r.title.data(), static_cast<int>(r.title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s.retitle, 2, r.record);
        s.Step(s.retitle, "update");
      });
  add_row("durable PUT of a new title", puts);

  std::vector<Contender> deletes = sides(
      [&](int i) {
        storage::Get(f, added[static_cast<size_t>(i)]);
        Expect("GET");
      },
      [&](int) {
        storage::Delete(f);
        Expect("DELETE");
      },
      [&](Sqlite& s, size_t k, int i) {
        sqlite3_bind_int64(s.remove, 1, rowids[k][static_cast<size_t>(i)]);
        s.Step(s.remove, "delete");
      });
  add_row("durable DELETE of an added record", deletes);

  storage::CloseDataFile(f);
  sqlite.clear();
  std::filesystem::remove_all(engine_dir);
  for (const std::string& file : files) {
    for (const char* tail : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(file + tail);
  }
  std::filesystem::remove(root + "/floor4k");
  std::filesystem::remove(root + "/floor48k");
}

void ImportRows(const Options& o, const Catalogue& c, const std::string& root) {
  const std::string dir = root + "/import";
  const std::string db = root + "/import.db";
  std::vector<double> e, s, e_peak, s_peak;
  for (int i = 0; i < o.ImportRuns(c.records); ++i) {
    // The two sides in turn, the first side changing from run to run.
    for (int k = 0; k < 2; ++k) {
      if ((i + k) % 2 == 0) {
        const ProcessRun run = EngineImportProcess(dir, c.csv);
        e.push_back(run.micros), e_peak.push_back(run.peak_kb * 1024);
      } else {
        const ProcessRun run = SqliteProgramImport(db, c.csv);
        s.push_back(run.micros), s_peak.push_back(run.peak_kb * 1024);
      }
    }
  }
  std::filesystem::remove_all(dir);
  for (const char* tail : {"", "-journal"}) std::filesystem::remove(db + tail);
  const std::string n = Count(c.records);
  AddRow({"import of " + n + " CSV rows, whole process",
          {Timed("engine --import", e), Timed("sqlite3 .import + 8 CREATE INDEX", s)}});
  AddRow({"peak memory of the import, " + n,
          {Sized("engine --import", Median(e_peak)), Sized("sqlite3 .import + 8 CREATE INDEX", Median(s_peak))}});
}

// The whole-catalogue commands, each in a process of its own beside what
// the sqlite3 program does for the same: --check beside PRAGMA
// integrity_check, --export beside the table written as CSV in index
// order; --report (a printable HTML catalogue) has no counterpart.
void CommandRows(const Options& o, const Catalogue& c, const std::string& root) {
  const std::string out = root + "/command.out";
  const std::string script = root + "/command.sql";
  auto sqlite = [&](const std::string& sql) {
    std::FILE* f = std::fopen(script.c_str(), "w");
    if (f == nullptr) Fail("cannot write " + script);
    std::fprintf(f, "%s", sql.c_str());
    std::fclose(f);
    return Spawn({"sqlite3", c.sqlite}, script);
  };
  const std::string n = Count(c.records);
  const int runs = o.quick ? 1 : 3;
  struct Pair {
    std::string what, engine, other;
    std::function<ProcessRun()> run_engine, run_other;
  };
  const std::vector<Pair> pairs = {
      {"--check of the whole catalogue", "engine --check", "sqlite3 PRAGMA integrity_check",
       [&] {
         return Spawn({g_self, "--child", "command", "check", c.engine_dir});
       },
       [&] { return sqlite("PRAGMA integrity_check;\n"); }},
      {"--export of every record as CSV, index order", "engine --export", "sqlite3 .mode csv, SELECT ... ORDER BY",
       [&] {
         return Spawn({g_self, "--child", "command", "export", c.engine_dir, out});
       },
       [&] {
         return sqlite(".headers on\n.mode csv\n.once " + out + "\nSELECT * FROM video ORDER BY index_num, seg_num;\n");
       }},
      {"--report (HTML) of every record", "engine --report", "",
       [&] {
         return Spawn({g_self, "--child", "command", "report", c.engine_dir, out + ".html"});
       },
       nullptr},
  };
  for (const Pair& p : pairs) {
    std::vector<double> e, s, e_peak, s_peak;
    for (int i = 0; i < runs; ++i) {
      for (int k = 0; k < 2; ++k) {
        if ((i + k) % 2 == 0) {
          const ProcessRun run = p.run_engine();
          e.push_back(run.micros), e_peak.push_back(run.peak_kb * 1024);
        } else if (p.run_other) {
          const ProcessRun run = p.run_other();
          s.push_back(run.micros), s_peak.push_back(run.peak_kb * 1024);
        }
      }
    }
    Row time{p.what + ", " + n, {Timed(p.engine, e)}};
    Row peak{"peak memory of " + p.what + ", " + n, {Sized(p.engine, Median(e_peak))}};
    if (p.run_other) {
      time.sides.push_back(Timed(p.other, s));
      peak.sides.push_back(Sized(p.other, Median(s_peak)));
    }
    AddRow(std::move(time));
    AddRow(std::move(peak));
  }
  for (const std::string& f : {out, out + ".html", script}) std::filesystem::remove(f);
}

uint64_t DirectoryBytes(const std::string& dir) {
  uint64_t total = 0;
  for (const auto& [name, size] : bench::FileSizes(dir)) total += size;
  return total;
}

void SizeRow(const Catalogue& c) {
  AddRow({"size on disk, " + Count(c.records),
          {Sized("engine", static_cast<double>(DirectoryBytes(c.engine_dir))),
           Sized("SQLite", static_cast<double>(std::filesystem::file_size(c.sqlite)))}});
}

using bench::Step;

// The letters typed into a list's search, each a fresh search.
const char* const kTyped[] = {"S",   "Si", "Sil", "B",   "Bl", "Bla", "T",   "Th", "The", "The ", "The G",
                              "M",   "Mi", "Mid", "W",   "Wi", "Wil", "R",   "Ri", "Riv", "D",    "Dr",
                              "Dra", "H",  "Ha",  "Har", "E",  "Em",  "Emp", "L",  "Lo",  "Los"};

// The label of a step names the group its time belongs to, and ChildList prints one median per
// name. ProcessRows looks up "pgdn" and "search", so those labels must stay as they are.
std::vector<Step> ListScript(bool quick) {
  using namespace screen;
  std::vector<Step> s;
  const int pages = quick ? 50 : 300;
  for (int i = 0; i < pages; ++i) s.push_back({kKeyPgDn, "pgdn"});
  for (int round = 0; round < (quick ? 1 : 4); ++round) {
    // Eight words of four letters give 32 search keystrokes a round, as many as kTyped has entries
    // for the SQLite side: 32 samples with quick, 128 without.
    for (const char* text : {"SILV", "BLAC", "THEG", "MIDN", "WILD", "RIVE", "DRAG", "HARB"}) {
      for (const char* c = text; *c != '\0'; ++c) s.push_back({static_cast<unsigned char>(*c), "search"});
      // Takes back as many letters as were typed, so the next word begins a new search instead of
      // extending this one.
      for (const char* c = text; *c != '\0'; ++c) s.push_back({kKeyBackspace, ""});
    }
  }
  s.push_back({kKeyCtrlPgUp, ""});
  // The first 20 keys carry no label. They are more than the 14 rows of a page, so that the 20
  // labelled ones after them fall on a list that scrolls.
  for (int i = 0; i < 40; ++i) s.push_back({kKeyDown, i >= 20 ? "scroll" : ""});
  return s;
}

// The list BYTITLE over the catalogue of `dir` on the memory display.
int ChildList(const std::string& dir, bool quick) {
  storage::SetMappedReads(true);  // as the interactive program reads
  app::ResetProgramState(storage::DefaultFileSystem(), dir);
  if (storage::Open(app::VideoFile()) != 0) Fail("cannot open the catalogue in " + dir);
  screen::MemoryDisplay display(false);
  screen::MemoryBackEnd& back_end = display.back_end();
  bench::TimedKeys keys(ListScript(quick));
  keys.KeepFrames(&back_end, "scroll");
  screen::RealClock clock;
  screen::Keyboard keyboard(&keys, &clock, nullptr);
  keyboard.set_beeps_on(false);
  screen::SetScreenKeyboard(&keyboard);
  app::BYTITLE();
  for (const auto& [name, times] : keys.times()) std::printf("%s %.3f\n", name.c_str(), Median(times));
  std::vector<double> bytes;
  for (const auto& [before, after] : keys.frames()) {
    screen::TerminalRenderer renderer(screen::ColourMode::kColour16);
    screen::Cursor cursor;
    renderer.Render(before, cursor);
    bytes.push_back(static_cast<double>(renderer.Render(after, cursor).size()));
  }
  std::printf("scroll_bytes %.0f\n", Median(bytes));
  app::CloseProgramFiles();
  std::printf("peak_kb %.0f\nanon_kb %.0f\n", PeakKilobytes(), AnonymousKilobytes());
  return 0;
}

Mode ChildMode(const std::string& name) { return name == "best" ? Mode::kReadBest : Mode::kRead; }

// The same pages through SQLite: PgDn is the next 14 rows after the last
// row shown (a row-value comparison over the index's columns), a search
// keystroke the first 14 rows at or above the text.
int ChildSqliteList(const std::string& file, Mode mode, bool quick) {
  Sqlite s(file, mode);
  std::vector<double> pgdn, search;
  std::string title = " ";
  int64_t index = 0, segment = 0;
  for (int i = 0; i < (quick ? 50 : 300); ++i) {
    pgdn.push_back(bench::TimeMicros([&] {
      sqlite3_bind_text(s.after, 1, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(s.after, 2, index);
      sqlite3_bind_int64(s.after, 3, segment);
      while (sqlite3_step(s.after) == SQLITE_ROW) {
        ReadRow(s.after);
        title = reinterpret_cast<const char*>(sqlite3_column_text(s.after, vid::TITLE - 1));
        index = sqlite3_column_int64(s.after, vid::INDEX_NUM - 1);
        segment = sqlite3_column_int64(s.after, vid::SEG_NUM - 1);
      }
      sqlite3_reset(s.after);
    }));
  }
  for (int round = 0; round < (quick ? 1 : 4); ++round) {
    for (const char* text : kTyped) search.push_back(bench::TimeMicros([&] { s.Rows(s.page, text); }));
  }
  std::printf("pgdn %.3f\nsearch %.3f\npeak_kb %.0f\nanon_kb %.0f\n", Median(pgdn), Median(search), PeakKilobytes(),
              AnonymousKilobytes());
  return 0;
}

// From the start of the process to the main menu's first wait for a key.
class FirstWait : public screen::KeySource {
 public:
  explicit FirstWait(Clock::time_point start) : start_(start) {}
  // The first wait means the menu is up and idle, so the figures are printed here and the process
  // ends without returning to the keyboard.
  screen::KeyInput Wait(std::int64_t) override {
    std::printf("menu_us %.1f\npeak_kb %.0f\n", bench::MicrosBetween(start_, Clock::now()), PeakKilobytes());
    // _exit does not flush stdio, and stdout is a pipe to the parent here. Without this call the
    // two lines would be lost.
    std::fflush(stdout);
    ::_exit(0);
  }
  // Reports no key as waiting, so that the program goes on to Wait.
  std::optional<screen::KeyInput> Peek() override { return std::nullopt; }

 private:
  Clock::time_point start_;
};

int ChildMenu(const std::string& dir, Clock::time_point start) {
  storage::SetMappedReads(true);  // as the interactive program reads
  app::ResetProgramState(storage::DefaultFileSystem(), dir);
  screen::MemoryDisplay display(false);
  FirstWait keys(start);
  screen::RealClock clock;
  screen::Keyboard keyboard(&keys, &clock, nullptr);
  screen::SetScreenKeyboard(&keyboard);
  app::REELKPR();
  Fail("the main menu never waited for a key");
}

// SQLite's start: open, set the cache, prepare, read the first page.
int ChildSqliteOpen(const std::string& file, Mode mode, Clock::time_point start) {
  Sqlite s(file, mode);
  s.Rows(s.page, " ");
  std::printf("menu_us %.1f\npeak_kb %.0f\n", bench::MicrosBetween(start, Clock::now()), PeakKilobytes());
  return 0;
}

void ProcessRows(const Options& o, const Catalogue& c, bool last) {
  // The files as a program that just ended leaves them: in the page cache
  // (the machine may have paged them out while other rows ran).
  bench::WarmPageCache(c.engine_dir);
  WarmFile(c.sqlite);
  const std::string quick = o.quick ? " quick" : " full";
  const char* const kinds[] = {"plain", "best"};
  std::vector<double> menu[3], peak[3], anon[3], search[3], pgdn[3], bytes;
  for (int i = 0; i < (o.quick ? 3 : 7); ++i) {
    for (int k = 0; k < 3; ++k) {
      const int side = (i + k) % 3;
      auto v =
          side == 0 ? RunChild("menu " + c.engine_dir) : RunChild("sqlite-open " + c.sqlite + " " + kinds[side - 1]);
      menu[side].push_back(v["menu_us"]);
    }
  }
  for (int i = 0; i < (o.quick ? 1 : 3); ++i) {
    for (int k = 0; k < 3; ++k) {
      const int side = (i + k) % 3;
      auto v = side == 0 ? RunChild("list " + c.engine_dir + quick)
                         : RunChild("sqlite-list " + c.sqlite + " " + kinds[side - 1] + quick);
      search[side].push_back(v["search"]), pgdn[side].push_back(v["pgdn"]), peak[side].push_back(v["peak_kb"] * 1024);
      anon[side].push_back(v["anon_kb"] * 1024);
      if (side == 0) bytes.push_back(v["scroll_bytes"]);
    }
  }
  const std::string n = Count(c.records);
  auto row = [&](const std::string& what, std::vector<double>* v, bool sized) {
    Row r{what + ", " + n, {}};
    const std::string names[3] = {"engine", ModeName(Mode::kRead), ModeName(Mode::kReadBest)};
    for (int side = 0; side < 3; ++side)
      r.sides.push_back(sized ? Sized(names[side], Median(v[side])) : Timed(names[side], v[side]));
    AddRow(std::move(r));
  };
  row("peak memory of the list screen", peak, true);
  row("anonymous memory of the list screen at its end", anon, true);
  row("start to main menu (SQLite: open + first page)", menu, false);
  row("list: search keystroke to refilled page", search, false);
  row("list: PgDn to refilled page", pgdn, false);
  if (last) AddRow({"terminal bytes for a one-row scroll of the list", {Sized("engine", Median(bytes))}});
}

std::vector<std::string> SplitCommas(const std::string& list) {
  std::vector<std::string> out;
  for (size_t at = 0; at < list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    out.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  int writes = 0, warmup = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      o.quick = true;
    } else if (a == "--records" && i + 1 < argc) {
      o.records.clear();
      for (const std::string& n : SplitCommas(argv[++i])) {
        const unsigned long count = std::strtoul(n.c_str(), nullptr, 10);
        if (count < 1000 || count > 10000000) Fail("--records takes counts from 1,000 to 10,000,000");
        o.records.push_back(static_cast<uint32_t>(count));
      }
      if (o.records.empty()) Fail("--records needs a count");
    } else if (a == "--dir" && i + 1 < argc) {
      o.dir = argv[++i];
    } else if (a == "--rows" && i + 1 < argc) {
      o.rows = SplitCommas(argv[++i]);
      for (const std::string& g : o.rows) {
        if (g != "writes" && g != "import" && g != "reads" && g != "commands" && g != "size" && g != "process") {
          Fail("--rows takes writes, import, reads, commands, size and process, not " + g);
        }
      }
    } else if (a == "--writes" && i + 1 < argc) {
      writes = std::atoi(argv[++i]);
      if (writes < 1 || writes > 100000) Fail("--writes takes a count from 1 to 100,000");
    } else if (a == "--warmup" && i + 1 < argc) {
      warmup = std::atoi(argv[++i]);
      if (warmup < 0 || warmup > 100000) Fail("--warmup takes a count from 0 to 100,000");
    } else {
      Fail(
          "usage: bench_versus_sqlite [--records N[,M]] [--quick] [--dir DIR] [--rows LIST] [--writes N] [--warmup N]");
    }
  }
  if (o.quick) {
    o.read_samples = 300;
    o.write_samples = 100;
    o.warmup = 30;
  }
  if (writes > 0) o.write_samples = writes;
  if (warmup >= 0) o.warmup = warmup;
  return o;
}

void PrintTable() {
  std::printf(
      "\n| row | side | samples | median | mean | p99 | engine ÷ side (medians / means) | side ÷ floor (4 KiB) |\n"
      "|---|---|---|---|---|---|---|---|\n");
  for (const Row& r : g_rows) {
    for (size_t i = 0; i < r.sides.size(); ++i) {
      std::string line = "|";
      for (const std::string& cell : Cells(r, i)) line += " " + cell + " |";
      std::printf("%s\n", line.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point start = Clock::now();
  g_self = std::filesystem::canonical("/proc/self/exe").string();
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
    const std::string what = argv[2], target = argv[3];
    const std::string last = argv[argc - 1];
    const bool quick = last == "quick";
    if (what == "menu") return ChildMenu(target, start);
    if (what == "sqlite-open" && argc >= 5) return ChildSqliteOpen(target, ChildMode(argv[4]), start);
    if (what == "list") return ChildList(target, quick);
    if (what == "sqlite-list" && argc >= 5) return ChildSqliteList(target, ChildMode(argv[4]), quick);
    if (what == "command" && argc >= 5) return ChildCommand(target, argv[4], argc >= 6 ? argv[5] : "");
    if (what == "spawn" && argc >= 5) return ChildSpawn(target, std::vector<char*>(argv + 4, argv + argc));
    if (what == "import" && argc >= 5) {
      EngineImport(target, argv[4]);
      return 0;
    }
    Fail("unknown child " + what);
  }
  const Options o = ParseOptions(argc, argv);
#ifdef NDEBUG
  std::printf("optimised build (NDEBUG), SQLite %s\n", sqlite3_libversion());
#else
  std::printf("NOT an optimised build: the figures mean little; SQLite %s\n", sqlite3_libversion());
#endif
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) == 3) std::printf("load average at the start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::printf(
      "writes: %d samples a side after %d warm-up statements not counted, in blocks of %d; reads: %d samples after "
      "%d warm-up reads\n",
      o.write_samples, o.warmup, o.block, o.read_samples, kReadWarmup);
  std::optional<bench::ScratchDir> scratch;
  if (o.dir.empty()) {
    scratch.emplace();
  } else {
    scratch.emplace(o.dir);
  }
  const std::string root = scratch->path();

  std::vector<Catalogue> catalogues;
  for (uint32_t n : o.records) catalogues.push_back(Prepare(root, n));
  if (o.Runs("writes")) WriteRows(o, catalogues.front(), root);
  if (o.Runs("import")) {
    for (const Catalogue& c : catalogues) ImportRows(o, c, root);
  }
  if (o.Runs("reads")) {
    for (const Catalogue& c : catalogues) ReadRows(o, c);
  }
  if (o.Runs("commands")) {
    for (const Catalogue& c : catalogues) CommandRows(o, c, root);
  }
  if (o.Runs("size")) {
    for (const Catalogue& c : catalogues) SizeRow(c);
  }
  if (o.Runs("process")) {
    for (const Catalogue& c : catalogues) ProcessRows(o, c, &c == &catalogues.back());
  }
  if (::getloadavg(load, 3) == 3) std::printf("\nload average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  PrintTable();
  return 0;
}
