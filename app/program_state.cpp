/*
 * Owns the single ProgramState and hands out screen variables that point into it. Program()
 * creates the state on first use, while ResetProgramState swaps in another. Handles hold addresses
 * inside the current state, so they must be fetched again after a reset.
 */
#include "app/program_state.h"

#include <algorithm>

#include "runtime/error_codes.h"
#include "runtime/halt.h"

namespace app {
namespace {

// Never destroyed: the state's FileStates reach registries of the storage
// engine that may already be gone during static destruction. The end of the
// run closes the files first (CloseProgramFiles).
std::unique_ptr<ProgramState>& State() {
  static auto* state = new std::unique_ptr<ProgramState>();
  return *state;
}

template <size_t N>
void Blank(std::array<char, N>& text) {
  text.fill(' ');
}

}  // namespace

// The three text arrays have no initialisers, so they are blanked here before a screen can show
// them.
ProgramState::ProgramState(storage::FileSystem& file_system, const std::string& directory)
    : video(storage::VideoFile(), file_system, directory), types(storage::TypesFile(), file_system, directory) {
  Blank(message);
  Blank(lookup_table);
  Blank(lookup_title);
}

ProgramState& Program() {
  std::unique_ptr<ProgramState>& state = State();
  if (state == nullptr) state = std::make_unique<ProgramState>(storage::DefaultFileSystem(), std::string());
  return *state;
}

void ResetProgramState(storage::FileSystem& file_system, const std::string& directory) {
  // Closing comes first because the new state is built before the assignment destroys the old one,
  // and both may name the same files.
  CloseProgramFiles();
  State() = std::make_unique<ProgramState>(file_system, directory);
}

// Tests State() rather than calling Program(), which would create a state just to close it. The
// object itself stays, so its buffers and the handles into them survive.
void CloseProgramFiles() {
  std::unique_ptr<ProgramState>& state = State();
  if (state == nullptr) return;
  storage::CloseDataFile(state->video);
  storage::CloseDataFile(state->types);
}

screen::Variable REQUEST() { return screen::Variable::Short(&Program().request); }
screen::Variable MESSAGE() { return screen::Variable::String(Program().message.data(), kMessageLength); }
screen::Variable LOOKUP_TABLE() { return screen::Variable::String(Program().lookup_table.data(), kLookupTableLength); }
screen::Variable LOOKUP_TITLE() { return screen::Variable::String(Program().lookup_title.data(), kLookupTitleLength); }

void SetMessage(std::string_view text) { MESSAGE().SetText(text); }

// Trims the blanks at both ends, then pads on the left with half of the free columns. A
// 5-character text gets (30 - 5) / 2 = 12 blanks before it and 13 after, the odd one falling on
// the right. A message that is all blank is left alone.
void CentreMessage() {
  std::array<char, kMessageLength>& message = Program().message;
  const std::string_view text(message.data(), message.size());
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return;
  const size_t last = text.find_last_not_of(' ');
  std::string core(text.substr(first, last - first + 1));
  std::string out((kMessageLength - core.size()) / 2, ' ');
  out += core;
  SetMessage(out);
}

// Field numbers start at 1. The number and the field's extent are both checked before a pointer is
// formed, because the handle reads and writes the record buffer directly. A bad number, a field
// past the end of the record or an unsupported type halts the program.
screen::Variable RecordField(storage::FileState& file, int field) {
  const storage::FileDeclaration& decl = file.decl;
  if (field < 1 || field > static_cast<int>(decl.fields.size())) {
    runtime::Halt(runtime::kInternalError, decl.name, 0, "no field " + std::to_string(field));
  }
  const storage::FieldDeclaration& f = decl.field(field);
  if (static_cast<size_t>(f.offset) + f.width > file.record.size()) {
    runtime::Halt(runtime::kInternalError, decl.name, 0, "field " + f.name + " lies outside the record");
  }
  uint8_t* bytes = file.record.data() + f.offset;
  switch (f.type) {
    case storage::FieldType::kString: return screen::Variable::String(reinterpret_cast<char*>(bytes), f.width);
    case storage::FieldType::kDecimal: return screen::Variable::Decimal(bytes, f.digits);
    default:
      // The program's files hold only STRING and DECIMAL fields; the other
      // types would need aligned storage of their own.
      runtime::Halt(runtime::kInternalError, decl.name, 0, "field " + f.name + " has no screen variable");
  }
}

screen::Variable VideoField(storage::vid::Field field) { return RecordField(VideoFile(), field); }
screen::Variable TypesField(storage::typ::Field field) { return RecordField(TypesFile(), field); }
screen::Variable VideoComments() { return screen::Variable::Text(&VideoFile().memo, storage::vid::kMemoLength); }

}  // namespace app
