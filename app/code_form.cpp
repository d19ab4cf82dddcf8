/*
 * Runs the forms that add, change or delete one row of a code table. Each ADD_ procedure finds its
 * entry in kForms by table letter, builds a screen from it and hands that to RunForm with two
 * callbacks: one judges a field's content, the other sets the owner letter and writes. The row is
 * edited in the shared TYPES.DAT buffer, so nothing is passed or returned; the caller fills the
 * buffer and sets REQUEST first, and reads REQUEST afterwards to learn whether the row was
 * written.
 */
#include "app/code_form.h"

#include <string>

#include "app/form_request.h"
#include "app/procedures.h"
#include "app/program_state.h"
#include "app/window_box.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "screen/picture.h"
#include "storage/statements/file_statements.h"

namespace app {
namespace {

// clang-format off
const CodeFormTable kForms[] = {
    {.procedure = "ADD_GENRE", .table = kGenreTable, .rows = 12, .columns = 50, .help = "AGENRE",
     .title = "Modify Genre Type File", .title_column = 15, .footer = "Ctrl-ENTER=Accept    Ctrl-ESC=Cancel",
     .footer_column = 8, .message_column = 11, .message_area_width = 38, .marker_column = 41, .code_row = 6,
     .label_column = 3, .entry_column = 18, .write_column = 48, .single_divider = false},
    {.procedure = "ADD_MEDIA", .table = kMediaTable, .rows = 10, .columns = 50, .help = "AMEDIA",
     .title = "Modify Media Type Codes", .title_column = 15, .footer = "Ctrl-ENTER to accept    Ctrl-ESC to cancel",
     .footer_column = 5, .message_column = 11, .message_area_width = 30, .marker_column = 41, .code_row = 5,
     .label_column = 4, .entry_column = 18, .write_column = 48, .single_divider = false},
    {.procedure = "ADD_SOUND", .table = kSoundTable, .rows = 10, .columns = 51, .help = "ASOUND",
     .title = "Modify Sound Type Codes Record", .title_column = 12, .footer = "Ctrl-ENTER=Accept    Ctrl-ESC=Cancel",
     .footer_column = 9, .message_column = 12, .message_area_width = 0, .marker_column = 42, .code_row = 5,
     .label_column = 4, .entry_column = 18, .write_column = 48, .single_divider = true},
    {.procedure = "ADD_IMAGE", .table = kImageTable, .rows = 10, .columns = 48, .help = "AIMAGE",
     .title = "Modify Image Type Coes", .title_column = 14, .footer = "Ctrl-ENTER=Accept    Ctrl-ESC=Cancel",
     .footer_column = 7, .message_column = 10, .message_area_width = 0, .marker_column = 40, .code_row = 5,
     .label_column = 3, .entry_column = 17, .write_column = 47, .single_divider = false},
};
// clang-format on

constexpr int kCode = 2;
// Field numbers follow the order in which BuildCodeFormScreen adds the fields, so a field inserted
// there shifts this and kCode.
constexpr int kConfirm = 5;

// Builds the screen anew on each run, so its entry fields refer to the present TYPES.DAT buffer.
// The build must precede RunForm, since it also fills in message_line.
void RunCodeForm(const CodeFormTable& table) {
  int message_line = 0;
  const screen::ScreenDefinition definition = BuildCodeFormScreen(table, &message_line);
  RunForm(definition, message_line,
          {.confirm_field = kConfirm,
           .also_alerted = std::nullopt,
           .write =
               [&table] {
                 // An add starts from a cleared buffer, so the owner letter has to be set before
                 // the write; the code lists leave out rows whose OWNER does not start with their
                 // letter.
                 TypesField(storage::typ::OWNER).SetText(std::string(1, table.table));
                 WriteByRequest(TypesFile());
               },
           .record_field =
               [](int field, int) {
                 if (field != kCode) return FormStep::kGoOn;  // the description may be blank
                 const std::string code = TypesField(storage::typ::CODE).GetText();
                 // Finding no non-blank character covers both an empty code and one of blanks
                 // only; " A" passes, and the lists strip its leading blank for sorting.
                 return code.find_first_not_of(' ') == std::string::npos ? RefuseField(kCode) : FormStep::kGoOn;
               }});
}

}  // namespace

// The reference points into the static kForms, so it stays valid after the call. An unknown letter
// ends in Halt, which must not return, as no value follows it.
const CodeFormTable& CodeFormOf(char table) {
  for (const CodeFormTable& form : kForms) {
    if (form.table == table) return form;
  }
  runtime::Halt(runtime::kInternalError, "CODE FORMS", 0, std::string("no form of table ") + table);
}

screen::ScreenDefinition BuildCodeFormScreen(const CodeFormTable& t, int* message_line) {
  using namespace screen;
  const uint8_t kYellowOnBlack = 0x0E, kRedOnBlue = 0x1C;
  // For genre's 12 rows the footer is on row 11 and the divider above it on row 10; its code row 6
  // puts the description on row 8.
  const int footer_row = t.rows - 1;
  const int description_row = t.code_row + 2;
  ElementList e;

  // From column 3, a width of columns - 4 ends two columns before the window's last: 3 to 48 in a
  // window of 50.
  e.Add(ColourArea(2, 3, 1, t.columns - 4, kYellowOnBlack));
  e.Add(ColourArea(footer_row, 3, 1, t.columns - 4, kYellowOnBlack));
  if (t.message_area_width > 0) e.Add(ColourArea(3, 11, 1, t.message_area_width, kRedOnBlue));
  for (Element& box :
       WindowBox(t.rows, t.columns,
                 {{4, BoxLine::kDouble}, {t.rows - 2, t.single_divider ? BoxLine::kSingle : BoxLine::kDouble}})) {
    e.Add(std::move(box));
  }
  e.Add(Text(2, t.title_column, t.title));
  *message_line =
      e.Add(DisplayVariable(3, t.message_column, static_cast<int>(kMessageLength), kSelectReverse).Colour(kRedOnBlue));
  e.Add(Text(t.code_row, t.label_column, "Type Code   :"));
  e.Add(Text(description_row, t.label_column, "Description :"));
  e.Add(Text(footer_row, t.footer_column, t.footer));

  namespace p = pictures;
  const uint16_t kStringFlags = kFieldFlags | kLeftJustify;
  e.Add(PositionMarker(3, t.marker_column));  // 1
  e.Add(EntryField(t.code_row, t.entry_column, &p::kString2, TypesField(storage::typ::CODE),
                   kStringFlags | kUpperCase)
            .Help("CODE"));  // 2
  e.Add(EntryField(description_row, t.entry_column, &p::kString30, TypesField(storage::typ::DESCR), kStringFlags)
            .Help("DESCR"));                               // 3
  e.Add(PositionMarker(description_row, t.write_column));  // 4
  e.Add(PauseField(description_row, t.write_column, ""));  // 5

  // Rows and columns are narrowed to 8 bits, so a new form must stay within 255 of each. Take()
  // empties the element list into the definition, so every element has to be added before this.
  return ScreenDefinition({.name = t.procedure,
                           .colour = 0x1F,
                           .rows = static_cast<uint8_t>(t.rows),
                           .columns = static_cast<uint8_t>(t.columns),
                           .help = t.help},
                          std::move(e).Take());
}

void ADD_GENRE() { RunCodeForm(CodeFormOf(kGenreTable)); }
void ADD_MEDIA() { RunCodeForm(CodeFormOf(kMediaTable)); }
void ADD_SOUND() { RunCodeForm(CodeFormOf(kSoundTable)); }
void ADD_IMAGE() { RunCodeForm(CodeFormOf(kImageTable)); }

}  // namespace app
