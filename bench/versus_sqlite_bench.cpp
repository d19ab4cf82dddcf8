// The engine and SQLite on the same work in the same run: `./bench/run`
// builds this program and runs it.
//
//   bench_versus_sqlite [--records N[,M]] [--quick] [--dir DIR]
//                       [--rows writes,import,reads,size,process] [--writes N]
//
// --rows runs those groups of rows only (default all); --writes sets the
// samples of each durable write row (default 60, 15 with --quick).
//
// SQLite gets a table shaped like the video record (every field at its full
// width, the comment where the record has one, NULL where it has none),
// the eight keys as eight indexes COLLATE NOCASE, prepared statements, and
// synchronous=FULL, once in its default journal mode (DELETE) and once in
// WAL mode. Each row runs the engine and the two SQLite modes in turn,
// sample by sample, so that the load of the machine falls on all of them
// alike, and prints the medians and the ratio engine / SQLite.
//
// Whatever is measured in a process of its own (peak memory, the start to
// the main menu, a list screen's keys) runs this program again with
// --child, which prints "name value" lines.

#include <sqlite3.h>
#include <sys/resource.h>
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
#include "runtime/packed_decimal.h"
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
constexpr uint64_t kSeed = 20261220;

struct Options {
  std::vector<uint32_t> records = {100000, 1000000};
  bool quick = false;
  std::string dir;
  int read_samples = 2000;
  int write_samples = 60;
  int import_runs = 3;
  std::vector<std::string> rows = {"writes", "import", "reads", "size", "process"};
  bool Runs(const std::string& group) const { return std::find(rows.begin(), rows.end(), group) != rows.end(); }
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_versus_sqlite: %s\n", what.c_str());
  std::exit(1);
}

void Expect(const char* statement) {
  if (runtime::ErrorCode() != 0) Fail(std::string(statement) + ": " + std::string(runtime::ERROR()));
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 2];
}

// ---------------------------------------------------------------------------
// SQLite

void Check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    Fail(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db));
  }
}

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string text = message != nullptr ? message : "?";
    sqlite3_free(message);
    Fail("sqlite: " + sql + ": " + text);
  }
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string CreateTableSql() {
  std::string sql = "CREATE TABLE video (";
  const storage::FileDeclaration& d = storage::VideoFile();
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const storage::FieldDeclaration& f = d.fields[i];
    sql += Lower(f.name);
    sql += f.type == storage::FieldType::kString ? " TEXT COLLATE NOCASE, " : " INTEGER, ";
  }
  return sql + "comments TEXT)";
}

