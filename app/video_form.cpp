#include "app/video_form.h"

#include <string>
#include <string_view>

#include "app/procedures.h"
#include "app/program_state.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "screen/accept_loop.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/keyboard.h"
#include "screen/picture.h"
#include "screen/screen_stack.h"
#include "screen/stop_report.h"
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

screen::ScreenDefinition BuildVideoFormScreen(int* message_line) {
  using namespace screen;
  using storage::vid::Field;
  const uint8_t kYellowOnBlack = 0x0E, kYellowOnBlue = 0x1E, kRedOnBlue = 0x1C;
  std::vector<Element> e;
  auto add = [&e](Element element) {
    e.push_back(std::move(element));
    return static_cast<int>(e.size());
  };

  add(ColourArea(1, 1, 1, 80, kYellowOnBlack));
  add(ColourArea(25, 1, 1, 80, kYellowOnBlack));
  add(ColourArea(3, 26, 1, 30, kYellowOnBlue));
  add(ColourArea(4, 26, 1, 30, kRedOnBlue));
  add(ColourArea(6, 6, 12, 19, kYellowOnBlue));   // the label column, rows 6 to 17
  add(ColourArea(6, 33, 1, 14, kYellowOnBlue));   // Segment Number
  add(ColourArea(9, 33, 1, 12, kYellowOnBlue));   // ***** Rating
  add(ColourArea(10, 31, 1, 5, kYellowOnBlue));   // Media
  add(ColourArea(10, 42, 1, 5, kYellowOnBlue));   // Sound
  add(ColourArea(10, 53, 1, 5, kYellowOnBlue));   // Image
  add(ColourArea(12, 32, 1, 12, kYellowOnBlue));  // Counter Stop
  add(ColourArea(12, 52, 1, 6, kYellowOnBlue));   // Speed
  add(ColourArea(19, 37, 1, 8, kYellowOnBlue));   // COMMENTS

  add(Text(1, 1, "[ADD/CHANGE]"));
  add(Text(1, 35, "ReelKeeperMax"));
  add(Text(2, 1, {Ch(0xC9), Run(0xCD, 78), Ch(0xBB)}));
  const int upper_sides = add(RepeatGroup(3, 1, 16));  // rows 3 to 18
  add(Text(3, 1, {Ch(0xBA)}).In(upper_sides));
  add(Text(3, 80, {Ch(0xBA)}).In(upper_sides));
  add(Text(19, 1, {Ch(0xC7), Run(0xC4, 78), Ch(0xB6)}));
  add(Text(19, 37, "COMMENTS"));
  const int lower_sides = add(RepeatGroup(20, 1, 4));  // rows 20 to 23
  add(Text(20, 1, {Ch(0xBA)}).In(lower_sides));
  add(Text(20, 80, {Ch(0xBA)}).In(lower_sides));
  add(Text(24, 1, {Ch(0xC8), Run(0xCD, 78), Ch(0xBC)}));
  add(Text(25, 17, "Press Ctrl-ENTER to accept    Ctrl-ESC to cancel"));
  add(Text(3, 26, "Maintain Video Database Record"));
  *message_line = add(DisplayVariable(4, 26, static_cast<int>(kMessageLength), kFieldFlags | kBright));

  add(Text(6, 6, "Index Number"));
  add(Text(6, 33, "Segment Number"));
  add(Text(7, 6, "Title"));
  add(Text(8, 6, "Subtitle"));
  add(Text(9, 6, "MPAA Rating"));
  add(Text(9, 33, "***** Rating"));
  add(Text(10, 6, "Genre"));
  add(Text(10, 31, "Media"));
  add(Text(10, 42, "Sound"));
  add(Text(10, 53, "Image"));
  add(Text(11, 6, "Year of Release"));
  add(Text(12, 6, "Counter Start"));
  add(Text(12, 32, "Counter Stop"));
  add(Text(12, 52, "Speed"));
  add(Text(13, 6, "Starring Actor"));
  add(Text(14, 6, "Costarring"));
  add(Text(15, 6, "Producer"));
  add(Text(16, 6, "Director"));
  add(Text(17, 6, "Releasing Studio"));

  namespace p = pictures;
  add(PositionMarker(4, 56));                                                                      //  1
  add(EntryField(6, 26, &p::kNumeric4, VideoField(Field::INDEX_NUM), kNumberFlags).Help("INDEX"));  //  2
  add(EntryField(6, 49, &p::kNumeric2, VideoField(Field::SEG_NUM), kNumberFlags).Help("SEG"));      //  3
  add(EntryField(7, 26, &p::kString30, VideoField(Field::TITLE), kStringFlags).Help("TITLE"));      //  4
  add(EntryField(8, 26, &p::kString30, VideoField(Field::SUBTITLE), kStringFlags).Help("SUBTITLE"));  //  5
  add(EntryField(9, 26, &p::kString5, VideoField(Field::MPAA), kUpperFlags).Help("MPAA"));          //  6
  add(EntryField(9, 47, &p::kString5, VideoField(Field::STAR), kUpperFlags).Help("STAR"));          //  7
  add(EntryField(10, 26, &p::kString2, VideoField(Field::GENRE), kUpperFlags).Help("GENRE"));       //  8
  add(EntryField(10, 37, &p::kString2, VideoField(Field::MEDIA), kUpperFlags).Help("MEDIA"));       //  9
  add(EntryField(10, 48, &p::kString2, VideoField(Field::SOUND), kUpperFlags).Help("SOUND"));       // 10
  add(EntryField(10, 59, &p::kString2, VideoField(Field::IMAGE), kUpperFlags).Help("IMAGE"));       // 11
  add(EntryField(11, 26, &p::kNumeric4, VideoField(Field::YEAR), kNumberFlags).Help("YEAR"));       // 12
  add(EntryField(12, 26, &p::kNumeric4, VideoField(Field::START), kNumberFlags).Help("START"));     // 13
  add(EntryField(12, 46, &p::kNumeric4, VideoField(Field::STOP), kNumberFlags).Help("STOP"));       // 14
  add(EntryField(12, 60, &p::kString3, VideoField(Field::SPEED), kUpperFlags).Help("SPEED"));       // 15
  add(EntryField(13, 26, &p::kString25, VideoField(Field::STARRING), kStringFlags).Help("STARRING"));  // 16
  add(EntryField(14, 26, &p::kString25, VideoField(Field::COSTARRING), kStringFlags).Help("COSTARRI"));  // 17
  add(EntryField(15, 26, &p::kString25, VideoField(Field::PRODUCER), kStringFlags).Help("PRODUCER"));  // 18
  add(EntryField(16, 26, &p::kString25, VideoField(Field::DIRECTOR), kStringFlags).Help("DIRECTOR"));  // 19
  add(EntryField(17, 26, &p::kString25, VideoField(Field::STUDIO), kStringFlags).Help("STUDIO"));   // 20
  add(TextBox(21, 6, 3, 70, VideoComments()).Help("COMMENTS"));                                    // 21
  add(PositionMarker(21, 76));                                                                     // 22
  add(PauseField(21, 76, ""));                                                                     // 23

  return ScreenDefinition({.name = "ADD_VIDEO", .colour = 0x1F, .rows = 25, .columns = 80, .help = "ADD"}, std::move(e));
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
  void Write();

  int message_line_ = 0;
};

