// --import and --import-types: a CSV file (app/csv_records.h) added to the
// catalogue. Every row is checked before anything is written; a file with
// any problem is refused with all of them, by line and column, and the
// catalogue is left as it was (a catalogue that was not there is not
// made). A good file is on disk, with every key holding every new record,
// when the command returns. A small import adds record by record through
// ADD; a large one (as many rows as the catalogue holds, and at least
// kBulkRows) adds the records without key entries and then builds every key
// file anew from all the records at once (storage/key_build.h).

#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/csv_records.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "storage/file_statements.h"
#include "storage/journal.h"
#include "storage/key_build.h"
#include "storage/key_file.h"
#include "storage/sync_policy.h"

namespace app {
namespace {

// Rows added between two flushes, each batch ending in a journal checkpoint:
// a crash in the middle of a large import loses at most one batch.
constexpr size_t kRowsPerBatch = 1000;

// The least rows an import adds through the bulk key build.
constexpr size_t kBulkRows = 1000;

volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

// While it lives, Ctrl-C, SIGTERM and SIGHUP stop the import between two
// records instead of in the middle of one, and never during the key build.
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

// The progress bar of a long import: rows done, rows a second and the time
// left, redrawn in place on standard error at most ten times a second. It
// is drawn only on a terminal, and only once the import has taken half a
// second, so a short import or one whose messages go to a file shows none.
class ProgressBar {
 public:
  ProgressBar(std::FILE* to, size_t total)
      : to_(to), total_(total), shown_(::isatty(::fileno(to)) == 1), start_(Clock::now()) {}

  void Update(size_t done) {
    if (!shown_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    const long left = rate > 0 ? static_cast<long>(static_cast<double>(total_ - done) / rate + 0.5) : 0;
    constexpr size_t kWidth = 30;
    const size_t filled = total_ == 0 ? kWidth : done * kWidth / total_;
    std::string bar(filled, '#');
    bar.resize(kWidth, '.');
    std::fprintf(to_, "\r%zu/%zu rows [%s] %.0f rows/s %ld:%02ld left ", done, total_, bar.c_str(), rate,
                 left / 60, left % 60);
    std::fflush(to_);
  }

  // Takes the bar off the line, so the messages that follow stand alone.
  void Finish() {
    if (!drawn_) return;
    std::fputs("\r\033[K", to_);
    std::fflush(to_);
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* to_;
  size_t total_;
  bool shown_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_{};
};

// Makes the batch durable: every deferred flush, then the journal's
// checkpoint, which starts it afresh.
void SyncOrHalt() {
  const storage::IoStatus status = storage::SyncDeferred();
  if (!status.ok()) {
    runtime::Halt(runtime::kCallerText, "ERROR IN FLUSH", status.dos_error,
                  status.sys_errno != 0 ? std::strerror(status.sys_errno) : "the flush failed");
  }
  storage::CheckpointJournals();
}

// Adds every record (through ADD, or without key entries for the bulk key
// build); returns how many were added before an interrupt.
size_t AddRecords(storage::FileState& file, const std::vector<CsvRecord>& records, bool with_keys,
                  const InterruptBetweenRecords& interrupt, const CommandIo& io) {
  ProgressBar progress(io.err, records.size());
  storage::SetDeferredSync(true);
  size_t added = 0;
  for (const CsvRecord& row : records) {
    if (interrupt.interrupted()) break;
    file.record.assign(row.record.begin(), row.record.end());
    file.memo = row.memo;
    if (with_keys) {
      storage::Add(file);
      if (runtime::ErrorCode() != runtime::kNoError) {
        storage::SetDeferredSync(false);
        SyncOrHalt();
        runtime::Halt(runtime::kCallerText, "ERROR IN ADD", 0, std::string(runtime::ERROR()));
      }
    } else {
      storage::AddRecordWithoutKeys(file);
    }
    ++added;
    if (added % kRowsPerBatch == 0) SyncOrHalt();
    progress.Update(added);
  }
  storage::SetDeferredSync(false);
  SyncOrHalt();
  progress.Finish();
  return added;
}

// Removes every key file of `file`, durably, before records are added
// without key entries. False with the reason in *why.
bool RemoveKeyFiles(storage::FileState& file, std::string* why) {
  // The journal must name no key file when they go.
  storage::CheckpointJournals();
  for (size_t k = 1; k <= file.decl.keys.size(); ++k) {
    const std::string path = storage::KeyFilePath(file.files.path, static_cast<int>(k));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      *why = "cannot remove " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  const std::string directory = file.files.path.substr(0, file.files.path.find_last_of('/'));
  const storage::IoStatus status = file.fs.SyncDirectory(directory.empty() ? "/" : directory);
  if (!status.ok()) {
    *why = "cannot flush the directory " + directory + ": " + std::strerror(status.sys_errno);
    return false;
  }
  return true;
}

// Builds every key file of `file` from all its live records. False with the
// reason in *why; the key files not built are then missing.
bool BuildKeyFiles(storage::FileState& file, std::string* why) {
  std::vector<storage::KeyEntries> entries;
  for (const storage::KeyDeclaration& key : file.decl.keys) entries.emplace_back(key.key_length);
  for (storage::KeyEntries& e : entries) e.Reserve(file.files.live_records());
  ForEachInRecordOrder(file, [&] {
    const uint32_t number = static_cast<uint32_t>(storage::Pointer(file));
    for (size_t k = 0; k < entries.size(); ++k) {
      entries[k].AddRecord(file.decl, static_cast<int>(k + 1), file.record, number);
    }
  });
  for (size_t k = 0; k < entries.size(); ++k) {
    const std::string path = storage::KeyFilePath(file.files.path, static_cast<int>(k + 1));
    storage::KeyBuildFailure failure;
    if (!storage::BuildKeyFile(file.fs, path, file.decl, static_cast<int>(k + 1), entries[k], &failure)) {
      *why = "cannot " + failure.what + " " + failure.path +
             (failure.status.sys_errno != 0 ? ": " + std::string(std::strerror(failure.status.sys_errno)) : "");
      return false;
    }
  }
  return true;
}

int Import(const std::vector<std::string>& arguments, const CommandIo& io, bool videos) {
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
    Complain(io, name + ": " + std::to_string(count) + (count == 1 ? " problem" : " problems") +
                     "; nothing was added");
    return kCommandRefused;
  }

  // A catalogue that is not there yet is made as the start-up makes it.
  if ((!video.files.open && !OpenForCommand(video, OpenMode::kCreate, io)) ||
      (!types.files.open && !OpenForCommand(types, OpenMode::kCreate, io))) {
    return kCommandCannotRead;
  }
  const bool bulk = checked.records.size() >= kBulkRows && checked.records.size() >= target.files.live_records();
  if (bulk && !RemoveKeyFiles(target, &why)) {
    Complain(io, why + "; nothing was added (reelkpr --repair builds the key files again)");
    return kCommandCannotRead;
  }
  InterruptBetweenRecords interrupt;
  const size_t added = AddRecords(target, checked.records, !bulk, interrupt, io);
  if (bulk) {
    const bool built = BuildKeyFiles(target, &why);
    // The key files the file had open are gone; the new ones are read by
    // whoever opens the catalogue next.
    storage::CloseDataFile(target);
    if (!built) {
      Complain(io, "the " + std::to_string(added) + " records are added, but " + why +
                       "; reelkpr --repair builds the key files from the records");
      return kCommandCannotRead;
    }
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
