#include "app/video_form.h"

#include <string>
#include <string_view>

#include "app/form_request.h"
#include "app/procedures.h"
#include "app/program_state.h"
#include "runtime/halt.h"
#include "screen/accept_loop.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/keyboard.h"
#include "screen/picture.h"
#include "screen/screen_stack.h"
#include "storage/file_statements.h"

namespace app {

namespace {

using screen::Ch;
using screen::Run;
using storage::vid::Field;

constexpr uint16_t kNumberFlags = screen::kFieldFlags | screen::kKeypad;
constexpr uint16_t kStringFlags = screen::kFieldFlags | screen::kLeftJustify;
constexpr uint16_t kUpperFlags = kStringFlags | screen::kUpperCase;

}  // namespace

// The screen's element list in element order, one line an element.
screen::ScreenDefinition BuildVideoFormScreen(int* message_line) {
  using namespace screen;
  using storage::vid::Field;
  const uint8_t kYellowOnBlack = 0x0E, kYellowOnBlue = 0x1E, kRedOnBlue = 0x1C;
  ElementList e;

  e.Add(ColourArea(1, 1, 1, 80, kYellowOnBlack));
  e.Add(ColourArea(25, 1, 1, 80, kYellowOnBlack));
  e.Add(ColourArea(3, 26, 1, 30, kYellowOnBlue));
  e.Add(ColourArea(4, 26, 1, 30, kRedOnBlue));
  e.Add(ColourArea(6, 6, 12, 19, kYellowOnBlue));   // the label column, rows 6 to 17
  e.Add(ColourArea(6, 33, 1, 14, kYellowOnBlue));   // Segment Number
  e.Add(ColourArea(9, 33, 1, 12, kYellowOnBlue));   // ***** Rating
  e.Add(ColourArea(10, 31, 1, 5, kYellowOnBlue));   // Media
  e.Add(ColourArea(10, 42, 1, 5, kYellowOnBlue));   // Sound
  e.Add(ColourArea(10, 53, 1, 5, kYellowOnBlue));   // Image
  e.Add(ColourArea(12, 32, 1, 12, kYellowOnBlue));  // Counter Stop
  e.Add(ColourArea(12, 52, 1, 6, kYellowOnBlue));   // Speed
  e.Add(ColourArea(19, 37, 1, 8, kYellowOnBlue));   // COMMENTS

  e.Add(Text(1, 1, "[ADD/CHANGE]"));
  e.Add(Text(1, 35, "ReelKeeperMax"));
  e.Add(Text(2, 1, {Ch(0xC9), Run(0xCD, 78), Ch(0xBB)}));
  const int upper_sides = e.Add(RepeatGroup(3, 1, 16));  // rows 3 to 18
  e.Add(Text(3, 1, {Ch(0xBA)}).In(upper_sides));
  e.Add(Text(3, 80, {Ch(0xBA)}).In(upper_sides));
  e.Add(Text(19, 1, {Ch(0xC7), Run(0xC4, 78), Ch(0xB6)}));
  e.Add(Text(19, 37, "COMMENTS"));
  const int lower_sides = e.Add(RepeatGroup(20, 1, 4));  // rows 20 to 23
  e.Add(Text(20, 1, {Ch(0xBA)}).In(lower_sides));
  e.Add(Text(20, 80, {Ch(0xBA)}).In(lower_sides));
  e.Add(Text(24, 1, {Ch(0xC8), Run(0xCD, 78), Ch(0xBC)}));
  e.Add(Text(25, 17, "Press Ctrl-ENTER to accept    Ctrl-ESC to cancel"));
  e.Add(Text(3, 26, "Maintain Video Database Record"));
  *message_line = e.Add(DisplayVariable(4, 26, static_cast<int>(kMessageLength), kFieldFlags | kBright));

  e.Add(Text(6, 6, "Index Number"));
  e.Add(Text(6, 33, "Segment Number"));
  e.Add(Text(7, 6, "Title"));
  e.Add(Text(8, 6, "Subtitle"));
  e.Add(Text(9, 6, "MPAA Rating"));
  e.Add(Text(9, 33, "***** Rating"));
  e.Add(Text(10, 6, "Genre"));
  e.Add(Text(10, 31, "Media"));
  e.Add(Text(10, 42, "Sound"));
  e.Add(Text(10, 53, "Image"));
  e.Add(Text(11, 6, "Year of Release"));
  e.Add(Text(12, 6, "Counter Start"));
  e.Add(Text(12, 32, "Counter Stop"));
  e.Add(Text(12, 52, "Speed"));
  e.Add(Text(13, 6, "Starring Actor"));
  e.Add(Text(14, 6, "Costarring"));
  e.Add(Text(15, 6, "Producer"));
  e.Add(Text(16, 6, "Director"));
  e.Add(Text(17, 6, "Releasing Studio"));

  namespace p = pictures;
  e.Add(PositionMarker(4, 56));                                                                      //  1
  e.Add(EntryField(6, 26, &p::kNumeric4, VideoField(Field::INDEX_NUM), kNumberFlags).Help("INDEX"));  //  2
  e.Add(EntryField(6, 49, &p::kNumeric2, VideoField(Field::SEG_NUM), kNumberFlags).Help("SEG"));      //  3
  e.Add(EntryField(7, 26, &p::kString30, VideoField(Field::TITLE), kStringFlags).Help("TITLE"));      //  4
  e.Add(EntryField(8, 26, &p::kString30, VideoField(Field::SUBTITLE), kStringFlags).Help("SUBTITLE"));  //  5
  e.Add(EntryField(9, 26, &p::kString5, VideoField(Field::MPAA), kUpperFlags).Help("MPAA"));          //  6
  e.Add(EntryField(9, 47, &p::kString5, VideoField(Field::STAR), kUpperFlags).Help("STAR"));          //  7
  e.Add(EntryField(10, 26, &p::kString2, VideoField(Field::GENRE), kUpperFlags).Help("GENRE"));       //  8
  e.Add(EntryField(10, 37, &p::kString2, VideoField(Field::MEDIA), kUpperFlags).Help("MEDIA"));       //  9
  e.Add(EntryField(10, 48, &p::kString2, VideoField(Field::SOUND), kUpperFlags).Help("SOUND"));       // 10
  e.Add(EntryField(10, 59, &p::kString2, VideoField(Field::IMAGE), kUpperFlags).Help("IMAGE"));       // 11
  e.Add(EntryField(11, 26, &p::kNumeric4, VideoField(Field::YEAR), kNumberFlags).Help("YEAR"));       // 12
  e.Add(EntryField(12, 26, &p::kNumeric4, VideoField(Field::START), kNumberFlags).Help("START"));     // 13
  e.Add(EntryField(12, 46, &p::kNumeric4, VideoField(Field::STOP), kNumberFlags).Help("STOP"));       // 14
  e.Add(EntryField(12, 60, &p::kString3, VideoField(Field::SPEED), kUpperFlags).Help("SPEED"));       // 15
  e.Add(EntryField(13, 26, &p::kString25, VideoField(Field::STARRING), kStringFlags).Help("STARRING"));  // 16
  e.Add(EntryField(14, 26, &p::kString25, VideoField(Field::COSTARRING), kStringFlags).Help("COSTARRI"));  // 17
  e.Add(EntryField(15, 26, &p::kString25, VideoField(Field::PRODUCER), kStringFlags).Help("PRODUCER"));  // 18
  e.Add(EntryField(16, 26, &p::kString25, VideoField(Field::DIRECTOR), kStringFlags).Help("DIRECTOR"));  // 19
  e.Add(EntryField(17, 26, &p::kString25, VideoField(Field::STUDIO), kStringFlags).Help("STUDIO"));   // 20
  e.Add(TextBox(21, 6, 3, 70, VideoComments()).Help("COMMENTS"));                                    // 21
  e.Add(PositionMarker(21, 76));                                                                     // 22
  e.Add(PauseField(21, 76, ""));                                                                     // 23

  return ScreenDefinition({.name = "ADD_VIDEO", .colour = 0x1F, .rows = 25, .columns = 80, .help = "ADD"},
                          std::move(e).Take());
}

namespace {

// One run of the form.
class VideoForm {
 public:
  void Run();

