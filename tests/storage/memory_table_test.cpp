/*
 * Checks the statements of MemoryTable, a list of records that trades data with its caller through
 * one bound buffer: ADD and PUT read the record from it, GET writes the entry into it. The fixture
 * tests follow ERRORCODE, the pointer and the current entry through fixed sequences, since what
 * PUT and DELETE may do depends on the statement before. FailNextReservationsForTest simulates a
 * full heap. The last test runs random statements on a table and on Model, a plain vector with the
 * same rules, and compares the two after each step that ran.
 */
#include "storage/records/memory_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/little_endian.h"
#include "runtime/packed_decimal.h"
#include "storage/file/memory_pressure.h"

namespace storage {

namespace le = runtime::le;
namespace {

using runtime::ERRORCODE;

// The entry buffer of the code lists: a sort code and a record number.
constexpr size_t kRecordLength = 9;
// CODE takes bytes 0 to 4 and NUMBER bytes 5 to 8 of the 9-byte record; Set, Code and Number use
// the same offsets directly.
const FieldDeclaration kCode{"CODE", FieldType::kString, 0, 5, 0, 0};
const FieldDeclaration kNumber{"NUMBER", FieldType::kLong, 5, 4, 0, 0};

class MemoryTableTest : public ::testing::Test {
 protected:
  // The table is bound to record_ for its whole life, so record_ is declared first and outlives
  // it; whatever record_ holds is what the next ADD or PUT stores.
  MemoryTableTest() : table_(record_) { record_.fill(' '); }
  // The failure count is global, and a test left early by an ASSERT would pass its remainder on to
  // the next one.
  void TearDown() override { FailNextReservationsForTest(0); }

  // Pads or cuts the code to five bytes, so that no letters of an earlier, longer code remain.
  void Set(std::string code, int32_t number) {
    code.resize(5, ' ');
    std::memcpy(record_.data(), code.data(), 5);
    le::PutLong(record_, 5, static_cast<uint32_t>(number));
  }
  std::string Code() const {
    std::string code(reinterpret_cast<const char*>(record_.data()), 5);
    // For an all-blank code find_last_not_of gives npos, and npos + 1 is 0, which yields an empty
    // string.
    return code.substr(0, code.find_last_not_of(' ') + 1);
  }
  int32_t Number() const { return static_cast<int32_t>(le::Long(record_, 5)); }
  void AddRow(const std::string& code, int32_t number) {
    Set(code, number);
    ADD(table_);
    ASSERT_EQ(ERRORCODE(), 0);
  }
  // Every entry as code:number, read through GET by position.
  std::string Contents() {
    // The GETs overwrite record_ and move the pointer and the current entry, so tests look at
    // those before calling this.
    std::string out;
    for (int32_t n = 1; n <= RECORDS(table_); ++n) {
      GET(table_, n);
      if (!out.empty()) out += ' ';
      out += Code() + ":" + std::to_string(Number());
    }
    return out;
  }

