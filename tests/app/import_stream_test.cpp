// The import of a CSV file larger than the parts it is read in, the key
// entries' memory and a run of slot writes, as it streams: each row is
// written as soon as it is checked. A bad row on the very last line adds
// nothing, leaves an existing catalogue's data, memo and key files byte
// for byte and makes none where there was none, with nothing left beside
// (run files, the copy of a FIFO); rows whose numbers repeat rows far
// before them are told with those rows' lines; a FIFO's rows come in
// whole, into an empty catalogue and through ADD into a larger one; a
// character cut by the end of a part is read whole.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/csv_records.h"
#include "app/number_set.h"
#include "command_test_support.h"
#include "storage/schema/declarations.h"

namespace app {
namespace {

using testing::CommandDir;
using testing::RunCommand;
using testing::StoredRecords;
using testing::WriteFile;
namespace vid = storage::vid;

constexpr const char* kHeader = "INDEX_NUM,SEG_NUM,TITLE,STARRING,COMMENTS\n";
// 40,000 rows of about 110 bytes: four and more parts of the file, and in
// each name key more entries than its memory holds before a run.
constexpr int kRows = 40000;

// Row r (from 0) is index r / 10 + 1, segment r % 10 + 1; every 9th row
// has comments over two lines. Returns the row and counts its lines.
std::string Row(int r, int* line) {
  std::string row = std::to_string(r / 10 + 1) + "," + std::to_string(r % 10 + 1) + ",Title " +
                    std::to_string(r % 977) + ",Actor named " + std::to_string(r % 3001) + ",";
  if (r % 9 == 0) {
    row += "\"first line " + std::to_string(r) + "\nsecond line\"";
    ++*line;
  }
  ++*line;
  return row + "\n";
}

// The rows, and the line on which each begins (the header is line 1).
struct Csv {
  std::string text;
  std::vector<int> lines;
};

Csv Rows(int count) {
  Csv csv{kHeader, {}};
  int line = 2;
  for (int r = 0; r < count; ++r) {
    csv.lines.push_back(line);
    csv.text += Row(r, &line);
  }
  return csv;
}

// $TMPDIR pointed at a folder of the test's own while it lives, to see
// that an import leaves nothing there.
class ScratchTmpdir {
 public:
  ScratchTmpdir() {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~ScratchTmpdir() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  std::vector<std::string> Names() const { return dir_.Names(); }

 private:
  CommandDir dir_;
  std::string old_;
  bool had_ = false;
};

TEST(ImportStream, ABadLastRowAddsNothingAndLeavesTheFilesAsTheyWere) {
  const Csv good = Rows(kRows);
  const int last = good.lines.back();
  // The last row, replaced.
  const std::string head = good.text.substr(0, good.text.rfind('\n', good.text.size() - 2) + 1);
  const std::string n = std::to_string(last);
  const struct {
    const char* name;
    std::string last_row;
    std::string problems;       // after "FILE:"
    bool in_catalogue = false;  // refused only where the catalogue has the numbers
  } cases[] = {
      {"a title too long", "99999,1," + std::string(31, 'T') + ",,\n",
       n + ":3: TITLE: 31 characters; the field holds 30\n"},
      {"a quoted cell never closed", "99999,1,Title,Actor,\"comments\n", n + ":5: the quoted cell is never closed\n"},
      {"a byte that is not UTF-8", "99999,1,Caf\xE9,,\n",
       n + ": the byte 0xE9 is not UTF-8; a file saved in another encoding is read with --encoding cp1252 "
           "(Windows) or --encoding latin1\n"},
      {"the numbers of the first row", "1,1,Again,,\n",
       n + ": INDEX_NUM 1, SEG_NUM 1 are on line 2 already (--skip-existing leaves out such rows)\n"},
      {"the numbers of a video of the catalogue", "90005,0,Again,,\n",
       n + ": INDEX_NUM 90005, SEG_NUM 0 are in the catalogue already (--skip-existing leaves out such rows)\n", true},
  };
  CommandDir existing("/dev/shm");
  {
    std::string old = kHeader;
    for (int i = 1; i <= 10; ++i) old += std::to_string(90000 + i) + ",0,Old " + std::to_string(i) + ",,kept\n";
    WriteFile(existing.File("old.csv"), old);
    const auto run = RunCommand(ImportCommand, {existing.File("old.csv")}, existing.path());
    ASSERT_EQ(run.code, 0) << run.err;
    std::filesystem::remove(existing.File("old.csv"));
  }
  const std::string before = existing.SnapshotWithoutJournals();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchTmpdir tmpdir;
    CommandDir files("/dev/shm");
    const std::string csv = files.File("bad.csv");
    WriteFile(csv, head + c.last_row);
    const std::string refused = csv + ":" + c.problems + "reelkpr: " + csv + ": 1 problem; nothing was added\n";

    if (!c.in_catalogue) {
      CommandDir empty("/dev/shm");
      const auto run = RunCommand(ImportCommand, {csv}, empty.path());
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.err, refused);
      EXPECT_EQ(empty.Names(), std::vector<std::string>{}) << "no catalogue is made, nothing is left";
    }

