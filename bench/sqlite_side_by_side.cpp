// Durable ADD, PUT of a new title and DELETE on VIDEO.DAT beside the same
// work in SQLite (WAL mode, synchronous=FULL, the same 8 keys as indexes
// with NOCASE), in one run on one disk, with the same records. Both sides
// commit every statement on its own and pay their checkpoints where they
// fall (the engine's journal when it is full, SQLite's WAL at its 1000
// pages); the engine's flushes per statement are counted.
//
// Usage: bench_sqlite_side_by_side [--records 100000,1000000] [--writes 200]
//                                  [--seed 20261220] [--dir DIR]
//   --dir DIR  builds both in DIR/n<records> and keeps them (a kept
//              VIDEO.DAT of bench_statements with the same seed is reused).

#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "runtime/error_codes.h"
#include "storage/schema/declarations.h"
#include "storage/statements/file_statements.h"

namespace {

namespace vid = storage::vid;

// Settings of a run. Each entry of records is a separate comparison, writes is the number of ADDs,
// PUTs and DELETEs tried in each, and an empty dir means a scratch directory.
struct Options {
  std::vector<uint32_t> records = {100000, 1000000};
  int writes = 200;
  uint64_t seed = 20261220;
  std::string dir;
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--records") {
      // The given list replaces the default sizes instead of adding to them. A part that is not a
      // number makes stoul throw, which ends the program.
      o.records.clear();
      std::stringstream s(v);
      for (std::string n; std::getline(s, n, ',');) o.records.push_back(static_cast<uint32_t>(std::stoul(n)));
    } else if (a == "--writes") {
      o.writes = std::stoi(v);
    } else if (a == "--seed") {
      o.seed = std::stoull(v);
    } else if (a == "--dir") {
      o.dir = v;
    } else {
      std::fprintf(stderr, "usage: bench_sqlite_side_by_side [--records N,...] [--writes N] [--seed S] [--dir DIR]\n");
      std::exit(2);
    }
  }
  return o;
}

// Accepts the success codes of both kinds of call: SQLITE_OK from open, prepare and exec,
// SQLITE_DONE or SQLITE_ROW from step. Anything else prints the connection's last error and ends
// the run.
void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// The record's fields in column order, text as the program keeps it.
constexpr const char* kColumns[] = {"index_num", "seg_num",    "title",    "subtitle", "mpaa",    "genre",   "media",
                                    "sound",     "image",      "year",     "start_at", "stop_at", "speed",   "star",
                                    "starring",  "costarring", "producer", "director", "studio",  "comments"};
// These fields are bound as integers. They must stay in step with the columns that OpenSqlite()
// declares INTEGER.
constexpr int kNumbers[] = {vid::INDEX_NUM, vid::SEG_NUM, vid::YEAR, vid::START, vid::STOP};

bool IsNumber(int field) {
  for (int n : kNumbers) {
    if (n == field) return true;
  }
  return false;
}

