// OPEN reads only the live part of a journal: the header, the records up
// to the first that is not complete, and the rest of that page, and judges
// every journal as the reading of the whole journal (the check's) does.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "memory_file_system.h"
#include "storage/file/counting_file_layer.h"
#include "storage/journal/journal.h"
#include "storage/journal/journal_format.h"
#include "storage/statements/file_statements.h"
#include "temp_dir.h"
#include "test_files.h"

namespace storage {
namespace {

using namespace storage::testing;

// ReadJournalLive over `journal`, reading as OPEN does (at least what is
// asked for, twice what it holds when more is needed); *read counts the
// bytes read.
JournalReading ReadLive(const std::vector<uint8_t>& journal, std::vector<uint8_t>* held, uint64_t* read) {
  held->clear();
  held->reserve(journal.size());
  *read = 0;
  const JournalLoader load = [&](uint64_t upto) -> std::span<const uint8_t> {
    upto = std::min<uint64_t>(upto, journal.size());
    if (upto > held->size()) {
      const size_t have = held->size();
      const size_t want = std::min<size_t>(journal.size(), std::max<size_t>(upto, 2 * have));
      held->insert(held->end(), journal.begin() + static_cast<ptrdiff_t>(have),
                   journal.begin() + static_cast<ptrdiff_t>(want));
      *read += want - have;
    }
    return *held;
  };
  return ReadJournalLive(journal.size(), load);
}

void ExpectSameReading(const JournalReading& live, const JournalReading& whole, const std::string& what) {
  EXPECT_EQ(live.blank, whole.blank) << what;
  EXPECT_EQ(live.damaged, whole.damaged) << what;
  EXPECT_EQ(live.damage, whole.damage) << what;
  EXPECT_EQ(live.damage_offset, whole.damage_offset) << what;
  EXPECT_EQ(live.generation, whole.generation) << what;
  EXPECT_EQ(live.torn, whole.torn) << what;
  EXPECT_EQ(live.end, whole.end) << what;
  ASSERT_EQ(live.records.size(), whole.records.size()) << what;
  for (size_t i = 0; i < live.records.size(); ++i) {
    EXPECT_EQ(live.records[i].length, whole.records[i].length) << what;
    EXPECT_EQ(live.records[i].entries.size(), whole.records[i].entries.size()) << what;
  }
}

std::vector<uint8_t> Record(uint64_t generation, uint64_t sequence, size_t bytes) {
  static std::vector<uint8_t> payload;
  payload.assign(bytes, static_cast<uint8_t>(sequence));
  return EncodeJournalRecord(generation, sequence, {{"DAT", 100 * sequence, payload}});
}

// A journal of `size` bytes: the header of `generation`, then `records`
// (each written as the direct write leaves it: zeros to the end of its
// last page).
std::vector<uint8_t> Journal(uint64_t generation, const std::vector<std::vector<uint8_t>>& records, size_t size) {
  std::vector<uint8_t> j = EncodeJournalHeader(generation);
  for (const auto& r : records) j.insert(j.end(), r.begin(), r.end());
  j.resize((j.size() + kDirectPage - 1) / kDirectPage * kDirectPage, 0);
  j.resize(std::max(j.size(), size), 0);
  return j;
}

TEST(JournalLive, ReadsTheLivePartOnlyAndJudgesAsTheWholeReadingDoes) {
  // A journal reused after a checkpoint: generation 7's records (about 1
  // MB of them) under the header of generation 8.
  std::vector<std::vector<uint8_t>> old;
  for (uint64_t s = 1; s <= 60; ++s) old.push_back(Record(7, s, 16000));
  std::vector<uint8_t> reused = Journal(7, old, 1 << 20);
  const std::vector<uint8_t> header8 = EncodeJournalHeader(8);
  std::copy(header8.begin(), header8.end(), reused.begin());

  std::vector<uint8_t> three = Journal(3, {Record(3, 1, 900), Record(3, 2, 5000), Record(3, 3, 300)}, 64 * 1024);
  // The third record cut half way (a statement that never returned).
  std::vector<uint8_t> torn = three;
  const size_t third = kJournalHeaderSize + Record(3, 1, 900).size() + Record(3, 2, 5000).size();
  std::fill(torn.begin() + static_cast<ptrdiff_t>(third + 100), torn.begin() + static_cast<ptrdiff_t>(third + 200), 0);
  // Its second record's checksum broken with the third good: damage.
  std::vector<uint8_t> broken = three;
  broken[kJournalHeaderSize + Record(3, 1, 900).size() + 40] ^= 0xFF;
  // A record written without the page's padding (a journal that grew), an
  // earlier generation's bytes after it.
  std::vector<uint8_t> unpadded = reused;
  const std::vector<uint8_t> r81 = Record(8, 1, 700);
  std::copy(r81.begin(), r81.end(), unpadded.begin() + kJournalHeaderSize);
  // Stray bytes in the zeros after the records.
  std::vector<uint8_t> stray = Journal(2, {}, 64 * 1024);
  stray[3000] = 0x11;

  struct Case {
    const char* name;
    std::vector<uint8_t> journal;
    uint64_t most_read;  // bytes
    size_t records;
    bool damaged;
  };
  const Case cases[] = {
      {"a new journal", Journal(1, {}, 64 * 1024), kJournalFirstRead, 0, false},
      {"reused after a normal end", reused, kJournalFirstRead, 0, false},
      {"three records after a crash", three, 4 * kJournalFirstRead, 3, false},
      {"the last record torn", torn, 64 * 1024, 2, false},
      {"a broken record before a good one", broken, 64 * 1024, 1, true},
      {"a record without padding over an earlier generation", unpadded, 1 << 20, 1, false},
      {"stray bytes after the header", stray, 64 * 1024, 0, false},
      {"blank", std::vector<uint8_t>(64 * 1024, 0), 64 * 1024, 0, false},
      {"shorter than a header", std::vector<uint8_t>(100, 0), 100, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> held;
    uint64_t read = 0;
    const JournalReading live = ReadLive(c.journal, &held, &read);
    ExpectSameReading(live, ReadJournal(c.journal), c.name);
    EXPECT_LE(read, c.most_read);
    EXPECT_EQ(live.records.size(), c.records);
    EXPECT_EQ(live.damaged, c.damaged);
  }
}

// Every journal the fuzzer found new ground with: the live reading gives
// what the whole reading gives.
TEST(JournalLive, EveryJournalOfTheFuzzCorpusIsJudgedAsTheWholeReadingJudgesIt) {
  const std::filesystem::path corpus =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz" / "corpus" / "journal";
  int journals = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    const std::string bytes = ReadAll(e.path().string());
    const std::vector<uint8_t> journal(bytes.begin(), bytes.end());
    std::vector<uint8_t> held;
    uint64_t read = 0;
    ExpectSameReading(ReadLive(journal, &held, &read), ReadJournal(journal), e.path().filename().string());
    ++journals;
  }
  EXPECT_GT(journals, 50);
}

// OPEN after a normal end reads the journal once, one page of it, however
// large the journal grew.
TEST(JournalLive, OpenAfterANormalEndReadsOnePageOfTheJournal) {
  const uint64_t size = JournalSize();
  SetJournalSize(256 * 1024);
  MemoryFileSystem mem;
  {
    FileState f(NotesFile(), mem);
    ASSERT_EQ(Create(f), 0);
    for (int i = 0; i < 80; ++i) {
      SetNote(f, "n" + std::to_string(i), i);
      f.memo.assign(600, static_cast<char>('a' + i % 26));
      Add(f);
    }
  }
  CountingFileSystem counting(mem);
  {
    FileState f(NotesFile(), counting);
    ASSERT_EQ(Open(f), 0);
    EXPECT_EQ(Records(f), 80);
    const IoCounts jnl = counting.counts(mem.directory() + "/NOTES.JNL");
    EXPECT_EQ(jnl.reads, 1u);
    EXPECT_LE(jnl.read_bytes, kJournalFirstRead);
    EXPECT_GT(f.files.journal->generation(), 1u) << "the journal was reused";
  }
  SetJournalSize(size);
}

}  // namespace
}  // namespace storage