  std::array<uint8_t, kRecordLength> record_{};
  MemoryTable table_;
};

TEST_F(MemoryTableTest, FreshlyEmptiedTableHasNoEntries) {
  AddRow("B", 1);
  AddRow("A", 2);
  FREE(table_);
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(RECORDS(table_), 0);
  EXPECT_EQ(POINTER(table_), 0);
  Set("KEEP", 77);
  // A failed GET leaves the buffer alone yet sets the pointer to 1, even though the table has no
  // entry.
  GET(table_, 1);
  EXPECT_EQ(ERRORCODE(), runtime::kEntryNotFound);
  EXPECT_EQ(Code(), "KEEP");
  EXPECT_EQ(Number(), 77);
  EXPECT_EQ(POINTER(table_), 1);
  PUT(table_);
  EXPECT_EQ(ERRORCODE(), runtime::kEntryNotAvailable);
  DELETE(table_);
  EXPECT_EQ(ERRORCODE(), runtime::kEntryNotAvailable);
}

TEST_F(MemoryTableTest, GetByPositionOutsideTheTable) {
  AddRow("A", 1);
  AddRow("B", 2);
  struct Case {
    int32_t position;
    int error;
    int32_t pointer;
    const char* code;
  } cases[] = {
      {1, 0, 1, "A"}, {2, 0, 2, "B"}, {0, 30, 1, "KEEP"}, {3, 30, 1, "KEEP"}, {-1, 30, 1, "KEEP"},
  };
  for (const auto& c : cases) {
    Set("KEEP", 9);
    // After a good GET the PUT below writes back the row just fetched, so the table stays the same
    // for the next case.
    GET(table_, c.position);
    EXPECT_EQ(ERRORCODE(), c.error) << "GET " << c.position;
    EXPECT_EQ(POINTER(table_), c.pointer) << "GET " << c.position;
    EXPECT_EQ(Code(), c.code) << "GET " << c.position;
    // A failed fetch leaves no entry for PUT.
    PUT(table_);
    EXPECT_EQ(ERRORCODE(), c.error == 0 ? 0 : 31) << "PUT after GET " << c.position;
  }
}

TEST_F(MemoryTableTest, SortKeepsEqualEntriesInTheirOrder) {
  AddRow("B", 1);
  AddRow("A", 2);
  AddRow("B", 3);
  SORT(table_, kCode);
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(POINTER(table_), 0);
  PUT(table_);
  EXPECT_EQ(ERRORCODE(), runtime::kEntryNotAvailable) << "no current entry after SORT";
  EXPECT_EQ(Contents(), "A:2 B:1 B:3");
}

TEST_F(MemoryTableTest, GetByFieldFindsTheFirstEntryNotBelow) {
  AddRow("B", 1);
  AddRow("D", 2);
  AddRow("D", 3);
  AddRow("F", 4);
  // The rows are already in code order, which the search relies on. An equal code gives its first
  // position; failing that, the next greater entry gives error 30 and its position, as E gives 4;
  // with nothing greater, as for G, the error is 31 and the pointer 0.
  struct Case {
    const char* code;
    int error;
    int32_t pointer;
    int32_t number;  // in the buffer afterwards (99 = unchanged)
  } cases[] = {
      {"A", 30, 1, 99}, {"B", 0, 1, 1}, {"C", 30, 2, 99}, {"D", 0, 2, 2},
      {"E", 30, 4, 99}, {"F", 0, 4, 4}, {"G", 31, 0, 99}, {"FF", 31, 0, 99},
  };
  for (const auto& c : cases) {
    Set(c.code, 99);
    GET(table_, kCode);
    EXPECT_EQ(ERRORCODE(), c.error) << "code " << c.code;
    EXPECT_EQ(POINTER(table_), c.pointer) << "code " << c.code;
    EXPECT_EQ(Number(), c.number) << "code " << c.code;
    EXPECT_EQ(Code(), c.code) << "code " << c.code;
    // DELETE serves as the probe for a current entry. A deleted row is added back, so four rows in
    // the same code order remain for the next case.
    DELETE(table_);
    if (c.error == 0) {
      EXPECT_EQ(ERRORCODE(), 0) << "a found entry is current: code " << c.code;
      Set(c.code, c.number);
      ADD(table_, kCode);  // back in, after any equal entry
      EXPECT_EQ(ERRORCODE(), 0) << "code " << c.code;
    } else {
      EXPECT_EQ(ERRORCODE(), 31) << "no current entry after a failed search: code " << c.code;
    }
  }
  EXPECT_EQ(Contents(), "B:1 D:3 D:2 F:4") << "D:2 went back after D:3";
  FREE(table_);
  Set("A", 0);
  GET(table_, kCode);
  EXPECT_EQ(ERRORCODE(), 31);
  EXPECT_EQ(POINTER(table_), 0);
}

TEST_F(MemoryTableTest, AddAtAPosition) {
  // Positions 1 to 3 insert before the entry that stands there; anything else, 4 included, appends
  // to the three rows.
  struct Case {
    int32_t position;
    int32_t pointer;
    const char* contents;
  } cases[] = {
      {1, 1, "N:0 A:1 B:2 C:3"}, {2, 2, "A:1 N:0 B:2 C:3"},  {3, 3, "A:1 B:2 N:0 C:3"},  {4, 4, "A:1 B:2 C:3 N:0"},
      {0, 4, "A:1 B:2 C:3 N:0"}, {-7, 4, "A:1 B:2 C:3 N:0"}, {99, 4, "A:1 B:2 C:3 N:0"},
  };
  for (const auto& c : cases) {
    FREE(table_);
    AddRow("A", 1);
    AddRow("B", 2);
    AddRow("C", 3);
    EXPECT_EQ(POINTER(table_), 3);
    Set("N", 0);
    ADD(table_, c.position);
    EXPECT_EQ(ERRORCODE(), 0) << "position " << c.position;
    EXPECT_EQ(POINTER(table_), c.pointer) << "position " << c.position;
    // The added entry is current: DELETE takes it out again.
    EXPECT_EQ(Contents(), c.contents) << "position " << c.position;
  }
}

TEST_F(MemoryTableTest, AddByFieldGoesAfterEqualEntries) {
  // The new row goes in front of the first entry with a greater code: D passes both D rows and
  // lands at 4, while C stops before them at 2.
  struct Case {
    const char* code;
    int32_t pointer;
    const char* contents;
  } cases[] = {
      // clang-format off
      {"A", 1, "A:9 B:1 D:2 D:3"},
      {"B", 2, "B:1 B:9 D:2 D:3"},
      {"C", 2, "B:1 C:9 D:2 D:3"},
      {"D", 4, "B:1 D:2 D:3 D:9"},
      {"Z", 4, "B:1 D:2 D:3 Z:9"},
      // clang-format on
  };
  for (const auto& c : cases) {
    FREE(table_);
    AddRow("B", 1);
    AddRow("D", 2);
    AddRow("D", 3);
    Set(c.code, 9);
    ADD(table_, kCode);
    EXPECT_EQ(ERRORCODE(), 0) << c.code;
    EXPECT_EQ(POINTER(table_), c.pointer) << c.code;
    EXPECT_EQ(Contents(), c.contents) << c.code;
  }
  FREE(table_);
  Set("Q", 5);
  ADD(table_, kCode);
  EXPECT_EQ(POINTER(table_), 1) << "into an empty table";
  EXPECT_EQ(Contents(), "Q:5");
}

TEST_F(MemoryTableTest, PutAndDeleteNeedTheRightCurrentEntry) {
  AddRow("A", 1);
  Set("A2", 11);
  PUT(table_);  // after ADD
  EXPECT_EQ(ERRORCODE(), 0);
  Set("A333", 111);
  PUT(table_);  // after PUT, longer
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(POINTER(table_), 1);
  // PUT may follow PUT, but DELETE needs an entry made current by GET or ADD, so here it is
  // refused.
  DELETE(table_);  // right after PUT
  EXPECT_EQ(ERRORCODE(), runtime::kEntryNotAvailable);
  EXPECT_EQ(Contents(), "A333:111");
  AddRow("B", 2);
  AddRow("C", 3);
  GET(table_, 2);
  DELETE(table_);  // after GET
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(POINTER(table_), 2) << "keeps the deleted entry's position";
  EXPECT_EQ(RECORDS(table_), 2);
  DELETE(table_);
  EXPECT_EQ(ERRORCODE(), runtime::kEntryNotAvailable) << "no current entry after DELETE";
  PUT(table_);
  EXPECT_EQ(ERRORCODE(), runtime::kEntryNotAvailable);
  Set("", 0);
  GET(table_, 2);
  Set("C", 3);
  PUT(table_);  // shorter: "C" then 3 after the blanks
  EXPECT_EQ(Contents(), "A333:111 C:3");
}

TEST_F(MemoryTableTest, AllBlankAndTrailingBlankRecordsComeBackAsTheyWent) {
  record_.fill(' ');
  ADD(table_);
  Set("AB", 0x20202020);  // every byte after "AB" is a blank
  ADD(table_);
  // With the buffer full of x, GET has to write the trailing blanks itself; blanks left from
  // before would hide a short copy.
  record_.fill('x');
  GET(table_, 1);
  EXPECT_EQ(std::string(record_.begin(), record_.end()), std::string(kRecordLength, ' '));
  record_.fill('x');
  GET(table_, 2);
  EXPECT_EQ(std::string(record_.begin(), record_.end()), "AB       ");
  EXPECT_EQ(Number(), 0x20202020);
}

TEST_F(MemoryTableTest, StringsCompareAsUnsignedBytesBlankPadded) {
  const char* codes[] = {"b", "\xE9", "AB", "AB\x01", "A", " A", "z"};
  int32_t n = 0;
  for (const char* code : codes) AddRow(code, ++n);
  SORT(table_, kCode);
  // 0x01 sorts below the blank that pads "AB"; 0xE9 above every ASCII byte.
  EXPECT_EQ(Contents(), " A:6 A:5 AB\x01:4 AB:3 b:1 z:7 \xE9:2");
}

// A record with one field of each numeric type after a one-byte tag.
TEST(MemoryTableNumbers, SortByValue) {
  // The values give the types a way to fail: read as unsigned, -1 would sort above 300, and a
  // signed byte would put 200 below 0. The two equal values, tags a and f or a and d, must keep
  // their order.
  struct Case {
    FieldType type;
    uint16_t width;
    uint8_t digits;
    std::vector<double> values;  // added in this order
    const char* sorted;          // the tags (the add order, 'a' first) after SORT
  } cases[] = {
      {FieldType::kLong, 4, 0, {2, -1, 300, 0, -70000, 2}, "ebdafc"},
      {FieldType::kShort, 2, 0, {2, -1, 300, 0, -7000, 2}, "ebdafc"},
      {FieldType::kByte, 1, 0, {2, 200, 0, 2}, "cadb"},
      // clang-format off
      {FieldType::kReal, 8, 0, {2.5, -1.25, 1e10, 0, -1e-3, 2.5}, "beda" "fc"},
      // clang-format on
      {FieldType::kDecimal, 3, 5, {12, -3, 0, 99999, -99999, 12}, "ebcafd"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> record(1 + c.width, ' ');
    MemoryTable table(record);
    FieldDeclaration field{"N", c.type, 1, c.width, c.digits, 0};
    char tag = 'a';
    for (double v : c.values) {
      record[0] = static_cast<uint8_t>(tag++);
      std::span<uint8_t> bytes(record.data() + 1, c.width);
      switch (c.type) {
        // Going through int32_t matters: converting a negative double straight to an unsigned type
        // is undefined.
        case FieldType::kLong: le::PutLong(bytes, 0, static_cast<uint32_t>(static_cast<int32_t>(v))); break;
        case FieldType::kShort: le::PutWord(bytes, 0, static_cast<uint16_t>(static_cast<int16_t>(v))); break;
        case FieldType::kByte: bytes[0] = static_cast<uint8_t>(v); break;
        case FieldType::kReal: {
          uint64_t bits = std::bit_cast<uint64_t>(v);
          le::PutLong(bytes, 0, static_cast<uint32_t>(bits));
          le::PutLong(bytes, 4, static_cast<uint32_t>(bits >> 32));
          break;
        }
        case FieldType::kDecimal: runtime::EncodePackedDecimal(static_cast<int64_t>(v), bytes, c.digits); break;
        case FieldType::kString: break;
      }
      ADD(table);
    }
    SORT(table, field);
    std::string tags;
    for (int32_t n = 1; n <= RECORDS(table); ++n) {
      GET(table, n);
      tags += static_cast<char>(record[0]);
    }
    EXPECT_EQ(tags, c.sorted) << "type " << static_cast<int>(c.type);
  }
}

TEST_F(MemoryTableTest, NoMemoryChangesNothing) {
  int released = 0;
  ScopedMemoryRelease cache([&released] {
    ++released;
    return true;
  });
  AddRow("A", 1);
  AddRow("B", 2);
  GET(table_, 1);

  // The heap stays full after the caches gave back theirs.
  FailNextReservationsForTest(2);
  Set("C", 3);
  // Two failures use up both the first attempt and the one after the caches are asked, so ADD
  // fails; the entry fetched before must stay current.
  ADD(table_);
  EXPECT_EQ(ERRORCODE(), runtime::kInsufficientMemory);
  EXPECT_EQ(released, 1) << "the caches are asked once";
  EXPECT_EQ(RECORDS(table_), 2);
  EXPECT_EQ(POINTER(table_), 1);
  FailNextReservationsForTest(2);
  Set("X", 0x20202020);
  PUT(table_);  // a new kept length (1 instead of 9) needs a new block
  EXPECT_EQ(ERRORCODE(), runtime::kInsufficientMemory);
  // The number 5 ends in a zero byte, not a blank, so all 9 bytes are kept, as for the A row that
  // this replaces.
  Set("Z", 5);
  PUT(table_);  // the same length reuses the entry's block
  EXPECT_EQ(ERRORCODE(), 0) << "the failed PUT left the entry current";
  EXPECT_EQ(Contents(), "Z:5 B:2");

  // The caches' memory is enough: the statement goes through.
  FailNextReservationsForTest(1);
  released = 0;
  Set("C", 3);
  ADD(table_, 2);
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(Contents(), "Z:5 C:3 B:2");
}

TEST_F(MemoryTableTest, FetchesWalkFromTheNearestEntry) {
  for (int32_t n = 1; n <= 100; ++n) AddRow("R", n);
  SORT(table_, kCode);  // forgets every starting point but the two ends
  // Each fetch starts from the first entry, the last one or the last one reached, whichever is
  // nearest, so the order of the cases matters. GET 50 takes 49 steps from entry 1 against 50 from
  // entry 100; GET 49 takes 3 back from 52.
  struct Case {
    int32_t position;
    uint64_t steps;
  } cases[] = {
      {50, 49},                    // from the first entry
      {51, 1},  {52, 1}, {49, 3},  // from the last one reached
      {100, 0}, {98, 2},           // from the last entry
      {2, 1},                      // from the first
      {1, 0},
  };
  for (const auto& c : cases) {
    uint64_t before = table_.walk_steps();
    GET(table_, c.position);
    EXPECT_EQ(Number(), c.position);
    EXPECT_EQ(table_.walk_steps() - before, c.steps) << "GET " << c.position;
  }
}

TEST_F(MemoryTableTest, StatementsClearTheErrorCodeAndFunctionsKeepIt) {
  AddRow("A", 1);
  GET(table_, 5);
  ASSERT_EQ(ERRORCODE(), 30);
  EXPECT_EQ(POINTER(table_), 1);
  EXPECT_EQ(RECORDS(table_), 1);
  EXPECT_EQ(ERRORCODE(), 30) << "POINTER and RECORDS only read";
  // The steps build on each other: GET 1 gives PUT its entry, ADD makes one current again because
  // DELETE is refused after PUT, and the buffer still holds the A row that GET by field looks for.
  struct Step {
    const char* name;
    void (*run)(MemoryTable&);
  } steps[] = {
      // clang-format off
      {"GET 1", [](MemoryTable& t) { GET(t, 1); }},
      {"PUT", [](MemoryTable& t) { PUT(t); }},
      {"ADD", [](MemoryTable& t) { ADD(t); }},
      {"DELETE", [](MemoryTable& t) { DELETE(t); }},
      {"ADD 1", [](MemoryTable& t) { ADD(t, 1); }},
      {"ADD field", [](MemoryTable& t) { ADD(t, kCode); }},
      {"SORT", [](MemoryTable& t) { SORT(t, kCode); }},
      {"GET field", [](MemoryTable& t) { GET(t, kCode); }},
      {"FREE", [](MemoryTable& t) { FREE(t); }},
      // clang-format on
  };
  for (const auto& step : steps) {
    runtime::SetErrorCode(99);
    step.run(table_);
    EXPECT_EQ(ERRORCODE(), 0) << step.name;
  }
}

// Leaves the halt by an exception, so EXPECT_THROW can see it and the test goes on.
[[noreturn]] void ThrowingHalt(const runtime::HaltInfo& info) {
  throw std::runtime_error(info.place + ": " + info.detail);
}

TEST_F(MemoryTableTest, AFieldOutsideTheRecordHalts) {
  auto previous = runtime::SetHaltHandler(ThrowingHalt);
  // PAST ends at 5 + 5 = 10 in a record of 9 bytes; SHORTLONG lies inside it, but a long needs
  // four bytes and it has two.
  const FieldDeclaration beyond{"PAST", FieldType::kString, 5, 5, 0, 0};
  const FieldDeclaration bad_long{"SHORTLONG", FieldType::kLong, 0, 2, 0, 0};
  EXPECT_THROW(SORT(table_, beyond), std::runtime_error);
  EXPECT_THROW(GET(table_, bad_long), std::runtime_error);
  EXPECT_THROW(ADD(table_, beyond), std::runtime_error);
  EXPECT_EQ(RECORDS(table_), 0);
  runtime::SetHaltHandler(previous);
}

// The table against a plain vector doing what each statement says.
class Model {
 public:
  std::vector<std::string> rows;
  int32_t pointer = 0;
  // Index from 0, or -1 for none, while pointer counts from 1 and may name a position that is not
  // current, as after DELETE or a failed search.
  int current = -1;
  char made = 0;  // 'f' fetched, 'a' added, 'p' rewritten
  int error = 0;

  // Length without trailing blanks, 0 for an all-blank record; Put uses it to tell whether a new
  // block is needed.
  static size_t Kept(const std::string& r) {
    size_t n = r.size();
    while (n > 0 && r[n - 1] == ' ') --n;
    return n;
  }
  static std::string Code(const std::string& r) { return r.substr(4, 3); }
  static int32_t Number(const std::string& r) {
    return static_cast<int32_t>(le::Long(std::span(reinterpret_cast<const uint8_t*>(r.data()), 4), 0));
  }

  void Add(const std::string& buffer, int32_t position, bool no_memory) {
    error = 0;
    if (no_memory) {
      error = 8;
      return;
    }
    int32_t n = static_cast<int32_t>(rows.size());
    // With 3 rows, 0, -1 and 5 all become 4, the end.
    if (position < 1 || position > n) position = n + 1;
    rows.insert(rows.begin() + (position - 1), buffer);
    current = position - 1;
    made = 'a';
    pointer = position;
  }
  void Get(std::string& buffer, int32_t position) {
    error = 0;
    if (position < 1 || position > static_cast<int32_t>(rows.size())) {
      // A miss drops the current entry and leaves the buffer as it was.
      error = 30;
      current = -1;
      made = 0;
      pointer = 1;
      return;
    }
    buffer = rows[position - 1];
    current = position - 1;
    made = 'f';
    pointer = position;
  }
  void Put(const std::string& buffer, bool no_memory) {
    error = 0;
    if (current < 0 || made == 0) {
      error = 31;
      return;
    }
    // The missing entry is reported first, and a rewrite of the same kept length succeeds even
    // with no memory.
    if (no_memory && Kept(buffer) != Kept(rows[current])) {
      error = 8;
      return;
    }
    rows[current] = buffer;
    made = 'p';
  }
  void Delete() {
    error = 0;
    // An entry just rewritten cannot be deleted. The pointer is not touched on either path.
    if (current < 0 || (made != 'f' && made != 'a')) {
      error = 31;
      return;
    }
    rows.erase(rows.begin() + current);
    current = -1;
    made = 0;
  }
  void Sort(bool by_code) {
    error = 0;
    std::stable_sort(rows.begin(), rows.end(), [by_code](const std::string& a, const std::string& b) {
      return by_code ? Code(a) < Code(b) : Number(a) < Number(b);
    });
    current = -1;
    made = 0;
    pointer = 0;
  }
  void Free() {
    error = 0;
    rows.clear();
    current = -1;
    made = 0;
    pointer = 0;
  }
  void GetByCode(std::string& buffer) {
    error = 0;
    current = -1;
    made = 0;
    auto it = std::lower_bound(rows.begin(), rows.end(), Code(buffer),
                               [](const std::string& r, const std::string& code) { return Code(r) < code; });
    if (it == rows.end()) {
      error = 31;
      pointer = 0;
      return;
    }
    // lower_bound finds the first code not below the wanted one, so pointer is set even when the
    // codes differ; the buffer is filled only on a match.
    pointer = static_cast<int32_t>(it - rows.begin()) + 1;
    if (Code(*it) != Code(buffer)) {
      error = 30;
      return;
    }
    buffer = *it;
    current = pointer - 1;
    made = 'f';
  }
  void AddByCode(const std::string& buffer) {
    auto it = std::upper_bound(rows.begin(), rows.end(), Code(buffer),
                               [](const std::string& code, const std::string& r) { return code < Code(r); });
    // upper_bound steps past equal codes, and one past the last row becomes an append in Add.
    Add(buffer, static_cast<int32_t>(it - rows.begin()) + 1, false);
  }
};

TEST(MemoryTableModel, RandomStatementsMatchAPlainVector) {
  const FieldDeclaration number{"NUMBER", FieldType::kLong, 0, 4, 0, 0};
  const FieldDeclaration code{"CODE", FieldType::kString, 4, 3, 0, 0};
  std::array<uint8_t, 7> record;
  record.fill(' ');
  MemoryTable table(record);
  Model model;
  std::string buffer(7, ' ');
  // The field forms of GET and ADD need the rows in code order. ADD by position, PUT and SORT by
  // number count as ending that; DELETE and ADD by code keep it.
  bool sorted_by_code = true;
  const uint32_t seed = 20261220;
  std::mt19937 random(seed);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* alphabet = "AB ";
  // 0x20202020 is four blanks, so a record with a blank code too has a kept length of 0.
  const int32_t numbers[] = {-2, -1, 0, 1, 2, 0x20202020};

  for (int step = 0; step < 20000; ++step) {
    std::string what;
    int op = pick(100);
    if (op < 20) {  // a new buffer value
      for (int i = 4; i < 7; ++i) buffer[i] = alphabet[pick(3)];
      int32_t n = numbers[pick(6)];
      for (int i = 0; i < 4; ++i) buffer[i] = static_cast<char>(static_cast<uint32_t>(n) >> (8 * i));
      std::memcpy(record.data(), buffer.data(), 7);
      what = "set";
    } else if (op < 34) {
      bool no_memory = pick(10) == 0;
      // One time in four 0, otherwise from -1 to one past the last entry, so that both ends and
      // beyond are tried.
      int32_t position = pick(4) == 0 ? 0 : pick(static_cast<int>(model.rows.size()) + 3) - 1;
      if (no_memory) FailNextReservationsForTest(2);
      table.Add(position);
      FailNextReservationsForTest(0);
      model.Add(buffer, position, no_memory);
      if (!no_memory) sorted_by_code = false;
      what = "ADD " + std::to_string(position);
    } else if (op < 60) {
      int32_t position = pick(static_cast<int>(model.rows.size()) + 2);
      GET(table, position);
      model.Get(buffer, position);
      what = "GET " + std::to_string(position);
    } else if (op < 70) {
      bool no_memory = pick(5) == 0;
      if (no_memory) FailNextReservationsForTest(2);
      PUT(table);
      // A PUT refused for want of an entry, or with the same kept length, uses up no failures, so
      // the count is cleared before the next step.
      FailNextReservationsForTest(0);
      model.Put(buffer, no_memory);
      if (model.error == 0) sorted_by_code = false;
      what = "PUT";
    } else if (op < 80) {
      DELETE(table);
      model.Delete();
      what = "DELETE";
    } else if (op < 84) {
      bool by_code = pick(2) == 0;
      SORT(table, by_code ? code : number);
      model.Sort(by_code);
      sorted_by_code = by_code;
      what = by_code ? "SORT code" : "SORT number";
    } else if (op < 86) {
      // FREE runs in about one step of 200, which lets the table grow long enough between.
      if (pick(4) == 0) {
        FREE(table);
        model.Free();
        sorted_by_code = true;
        what = "FREE";
      } else {
        continue;
      }
    } else if (op < 93) {
      if (!sorted_by_code) continue;
      GET(table, code);
      model.GetByCode(buffer);
      what = "GET code";
    } else {
      if (!sorted_by_code) continue;
      ADD(table, code);
      model.AddByCode(buffer);
      what = "ADD code";
    }
    std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + what;
    ASSERT_EQ(ERRORCODE(), model.error) << where;
    ASSERT_EQ(POINTER(table), model.pointer) << where;
    ASSERT_EQ(RECORDS(table), static_cast<int32_t>(model.rows.size())) << where;
    ASSERT_EQ(std::string(record.begin(), record.end()), buffer) << where;
  }
  // And the whole list, read from the far end.
  for (int32_t n = RECORDS(table); n >= 1; --n) {
    GET(table, n);
    ASSERT_EQ(std::string(record.begin(), record.end()), model.rows[n - 1]) << "entry " << n;
  }
}

}  // namespace
}  // namespace storage
