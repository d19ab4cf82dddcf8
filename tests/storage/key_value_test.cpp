/*
 * Checks that record fields turn into key bytes which, compared as plain unsigned strings, stand
 * in the order of the field values. Encode converts a single field, while the record tests send
 * VideoRecord's bytes through BuildKeyValue and look at the content, length or blankness of what
 * comes out. The ordering tests compare neighbours in ascending lists, so an order that holds for
 * the pairs holds for the whole list. The last test covers the IndexValue helper, whose values
 * must not read as blank.
 */
#include "storage/keys/key_value.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "key_test_support.h"
#include "runtime/packed_decimal.h"

namespace storage {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
    s += ' ';
  }
  return s;
}

Bytes Encode(FieldType type, bool fold, const Bytes& field) {
  Bytes out(field.size());
  EncodeKeyComponent(type, fold, field, out);
  return out;
}

// For shorts and longs, field has the low byte first and key the high byte first; both have the
// same length because Encode sizes its output by the field.
struct ComponentCase {
  const char* name;
  FieldType type;
  bool fold;
  Bytes field;
  Bytes key;
};

TEST(KeyValue, ComponentConversionTable) {
  // A short 1 is stored as 01 00, turned to 00 01, and gets its sign bit flipped: 80 01. A
  // negative decimal has all its bits inverted, 80 00 07 to 7F FF F8, so that larger magnitudes
  // sort lower. Folding changes only a to z: the backquote and brace on either side of that range
  // stay.
  const ComponentCase cases[] = {
      {"string folded", FieldType::kString, true, {'a', 'z', 'A', '{', '`', 0x82}, {'A', 'Z', 'A', '{', '`', 0x82}},
      {"string as is", FieldType::kString, false, {'a', 'b'}, {'a', 'b'}},
      {"decimal +1992", FieldType::kDecimal, true, {0x00, 0x19, 0x92}, {0x80, 0x19, 0x92}},
      {"decimal zero", FieldType::kDecimal, true, {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}},
      {"decimal -7", FieldType::kDecimal, true, {0x80, 0x00, 0x07}, {0x7F, 0xFF, 0xF8}},
      {"short 1", FieldType::kShort, false, {0x01, 0x00}, {0x80, 0x01}},
      {"short -1", FieldType::kShort, false, {0xFF, 0xFF}, {0x7F, 0xFF}},
      {"long 0x01020304", FieldType::kLong, false, {0x04, 0x03, 0x02, 0x01}, {0x81, 0x02, 0x03, 0x04}},
      {"long -2", FieldType::kLong, false, {0xFE, 0xFF, 0xFF, 0xFF}, {0x7F, 0xFF, 0xFF, 0xFE}},
      {"byte", FieldType::kByte, false, {0xC3}, {0xC3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(Encode(c.type, c.fold, c.field)), Hex(c.key)) << c.name;
  }
}

Bytes RealBytes(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);  // little-endian machine: stored as in memory
  return b;
}

