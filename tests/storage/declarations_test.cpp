// The program's two files as the record layouts give them: every field's
// type, offset and width, the record length, and each key's length, written
// out here rather than summed, so that a field placed or sized wrongly shows.

#include "storage/schema/declarations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace storage {
namespace {

struct FieldRow {
  const char* name;
  FieldType type;
  uint16_t offset;
  uint16_t width;
  uint8_t digits;
};

void ExpectFields(const FileDeclaration& d, const std::vector<FieldRow>& rows) {
  ASSERT_EQ(d.fields.size(), rows.size()) << d.name;
  for (size_t i = 0; i < rows.size(); ++i) {
    const FieldDeclaration& f = d.fields[i];
    const FieldRow& r = rows[i];
    EXPECT_EQ(f.name, r.name) << d.name << " field " << i + 1;
    EXPECT_EQ(f.type, r.type) << r.name;
    EXPECT_EQ(f.offset, r.offset) << r.name;
    EXPECT_EQ(f.width, r.width) << r.name;
    EXPECT_EQ(f.digits, r.digits) << r.name;
    EXPECT_EQ(f.decimals, 0) << r.name;
  }
}

constexpr FieldType S = FieldType::kString, D = FieldType::kDecimal;

TEST(Declarations, VideoFieldsLieWhereTheRecordLayoutPutsThem) {
  const FileDeclaration& d = VideoFile();
  // clang-format off
  ExpectFields(d, {
      {"INDEX_NUM", D, 0, 3, 5},    {"SEG_NUM", D, 3, 2, 3},     {"TITLE", S, 5, 30, 0},
      {"SUBTITLE", S, 35, 30, 0},   {"MPAA", S, 65, 5, 0},       {"GENRE", S, 70, 2, 0},
      {"MEDIA", S, 72, 2, 0},       {"SOUND", S, 74, 2, 0},      {"IMAGE", S, 76, 2, 0},
      {"YEAR", D, 78, 3, 5},        {"START", D, 81, 3, 5},      {"STOP", D, 84, 3, 5},
      {"SPEED", S, 87, 3, 0},       {"STAR", S, 90, 5, 0},       {"STARRING", S, 95, 25, 0},
      {"COSTARRING", S, 120, 25, 0}, {"PRODUCER", S, 145, 25, 0}, {"DIRECTOR", S, 170, 25, 0},
      {"STUDIO", S, 195, 25, 0},
  });
  // clang-format on
  EXPECT_EQ(d.record_length, 220);
  EXPECT_EQ(d.record_length, vid::kRecordLength);
  EXPECT_EQ(d.memo_length, 210);
}

TEST(Declarations, TypesFieldsLieWhereTheRecordLayoutPutsThem) {
  const FileDeclaration& d = TypesFile();
  ExpectFields(d, {{"OWNER", S, 0, 1, 0}, {"CODE", S, 1, 2, 0}, {"DESCR", S, 3, 30, 0}});
  EXPECT_EQ(d.record_length, 33);
  EXPECT_EQ(d.record_length, typ::kRecordLength);
  EXPECT_EQ(d.memo_length, 0);
}

TEST(Declarations, KeyLengthsAreThoseOfTheKeyTables) {
  struct Case {
    const FileDeclaration& file;
    std::vector<std::string> names;
    std::vector<int> lengths;
  } cases[] = {
      {VideoFile(),
       {"BYINDEX", "BYTITLE", "BYMPAA", "BYGENRE", "BYSTARRING", "BYCOSTARRING", "BYPRODUCER", "BYDIRECTOR"},
       {5, 35, 40, 37, 60, 60, 60, 60}},
      {TypesFile(), {"CODEK"}, {2}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.file.keys.size(), c.names.size()) << c.file.name;
    for (size_t k = 0; k < c.names.size(); ++k) {
      EXPECT_EQ(c.file.keys[k].name, c.names[k]) << c.file.name;
      EXPECT_EQ(c.file.keys[k].key_length, c.lengths[k]) << c.names[k];
      EXPECT_EQ(c.file.keys[k].attributes, kKeyDuplicates | kKeyNoCase) << c.names[k];
    }
  }
}

// LaidOut places fields of any width one after the other and sums each
// key over its own components only.
TEST(Declarations, LaidOutPlacesFieldsInOrderAndSumsEachKey) {
  FileDeclaration d{};
  d.fields = {StringField("A", 4), DecimalField("B", 7), StringField("C", 1)};
  d.keys = {KeyOn("K1", 0, {3, 1}), KeyOn("K2", 0, {2})};
  d = LaidOut(d);
  EXPECT_EQ(d.fields[0].offset, 0);
  EXPECT_EQ(d.fields[1].offset, 4);
  EXPECT_EQ(d.fields[1].width, 4);  // DECIMAL(7,0): four bytes
  EXPECT_EQ(d.fields[2].offset, 8);
  EXPECT_EQ(d.record_length, 9);
  EXPECT_EQ(d.keys[0].key_length, 5);
  EXPECT_EQ(d.keys[1].key_length, 4);
}

}  // namespace
}  // namespace storage