// Binds one record to 20 consecutive parameters beginning at first. Fields 1 to 19 keep their
// order and the memo comes last: with first = 1, field 3 goes to parameter 3 and the memo to 20.
// The order must match kColumns.
void Bind(sqlite3_stmt* st, const storage::FileState& f, int first) {
  for (int field = 1; field <= 19; ++field) {
    if (IsNumber(field)) {
      sqlite3_bind_int64(st, first + field - 1, bench::GetNumber(f.record, field));
    } else {
      const std::string s = bench::GetString(f.record, field);
      // The string dies at the end of this pass, before the statement is stepped, so SQLite has to
      // take its own copy.
      sqlite3_bind_text(st, first + field - 1, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }
  // Trims a copy, so the memo in the record buffer keeps its trailing blanks for the engine.
  std::string memo = f.memo;
  while (!memo.empty() && memo.back() == ' ') memo.pop_back();
  sqlite3_bind_text(st, first + 19, memo.c_str(), static_cast<int>(memo.size()), SQLITE_TRANSIENT);
}

sqlite3* OpenSqlite(const std::string& path, const bench::VideoMaker& maker, storage::FileState& buffers) {
  // Has to be asked before sqlite3_open, which can create the file. An existing database is used
  // as it stands and skips the whole load.
  const bool fresh = !std::filesystem::exists(path);
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db, "open");
  if (fresh) {
    // The id is SQLite's row id. Inserting NULL into the empty table numbers the rows from 1, so
    // record i of the maker gets id i + 1. NOCASE on the text columns carries over to the indexes
    // made from them.
    std::string create = "CREATE TABLE video (id INTEGER PRIMARY KEY";
    for (const char* c : kColumns)
      create += std::string(", ") + c +
                (std::strcmp(c, "index_num") == 0 || std::strcmp(c, "seg_num") == 0 || std::strcmp(c, "year") == 0 ||
                         std::strcmp(c, "start_at") == 0 || std::strcmp(c, "stop_at") == 0
                     ? " INTEGER"
                     : " TEXT COLLATE NOCASE");
    create += ")";
    Exec(db, "PRAGMA journal_mode=WAL");
    // Flushing is off only for the load, which also runs as one transaction; synchronous=FULL is
    // set further down, before the connection is returned.
    Exec(db, "PRAGMA synchronous=OFF");
    Exec(db, create.c_str());
    Exec(db, "BEGIN");
    std::string insert = "INSERT INTO video VALUES (NULL";
    for (size_t i = 0; i < std::size(kColumns); ++i) insert += ", ?";
    insert += ")";
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr), db, "prepare");
    for (uint32_t i = 0; i < maker.records(); ++i) {
      maker.Fill(i, buffers);
      Bind(st, buffers, 1);
      Check(sqlite3_step(st), db, "insert");
      // A statement must be reset before it is stepped again; the next Bind() then overwrites all
      // 20 values.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // The program's eight keys.
    Exec(db, "CREATE INDEX byindex ON video (index_num, seg_num)");
    // Each index starts with its lead column, then title, then the two numbers; the title index
    // leaves out the second title. Seven of the eight indexes therefore contain the title, and a
    // PUT of a new title changes all seven.
    for (const char* lead : {"title", "mpaa", "genre", "starring", "costarring", "producer", "director"}) {
      std::string sql = std::string("CREATE INDEX by") + lead + " ON video (" + lead +
                        (std::strcmp(lead, "title") == 0 ? "" : ", title") + ", index_num, seg_num)";
      Exec(db, sql.c_str());
    }
    Exec(db, "COMMIT");
    // Moves the loaded pages into the database file and empties the WAL, so the measured writes do
    // not pay for a checkpoint of the load. It can only do so after the COMMIT.
    Exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  }
  Exec(db, "PRAGMA journal_mode=WAL");
  // Unlike the WAL mode, this setting is not stored in the database, so it is made on every open,
  // also for a kept file.
  Exec(db, "PRAGMA synchronous=FULL");
  return db;
}

struct Figure {
  bench::Summary time;
  double syncs = 0;
};

// Prints one statement's row. The two last columns divide the engine's time by SQLite's, first
// medians, then means: 300 us against 200 us shows as 1.50, and a value below 1 means the engine
// was faster.
void Print(const char* what, const Figure& engine, const Figure& sqlite) {
  std::printf("  %-26s %10s %10s %6.2f  %10s %10s  %5.2f %5.2f\n", what,
              bench::FormatMicros(engine.time.median).c_str(), bench::FormatMicros(engine.time.mean).c_str(),
              engine.syncs, bench::FormatMicros(sqlite.time.median).c_str(),
              bench::FormatMicros(sqlite.time.mean).c_str(), engine.time.median / sqlite.time.median,
              engine.time.mean / sqlite.time.mean);
}

