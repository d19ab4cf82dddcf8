// --export and --export-types: the catalogue as CSV (app/csv_records.h),
// the videos in the order of one key (those that --where and --find
// choose, app/video_filter.h), the code tables in record order.

#include <string>
#include <vector>

#include "app/commands.h"
#include "app/csv_records.h"
#include "app/output_file.h"
#include "app/video_filter.h"

namespace app {
namespace {

// The last step of both exports. Success is decided by Commit alone, so it must come after the
// last Write; the earlier returns leave without reaching it.
int Finish(OutputFile& output, const CommandIo& io) {
  if (output.Commit()) return kCommandDone;
  Complain(io, output.why());
  return kCommandCannotRead;
}

}  // namespace

// The catalogue is opened before the output, so a catalogue that cannot be opened ends the command
// before Open is called on the output. The header row is written before any record, so a filter
// that matches nothing still gives a file with its column names.
int ExportCommand(const std::vector<std::string>& arguments, const CommandIo& io) {
  const std::optional<VideoArguments> parsed = ParseVideoArguments(arguments, "export", true, false, io);
  if (!parsed) return kCommandCannotRead;
  storage::FileState video(storage::VideoFile(), *io.fs, io.directory);
  storage::FileState types(storage::TypesFile(), *io.fs, io.directory);
  if (const int code = OpenCatalogueForOutput(io, "export", parsed->file, video, types); code != kCommandDone) {
    return code;
  }
  OutputFile output(io, parsed->file);
  if (!output.Open()) {
    Complain(io, output.why());
    return kCommandCannotRead;
  }
  output.Write(CsvRow(CsvHeader(video.decl)));

  // The callback is given no record; it reads the one in video's buffers, and both the filter and
  // RecordCells look at that same record and memo.
  ForEachInKeyOrder(video, parsed->key, [&] {
    const std::string_view record(reinterpret_cast<const char*>(video.record.data()), video.record.size());
    if (parsed->filter.Matches(record, video.memo)) output.Write(CsvRow(RecordCells(video)));
  });
  return Finish(output, io);
}

int ExportTypesCommand(const std::vector<std::string>& arguments, const CommandIo& io) {
  const std::optional<FileAndOrder> parsed = ParseFileAndOrder(arguments, "export-types", false, io);
  if (!parsed) return kCommandCannotRead;
  storage::FileState video(storage::VideoFile(), *io.fs, io.directory);
  storage::FileState types(storage::TypesFile(), *io.fs, io.directory);
  // The files go in the other way round from ExportCommand: the one being exported first, here the
  // code tables.
  if (const int code = OpenCatalogueForOutput(io, "export-types", parsed->file, types, video); code != kCommandDone) {
    return code;
  }
  OutputFile output(io, parsed->file);
  if (!output.Open()) {
    Complain(io, output.why());
    return kCommandCannotRead;
  }
  output.Write(CsvRow(CsvHeader(types.decl)));
  // There is no filter here, so each record the walk visits becomes a row.
  ForEachInRecordOrder(types, [&] { output.Write(CsvRow(RecordCells(types))); });
  return Finish(output, io);
}

}  // namespace app
