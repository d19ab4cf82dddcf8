// The program's globals and the record fields as screen variables.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/program_state.h"
#include "app_test_fixture.h"
#include "storage/schema/declarations.h"

namespace app::testing {
namespace {

using ProgramStateTest = AppTest;

// GetText returns a field at its full width, so a blank field compares equal to a run of spaces
// and not to an empty string.
TEST_F(ProgramStateTest, GlobalsStartBlankAndZero) {
  EXPECT_EQ(Program().request, 0);
  EXPECT_EQ(MESSAGE().GetText(), std::string(30, ' '));
  EXPECT_EQ(LOOKUP_TABLE().GetText(), " ");
  EXPECT_EQ(LOOKUP_TITLE().GetText(), std::string(25, ' '));
}

TEST_F(ProgramStateTest, MessageIsCutAndPaddedToThirtyCharacters) {
  SetMessage("Record added");
  EXPECT_EQ(MESSAGE().GetText(), "Record added" + std::string(18, ' '));
  // Forty characters go in and the last ten are dropped, so the text cannot run past the end of
  // the global.
  SetMessage(std::string(40, 'x'));
  // The length is passed explicitly, so the check does not depend on a terminating zero after the
  // thirtieth character.
  EXPECT_EQ(std::string(Program().message.data(), 30), std::string(30, 'x'));
}

TEST_F(ProgramStateTest, RequestVariableWritesTheGlobal) {
  REQUEST().SetNumber(kRequestChange);
  EXPECT_EQ(Program().request, kRequestChange);
  // The second half goes the other way: the global is set directly and read through the variable,
  // which shows that the variable keeps no value of its own.
  Program().request = kRequestLookUp;
  EXPECT_EQ(REQUEST().GetNumber(), 4);
}

TEST_F(ProgramStateTest, StringFieldsPointIntoTheRecordBuffer) {
  struct Case {
    storage::vid::Field field;
    size_t offset;
    size_t width;
  };
  // Offsets count from zero at the start of the record. VID:TITLE at 5 with width 30 therefore
  // covers bytes 5 to 34.
  const Case cases[] = {
      {storage::vid::TITLE, 5, 30}, {storage::vid::MPAA, 65, 5},     {storage::vid::GENRE, 70, 2},
      {storage::vid::STAR, 90, 5},  {storage::vid::STUDIO, 195, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(storage::VideoFile().field(c.field).name);
    screen::Variable v = VideoField(c.field);
    EXPECT_EQ(v.length(), c.width);
    // A short text must overwrite the whole field: MPAA, five wide, becomes "AB" and three blanks.
    // GENRE is exactly two wide and gets no padding. A case needs a width of at least 2, because
    // c.width - 2 is unsigned.
    v.SetText("AB");
    const auto& record = VideoFile().record;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + c.offset), c.width),
              "AB" + std::string(c.width - 2, ' '));
  }
}

TEST_F(ProgramStateTest, DecimalFieldsArePackedInTheRecordBuffer) {
  // VID:YEAR is DECIMAL(5,0) at offset 78, three bytes: the sign nibble,
  // then the five digits.
  VideoField(storage::vid::YEAR).SetNumber(1992);
  const auto& record = VideoFile().record;
  // 1992 fills five digits as 01992. With the sign nibble 0 in front, the nibbles are 0 0 1 9 9 2,
  // which gives the bytes 00 19 92.
  EXPECT_EQ(record[78], 0x00);
  EXPECT_EQ(record[79], 0x19);
  EXPECT_EQ(record[80], 0x92);
  EXPECT_EQ(VideoField(storage::vid::YEAR).GetNumber(), 1992);
  // The neighbours are untouched.
  EXPECT_EQ(record[77], 0);
  // The field covers bytes 78 to 80, so 81 is the first byte after it.
  EXPECT_EQ(record[81], 0);
}

TEST_F(ProgramStateTest, CommentsAreTheMemoBuffer) {
  screen::Variable comments = VideoComments();
  EXPECT_EQ(comments.length(), 210u);
  comments.SetText("Great film");
  EXPECT_EQ(VideoFile().memo.substr(0, 10), "Great film");
}

TEST_F(ProgramStateTest, TypesFieldsPointIntoTheTypesRecord) {
  TypesField(storage::typ::OWNER).SetText("A");
  TypesField(storage::typ::CODE).SetText("DR");
  TypesField(storage::typ::DESCR).SetText("Drama");
  const auto& record = TypesFile().record;
  // The three fields lie end to end: owner in byte 0, code in bytes 1 and 2, description from byte
  // 3. The 8 is 1 + 2 + the five letters of "Drama", and a wrong offset or width would shift the
  // text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()), 8), "ADRDrama");
}

TEST_F(ProgramStateTest, ANonexistentFieldHalts) {
  try {
    // The halt reaches the test as a HaltCaught exception. If the call returned instead, FAIL
    // would report it.
    RecordField(VideoFile(), 20);
    FAIL() << "no halt";
  } catch (const HaltCaught& h) {
    EXPECT_EQ(h.info.error_code, 1008);
  }
}

}  // namespace
}  // namespace app::testing