    const auto run = RunCommand(ImportCommand, {csv}, existing.path());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, refused);
    EXPECT_EQ(existing.SnapshotWithoutJournals(), before) << "data, memo and key files byte for byte";
    const auto check = RunCommand(CheckCommand, {existing.path()}, existing.path());
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_EQ(tmpdir.Names(), std::vector<std::string>{});
  }
  // The same file with a good last row goes in whole.
  WriteFile(existing.File("good.csv"), good.text);
  const auto run = RunCommand(ImportCommand, {existing.File("good.csv")}, existing.path());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(StoredRecords(storage::VideoFile(), existing.path()).size(), size_t{kRows} + 10);
}

TEST(ImportStream, RowsRepeatingRowsFarBeforeThemAreToldWithTheirLines) {
  Csv csv = Rows(kRows);
  // Row 20,000 repeats row 3's numbers and the last row row 10,000's.
  const auto repeat = [&](int row, int as) {
    const size_t at = csv.text.find("\n" + std::to_string(row / 10 + 1) + "," + std::to_string(row % 10 + 1) + ",");
    const size_t comma = csv.text.find(',', csv.text.find(',', at) + 1);
    csv.text.replace(at + 1, comma - at - 1, std::to_string(as / 10 + 1) + "," + std::to_string(as % 10 + 1));
  };
  repeat(20000 - 1, 3 - 1);
  repeat(kRows - 1, 10000 - 1);
  CommandDir dir("/dev/shm");
  const std::string file = dir.File("twice.csv");
  WriteFile(file, csv.text);
  const auto run = RunCommand(ImportCommand, {file}, dir.path());
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, file + ":" + std::to_string(csv.lines[20000 - 1]) + ": INDEX_NUM 1, SEG_NUM 3 are on line " +
                         std::to_string(csv.lines[3 - 1]) + " already (--skip-existing leaves out such rows)\n" + file +
                         ":" + std::to_string(csv.lines[kRows - 1]) + ": INDEX_NUM 1000, SEG_NUM 10 are on line " +
                         std::to_string(csv.lines[10000 - 1]) + " already (--skip-existing leaves out such rows)\n" +
                         "reelkpr: " + file + ": 2 problems; nothing was added\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"twice.csv"});

  const auto skipping = RunCommand(ImportCommand, {file, "--skip-existing"}, dir.path());
  EXPECT_EQ(skipping.code, 0) << skipping.err;
  EXPECT_EQ(skipping.err, "reelkpr: " + std::to_string(kRows - 2) + " videos added to " + dir.File("VIDEO.DAT") +
                              "; 2 rows left out, their index and segment numbers there already\n");
  EXPECT_EQ(StoredRecords(storage::VideoFile(), dir.path()).size(), size_t{kRows} - 2);
  const auto check = RunCommand(CheckCommand, {dir.path()}, dir.path());
  EXPECT_EQ(check.code, 0) << check.out << check.err;
}

