/*
 * Runs the structural check on a sound key file and on damaged ones, then searches the reported
 * problems for an expected phrase. The fixture builds a new file for each test and keeps the
 * inserted entries as the set to compare with. Faults are made either by altering that set or by
 * overwriting bytes in the closed file.
 */
#include "storage/check/key_check.h"

#include <gtest/gtest.h>

#include <string>

#include "key_test_support.h"
#include "storage/keys/key_file.h"

namespace storage {
namespace {

using keytest::Bytes;

// A BYINDEX value with INDEX_NUM zero, so that clearing its SEG_NUM bytes
// makes it blank; blank itself for i = 0 and i = 0x8000, which no test uses.
Bytes Val(uint32_t i) { return Bytes{0x80, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}; }

bool Mentions(const KeyCheckReport& r, const std::string& text) {
  for (const auto& p : r.problems) {
    if (p.find(text) != std::string::npos) return true;
  }
  return false;
}

class KeyCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("VIDEO.K01");
    std::unique_ptr<KeyFile> k = keytest::CreateVideoKey(path_);
    ASSERT_NE(k, nullptr);
    // Values 1 to 40 occur three times each under different records, e.g. records 40, 80 and 120
    // share Val(1), so duplicates are covered too.
    for (uint32_t i = 1; i <= 120; ++i) {
      k->Insert(Val(i % 40 + 1), i);
      entries_.push_back({Val(i % 40 + 1), i});
    }
  }
  KeyCheckReport Check(const KeyEntryList* expected = nullptr) {
    return CheckKeyFile(DefaultFileSystem(), path_, VideoFile(), 1, expected);
  }

  keytest::TempDir dir_;
  keytest::ThrowOnHalt halts_;
  std::string path_;
  KeyEntryList entries_;
};

TEST_F(KeyCheckTest, SoundFileWithItsEntriesPasses) {
  KeyCheckReport r = Check(&entries_);
  for (const auto& p : r.problems) ADD_FAILURE() << p;
  EXPECT_EQ(r.entries, 120u);
  // A BYINDEX node holds 55 entries, so 120 need several leaves with a root above them.
  EXPECT_EQ(r.depth, 2);
  EXPECT_EQ(r.nodes_per_level.size(), 2u);
}

TEST_F(KeyCheckTest, ReportsEntriesThatDifferFromTheGivenSet) {
  KeyEntryList fewer(entries_.begin(), entries_.end() - 1);
  EXPECT_TRUE(Mentions(Check(&fewer), "expected 119"));
  KeyEntryList other = entries_;
  // The count stays 120 here, so only an entry-by-entry comparison can notice the change.
  other[5].second = 9999;
  EXPECT_TRUE(Mentions(Check(&other), "expected record 9999"));
}

TEST_F(KeyCheckTest, ReportsHeaderFieldsThatDoNotMatchTheDeclaration) {
  const struct {
    size_t offset;
    uint8_t byte;
    const char* text;
  } cases[] = {
      {29, 54, "maximum entries 54"},
      {30, 3, "component count 3"},
      {28, 0x70, "key attribute byte 70"},
      {40, 1, "header byte 40 is not zero"},
      {4, 99, "the header counts 99 entries"},
      {16, 1, "last record is 1"},
      {20, 7, "first record is 7"},
  };
  const Bytes good = keytest::ReadBytes(path_);
  for (const auto& c : cases) {
    // Each case starts from the sound bytes, so faults don't add up. One byte is enough: the count
    // 120 is stored low byte first, and 99 at offset 4 makes it 99.
    Bytes b = good;
    b[c.offset] = c.byte;
    keytest::WriteBytes(path_, b);
    KeyCheckReport r = Check();
    EXPECT_TRUE(Mentions(r, c.text)) << c.text << "; first problem: " << (r.problems.empty() ? "" : r.problems[0]);
  }
}

TEST_F(KeyCheckTest, ReportsEntriesOutOfOrderAndBlankValues) {
  // The offsets below skip to node 1, then its 13 leading bytes, two 9-byte entries and a 4-byte
  // record pointer, which leads to the five value bytes.
  Bytes b = keytest::ReadBytes(path_);
  // Leaf 1, entry 3: its value's last byte made smaller than entry 2's.
  b[kKeyNodeSize + 13 + 2 * 9 + 4 + 4] = 0;
  keytest::WriteBytes(path_, b);
  EXPECT_TRUE(Mentions(Check(), "out of order"));
  b[kKeyNodeSize + 13 + 2 * 9 + 4 + 3] = 0;  // now the whole value is blank-or-zero
  keytest::WriteBytes(path_, b);
  EXPECT_TRUE(Mentions(Check(), "blank value"));
}

// No ThrowOnHalt is set up here, as both faults must come back in the report.
TEST(KeyCheck, MissingFileAndShortHeaderAreProblemsNotStops) {
  keytest::TempDir dir;
  KeyCheckReport r = CheckKeyFile(DefaultFileSystem(), dir.File("NONE.K01"), VideoFile(), 1);
  EXPECT_FALSE(r.ok());
  keytest::WriteBytes(dir.File("SHORT.K01"), Bytes(100, 0));
  r = CheckKeyFile(DefaultFileSystem(), dir.File("SHORT.K01"), VideoFile(), 1);
  EXPECT_TRUE(Mentions(r, "cut short"));
}

}  // namespace
}  // namespace storage