 private:
  enum class Next { kGoOn, kNextCycle, kReturn };

  Next RunHandler(int field, int key);
  void LookUp(int field_number, Field field, char table);

  int message_line_ = 0;
};

void VideoForm::Run() {
  const screen::ScreenDefinition definition = BuildVideoFormScreen(&message_line_);
  screen::OpenScreen screen(definition);
  screen::SetCursor();
  screen::DisplayFields();

  for (;;) {
    const FormCycle cycle = AcceptFormCycle(message_line_, form_field::kConfirm, screen::kKeyF5);
    if (cycle.key == screen::kKeyCtrlEsc) return;
    Next next = Next::kGoOn;
    for (int f = cycle.first; f <= cycle.last && next == Next::kGoOn; ++f) {
      next = RunHandler(f, cycle.key);
    }
    if (next == Next::kReturn) return;
  }
}

VideoForm::Next VideoForm::RunHandler(int field, int key) {
  switch (field) {
    case form_field::kMarker:
      if (key == screen::kKeyEsc) return Next::kReturn;
      // A delete goes straight to the confirmation: the data fields are
      // shown but not edited.
      if (Program().request == kRequestDelete) screen::SelectField(form_field::kConfirm);
      return Next::kGoOn;
    case form_field::kIndexNum:
      if (VideoField(Field::INDEX_NUM).GetNumber() == 0) {
        screen::ScreenKeyboard().Beep();
        screen::SelectField(form_field::kIndexNum);
        return Next::kNextCycle;
      }
      return Next::kGoOn;
    case form_field::kGenre:
      if (key == screen::kKeyF5) LookUp(field, Field::GENRE, kGenreTable);
      return Next::kGoOn;
    case form_field::kMedia:
      if (key == screen::kKeyF5) LookUp(field, Field::MEDIA, kMediaTable);
      return Next::kGoOn;
    case form_field::kSound:
      if (key == screen::kKeyF5) LookUp(field, Field::SOUND, kSoundTable);
      return Next::kGoOn;
    case form_field::kImage:
      if (key == screen::kKeyF5) LookUp(field, Field::IMAGE, kImageTable);
      return Next::kGoOn;
    case form_field::kWritePoint:
      WriteByRequest(VideoFile());
      return Next::kReturn;
    case form_field::kConfirm:
      if (key == screen::kKeyEnter || key == screen::kKeyCtrlEnter) {
        screen::SelectField(form_field::kWritePoint);
      } else {
        screen::ScreenKeyboard().Beep();  // the confirmation is asked again
      }
      return Next::kGoOn;
    default:
      return Next::kGoOn;
  }
}

// F5 in a code field: the code goes to the lookup in the TYPES.DAT buffer,
// and a chosen row's code comes back from it. Without a choice the field
// keeps its code and the user is put back in it.
void VideoForm::LookUp(int field_number, Field field, char table) {
  ProgramState& state = Program();
  state.lookup_table[0] = table;
  screen::UpdateFields();
  const screen::Variable code = VideoField(field);
  TypesField(storage::typ::CODE).SetText(code.GetText());
  storage::GetByKey(TypesFile(), storage::typ::CODEK);
  const int16_t saved = state.request;
  state.request = kRequestLookUp;
  LISTTABLE();
  if (state.request == kRequestWritten) {
    code.SetText(TypesField(storage::typ::CODE).GetText());
  } else {
    screen::SelectField(field_number);
  }
  screen::DisplayFields(field_number);
  state.request = saved;
}

}  // namespace

void ADD_VIDEO() { VideoForm().Run(); }

}  // namespace app
