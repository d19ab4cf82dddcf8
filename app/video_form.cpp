/*
 * Builds the 25 by 80 form for one video record and runs it. ADD_VIDEO has BuildVideoFormScreen
 * lay out the elements, then gives RunForm the definition, the message line's element and the
 * handlers for writing and for single fields. The entry fields are bound to the video file's
 * fields through VideoField, and the handlers read and set the same variables. F5 in a code field
 * opens the table lookup, which shares the request in ProgramState and the TYPES.DAT buffer with
 * this form.
 */
#include "app/video_form.h"

#include <string>
#include <string_view>

#include "app/form_request.h"
#include "app/procedures.h"
#include "app/program_state.h"
#include "runtime/halt.h"
#include "screen/accept_loop.h"
#include "screen/keyboard/key_codes.h"
#include "screen/picture.h"
#include "screen/screen_stack.h"
#include "storage/statements/file_statements.h"

namespace app {

namespace {

using screen::Ch;
using screen::Copies;
using storage::vid::Field;

constexpr uint16_t kNumberFlags = screen::kFieldFlags | screen::kKeypad;
constexpr uint16_t kStringFlags = screen::kFieldFlags | screen::kLeftJustify;
// For codes, ratings and the speed; titles and names use kStringFlags and so leave out the
// upper-case flag.
constexpr uint16_t kUpperFlags = kStringFlags | screen::kUpperCase;

// The screen's elements, in element order: the colour areas, the frame and
// the title, the message line, the labels, then the fields.
void AddColourAreas(screen::ElementList& e) {
  using screen::ColourArea;
  // Text mode attributes: the high digit is the background and the low one the letters, so 0x1E is
  // yellow (E) on blue (1).
  const uint8_t kYellowOnBlack = 0x0E, kYellowOnBlue = 0x1E, kRedOnBlue = 0x1C;
  // The arguments are row, column, number of rows and number of columns.
  e.Add(ColourArea(1, 1, 1, 80, kYellowOnBlack));
  e.Add(ColourArea(25, 1, 1, 80, kYellowOnBlack));
  e.Add(ColourArea(3, 26, 1, 30, kYellowOnBlue));
  // Lies under the message line that BuildVideoFormScreen puts at row 4, column 26.
  e.Add(ColourArea(4, 26, 1, 30, kRedOnBlue));
  // Covers columns 6 to 24, which ends just short of the entry fields at column 26.
  e.Add(ColourArea(6, 6, 12, 19, kYellowOnBlue));   // the label column, rows 6 to 17
  e.Add(ColourArea(6, 33, 1, 14, kYellowOnBlue));   // Segment Number
  e.Add(ColourArea(9, 33, 1, 12, kYellowOnBlue));   // ***** Rating
  e.Add(ColourArea(10, 31, 1, 5, kYellowOnBlue));   // Media
  e.Add(ColourArea(10, 42, 1, 5, kYellowOnBlue));   // Sound
  e.Add(ColourArea(10, 53, 1, 5, kYellowOnBlue));   // Image
  e.Add(ColourArea(12, 32, 1, 12, kYellowOnBlue));  // Counter Stop
  e.Add(ColourArea(12, 52, 1, 6, kYellowOnBlue));   // Speed
  e.Add(ColourArea(19, 37, 1, 8, kYellowOnBlue));   // COMMENTS
}

void AddFrame(screen::ElementList& e) {
  using screen::RepeatGroup;
  using screen::Text;
  e.Add(Text(1, 1, "[ADD/CHANGE]"));
  e.Add(Text(1, 35, "ReelKeeperMax"));
  // One corner, 78 bars and the other corner fill the 80 columns; the lines at rows 19 and 24 are
  // made up the same way.
  e.Add(Text(2, 1, {Ch(0xC9), Copies(0xCD, 78), Ch(0xBB)}));
  // Add returns the group's element number, and In() ties the two side pieces to it, so one pair
  // of texts serves all 16 rows.
  const int upper_sides = e.Add(RepeatGroup(3, 1, 16));  // rows 3 to 18
  e.Add(Text(3, 1, {Ch(0xBA)}).In(upper_sides));
  e.Add(Text(3, 80, {Ch(0xBA)}).In(upper_sides));
  // The ends join a single line to the double sides, dividing the record's fields from the
  // comments.
  e.Add(Text(19, 1, {Ch(0xC7), Copies(0xC4, 78), Ch(0xB6)}));
  e.Add(Text(19, 37, "COMMENTS"));
  const int lower_sides = e.Add(RepeatGroup(20, 1, 4));  // rows 20 to 23
  e.Add(Text(20, 1, {Ch(0xBA)}).In(lower_sides));
  e.Add(Text(20, 80, {Ch(0xBA)}).In(lower_sides));
  e.Add(Text(24, 1, {Ch(0xC8), Copies(0xCD, 78), Ch(0xBC)}));
  e.Add(Text(25, 17, "Press Ctrl-ENTER to accept    Ctrl-ESC to cancel"));
  e.Add(Text(3, 26, "Maintain Video Database Record"));
}

void AddLabels(screen::ElementList& e) {
  // Each entry is row, column and text. A label that moves needs its colour area in AddColourAreas
  // moved with it.
  screen::AddTexts(e, {{6, 6, "Index Number"},
                       {6, 33, "Segment Number"},
                       {7, 6, "Title"},
                       {8, 6, "Subtitle"},
                       {9, 6, "MPAA Rating"},
                       {9, 33, "***** Rating"},
                       {10, 6, "Genre"},
                       {10, 31, "Media"},
                       {10, 42, "Sound"},
                       {10, 53, "Image"},
                       {11, 6, "Year of Release"},
                       {12, 6, "Counter Start"},
                       {12, 32, "Counter Stop"},
                       {12, 52, "Speed"},
                       {13, 6, "Starring Actor"},
                       {14, 6, "Costarring"},
                       {15, 6, "Producer"},
                       {16, 6, "Director"},
                       {17, 6, "Releasing Studio"}});
}

// Fields 1 to 23, one line a field.
void AddFields(screen::ElementList& e) {
  using namespace screen;
  namespace p = pictures;
  // The markers count as fields too. kIndexNum, kConfirm and kCodeFields refer to fields by their
  // place in this list, so a field put in or taken out shifts the numbers after it and those
  // constants must follow.
  e.Add(PositionMarker(4, 56));                                                                            //  1
  e.Add(EntryField(6, 26, &p::kNumeric4, VideoField(Field::INDEX_NUM), kNumberFlags).Help("INDEX"));       //  2
  e.Add(EntryField(6, 49, &p::kNumeric2, VideoField(Field::SEG_NUM), kNumberFlags).Help("SEG"));           //  3
  e.Add(EntryField(7, 26, &p::kString30, VideoField(Field::TITLE), kStringFlags).Help("TITLE"));           //  4
  e.Add(EntryField(8, 26, &p::kString30, VideoField(Field::SUBTITLE), kStringFlags).Help("SUBTITLE"));     //  5
  e.Add(EntryField(9, 26, &p::kString5, VideoField(Field::MPAA), kUpperFlags).Help("MPAA"));               //  6
  e.Add(EntryField(9, 47, &p::kString5, VideoField(Field::STAR), kUpperFlags).Help("STAR"));               //  7
  e.Add(EntryField(10, 26, &p::kString2, VideoField(Field::GENRE), kUpperFlags).Help("GENRE"));            //  8
  e.Add(EntryField(10, 37, &p::kString2, VideoField(Field::MEDIA), kUpperFlags).Help("MEDIA"));            //  9
  e.Add(EntryField(10, 48, &p::kString2, VideoField(Field::SOUND), kUpperFlags).Help("SOUND"));            // 10
  e.Add(EntryField(10, 59, &p::kString2, VideoField(Field::IMAGE), kUpperFlags).Help("IMAGE"));            // 11
  e.Add(EntryField(11, 26, &p::kNumeric4, VideoField(Field::YEAR), kNumberFlags).Help("YEAR"));            // 12
  e.Add(EntryField(12, 26, &p::kNumeric4, VideoField(Field::START), kNumberFlags).Help("START"));          // 13
  e.Add(EntryField(12, 46, &p::kNumeric4, VideoField(Field::STOP), kNumberFlags).Help("STOP"));            // 14
  e.Add(EntryField(12, 60, &p::kString3, VideoField(Field::SPEED), kUpperFlags).Help("SPEED"));            // 15
  e.Add(EntryField(13, 26, &p::kString25, VideoField(Field::STARRING), kStringFlags).Help("STARRING"));    // 16
  e.Add(EntryField(14, 26, &p::kString25, VideoField(Field::COSTARRING), kStringFlags).Help("COSTARRI"));  // 17
  e.Add(EntryField(15, 26, &p::kString25, VideoField(Field::PRODUCER), kStringFlags).Help("PRODUCER"));    // 18
  e.Add(EntryField(16, 26, &p::kString25, VideoField(Field::DIRECTOR), kStringFlags).Help("DIRECTOR"));    // 19
  e.Add(EntryField(17, 26, &p::kString25, VideoField(Field::STUDIO), kStringFlags).Help("STUDIO"));        // 20
  // Rows 21 to 23 and columns 6 to 75, inside the lower part of the frame; the marker and the
  // pause field come right after it at column 76.
  e.Add(TextBox(21, 6, 3, 70, VideoComments()).Help("COMMENTS"));                                          // 21
  e.Add(PositionMarker(21, 76));                                                                           // 22
  e.Add(PauseField(21, 76, ""));                                                                           // 23
}

// The fields the form's own handlers act on.
constexpr int kIndexNum = 2;
// The pause field after the comments, handed to RunForm as the confirm field.
constexpr int kConfirm = 23;

// The code fields and the tables F5 looks their codes up in.
struct CodeField {
  // The field's number on the form, as counted in AddFields; `field` is the same field in the
  // video record.
  int number;
  Field field;
  char table;
};
// Adding a row here is enough to give another field the F5 lookup, as VideoRecordField goes
// through the whole table.
constexpr CodeField kCodeFields[] = {
    {8, Field::GENRE, kGenreTable},
    {9, Field::MEDIA, kMediaTable},
    {10, Field::SOUND, kSoundTable},
    {11, Field::IMAGE, kImageTable},
};

// F5 in a code field: the code goes to the lookup in the TYPES.DAT buffer,
// and a chosen row's code comes back from it. Without a choice the field
// keeps its code and the user is put back in it.
void LookUp(const CodeField& c) {
  ProgramState& state = Program();
  state.lookup_table[0] = c.table;
  // Comes before the code is read, so that the lookup starts from what the user has just typed.
  screen::UpdateFields();
  const screen::Variable code = VideoField(c.field);
  // The code has to be in the buffer before GetByKey, which looks it up by the key CODEK.
  TypesField(storage::typ::CODE).SetText(code.GetText());
  storage::GetByKey(TypesFile(), storage::typ::CODEK);
  // The lookup takes its order and gives its answer in the same variable that holds this form's
  // own request. It is saved here and put back at the end on both paths, so that the form's later
  // write still goes by its own request.
  const int16_t saved = state.request;
  state.request = kRequestLookUp;
  LISTTABLE();
  // LISTTABLE leaves kRequestWritten here when a row was chosen, and the TYPES.DAT buffer then
  // holds that row.
  if (state.request == kRequestWritten) {
    code.SetText(TypesField(storage::typ::CODE).GetText());
  } else {
    screen::SelectField(c.number);
  }
  // Shows the field again from its variable, whether or not the code has changed.
  screen::DisplayFields(c.number);
  state.request = saved;
}

// Called by RunForm with the field's number and the key. An index number of zero is refused,
// whatever the key. F5 in field 9, for example, matches the second row of kCodeFields and looks in
// kMediaTable; in a field without a row there it does nothing here.
FormStep VideoRecordField(int field, int key) {
  if (field == kIndexNum && VideoField(Field::INDEX_NUM).GetNumber() == 0) return RefuseField(kIndexNum);
  for (const CodeField& c : kCodeFields) {
    if (c.number == field && key == screen::kKeyF5) LookUp(c);
  }
  return FormStep::kGoOn;
}

}  // namespace

// The order of the calls is the order of the elements. *message_line receives the number of the
// message element, which is known only once it has been added, so the pointer must not be null.
screen::ScreenDefinition BuildVideoFormScreen(int* message_line) {
  using namespace screen;
  ElementList e;
  AddColourAreas(e);
  AddFrame(e);
  *message_line = e.Add(DisplayVariable(4, 26, static_cast<int>(kMessageLength), kFieldFlags | kBright));
  AddLabels(e);
  AddFields(e);
  // Take() moves the elements out of the list, so `e` is not to be used after this.
  return ScreenDefinition({.name = "ADD_VIDEO", .colour = 0x1F, .rows = 25, .columns = 80, .help = "ADD"},
                          std::move(e).Take());
}

void ADD_VIDEO() {
  int message_line = 0;
  // Must come before RunForm, as it fills in message_line. The definition is a local and lives
  // until the form is closed.
  const screen::ScreenDefinition definition = BuildVideoFormScreen(&message_line);
  // F5 is named as a further alert key so that it reaches VideoRecordField; the write handler
  // leaves it to WriteByRequest to act on the video file as the current request asks.
  RunForm(definition, message_line,
          {.confirm_field = kConfirm,
           .also_alerted = screen::kKeyF5,
           .write = [] { WriteByRequest(VideoFile()); },
           .record_field = VideoRecordField});
}

}  // namespace app