// Numbers of each type keep their order as unsigned byte strings.
TEST(KeyValue, NumericKeysSortLikeTheirValues) {
  const double reals[] = {-1e300, -2.5, -1.0, -1e-300, 0.0, 1e-300, 1.0, 2.5, 1e300};
  for (size_t i = 0; i + 1 < std::size(reals); ++i) {
    Bytes a = Encode(FieldType::kReal, false, RealBytes(reals[i]));
    Bytes b = Encode(FieldType::kReal, false, RealBytes(reals[i + 1]));
    EXPECT_LT(CompareKeyValues(a, b), 0) << reals[i] << " vs " << reals[i + 1];
  }
  // As stored, -1 is 80 00 01 and -7 is 80 00 07, the wrong way round; as keys they are 7F FF FE
  // and 7F FF F8.
  const int64_t decimals[] = {-99999, -1000, -7, -1, 0, 1, 7, 1000, 99999};
  for (size_t i = 0; i + 1 < std::size(decimals); ++i) {
    Bytes a(3), b(3);
    runtime::EncodePackedDecimal(decimals[i], a, 5);
    runtime::EncodePackedDecimal(decimals[i + 1], b, 5);
    EXPECT_LT(CompareKeyValues(Encode(FieldType::kDecimal, true, a), Encode(FieldType::kDecimal, true, b)), 0)
        << decimals[i] << " vs " << decimals[i + 1];
  }
  // 255 and 256 catch a key left low byte first: FF 00 00 00 would then sort above 00 01 00 00.
  const int32_t longs[] = {INT32_MIN, -65536, -1, 0, 1, 255, 256, INT32_MAX};
  for (size_t i = 0; i + 1 < std::size(longs); ++i) {
    Bytes a(4), b(4);
    std::memcpy(a.data(), &longs[i], 4);
    std::memcpy(b.data(), &longs[i + 1], 4);
    EXPECT_LT(CompareKeyValues(Encode(FieldType::kLong, false, a), Encode(FieldType::kLong, false, b)), 0)
        << longs[i] << " vs " << longs[i + 1];
  }
}

Bytes VideoRecord(int index, int seg, const std::string& title) {
  Bytes r(vid::kRecordLength, ' ');
  // Both numbers are written even when zero, because the blanks of the fill, 20 20 20, do not read
  // as a packed zero.
  runtime::EncodePackedDecimal(index, std::span(r).subspan(0, 3), 5);
  runtime::EncodePackedDecimal(seg, std::span(r).subspan(3, 2), 3);
  std::memcpy(r.data() + 5, title.data(), std::min<size_t>(title.size(), 30));
  return r;
}

TEST(KeyValue, TitleKeyIsFoldedTitleThenNumbers) {
  const FileDeclaration& f = VideoFile();
  // BYTITLE counts keys from 1, the vector from 0.
  const KeyDeclaration& k = f.keys[vid::BYTITLE - 1];
  Bytes value;
  BuildKeyValue(f, k, VideoRecord(12, 3, "Casablanca"), &value);
  ASSERT_EQ(value.size(), 35u);
  Bytes expected(35, ' ');
  std::memcpy(expected.data(), "CASABLANCA", 10);
  expected[30] = 0x80;
  expected[31] = 0x00;
  expected[32] = 0x12;
  expected[33] = 0x80;
  expected[34] = 0x03;
  EXPECT_EQ(Hex(value), Hex(expected));
}

TEST(KeyValue, EveryVideoKeyHasItsDeclaredLength) {
  const FileDeclaration& f = VideoFile();
  for (const auto& k : f.keys) {
    int sum = 0;
    for (int n : k.components) sum += f.field(n).width;
    EXPECT_EQ(sum, k.key_length) << k.name;
    Bytes value;
    BuildKeyValue(f, k, VideoRecord(1, 1, "X"), &value);
    EXPECT_EQ(value.size(), k.key_length) << k.name;
  }
}

struct BlankCase {
  const char* name;
  int index;
  int seg;
  std::string title;
  bool blank;
};

// A key is blank only when every component is: 30 blanks for the title and zero for both numbers.
// The component types matter, since a blank title is bytes of 20 and a zero decimal is 80 00 00.
TEST(KeyValue, BlankOrZeroTable) {
  const FileDeclaration& f = VideoFile();
  const KeyDeclaration& k = f.keys[vid::BYTITLE - 1];
  const BlankCase cases[] = {
      // clang-format off
      {"all blank and zero", 0, 0, "", true},
      {"a title", 0, 0, "A", false},
      {"an index number", 1, 0, "", false},
      {"a segment number", 0, 1, "", false},
      {"a negative index", -1, 0, "", false},
      // clang-format on
  };
  for (const auto& c : cases) {
    Bytes value;
    BuildKeyValue(f, k, VideoRecord(c.index, c.seg, c.title), &value);
    EXPECT_EQ(IsBlankKeyValue(f, k, value), c.blank) << c.name;
  }
}