TEST(ImportStream, AFifosRowsComeInWholeIntoAnEmptyAndALargerCatalogue) {
  const struct {
    const char* name;
    int before;  // rows imported first from a file
    int rows;    // then from the FIFO
  } cases[] = {
      {"into an empty catalogue, in one batch", 0, kRows},
      {"into a larger catalogue, through ADD", 300, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchTmpdir tmpdir;
    CommandDir dir("/dev/shm");
    if (c.before > 0) {
      // Index numbers from 50,001 on, apart from the FIFO's.
      std::string old = kHeader;
      for (int i = 0; i < c.before; ++i) old += std::to_string(50001 + i) + ",0,Old,,\n";
      WriteFile(dir.File("old.csv"), old);
      ASSERT_EQ(RunCommand(ImportCommand, {dir.File("old.csv")}, dir.path()).code, 0);
      std::filesystem::remove(dir.File("old.csv"));
    }
    CommandDir fifos("/tmp");
    const std::string fifo = fifos.File("rows.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = Rows(c.rows).text;
    std::thread writer([&] {
      std::ofstream out(fifo, std::ios::binary);  // waits for the import to open it
      out << text;
    });
    const auto run = RunCommand(ImportCommand, {fifo}, dir.path());
    writer.join();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "reelkpr: " + std::to_string(c.rows) + " videos added to " + dir.File("VIDEO.DAT") + "\n");
    const std::vector<testing::StoredRecord> stored = StoredRecords(storage::VideoFile(), dir.path());
    EXPECT_EQ(stored.size(), static_cast<size_t>(c.before + c.rows));
    // Row 0, comments over two lines, is video 1/1.
    bool first = false;
    for (const testing::StoredRecord& r : stored) {
      if (VideoNumbers(r.record) != "1/1") continue;
      first = true;
      EXPECT_EQ(CommentsText(r.memo), "first line 0\nsecond line");
    }
    EXPECT_TRUE(first);
    const auto check = RunCommand(CheckCommand, {dir.path()}, dir.path());
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_EQ(tmpdir.Names(), std::vector<std::string>{}) << "the FIFO's copy is gone";
  }
}

TEST(ImportStream, ACharacterCutByTheEndOfAPartIsReadWhole) {
  // The parts are of 1 MiB; the character's first byte lands `before` the
  // end of the first part.
  constexpr size_t kPart = size_t{1} << 20;
  const struct {
    const char* name;
    std::string character;  // UTF-8
    char stored;            // in code page 437
    size_t before;
  } cases[] = {
      {"two bytes, cut after the first", "\xC3\xA9", '\x82', 1},
      {"three bytes, cut after the first", "\xE2\x96\x88", '\xDB', 1},
      {"three bytes, cut after the second", "\xE2\x96\x88", '\xDB', 2},
      {"two bytes, ending the part", "\xC3\xA9", '\x82', 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = kHeader;
    int index = 1;
    const std::string tail = ",1,A title,,\n";
    for (;;) {
      const std::string row = std::to_string(index) + tail;
      if (kPart - text.size() - row.size() <= 20) break;
      text += row;
      ++index;
    }
    // Padding in a title of the next row puts the character at its place.
    const std::string start = std::to_string(index++) + ",1,";
    const size_t pad = kPart - c.before - text.size() - start.size();
    ASSERT_LT(pad, 30u - 1);
    text += start + std::string(pad, 'x') + c.character + ",,\n";
    for (int i = 0; i < 10; ++i) text += std::to_string(index++) + tail;
    ASSERT_EQ(text.compare(kPart - c.before, c.character.size(), c.character), 0);
    CommandDir dir("/dev/shm");
    WriteFile(dir.File("cut.csv"), text);
    const auto run = RunCommand(ImportCommand, {dir.File("cut.csv")}, dir.path());
    EXPECT_EQ(run.code, 0) << run.err;
    bool found = false;
    for (const testing::StoredRecord& r : StoredRecords(storage::VideoFile(), dir.path())) {
      const std::string title = FieldText(storage::VideoFile(), vid::TITLE, r.record);
      if (title.find('x') == 0) {
        found = true;
        const storage::FieldDeclaration& f = storage::VideoFile().field(vid::TITLE);
        EXPECT_EQ(r.record[f.offset + pad], c.stored);
      }
    }
    EXPECT_TRUE(found);
  }
}

// Other programs' files of more items than a part holds, read item by item:
// all of them come in, into an empty catalogue in one batch and into a
// larger one (an XML file's items counted by a first reading) through ADD;
// an item without a number at the very end adds nothing.
TEST(ImportStream, AnotherProgramsLargeFileComesInItemByItem) {
  constexpr int kItems = 25000;
  const auto gcstar = [](int items, bool bad_last) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<collection type=\"GCfilms\" items=\"1\">\n";
    for (int i = 1; i <= items; ++i) {
      const std::string id = bad_last && i == items ? "" : " id=\"" + std::to_string(i) + "\"";
      xml += " <item" + id + " title=\"Film " + std::to_string(i) + "\" date=\"1967\" director=\"Jacques Tati\">" +
             "<comment>note " + std::to_string(i) + "</comment></item>\n";
    }
    return xml + "</collection>\n";
  };
  const auto griffith = [](int items, bool bad_last) {
    std::string csv = "number,o_title,title,director,year\n";
    for (int i = 1; i <= items; ++i) {
      csv += (bad_last && i == items ? "" : std::to_string(i)) + ",Original " + std::to_string(i) + ",Title " +
             std::to_string(i) + ",Akira Kurosawa,1954\n";
    }
    return csv;
  };
  const struct {
    const char* name;
    std::string (*make)(int, bool);
    const char* from;
    int last_line;  // where the last item begins
  } cases[] = {
      {"GCstar", +gcstar, " from a GCstar collection", kItems + 2},
      {"Griffith CSV", +griffith, " from a Griffith CSV export", kItems + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.make(kItems, false).size(), size_t{1} << 20);
    for (const int before : {0, kItems + 100}) {
      CommandDir dir("/dev/shm");
      if (before > 0) {
        // Index numbers from 50,001 on, apart from the file's.
        std::string old = kHeader;
        for (int i = 0; i < before; ++i) old += std::to_string(50001 + i) + ",0,Old,,\n";
        WriteFile(dir.File("old.csv"), old);
        ASSERT_EQ(RunCommand(ImportCommand, {dir.File("old.csv")}, dir.path()).code, 0);
        std::filesystem::remove(dir.File("old.csv"));
      }
      const std::string before_files = dir.SnapshotWithoutJournals();
      const std::string bad = dir.File("bad.file");
      WriteFile(bad, c.make(kItems, true));
      const auto refused = RunCommand(ImportCommand, {bad}, dir.path());
      EXPECT_EQ(refused.code, 1);
      EXPECT_EQ(refused.err, bad + ":" + std::to_string(c.last_line) +
                                 ": INDEX_NUM: a video needs an index number, and this one has none\nreelkpr: " + bad +
                                 ": 1 problem; nothing was added\n");
      std::filesystem::remove(bad);
      EXPECT_EQ(dir.SnapshotWithoutJournals(), before_files) << "before " << before;

      const std::string good = dir.File("good.file");
      WriteFile(good, c.make(kItems, false));
      const auto run = RunCommand(ImportCommand, {good}, dir.path());
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.err, "reelkpr: " + std::to_string(kItems) + " videos" + c.from + " added to " +
                             dir.File("VIDEO.DAT") + "\n");
      EXPECT_EQ(StoredRecords(storage::VideoFile(), dir.path()).size(), static_cast<size_t>(before + kItems));
      const auto check = RunCommand(CheckCommand, {dir.path()}, dir.path());
      EXPECT_EQ(check.code, 0) << check.out << check.err;
    }
  }
}

// The set of numbers met holds each number apart from its neighbours in
// the same word and the next, to the last one an index and segment number
// make (99999/999), and holds nothing it was not given.
TEST(ImportStream, TheNumbersMetAreHeldOneByOne) {
  const uint32_t last = 99999u * 1000u + 999u;
  ASSERT_LT(last, NumberSet::kNumbers);
  const uint32_t numbers[] = {0, 1, 63, 64, 65, 127, 128, 1001, last - 64, last - 1, last};
  NumberSet set;
  for (uint32_t n : numbers) EXPECT_FALSE(set.Contains(n)) << n << " before";
  for (uint32_t n : numbers) {
    EXPECT_TRUE(set.Insert(n)) << n;
    EXPECT_FALSE(set.Insert(n)) << n << " again";
  }
  for (uint32_t n : numbers) EXPECT_TRUE(set.Contains(n)) << n;
  for (uint32_t n : {2u, 62u, 66u, 126u, 129u, 1000u, 1002u, last - 63, last - 2}) {
    EXPECT_FALSE(set.Contains(n)) << n << " was never given";
  }
}

}  // namespace
}  // namespace app
