// --import and --import-types: a CSV file (app/csv_records.h) added to the
// catalogue. Every row is checked before anything is written; a file with
// any problem is refused with all of them, by line and column, and the
// catalogue is left as it was (a catalogue that was not there is not
// made). A good file is on disk, with every key holding every new record,
// when the command returns. An import of at least as many rows as the
// catalogue holds is one batch (storage/statements/bulk_load.h): the records written
// in large runs, every key file built anew at once, all of it or none of
// it there after a crash. A smaller one adds record by record through ADD,
// in batches that each become durable whole.

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/csv_records.h"
#include "app/progress_bar.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "storage/statements/bulk_load.h"
#include "storage/records/data_file.h"
#include "storage/statements/file_statements.h"
#include "storage/journal/journal.h"

namespace app {
namespace {

// Rows ADD adds as one batch: one journal record, made durable with one
// flush, all or nothing for a crash. A cut import keeps the batches before
// the cut, whole.
constexpr size_t kRowsPerBatch = 100;

volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

// While it lives, Ctrl-C, SIGTERM and SIGHUP stop the import between two
// records instead of in the middle of one, and never once the key files are
// being built.
class InterruptBetweenRecords {
 public:
  InterruptBetweenRecords() {
    g_interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &saved_[i]);
  }
  ~InterruptBetweenRecords() {
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }
  bool interrupted() const { return g_interrupted != 0; }

 private:
  static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
  std::array<struct sigaction, 3> saved_{};
};

// Adds every record through ADD, kRowsPerBatch at a time, each batch one
// group of statements (storage::StatementGroup); returns how many were added
// before an interrupt. An ADD that fails keeps the rows before it.
size_t AddRecords(storage::FileState& file, const std::vector<CsvRecord>& records,
                  const InterruptBetweenRecords& interrupt, ProgressBar& progress) {
  size_t added = 0;
  while (added < records.size() && !interrupt.interrupted()) {
    storage::StatementGroup batch(file);
    const size_t end = std::min(records.size(), added + kRowsPerBatch);
    for (; added < end && !interrupt.interrupted(); ++added) {
      const CsvRecord& row = records[added];
      file.record.assign(row.record.begin(), row.record.end());
      file.memo = row.memo;
      storage::Add(file);
      if (runtime::ErrorCode() != runtime::kNoError) {
        const std::string error(runtime::ERROR());
        batch.Commit();
        storage::CheckpointJournals();
        runtime::Halt(runtime::kCallerText, "ERROR IN ADD", 0, error);
      }
      progress.Update(added + 1);
    }
    batch.Commit();
  }
  storage::CheckpointJournals();
  return added;
}

// Adds every record in one batch (storage/statements/bulk_load.h); returns how many
// were added before an interrupt, or nullopt with the reason in *why when
// nothing was added.
std::optional<size_t> LoadRecords(storage::FileState& file, const std::vector<CsvRecord>& records,
                                  const InterruptBetweenRecords& interrupt, ProgressBar& progress, std::string* why) {
  std::vector<storage::LoadRecord> rows;
  rows.reserve(records.size());
  for (const CsvRecord& row : records) {
    rows.push_back({{reinterpret_cast<const uint8_t*>(row.record.data()), row.record.size()}, row.memo});
  }
  const storage::BulkLoadResult result = storage::BulkLoad(file, rows, [&](size_t done) {
    progress.Update(done);
    return !interrupt.interrupted();
  });
  if (!result.failure.empty()) {
    *why = result.failure;
    return std::nullopt;
  }
  return result.loaded;
}

int Import(const std::vector<std::string>& arguments, const CommandIo& io, bool videos) {
  const ProgressBar::Clock::time_point start = ProgressBar::Clock::now();
  const char* command = videos ? "import" : "import-types";
  const std::optional<FileAndOrder> parsed = ParseFileAndOrder(arguments, command, false, io);
  if (!parsed) return kCommandCannotRead;
  std::string text, why;
  if (!ReadWholeFile(parsed->file, &text, &why)) {
    Complain(io, "cannot read " + parsed->file + ": " + why);
    return kCommandCannotRead;
  }

  // The locks first, so that nothing is checked against a catalogue that
  // another program is changing.
  storage::FileState video(storage::VideoFile(), *io.fs, io.directory);
  storage::FileState types(storage::TypesFile(), *io.fs, io.directory);
  if (!OpenForCommand(video, OpenMode::kOptional, io) || !OpenForCommand(types, OpenMode::kOptional, io)) {
    return kCommandCannotRead;
  }
  storage::FileState& target = videos ? video : types;

  const CheckedCsv checked = CheckCsv(target.decl, text);
  if (!checked.problems.empty()) {
    const std::string name = parsed->file == "-" ? "(standard input)" : parsed->file;
    for (const CsvProblem& problem : checked.problems) {
      std::string place = name + ":" + std::to_string(problem.line) + ":";
      if (problem.column > 0) place += std::to_string(problem.column) + ":";
      std::fprintf(io.err, "%s %s\n", place.c_str(), problem.message.c_str());
    }
    const size_t count = checked.problems.size();
    Complain(io, name + ": " + std::to_string(count) + (count == 1 ? " problem" : " problems") + "; nothing was added");
    return kCommandRefused;
  }

  // A catalogue that is not there yet is made as the start-up makes it.
  if ((!video.files.open && !OpenForCommand(video, OpenMode::kCreate, io)) ||
      (!types.files.open && !OpenForCommand(types, OpenMode::kCreate, io))) {
    return kCommandCannotRead;
  }
  // Into an empty or small catalogue one batch, all or nothing for a
  // crash, with every key built at once; into a larger one ADD, whose key
  // inserts cost less than building the key files anew.
  const bool bulk = checked.records.size() >= target.files.live_records();
  InterruptBetweenRecords interrupt;
  ProgressBar progress(io.err, checked.records.size(), start);
  size_t added = 0;
  if (bulk) {
    const std::optional<size_t> loaded = LoadRecords(target, checked.records, interrupt, progress, &why);
    progress.Finish();
    if (!loaded) {
      Complain(io, why + "; nothing was added");
      return kCommandCannotRead;
    }
    added = *loaded;
  } else {
    added = AddRecords(target, checked.records, interrupt, progress);
    progress.Finish();
  }
  const char* what = videos ? " videos" : " code-table rows";
  if (added < checked.records.size()) {
    Complain(io, "interrupted: " + std::to_string(added) + " of " + std::to_string(checked.records.size()) + what +
                     " were added (the rows of " + parsed->file + " up to line " +
                     std::to_string(added == 0 ? 1 : checked.records[added - 1].line) + ")");
    return kCommandRefused;
  }
  std::string path;
  storage::FullDataPath(target, &path);
  std::fprintf(io.err, "reelkpr: %zu%s added to %s\n", added, what, path.c_str());
  return kCommandDone;
}

}  // namespace

int ImportCommand(const std::vector<std::string>& arguments, const CommandIo& io) {
  return Import(arguments, io, true);
}

int ImportTypesCommand(const std::vector<std::string>& arguments, const CommandIo& io) {
  return Import(arguments, io, false);
}

}  // namespace app
