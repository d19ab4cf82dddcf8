/*
 * Builds journals byte by byte and checks what ReadPendingJournal makes of them: which writes are
 * still to be applied, and whether the journal counts as damaged. The builders chain: a header
 * fixes the generation, and records of that generation follow it with sequence numbers from 1. The
 * fixture puts the bytes beside a data file in a temporary directory and reads them back through
 * the data file's path. One test also lays the pending writes over the open files and checks that
 * the files on disk stay as they were.
 */
#include "storage/check/check_journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage/file/crc32c.h"
#include "temp_dir.h"

namespace storage {
namespace {

using testing::TempDir;

// Low byte first: 0x01020304 is appended as 04 03 02 01.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v));
  Put32(b, static_cast<uint32_t>(v >> 32));
}

std::vector<uint8_t> Header(uint64_t generation) {
  std::vector<uint8_t> j = {'R', 'K', 'J', 'L', 1, 0, 0, 0};
  Put64(j, generation);
  // The checksum covers the 16 bytes so far, and the zeros that fill the header to 512 bytes lie
  // outside it.
  Put32(j, Crc32c(j));
  j.resize(512, 0);
  return j;
}

// One record of one write of `bytes` at `offset` in the file with `ext`.
std::vector<uint8_t> Record(uint64_t generation, uint64_t sequence, const char* ext, uint64_t offset,
                            const std::string& bytes) {
  // The last four zeros hold the place of the length, which is known only once the data is in.
  std::vector<uint8_t> r = {'R', 'K', 'J', 'R', 0, 0, 0, 0};
  Put64(r, generation);
  Put64(r, sequence);
  Put32(r, 1);
  for (int i = 0; i < 4; ++i) r.push_back(i < 3 ? static_cast<uint8_t>(ext[i]) : 0);
  Put64(r, offset);
  Put32(r, static_cast<uint32_t>(bytes.size()));
  r.insert(r.end(), bytes.begin(), bytes.end());
  // The length counts the checksum still to come, and is stored first so that the checksum covers
  // it too: one data byte gives 44 + 1 + 4 = 49.
  const uint32_t length = static_cast<uint32_t>(r.size() + 4);
  for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  Put32(r, Crc32c(r));
  return r;
}

class CheckJournalTest : public ::testing::Test {
 protected:
  void Write(const std::vector<uint8_t>& j) { testing::WriteAll(dir_.File("NOTES.JNL"), {j.begin(), j.end()}); }
  // Damage is reported in the result, not as a failed call, so even a damaged journal must make
  // the call return true.
  PendingJournal Read() {
    PendingJournal p;
    std::string why;
    EXPECT_TRUE(ReadPendingJournal(DefaultFileSystem(), dir_.File("NOTES.DAT"), &p, &why)) << why;
    return p;
  }
  TempDir dir_;
};

TEST_F(CheckJournalTest, CompleteRecordsOfTheGenerationInSequenceAreTheWritesToApply) {
  testing::WriteAll(dir_.File("NOTES.DAT"), "0123456789");
  testing::WriteAll(dir_.File("NOTES.K01"), "abcdef");
  std::vector<uint8_t> j = Header(7);
  for (const auto& r : {Record(7, 1, "DAT", 2, "XY"), Record(7, 2, "K01", 8, "zz"), Record(7, 3, "DAT", 3, "Q")})
    j.insert(j.end(), r.begin(), r.end());
  // An older generation's record after them is never one of them.
  const std::vector<uint8_t> old = Record(6, 4, "DAT", 0, "old");
  j.insert(j.end(), old.begin(), old.end());
  j.resize(4096, 0);
  Write(j);
  PendingJournal p = Read();
  EXPECT_TRUE(p.present);
  EXPECT_FALSE(p.damaged) << p.damage;
  EXPECT_EQ(p.records, 3u);
  ASSERT_EQ(p.writes.size(), 3u);
  EXPECT_EQ(p.writes[1].path, dir_.File("NOTES.K01"));

  // The files as the overlay shows them: the writes in order, and a file
  // made longer by a write past its end, zeros between.
  std::unique_ptr<File> dat, key;
  ASSERT_TRUE(DefaultFileSystem().Open(dir_.File("NOTES.DAT"), OpenKind::kReadOnly, false, &dat).ok());
  ASSERT_TRUE(DefaultFileSystem().Open(dir_.File("NOTES.K01"), OpenKind::kReadOnly, false, &key).ok());
  auto whole = [](File& f) {
    uint64_t size = 0;
    EXPECT_TRUE(f.Size(&size).ok());
    std::string s(size, '?');
    size_t got = 0;
    EXPECT_TRUE(f.ReadAt(0, {reinterpret_cast<uint8_t*>(s.data()), s.size()}, &got).ok());
    // A short read shows up as a shorter string, not as leftover question marks.
    s.resize(got);
    return s;
  };
  // The third write lands on the second: 01XY456789 becomes 01XQ456789.
  EXPECT_EQ(whole(*OverlayFile(*dat, p.writes)), "01XQ456789");
  // Six bytes and a write at 8 leave bytes 6 and 7 zero; the explicit length 10 keeps the string
  // from ending at the first of them.
  EXPECT_EQ(whole(*OverlayFile(*key, p.writes)), std::string("abcdef\0\0zz", 10));
  EXPECT_EQ(testing::ReadAll(dir_.File("NOTES.DAT")), "0123456789") << "nothing written";
}

TEST_F(CheckJournalTest, DamageAsTheStartSeesIt) {
  testing::WriteAll(dir_.File("NOTES.DAT"), "0123456789");
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> journal;
    const char* damage;  // empty: no damage
    uint64_t records;
  };
  const Case cases[] = {
      {"no journal", [] { return std::vector<uint8_t>{}; }, "", 0},
      {"blank (cut while made)", [] { return std::vector<uint8_t>(1024, 0); }, "", 0},
      {"blank header, not blank after it",
       [] {
         std::vector<uint8_t> j(1024, 0);
         j[700] = 1;
         return j;
       },
       "header is blank but the journal is not", 0},
      {"header checksum",
       [] {
         std::vector<uint8_t> j = Header(1);
         // Byte 9 belongs to the generation, which the header's checksum covers.
         j[9] ^= 1;
         return j;
       },
       "header is damaged", 0},
      {"torn last record",
       [] {
         std::vector<uint8_t> j = Header(1);
         for (const auto& r : {Record(1, 1, "DAT", 0, "A"), Record(1, 2, "DAT", 1, "B")})
           j.insert(j.end(), r.begin(), r.end());
         // Cuts into the second record's checksum; a torn end is no damage, and the first record
         // still counts.
         j.erase(j.end() - 3, j.end());
         return j;
       },
       "", 1},
      {"a bad record before a good one",
       [] {
         std::vector<uint8_t> j = Header(1);
         for (const auto& r : {Record(1, 1, "DAT", 0, "A"), Record(1, 2, "DAT", 1, "B"), Record(1, 3, "DAT", 2, "C")})
           j.insert(j.end(), r.begin(), r.end());
         // Records here are 49 bytes, so the second starts at 561 and index 597 is its byte 36,
         // within the write's offset; its length stays intact.
         j[512 + 45 + 40] ^= 0xFF;  // in the second record
         return j;
       },
       "journal record 2 fails its check but a later one is good", 1},
      {"a record for a file that is not there",
       [] {
         std::vector<uint8_t> j = Header(1);
         // The record itself is sound and is counted, but the directory has no NOTES.K07.
         const auto r = Record(1, 1, "K07", 0, "A");
         j.insert(j.end(), r.begin(), r.end());
         return j;
       },
       "which is not there", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one directory, so the last case's journal must go first; an empty vector
    // then leaves no journal at all.
    std::remove(dir_.File("NOTES.JNL").c_str());
    const std::vector<uint8_t> j = c.journal();
    if (!j.empty()) Write(j);
    PendingJournal p = Read();
    EXPECT_EQ(p.damaged, *c.damage != 0) << p.damage;
    if (*c.damage != 0) {
      EXPECT_NE(p.damage.find(c.damage), std::string::npos) << p.damage;
    }
    EXPECT_EQ(p.records, c.records);
  }
}

// A journal made of record heads that each claim the rest of it: probing
// for a good record after the damage is bounded (a quadratic probe would
// take days here), and the journal counts as damaged.
TEST_F(CheckJournalTest, HostileJournalIsReadInBoundedTime) {
  std::vector<uint8_t> j = Header(1);
  const size_t size = 4 << 20;
  while (j.size() + 32 <= size) {
    std::vector<uint8_t> head = {'R', 'K', 'J', 'R'};
    // Each head claims everything from itself to the end: the first 4,194,304 - 512 = 4,193,792
    // bytes, the last just its own 32.
    Put32(head, static_cast<uint32_t>(size - j.size()));
    Put64(head, 1);
    Put64(head, 2);
    head.resize(32, 0);
    j.insert(j.end(), head.begin(), head.end());
  }
  Write(j);
  PendingJournal p = Read();
  EXPECT_TRUE(p.damaged);
  EXPECT_NE(p.damage.find("cannot be told apart from records"), std::string::npos) << p.damage;
}

}  // namespace
}  // namespace storage