void VideoForm::Run() {
  const screen::ScreenDefinition definition = BuildVideoFormScreen(&message_line_);
  screen::OpenScreen screen(definition);
  screen::SetCursor();
  screen::DisplayFields();

  ProgramState& state = Program();
  for (;;) {
    CentreMessage();
    screen::ShowDisplayText(message_line_, std::string_view(state.message.data(), state.message.size()));

    screen::AlertKeys();
    screen::AlertKeys(screen::kKeyCtrlEnter);
    screen::AlertKeys(screen::kKeyCtrlEsc);
    screen::AlertKeys(screen::kKeyF5);
    screen::Accept();
    const int key = screen::KeyCode();
    if (key == screen::kKeyCtrlEsc) return;

    switch (state.request) {
      case kRequestAdd: SetMessage("Record will be Added"); break;
      case kRequestChange: SetMessage("Record will be Changed"); break;
      case kRequestDelete: SetMessage("Press Enter to Delete"); break;
      default: break;
    }

    const int returned = screen::FieldNumber();
    int last = returned;
    if (key == screen::kKeyCtrlEnter) {
      screen::UpdateFields();  // the text being typed goes into its variable
      last = form_field::kConfirm;
    }
    Next next = Next::kGoOn;
    for (int f = returned; f <= last && next == Next::kGoOn; ++f) next = RunHandler(f, key);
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
        screen::ProgramKeyboard().Beep();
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
      Write();
      return Next::kReturn;
    case form_field::kConfirm:
      if (key == screen::kKeyEnter || key == screen::kKeyCtrlEnter) {
        screen::SelectField(form_field::kWritePoint);
      } else {
        screen::ProgramKeyboard().Beep();  // the confirmation is asked again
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

// The write point: one statement by REQUEST. A statement that sets an
// error stops the program with the error's text in the program stop
// window. When the user goes on from there, REQUEST stays as it was: the
// record was not written, and the list must not take it for written.
void VideoForm::Write() {
  storage::FileState& video = VideoFile();
  switch (Program().request) {
    case kRequestAdd: storage::Add(video); break;
    case kRequestChange: storage::Put(video); break;
    case kRequestDelete: storage::Delete(video); break;
    default: runtime::SetErrorCode(runtime::kNoError); break;
  }
  const std::string_view error = runtime::ERROR();
  if (!error.empty()) {
    screen::Stop(error);
    return;
  }
  Program().request = kRequestWritten;
}

}  // namespace

void ADD_VIDEO() { VideoForm().Run(); }

}  // namespace app
