#include "app/form_request.h"

#include <string_view>

#include "app/program_state.h"
#include "runtime/error_codes.h"
#include "screen/accept_loop.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/keyboard.h"
#include "screen/screen_stack.h"
#include "screen/stop_report.h"
#include "storage/statements/file_statements.h"

namespace app {

namespace {

// The keys and fields of one form cycle: the handlers of fields `first` to
// `last` run in turn with `key`.
struct FormCycle {
  int key = 0;
  int first = 0;
  int last = 0;
};

// The top of a form's cycle: MESSAGE centred and shown on the display
// element `message_line`, then ACCEPT with Ctrl-Enter, Ctrl-Esc and
// `also_alerted` as alert keys. Ctrl-Esc comes back at once. Otherwise
// MESSAGE is set for REQUEST and the cycle runs the field that ended the
// accept; after Ctrl-Enter the typed text is taken into its variable and
// the cycle runs on to `confirm_field`.
FormCycle AcceptFormCycle(int message_line, int confirm_field, std::optional<int> also_alerted) {
  ProgramState& state = Program();
  CentreMessage();
  screen::ShowDisplayText(message_line, std::string_view(state.message.data(), state.message.size()));

  screen::AlertKeys();
  screen::AlertKeys(screen::kKeyCtrlEnter);
  screen::AlertKeys(screen::kKeyCtrlEsc);
  if (also_alerted) screen::AlertKeys(*also_alerted);
  screen::Accept();
  FormCycle cycle;
  cycle.key = screen::KeyCode();
  if (cycle.key == screen::kKeyCtrlEsc) return cycle;

  SetRequestMessage();

  cycle.first = screen::FieldNumber();
  cycle.last = cycle.first;
  if (cycle.key == screen::kKeyCtrlEnter) {
    screen::UpdateFields();  // the text being typed goes into its variable
    cycle.last = confirm_field;
  }
  return cycle;
}

constexpr int kMarker = 1;

// The handlers of the fields every form has; a record field goes to the
// form's own handler.
FormStep RunHandler(const Form& form, int field, int key) {
  if (field == kMarker) {
    if (key == screen::kKeyEsc) return FormStep::kReturn;
    if (Program().request == kRequestDelete) screen::SelectField(form.confirm_field);
    return FormStep::kGoOn;
  }
  if (field == form.confirm_field - 1) {
    form.write();
    return FormStep::kReturn;
  }
  if (field == form.confirm_field) {
    if (key == screen::kKeyEnter || key == screen::kKeyCtrlEnter) {
      screen::SelectField(form.confirm_field - 1);
    } else {
      screen::ScreenKeyboard().Beep();  // the confirmation is asked again
    }
    return FormStep::kGoOn;
  }
  return form.record_field(field, key);
}

}  // namespace

void RunForm(const screen::ScreenDefinition& definition, int message_line, const Form& form) {
  screen::OpenScreen screen(definition);
  screen::SetCursor();
  screen::DisplayFields();

  for (;;) {
    const FormCycle cycle = AcceptFormCycle(message_line, form.confirm_field, form.also_alerted);
    if (cycle.key == screen::kKeyCtrlEsc) return;
    FormStep step = FormStep::kGoOn;
    for (int field = cycle.first; field <= cycle.last && step == FormStep::kGoOn; ++field) {
      step = RunHandler(form, field, cycle.key);
    }
    if (step == FormStep::kReturn) return;
  }
}

FormStep RefuseField(int field) {
  screen::ScreenKeyboard().Beep();
  screen::SelectField(field);
  return FormStep::kNextCycle;
}

void SetRequestMessage() {
  switch (Program().request) {
    case kRequestAdd: SetMessage("Record will be Added"); break;
    case kRequestChange: SetMessage("Record will be Changed"); break;
    case kRequestDelete: SetMessage("Press Enter to Delete"); break;
    default: break;
  }
}

void WriteByRequest(storage::FileState& file) {
  switch (Program().request) {
    case kRequestAdd: storage::Add(file); break;
    case kRequestChange: storage::Put(file); break;
    case kRequestDelete: storage::Delete(file); break;
    default: runtime::SetErrorCode(runtime::kNoError); break;
  }
  const std::string_view error = runtime::ERROR();
  if (!error.empty()) {
    screen::Stop(error);
    return;
  }
  Program().request = kRequestWritten;
}

}  // namespace app
