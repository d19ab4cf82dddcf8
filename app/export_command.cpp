// --export and --export-types: the catalogue as CSV (app/csv_records.h).
// The videos come in the order of one key; the few a key leaves out
// (every component blank or zero) come first, in record order, so that
// every video is written whatever the order.

#include <string>
#include <vector>

#include "app/commands.h"
#include "app/csv_records.h"
#include "runtime/error_codes.h"
#include "storage/file_statements.h"
#include "storage/key_value.h"

namespace app {
namespace {

bool LeftOutOfKey(const storage::FileState& file, int key) {
  const storage::KeyDeclaration& declared = file.decl.keys.at(static_cast<size_t>(key - 1));
  std::vector<uint8_t> value;
  storage::BuildKeyValue(file.decl, declared, file.record, &value);
  return storage::IsBlankKeyValue(file.decl, declared, value);
}

// Opens what the command reads: both files, as the screens do, so that it
// is refused while the catalogue is open elsewhere.
bool OpenCatalogue(storage::FileState& video, storage::FileState& types, bool types_needed, const CommandIo& io) {
  if (types_needed) {
    return OpenForCommand(types, OpenMode::kExisting, io) && OpenForCommand(video, OpenMode::kOptional, io);
  }
  return OpenForCommand(video, OpenMode::kExisting, io) && OpenForCommand(types, OpenMode::kOptional, io);
}

int Finish(OutputFile& output, const CommandIo& io) {
  if (output.Commit()) return kCommandDone;
  Complain(io, output.why());
  return kCommandCannotRead;
}

}  // namespace

int ExportCommand(const std::vector<std::string>& arguments, const CommandIo& io) {
  const std::optional<FileAndOrder> parsed = ParseFileAndOrder(arguments, "export", true, io);
  if (!parsed) return kCommandCannotRead;
  if (IsCatalogueFile(io, parsed->file)) {
    return UsageError(io, "--export: " + parsed->file + " is a file of the catalogue itself");
  }
  storage::FileState video(storage::VideoFile(), *io.fs, io.directory);
  storage::FileState types(storage::TypesFile(), *io.fs, io.directory);
  if (!OpenCatalogue(video, types, false, io)) return kCommandCannotRead;
  OutputFile output(io, parsed->file);
  if (!output.Open()) {
    Complain(io, output.why());
    return kCommandCannotRead;
  }
  output.Write(CsvRow(CsvHeader(video.decl)));

  storage::SetFile(video);
  for (storage::Next(video); runtime::ErrorCode() == runtime::kNoError; storage::Next(video)) {
    if (LeftOutOfKey(video, parsed->key)) output.Write(CsvRow(RecordCells(video)));
  }
  storage::SetKey(video, parsed->key);
  for (storage::Next(video); runtime::ErrorCode() == runtime::kNoError; storage::Next(video)) {
    output.Write(CsvRow(RecordCells(video)));
  }
  return Finish(output, io);
}

int ExportTypesCommand(const std::vector<std::string>& arguments, const CommandIo& io) {
  const std::optional<FileAndOrder> parsed = ParseFileAndOrder(arguments, "export-types", false, io);
  if (!parsed) return kCommandCannotRead;
  if (IsCatalogueFile(io, parsed->file)) {
    return UsageError(io, "--export-types: " + parsed->file + " is a file of the catalogue itself");
  }
  storage::FileState video(storage::VideoFile(), *io.fs, io.directory);
  storage::FileState types(storage::TypesFile(), *io.fs, io.directory);
  if (!OpenCatalogue(video, types, true, io)) return kCommandCannotRead;
  OutputFile output(io, parsed->file);
  if (!output.Open()) {
    Complain(io, output.why());
    return kCommandCannotRead;
  }
  output.Write(CsvRow(CsvHeader(types.decl)));
  storage::SetFile(types);
  for (storage::Next(types); runtime::ErrorCode() == runtime::kNoError; storage::Next(types)) {
    output.Write(CsvRow(RecordCells(types)));
  }
  return Finish(output, io);
}

}  // namespace app