// The eight keys, each index over the fields of its key.
std::vector<std::string> CreateIndexSql() {
  std::vector<std::string> out;
  const storage::FileDeclaration& d = storage::VideoFile();
  for (const storage::KeyDeclaration& k : d.keys) {
    std::string sql = "CREATE INDEX " + Lower(k.name) + " ON video (";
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
  for (size_t i = 0; i <= storage::VideoFile().fields.size(); ++i) sql += i == 0 ? "?" : ", ?";
  return sql + ")";
}

// Binds a record (as the engine's buffers hold it) to the insert's
// parameters: strings at their full width, numbers as integers, the comment
// without its padding or NULL.
void BindRecord(sqlite3_stmt* st, std::span<const uint8_t> record, std::string_view memo) {
  const storage::FileDeclaration& d = storage::VideoFile();
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const storage::FieldDeclaration& f = d.fields[i];
    const int p = static_cast<int>(i + 1);
    if (f.type == storage::FieldType::kString) {
      sqlite3_bind_text(st, p, reinterpret_cast<const char*>(record.data() + f.offset), f.width, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_int64(st, p, runtime::DecodePackedDecimal(record.subspan(f.offset, f.width), f.digits));
    }
  }
  size_t n = memo.size();
  while (n > 0 && (memo[n - 1] == ' ' || memo[n - 1] == 0)) --n;
  const int p = static_cast<int>(d.fields.size() + 1);
  if (n == 0) {
    sqlite3_bind_null(st, p);
  } else {
    sqlite3_bind_text(st, p, memo.data(), static_cast<int>(n), SQLITE_TRANSIENT);
  }
}

// Reads every column of the row, as the engine reads the whole record.
size_t ReadRow(sqlite3_stmt* st) {
  size_t bytes = 0;
  const int columns = sqlite3_column_count(st);
  for (int c = 0; c < columns; ++c) {
    if (sqlite3_column_type(st, c) == SQLITE_INTEGER) {
      bytes += static_cast<size_t>(sqlite3_column_int64(st, c) & 1);
    } else {
      const unsigned char* text = sqlite3_column_text(st, c);
      bytes += text != nullptr ? static_cast<size_t>(sqlite3_column_bytes(st, c)) : 0;
    }
  }
  return bytes;
}

struct Sqlite {
  sqlite3* db = nullptr;
  std::string path;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* first = nullptr;    // first row with title >= ?
  sqlite3_stmt* page = nullptr;     // 14 rows from title >= ?
  sqlite3_stmt* after = nullptr;    // 14 rows after (title, index, segment)
  sqlite3_stmt* retitle = nullptr;  // title of a row
  sqlite3_stmt* remove = nullptr;   // a row by rowid

  Sqlite(const std::string& file, bool wal) : path(file) {
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open " + file);
    Exec(db, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    Exec(db, "PRAGMA synchronous=FULL");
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
  void PrepareAll() {
    insert = Prepare(InsertSql());
    const std::string order = " ORDER BY title COLLATE NOCASE, index_num, seg_num LIMIT ";
    first = Prepare("SELECT * FROM video WHERE title >= ?1 COLLATE NOCASE" + order + "1");
    page = Prepare("SELECT * FROM video WHERE title >= ?1 COLLATE NOCASE" + order + "14");
    after = Prepare("SELECT * FROM video WHERE title >= ?1 AND (title > ?1 OR (index_num, seg_num) > (?2, ?3))" +
                    order + "14");
    retitle = Prepare("UPDATE video SET title = ?1 WHERE rowid = ?2");
    remove = Prepare("DELETE FROM video WHERE rowid = ?1");
  }
  void Insert(std::span<const uint8_t> record, std::string_view memo) {
    BindRecord(insert, record, memo);
    Check(db, sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
  }
  // Rows of `st` after binding the title; returns how many.
  int Rows(sqlite3_stmt* st, const std::string& title) {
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

// A new database at `file` (removed first) holding the maker's records;
// indexes created after the load when `index_after`.
void BuildSqlite(const std::string& file, const bench::VideoMaker& maker, bool index_after) {
  std::filesystem::remove(file);
  std::filesystem::remove(file + "-wal");
  std::filesystem::remove(file + "-shm");
  Sqlite s(file, false);
  Exec(s.db, CreateTableSql());
  if (!index_after) {
    for (const std::string& sql : CreateIndexSql()) Exec(s.db, sql);
  }
  s.PrepareAll();
  FileState f(storage::VideoFile(), storage::DefaultFileSystem(), "/");
  Exec(s.db, "BEGIN");
  for (uint32_t i = 0; i < maker.records(); ++i) {
    maker.Fill(i, f);
    s.Insert(f.record, f.memo);
  }
  Exec(s.db, "COMMIT");
  if (index_after) {
    for (const std::string& sql : CreateIndexSql()) Exec(s.db, sql);
  }
}

// ---------------------------------------------------------------------------
// The engine

// The maker's records as the CSV file the export writes.
void WriteCsv(const std::string& file, const bench::VideoMaker& maker) {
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
  if (std::fclose(out) != 0) Fail("cannot write " + file);
}

// --import of `csv` into the catalogue of `dir` (made new).
void EngineImport(const std::string& dir, const std::string& csv) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  app::CommandIo io;
  io.directory = dir;
  std::FILE* quiet = std::fopen("/dev/null", "w");
  io.err = quiet;
  const int rc = app::ImportCommand({csv}, io);
  std::fclose(quiet);
  if (rc != app::kCommandDone) Fail("--import of " + csv + " into " + dir + " ended with " + std::to_string(rc));
}

// SQLite's side of the import: the same file read and checked, then every
// record inserted, in one transaction.
void SqliteImport(const std::string& file, const std::string& csv, bool index_after) {
  std::string text, why;
  if (!app::ReadWholeFile(csv, &text, &why)) Fail(why);
  const app::CheckedCsv checked = app::CheckCsv(storage::VideoFile(), text);
  if (!checked.problems.empty()) Fail("the CSV file has problems");
  std::filesystem::remove(file);
  Sqlite s(file, false);
  Exec(s.db, CreateTableSql());
  if (!index_after) {
    for (const std::string& sql : CreateIndexSql()) Exec(s.db, sql);
  }
  s.PrepareAll();
  Exec(s.db, "BEGIN");
  for (const app::CsvRecord& r : checked.records) {
    s.Insert(std::span(reinterpret_cast<const uint8_t*>(r.record.data()), r.record.size()), r.memo);
  }
  Exec(s.db, "COMMIT");
  if (index_after) {
    for (const std::string& sql : CreateIndexSql()) Exec(s.db, sql);
  }
}

void SetTitle(FileState& f, const std::string& title) { bench::PutString(f.record, vid::TITLE, title); }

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

uint64_t DirectoryBytes(const std::string& dir) {
  uint64_t total = 0;
  for (const auto& [name, size] : bench::FileSizes(dir)) total += size;
  return total;
}

// ---------------------------------------------------------------------------
// The table

struct Row {
  std::string what;
  std::string engine;
  std::string sqlite_delete;
  std::string sqlite_wal;
  std::string ratio_delete;
  std::string ratio_wal;
};

std::string Ratio(double engine, double other) {
  if (other <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", engine / other);
  return text;
}

std::vector<Row> g_rows;

void AddTimeRow(const std::string& what, double engine, double del, double wal) {
  g_rows.push_back({what, bench::FormatMicros(engine), del > 0 ? bench::FormatMicros(del) : "-",
                    wal > 0 ? bench::FormatMicros(wal) : "-", Ratio(engine, del), Ratio(engine, wal)});
  const Row& r = g_rows.back();
  std::printf("  %-58s %10s %10s %10s %6s %6s\n", r.what.c_str(), r.engine.c_str(), r.sqlite_delete.c_str(),
              r.sqlite_wal.c_str(), r.ratio_delete.c_str(), r.ratio_wal.c_str());
  std::fflush(stdout);
}

void AddBytesRow(const std::string& what, double engine, double del, double wal) {
  auto text = [](double b) { return b > 0 ? bench::FormatBytes(static_cast<uint64_t>(b)) : std::string("-"); };
  g_rows.push_back({what, text(engine), text(del), text(wal), Ratio(engine, del), Ratio(engine, wal)});
  const Row& r = g_rows.back();
  std::printf("  %-58s %10s %10s %10s %6s %6s\n", r.what.c_str(), r.engine.c_str(), r.sqlite_delete.c_str(),
              r.sqlite_wal.c_str(), r.ratio_delete.c_str(), r.ratio_wal.c_str());
  std::fflush(stdout);
}

std::string Count(uint32_t n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

// ---------------------------------------------------------------------------
// Child processes

std::string g_self;

// Runs this program with `arguments` and returns its "name value" lines.
std::map<std::string, double> RunChild(const std::string& arguments) {
  const std::string command = g_self + " --child " + arguments;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) Fail("cannot run " + command);
  std::map<std::string, double> values;
  char name[128];
  double value;
  while (std::fscanf(p, "%127s %lf", name, &value) == 2) values[name] = value;
  if (::pclose(p) != 0) Fail(command + " failed");
  return values;
}

double PeakKilobytes() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

using bench::Step;

// The letters typed into a list's search, each a fresh search.
const char* const kTyped[] = {"S",   "Si", "Sil", "B",   "Bl", "Bla", "T",   "Th", "The", "The ", "The G",
                              "M",   "Mi", "Mid", "W",   "Wi", "Wil", "R",   "Ri", "Riv", "D",    "Dr",
                              "Dra", "H",  "Ha",  "Har", "E",  "Em",  "Emp", "L",  "Lo",  "Los"};

std::vector<Step> ListScript(bool quick) {
  using namespace screen;
  std::vector<Step> s;
  const int pages = quick ? 50 : 300;
  for (int i = 0; i < pages; ++i) s.push_back({kKeyPgDn, "pgdn"});
  for (int round = 0; round < (quick ? 1 : 4); ++round) {
    for (const char* text : {"SILV", "BLAC", "THEG", "MIDN", "WILD", "RIVE", "DRAG", "HARB"}) {
      for (const char* c = text; *c != '\0'; ++c) s.push_back({static_cast<unsigned char>(*c), "search"});
      for (const char* c = text; *c != '\0'; ++c) s.push_back({kKeyBackspace, ""});
    }
  }
  s.push_back({kKeyCtrlPgUp, ""});
  for (int i = 0; i < 40; ++i) s.push_back({kKeyDown, i >= 20 ? "scroll" : ""});
  return s;
}

// The list BYTITLE over the catalogue of `dir` on the memory display.
int ChildList(const std::string& dir, bool quick) {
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
  std::printf("peak_kb %.0f\n", PeakKilobytes());
  return 0;
}

// The same pages through SQLite: PgDn is the next 14 rows after the last
// row shown, a search keystroke the first 14 rows at or above the text.
int ChildSqliteList(const std::string& file, bool quick) {
  Sqlite s(file, false);
  s.PrepareAll();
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
  std::printf("pgdn %.3f\nsearch %.3f\npeak_kb %.0f\n", Median(pgdn), Median(search), PeakKilobytes());
  return 0;
}

// From the start of the process to the main menu's first wait for a key.
class FirstWait : public screen::KeySource {
 public:
  explicit FirstWait(Clock::time_point start) : start_(start) {}
  screen::KeyInput Wait(std::int64_t) override {
    std::printf("menu_us %.1f\npeak_kb %.0f\n", bench::MicrosBetween(start_, Clock::now()), PeakKilobytes());
    std::fflush(stdout);
    ::_exit(0);
  }
  std::optional<screen::KeyInput> Peek() override { return std::nullopt; }

 private:
  Clock::time_point start_;
};

int ChildMenu(const std::string& dir, Clock::time_point start) {
  app::ResetProgramState(storage::DefaultFileSystem(), dir);
  screen::MemoryDisplay display(false);
  FirstWait keys(start);
  screen::RealClock clock;
  screen::Keyboard keyboard(&keys, &clock, nullptr);
  screen::SetScreenKeyboard(&keyboard);
  app::REELKPR();
  Fail("the main menu never waited for a key");
}

// SQLite's start: open, set the modes, prepare, read the first page.
int ChildSqliteOpen(const std::string& file, Clock::time_point start) {
  Sqlite s(file, false);
  s.PrepareAll();
  s.Rows(s.page, " ");
  std::printf("menu_us %.1f\npeak_kb %.0f\n", bench::MicrosBetween(start, Clock::now()), PeakKilobytes());
  return 0;
}

// ---------------------------------------------------------------------------
// The rows

struct Catalogue {
  uint32_t records;
  std::string engine_dir;
  std::string sqlite_delete;
  std::string sqlite_wal;
};

void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::remove(to);
  std::filesystem::remove(to + "-wal");
  std::filesystem::remove(to + "-shm");
  std::filesystem::copy_file(from, to);
}

// The catalogue of `records` records for both engines, built unless a kept
// directory has it already.
Catalogue Prepare(const Options& o, const std::string& root, uint32_t records) {
  Catalogue c{records, root + "/engine" + std::to_string(records), root + "/delete" + std::to_string(records) + ".db",
              root + "/wal" + std::to_string(records) + ".db"};
  const std::string stamp = root + "/BUILT" + std::to_string(records);
  if (std::filesystem::exists(stamp)) return c;
  const bench::VideoMaker maker(records, kSeed);
  const std::string csv = root + "/videos" + std::to_string(records) + ".csv";
  std::printf("building %s records ...\n", Count(records).c_str());
  std::fflush(stdout);
  double t = bench::TimeMicros([&] { WriteCsv(csv, maker); });
  std::printf("  CSV file written in %s\n", bench::FormatMicros(t).c_str());
  t = bench::TimeMicros([&] { EngineImport(c.engine_dir, csv); });
  std::printf("  engine: --import in %s\n", bench::FormatMicros(t).c_str());
  t = bench::TimeMicros([&] { BuildSqlite(c.sqlite_delete, maker, true); });
  std::printf("  SQLite: loaded, then indexed in %s\n", bench::FormatMicros(t).c_str());
  CopyFile(c.sqlite_delete, c.sqlite_wal);
  { Sqlite wal(c.sqlite_wal, true); }
  if (records != o.records.front()) std::filesystem::remove(csv);
  std::FILE* f = std::fopen(stamp.c_str(), "w");
  if (f != nullptr) std::fclose(f);
  return c;
}

// Reads a file once, as bench::WarmPageCache reads a directory.
void WarmFile(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return;
  std::vector<char> buf(1 << 20);
  while (std::fread(buf.data(), 1, buf.size(), f) > 0) {}
  std::fclose(f);
}

void ReadRows(const Options& o, const Catalogue& c) {
  FileState f(storage::VideoFile(), storage::DefaultFileSystem(), c.engine_dir);
  if (storage::Open(f) != 0) Fail("cannot open " + c.engine_dir);
  bench::WarmPageCache(c.engine_dir);
  WarmFile(c.sqlite_delete);
  WarmFile(c.sqlite_wal);
  Sqlite del(c.sqlite_delete, false), wal(c.sqlite_wal, true);
  del.PrepareAll();
  wal.PrepareAll();
  for (int rows : {1, kPageRows}) {
    std::mt19937_64 rng(kSeed + static_cast<uint64_t>(rows));
    std::vector<double> e, d, w;
    for (int i = 0; i < o.read_samples; ++i) {
      const std::string title = bench::VideoMaker::TitleText(static_cast<uint32_t>(rng() % (c.records / 3 + 1)));
      sqlite3_stmt* ds = rows == 1 ? del.first : del.page;
      sqlite3_stmt* ws = rows == 1 ? wal.first : wal.page;
      e.push_back(bench::TimeMicros([&] { EngineRows(f, title, rows); }));
      d.push_back(bench::TimeMicros([&] { del.Rows(ds, title); }));
      w.push_back(bench::TimeMicros([&] { wal.Rows(ws, title); }));
    }
    AddTimeRow((rows == 1 ? "first record at or above a title, " : "14 records in title order from there, ") +
                   Count(c.records),
               Median(e), Median(d), Median(w));
  }
  storage::CloseDataFile(f);
}

void WriteRows(const Options& o, const Catalogue& c) {
  FileState f(storage::VideoFile(), storage::DefaultFileSystem(), c.engine_dir);
  if (storage::Open(f) != 0) Fail("cannot open " + c.engine_dir);
  Sqlite del(c.sqlite_delete, false), wal(c.sqlite_wal, true);
  del.PrepareAll();
  wal.PrepareAll();
  // New records, each with a comment, drawn as the catalogue's are.
  const bench::VideoMaker maker(c.records + static_cast<uint32_t>(o.write_samples), kSeed + 1);
  std::mt19937_64 rng(kSeed + 7);
  std::vector<double> e, d, w;
  std::vector<int32_t> engine_added;
  std::vector<int64_t> del_added, wal_added;
  FileState scratch(storage::VideoFile(), storage::DefaultFileSystem(), "/");
  for (int i = 0; i < o.write_samples; ++i) {
    maker.Fill(c.records + static_cast<uint32_t>(i), scratch);
    const std::string memo = "added by the benchmark, sample " + std::to_string(i);
    std::fill(scratch.memo.begin(), scratch.memo.end(), ' ');
    std::copy(memo.begin(), memo.end(), scratch.memo.begin());
    f.record = scratch.record;
    f.memo = scratch.memo;
    e.push_back(bench::TimeMicros([&] { storage::Add(f); }));
    Expect("ADD");
    engine_added.push_back(storage::Pointer(f));
    d.push_back(bench::TimeMicros([&] { del.Insert(scratch.record, scratch.memo); }));
    del_added.push_back(sqlite3_last_insert_rowid(del.db));
    w.push_back(bench::TimeMicros([&] { wal.Insert(scratch.record, scratch.memo); }));
    wal_added.push_back(sqlite3_last_insert_rowid(wal.db));
  }
  AddTimeRow("durable ADD with a comment, " + Count(c.records), Median(e), Median(d), Median(w));

  e.clear(), d.clear(), w.clear();
  for (int i = 0; i < o.write_samples; ++i) {
    const uint32_t n = 1 + static_cast<uint32_t>(rng() % c.records);
    const std::string number = std::to_string(rng() % 100000);
    storage::Get(f, static_cast<int32_t>(n));
    Expect("GET");
    // A kept catalogue meets the same records and numbers again on the
    // next run: the title must differ from the one an earlier run gave,
    // or the engine's PUT would find nothing to write.
    const bool retitled = bench::GetString(f.record, vid::TITLE).starts_with("Benchmark Title ");
    const std::string title = (retitled ? "Benchmark Retitle " : "Benchmark Title ") + number;
    SetTitle(f, title);
    e.push_back(bench::TimeMicros([&] { storage::Put(f); }));
    Expect("PUT");
    for (Sqlite* s : {&del, &wal}) {
      std::string padded = title;
      padded.resize(storage::VideoFile().field(vid::TITLE).width, ' ');
      (s == &del ? d : w).push_back(bench::TimeMicros([&] {
        sqlite3_bind_text(s->retitle, 1, padded.data(), static_cast<int>(padded.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s->retitle, 2, n);
        Check(s->db, sqlite3_step(s->retitle), "update");
        sqlite3_reset(s->retitle);
      }));
    }
  }
  AddTimeRow("durable PUT of a new title, " + Count(c.records), Median(e), Median(d), Median(w));

  e.clear(), d.clear(), w.clear();
  for (int i = 0; i < o.write_samples; ++i) {
    storage::Get(f, engine_added[static_cast<size_t>(i)]);
    Expect("GET");
    e.push_back(bench::TimeMicros([&] { storage::Delete(f); }));
    Expect("DELETE");
    for (Sqlite* s : {&del, &wal}) {
      const int64_t rowid = (s == &del ? del_added : wal_added)[static_cast<size_t>(i)];
      (s == &del ? d : w).push_back(bench::TimeMicros([&] {
        sqlite3_bind_int64(s->remove, 1, rowid);
        Check(s->db, sqlite3_step(s->remove), "delete");
        sqlite3_reset(s->remove);
      }));
    }
  }
  AddTimeRow("durable DELETE, " + Count(c.records), Median(e), Median(d), Median(w));
  storage::CloseDataFile(f);
}

void ImportRows(const Options& o, const std::string& root, uint32_t records) {
  const std::string csv = root + "/videos" + std::to_string(records) + ".csv";
  if (!std::filesystem::exists(csv)) WriteCsv(csv, bench::VideoMaker(records, kSeed));
  const std::string dir = root + "/import";
  const std::string db = root + "/import.db";
  std::vector<double> e, with, after;
  for (int i = 0; i < o.import_runs; ++i) {
    e.push_back(bench::TimeMicros([&] { EngineImport(dir, csv); }));
    with.push_back(bench::TimeMicros([&] { SqliteImport(db, csv, false); }));
    after.push_back(bench::TimeMicros([&] { SqliteImport(db, csv, true); }));
  }
  std::filesystem::remove_all(dir);
  std::filesystem::remove(db);
  // Here the two SQLite columns are its two ways of loading, both in the
  // default journal mode.
  AddTimeRow("bulk import of " + Count(records) + " (SQLite: indexes present / created after)", Median(e), Median(with),
             Median(after));
}

void SizeRow(const Catalogue& c) {
  {
    Sqlite wal(c.sqlite_wal, true);
    Exec(wal.db, "PRAGMA wal_checkpoint(TRUNCATE)");
  }
  auto size = [](const std::string& f) {
    uint64_t total = std::filesystem::file_size(f);
    for (const char* tail : {"-wal", "-shm"}) {
      if (std::filesystem::exists(f + tail)) total += std::filesystem::file_size(f + tail);
    }
    return static_cast<double>(total);
  };
  AddBytesRow("size on disk, " + Count(c.records), static_cast<double>(DirectoryBytes(c.engine_dir)),
              size(c.sqlite_delete), size(c.sqlite_wal));
}

void ProcessRows(const Options& o, const Catalogue& c, bool last) {
  const std::string quick = o.quick ? " quick" : " full";
  std::vector<double> em, dm, wm, epk, dpk, wpk;
  std::vector<double> e_search, e_pgdn, d_search, d_pgdn, w_search, w_pgdn, e_bytes;
  const int runs = o.quick ? 3 : 7;
  for (int i = 0; i < runs; ++i) {
    auto menu = RunChild("menu " + c.engine_dir);
    auto dmenu = RunChild("sqlite-open " + c.sqlite_delete);
    auto wmenu = RunChild("sqlite-open " + c.sqlite_wal);
    em.push_back(menu["menu_us"]);
    dm.push_back(dmenu["menu_us"]);
    wm.push_back(wmenu["menu_us"]);
  }
  for (int i = 0; i < (o.quick ? 1 : 3); ++i) {
    auto list = RunChild("list " + c.engine_dir + quick);
    auto dlist = RunChild("sqlite-list " + c.sqlite_delete + quick);
    auto wlist = RunChild("sqlite-list " + c.sqlite_wal + quick);
    e_search.push_back(list["search"]), e_pgdn.push_back(list["pgdn"]), e_bytes.push_back(list["scroll_bytes"]);
    d_search.push_back(dlist["search"]), d_pgdn.push_back(dlist["pgdn"]);
    w_search.push_back(wlist["search"]), w_pgdn.push_back(wlist["pgdn"]);
    epk.push_back(list["peak_kb"]), dpk.push_back(dlist["peak_kb"]), wpk.push_back(wlist["peak_kb"]);
  }
  const std::string n = Count(c.records);
  AddBytesRow("peak memory of the list screen, " + n, Median(epk) * 1024, Median(dpk) * 1024, Median(wpk) * 1024);
  AddTimeRow("start to main menu (SQLite: open + first page), " + n, Median(em), Median(dm), Median(wm));
  AddTimeRow("list: search keystroke to refilled page, " + n, Median(e_search), Median(d_search), Median(w_search));
  AddTimeRow("list: PgDn to refilled page, " + n, Median(e_pgdn), Median(d_pgdn), Median(w_pgdn));
  if (last) AddBytesRow("terminal bytes for a one-row scroll of the list", Median(e_bytes), 0, 0);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  int writes = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      o.quick = true;
    } else if (a == "--records" && i + 1 < argc) {
      o.records.clear();
      std::string list = argv[++i];
      for (size_t at = 0; at < list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        const unsigned long n = std::strtoul(list.substr(at, comma - at).c_str(), nullptr, 10);
        if (n < 1000 || n > 10000000) Fail("--records takes counts from 1,000 to 10,000,000");
        o.records.push_back(static_cast<uint32_t>(n));
        at = comma + 1;
      }
      if (o.records.empty()) Fail("--records needs a count");
    } else if (a == "--dir" && i + 1 < argc) {
      o.dir = argv[++i];
    } else if (a == "--rows" && i + 1 < argc) {
      o.rows.clear();
      const std::string list = argv[++i];
      for (size_t at = 0; at < list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        o.rows.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
      for (const std::string& g : o.rows) {
        if (g != "writes" && g != "import" && g != "reads" && g != "size" && g != "process") {
          Fail("--rows takes writes, import, reads, size and process, not " + g);
        }
      }
    } else if (a == "--writes" && i + 1 < argc) {
      writes = std::atoi(argv[++i]);
      if (writes < 1 || writes > 100000) Fail("--writes takes a count from 1 to 100,000");
    } else {
      Fail("usage: bench_versus_sqlite [--records N[,M]] [--quick] [--dir DIR] [--rows LIST] [--writes N]");
    }
  }
  if (o.quick) {
    o.read_samples = 300;
    o.write_samples = 15;
    o.import_runs = 1;
  }
  if (writes > 0) o.write_samples = writes;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point start = Clock::now();
  g_self = std::filesystem::canonical("/proc/self/exe").string();
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
    const std::string what = argv[2], target = argv[3];
    const bool quick = argc > 4 && std::strcmp(argv[4], "quick") == 0;
    if (what == "menu") return ChildMenu(target, start);
    if (what == "sqlite-open") return ChildSqliteOpen(target, start);
    if (what == "list") return ChildList(target, quick);
    if (what == "sqlite-list") return ChildSqliteList(target, quick);
    Fail("unknown child " + what);
  }
  const Options o = ParseOptions(argc, argv);
#ifdef NDEBUG
  std::printf("optimised build (NDEBUG), SQLite %s\n", sqlite3_libversion());
#else
  std::printf("NOT an optimised build: the figures mean little; SQLite %s\n", sqlite3_libversion());
#endif
  std::optional<bench::ScratchDir> scratch;
  if (o.dir.empty()) {
    scratch.emplace();
  } else {
    scratch.emplace(o.dir);
  }
  const std::string root = scratch->path();
  std::printf("%-60s %10s %10s %10s %6s %6s\n", "row", "engine", "SQL DELETE", "SQL WAL", "/DEL", "/WAL");

  std::vector<Catalogue> catalogues;
  for (uint32_t n : o.records) catalogues.push_back(Prepare(o, root, n));
  std::printf("%-60s %10s %10s %10s %6s %6s\n", "row", "engine", "SQL DELETE", "SQL WAL", "/DEL", "/WAL");
  if (o.Runs("writes")) WriteRows(o, catalogues.front());
  if (o.Runs("import")) ImportRows(o, root, std::min<uint32_t>(o.records.front(), 100000));
  if (o.Runs("reads")) {
    for (const Catalogue& c : catalogues) ReadRows(o, c);
  }
  if (o.Runs("size")) {
    for (const Catalogue& c : catalogues) SizeRow(c);
  }
  if (o.Runs("process")) {
    for (const Catalogue& c : catalogues) ProcessRows(o, c, &c == &catalogues.back());
  }

  std::printf(
      "\n| row | engine | SQLite DELETE | SQLite WAL | engine/DELETE | engine/WAL |\n|---|---|---|---|---|---|\n");
  for (const Row& r : g_rows) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", r.what.c_str(), r.engine.c_str(), r.sqlite_delete.c_str(),
                r.sqlite_wal.c_str(), r.ratio_delete.c_str(), r.ratio_wal.c_str());
  }
  return 0;
}
