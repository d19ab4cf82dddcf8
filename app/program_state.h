#pragma once
// The program's shared state, in one place: the global variables through
// which the procedures talk to each other and the two data files with
// their record and memo buffers. Procedures exchange data only through
// these; none has parameters or results.
//
// The screens reach the variables through screen::Variable handles (the
// screen engine never sees the storage engine). A handle points into the
// state below, so it stays valid until ResetProgramState() replaces the
// files.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "screen/variable.h"
#include "storage/records/data_file.h"
#include "storage/schema/declarations.h"
#include "storage/file/file_layer.h"

namespace app {

inline constexpr size_t kMessageLength = 30;
inline constexpr size_t kLookupTableLength = 1;
inline constexpr size_t kLookupTitleLength = 25;

// Table letters stored in TYP:OWNER.
inline constexpr char kGenreTable = 'A';
inline constexpr char kMediaTable = 'B';
inline constexpr char kSoundTable = 'C';
inline constexpr char kImageTable = 'D';

// REQUEST codes between the lists and the forms. A form sets
// kRequestWritten when it has written and leaves REQUEST as it was when the
// user cancels.
inline constexpr int16_t kRequestWritten = 0;
inline constexpr int16_t kRequestAdd = 1;
inline constexpr int16_t kRequestChange = 2;
inline constexpr int16_t kRequestDelete = 3;
inline constexpr int16_t kRequestLookUp = 4;

struct ProgramState {
  ProgramState(storage::FileSystem& file_system, const std::string& directory);

  int16_t request = 0;                                // REQUEST
  std::array<char, kMessageLength> message;           // MESSAGE, blank padded
  std::array<char, kLookupTableLength> lookup_table;  // LOOKUP_TABLE
  std::array<char, kLookupTitleLength> lookup_title;  // LOOKUP_TITLE: never assigned, so blank

  storage::FileState video;  // VIDEO.DAT, its memo and eight key files
  storage::FileState types;  // TYPES.DAT and its key file
};

// The state of the run. Created on first use over the default file system
// in the current directory.
ProgramState& Program();

// Replaces the state with a fresh one (globals blank, files closed) over
// `file_system` in `directory` (empty: the current directory). The old
// files are closed first. For the start of the run and for tests.
void ResetProgramState(storage::FileSystem& file_system = storage::DefaultFileSystem(),
                       const std::string& directory = {});

// Closes every data, memo and key file of the program; nothing is written.
void CloseProgramFiles();

inline storage::FileState& VideoFile() { return Program().video; }
inline storage::FileState& TypesFile() { return Program().types; }

// The globals as screen variables.
screen::Variable REQUEST();
screen::Variable MESSAGE();
screen::Variable LOOKUP_TABLE();
screen::Variable LOOKUP_TITLE();

// Assigns MESSAGE: cut or blank padded to 30 characters.
void SetMessage(std::string_view text);
// MESSAGE = MESSAGE centred in its 30 columns.
void CentreMessage();

// A field of a file's record buffer as a screen variable, by its number in
// the declaration (storage::vid::TITLE, storage::typ::CODE): STRING fields
// as strings of their width, DECIMAL fields as packed decimals of their
// digits. VID:COMMENTS is the memo buffer, 210 characters.
screen::Variable VideoField(storage::vid::Field field);
screen::Variable VideoComments();
screen::Variable TypesField(storage::typ::Field field);

// The same for any open FileState, for the parameterised screens.
screen::Variable RecordField(storage::FileState& file, int field);

}  // namespace app