// One numeric field as the whole key: only the value zero is blank-or-zero.
TEST(KeyValue, NumericBlankIsZeroOnly) {
  // stored is low byte first. Short -32768 has the key 00 00, so a test for zero bytes alone would
  // wrongly call it blank; zero itself has the key 80 00.
  struct Case {
    const char* name;
    FieldType type;
    Bytes stored;
    bool blank;
  } cases[] = {
      {"short 0", FieldType::kShort, {0x00, 0x00}, true},
      {"short 1", FieldType::kShort, {0x01, 0x00}, false},
      {"short -32768", FieldType::kShort, {0x00, 0x80}, false},
      {"long 0", FieldType::kLong, {0, 0, 0, 0}, true},
      {"long -2147483648", FieldType::kLong, {0, 0, 0, 0x80}, false},
      {"real 0.0", FieldType::kReal, RealBytes(0.0), true},
      {"real -0.0", FieldType::kReal, RealBytes(-0.0), true},
      {"real 1.0", FieldType::kReal, RealBytes(1.0), false},
      {"real -1.0", FieldType::kReal, RealBytes(-1.0), false},
      {"decimal 0", FieldType::kDecimal, {0x00, 0x00, 0x00}, true},
      {"decimal -1", FieldType::kDecimal, {0x80, 0x00, 0x01}, false},
  };
  for (const auto& c : cases) {
    FileDeclaration f;
    f.record_length = static_cast<uint16_t>(c.stored.size());
    f.fields = {{"N", c.type, 0, static_cast<uint16_t>(c.stored.size()), 0, 0}};
    // The component list {1} names the only field, as field numbers start at 1; with no other
    // component, the type under test alone decides the result.
    f.keys = {{"BYN", 0x30, static_cast<uint8_t>(c.stored.size()), {1}}};
    Bytes value;
    BuildKeyValue(f, f.keys[0], c.stored, &value);
    EXPECT_EQ(IsBlankKeyValue(f, f.keys[0], value), c.blank) << c.name << ": " << Hex(value);
  }
}

TEST(KeyValue, CompareIsUnsigned) {
  EXPECT_LT(CompareKeyValues(Bytes{0x7F}, Bytes{0x80}), 0);
  EXPECT_GT(CompareKeyValues(Bytes{0xFF, 0x00}, Bytes{0x01, 0xFF}), 0);
  EXPECT_EQ(CompareKeyValues(Bytes{1, 2, 3}, Bytes{1, 2, 3}), 0);
}

// The values the tests build stay clear of the blank value everywhere,
// where the packed decimals' first bytes read as zero with the sign bit
// set (0x8000) as well; a blank spelt the other way is blank.
TEST(KeyTestValues, NoIndexValueIsBlank) {
  const KeyDeclaration& key = VideoFile().keys[vid::BYINDEX - 1];
  for (uint32_t i : {0u, 1u, 0x7FFFu, 0x8000u, 0x8001u, 0x10000u, 0x18000u, 0x800000u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(IsBlankKeyValue(VideoFile(), key, keytest::IndexValue(i))) << std::hex << i;
    // i + 1 wraps to 0 for the last value, which would reverse the order.
    if (i < 0xFFFFFFFFu) {
      EXPECT_LT(keytest::IndexValue(i), keytest::IndexValue(i + 1)) << std::hex << i;
    }
  }
  for (const Bytes& blank : {Bytes{0x80, 0, 0, 0x80, 0}, Bytes{0x00, 0, 0, 0x00, 0}, Bytes{0x80, 0, 0, 0, 0}}) {
    EXPECT_TRUE(IsBlankKeyValue(VideoFile(), key, blank));
  }
}

}  // namespace
}  // namespace storage