void RunOne(uint32_t records, const Options& o) {
  // Declared at function level so that the scratch directory object outlives both databases; it
  // stays empty when --dir names a place.
  std::optional<bench::ScratchDir> scratch;
  std::string dir;
  if (o.dir.empty()) {
    scratch.emplace();
    dir = scratch->path();
  } else {
    dir = o.dir + "/n" + std::to_string(records);
    std::filesystem::create_directories(dir);
  }
  const bench::VideoMaker maker(records, o.seed);
  if (!std::filesystem::exists(dir + "/VIDEO.DAT")) bench::BuildVideoFile(dir, maker);
  // This record buffer only feeds the SQLite load; the engine's measured statements use f, opened
  // below.
  storage::FileState buffers(storage::VideoFile());
  sqlite3* db = OpenSqlite(dir + "/side.sqlite", maker, buffers);

  // Only the engine goes through this file system, so its counts hold none of SQLite's flushes.
  bench::CountingFileSystem fs;
  storage::FileState f(storage::VideoFile(), fs, dir);
  if (storage::Open(f) != 0) {
    std::fprintf(stderr, "OPEN failed with error %d\n", runtime::ErrorCode());
    std::exit(1);
  }
  const uint32_t n = static_cast<uint32_t>(storage::Records(f));
  // Other seeds than the file's own: the added records differ from the loaded ones but are drawn
  // for the same number of records.
  const bench::VideoMaker extra(n, o.seed ^ 0x51DE);
  std::mt19937_64 rng(o.seed ^ 0xB1DE);

  std::string insert = "INSERT INTO video VALUES (NULL";
  for (size_t i = 0; i < std::size(kColumns); ++i) insert += ", ?";
  insert += ")";
  sqlite3_stmt *ins = nullptr, *upd = nullptr, *del = nullptr;
  // Prepared once, outside the clocks, so SQLite's figures hold no SQL parsing.
  Check(sqlite3_prepare_v2(db, insert.c_str(), -1, &ins, nullptr), db, "prepare");
  Check(sqlite3_prepare_v2(db, "UPDATE video SET title = ? WHERE id = ?", -1, &upd, nullptr), db, "prepare");
  Check(sqlite3_prepare_v2(db, "DELETE FROM video WHERE id = ?", -1, &del, nullptr), db, "prepare");

  std::vector<double> e_add, s_add, e_put, s_put, e_del, s_del;
  // Each side's own number for every added record, since the two need not agree. The DELETE loop
  // pairs them by index.
  std::vector<int32_t> added;
  std::vector<int64_t> added_rows;
  uint64_t add_syncs = 0, put_syncs = 0, del_syncs = 0;
  for (int i = 0; i < o.writes; ++i) {
    // One filled buffer serves both sides: the engine adds it, then Bind() reads the same fields
    // for SQLite. Filling and binding are not timed.
    extra.Fill(static_cast<uint32_t>(rng() % n), f);
    const uint64_t before = fs.counts().syncs;
    e_add.push_back(bench::TimeMicros([&] { storage::Add(f); }));
    add_syncs += fs.counts().syncs - before;
    added.push_back(storage::Pointer(f));
    Bind(ins, f, 1);
    // No transaction is open, so each step commits by itself and its flush falls inside the timed
    // part.
    s_add.push_back(bench::TimeMicros([&] {
      Check(sqlite3_step(ins), db, "insert");
      sqlite3_reset(ins);
    }));
    added_rows.push_back(sqlite3_last_insert_rowid(db));
  }
  for (int i = 0; i < o.writes; ++i) {
    const int32_t r = 1 + static_cast<int32_t>(rng() % n);
    storage::Get(f, r);
    // A record that cannot be read is skipped on both sides, so the two lists of times stay
    // equally long, though possibly shorter than --writes.
    if (runtime::ErrorCode() != 0) continue;
    const std::string title = bench::VideoMaker::TitleText(static_cast<uint32_t>(rng()));
    bench::PutString(f.record, vid::TITLE, title);
    const uint64_t before = fs.counts().syncs;
    e_put.push_back(bench::TimeMicros([&] { storage::Put(f); }));
    put_syncs += fs.counts().syncs - before;
    sqlite3_bind_text(upd, 1, title.c_str(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
    // The engine's record number is used as the SQLite id, which works because both count from 1.
    sqlite3_bind_int64(upd, 2, r);
    s_put.push_back(bench::TimeMicros([&] {
      Check(sqlite3_step(upd), db, "update");
      sqlite3_reset(upd);
    }));
  }
  for (size_t i = 0; i < added.size(); ++i) {
    // Delete works on the current record, so the added one is fetched first, outside the clock and
    // before the flush count is read.
    storage::Get(f, added[i]);
    const uint64_t before = fs.counts().syncs;
    e_del.push_back(bench::TimeMicros([&] { storage::Delete(f); }));
    del_syncs += fs.counts().syncs - before;
    sqlite3_bind_int64(del, 1, added_rows[i]);
    s_del.push_back(bench::TimeMicros([&] {
      Check(sqlite3_step(del), db, "delete");
      sqlite3_reset(del);
    }));
  }
  // sqlite3_close refuses with SQLITE_BUSY while prepared statements remain, so all three are
  // finalized first.
  sqlite3_finalize(ins);
  sqlite3_finalize(upd);
  sqlite3_finalize(del);
  sqlite3_close(db);

  std::printf("\n%u records in %s\n", records, dir.c_str());
  std::printf("  %-26s %10s %10s %6s  %10s %10s  %5s %5s\n", "statement", "median", "mean", "syncs", "SQLite med",
              "SQLite mean", "ratio", "mean");
  auto fig = [](std::vector<double> t, uint64_t syncs) {
    Figure f;
    // The count is taken before the vector is moved away. It is the number of statements really
    // timed, so 600 flushes over 200 samples give 3.00, and no samples give 0.
    const size_t count = t.size();
    f.time = bench::Summarize(std::move(t));
    f.syncs = count == 0 ? 0 : static_cast<double>(syncs) / static_cast<double>(count);
    return f;
  };
  // SQLite's flushes are not counted; the 0 passed for it is never printed.
  Print("ADD", fig(e_add, add_syncs), fig(s_add, 0));
  Print("PUT, new title", fig(e_put, put_syncs), fig(s_put, 0));
  Print("DELETE", fig(e_del, del_syncs), fig(s_del, 0));
  std::printf("  (syncs: the engine's flushes per statement, checkpoints included; ratio: engine / SQLite)\n");
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  std::printf("bench_sqlite_side_by_side: SQLite %s, WAL, synchronous=FULL, 8 NOCASE indexes\n", sqlite3_libversion());
  for (uint32_t r : o.records) RunOne(r, o);
  return 0;
}
