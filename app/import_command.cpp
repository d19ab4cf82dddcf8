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

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/commands.h"
#include "app/csv_records.h"
#include "app/foreign_import.h"
#include "app/import_file.h"
#include "app/progress_bar.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/packed_decimal.h"
#include "storage/journal/journal.h"
#include "storage/records/data_file.h"
#include "storage/statements/bulk_load.h"
#include "storage/statements/file_statements.h"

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

// What an import has made durable, for a halt or a lack of memory while it
// writes. Before its first commit nothing is added. Once a commit's record
// is on disk its rows are there (the next start or --repair finishes
// writing them from the journal); while it is being written, the next
// start tells whether it got there whole. Either way the user hears what
// was added and how to add the rest, never a halt that invites a retry.
struct Landing {
  const char* what = " videos";
  std::string file;       // as the user named it
  std::string catalogue;  // the data file's full path
  const std::vector<CsvRecord>* records = nullptr;
  std::FILE* err = stderr;
  size_t durable = 0;           // rows whose record is on disk
  size_t committing = 0;        // rows of the record being written now
  uint64_t records_before = 0;  // storage::DurableJournalRecords() before that record
  runtime::HaltHandler previous = nullptr;

  void Committing(size_t rows) {
    committing = rows;
    records_before = storage::DurableJournalRecords();
  }
  void Committed(size_t rows) {
    durable = rows;
    committing = 0;
  }
  // The record being written counts once it is on disk.
  void Settle() {
    if (committing > 0 && storage::DurableJournalRecords() > records_before) Committed(durable + committing);
  }
};
Landing* g_landing = nullptr;

std::string Described(const runtime::HaltInfo& info) {
  std::string text(runtime::ErrorText(info.error_code));
  if (!info.place.empty()) text += " on " + info.place;
  if (!info.detail.empty()) text += ": " + info.detail;
  return text;
}

// The message once the import has stopped after a commit began; returns
// the exit code.
int ReportLanded(const Landing& l, const std::string& failure, std::FILE* err) {
  const size_t total = l.records->size();
  const auto line_of = [&](size_t row) { return std::to_string((*l.records)[row].line); };
  if (l.durable == total) {
    std::fprintf(err,
                 "reelkpr: the %zu%s of %s were added to %s, but writing them into the catalogue's files then "
                 "failed (%s); the next start of reelkpr, or reelkpr --repair, finishes writing them from the "
                 "journal. Do not import %s again.\n",
                 total, l.what, l.file.c_str(), l.catalogue.c_str(), failure.c_str(), l.file.c_str());
    return kCommandDone;
  }
  std::string added = l.durable == 0
                          ? "none of the " + std::to_string(total) + l.what + " of " + l.file + " were added"
                          : std::to_string(l.durable) + " of the " + std::to_string(total) + l.what + " of " + l.file +
                                " were added (the rows up to line " + line_of(l.durable - 1) + ")";
  if (l.committing > 0) {
    added += ", and whether the " + std::to_string(l.committing) + " of the rows from line " + line_of(l.durable) +
             " to line " + line_of(l.durable + l.committing - 1) +
             " were too is settled when the catalogue is next "
             "opened (the next start of reelkpr, or reelkpr --repair, adds all of them or none)";
  } else if (l.durable > 0) {
    added += "; the next start of reelkpr, or reelkpr --repair, finishes writing them from the journal";
  }
  std::fprintf(err, "reelkpr: the import stopped (%s): %s. Then reelkpr --import %s --skip-existing adds the rest.\n",
               failure.c_str(), added.c_str(), l.file.c_str());
  return kCommandRefused;
}

void OnHaltWhileWriting(const runtime::HaltInfo& info) {
  Landing& l = *g_landing;
  l.Settle();
  if (l.durable == 0 && l.committing == 0) {
    // Nothing is added: the halt as any other.
    if (l.previous != nullptr) l.previous(info);
    return;
  }
  std::fflush(nullptr);
  runtime::ExitProgram(ReportLanded(l, Described(info), l.err));
}

// While it lives, a halt reports what the import has added (Landing).
class HaltsReportLanding {
 public:
  explicit HaltsReportLanding(Landing& landing) {
    landing.previous = runtime::SetHaltHandler(&OnHaltWhileWriting);
    g_landing = &landing;
  }
  ~HaltsReportLanding() {
    runtime::SetHaltHandler(g_landing->previous);
    g_landing = nullptr;
  }
  HaltsReportLanding(const HaltsReportLanding&) = delete;
  HaltsReportLanding& operator=(const HaltsReportLanding&) = delete;
};

// Adds every record through ADD, kRowsPerBatch at a time, each batch one
// group of statements (storage::StatementGroup); returns how many were added
// before an interrupt. An ADD that fails keeps the rows before it.
size_t AddRecords(storage::FileState& file, const std::vector<CsvRecord>& records,
                  const InterruptBetweenRecords& interrupt, ProgressBar& progress, Landing& landing) {
  size_t added = 0;
  while (added < records.size() && !interrupt.interrupted()) {
    storage::StatementGroup batch(file);
    const size_t first = added;
    const size_t end = std::min(records.size(), added + kRowsPerBatch);
    for (; added < end && !interrupt.interrupted(); ++added) {
      const CsvRecord& row = records[added];
      file.record.assign(row.record.begin(), row.record.end());
      file.memo = row.memo;
      storage::Add(file);
      if (runtime::ErrorCode() != runtime::kNoError) {
        const std::string error(runtime::ERROR());
        landing.Committing(added - first);
        batch.Commit();
        landing.Committed(added);
        storage::CheckpointJournals();
        runtime::Halt(runtime::kCallerText, "ERROR IN ADD", 0, error);
      }
      progress.Update(added + 1);
    }
    landing.Committing(added - first);
    batch.Commit();
    landing.Committed(added);
  }
  storage::CheckpointJournals();
  return added;
}

// Adds every record in one batch (storage/statements/bulk_load.h); returns how many
// were added before an interrupt, or nullopt with the reason in *why when
// nothing was added.
std::optional<size_t> LoadRecords(storage::FileState& file, const std::vector<CsvRecord>& records,
                                  const InterruptBetweenRecords& interrupt, ProgressBar& progress, Landing& landing,
                                  std::string* why) {
  std::vector<storage::LoadRecord> rows;
  rows.reserve(records.size());
  for (const CsvRecord& row : records) {
    rows.push_back({{reinterpret_cast<const uint8_t*>(row.record.data()), row.record.size()}, row.memo});
  }
  size_t loading = 0;
  const storage::BulkLoadResult result = storage::BulkLoad(
      file, rows,
      [&](size_t done) {
        progress.Update(done);
        const bool go_on = !interrupt.interrupted();
        if (go_on) loading = done + 1;
        return go_on;
      },
      [&](bool durable) {
        if (durable) {
          landing.Committed(loading);
        } else {
          landing.Committing(loading);
        }
      });
  if (!result.failure.empty()) {
    *why = result.failure;
    return std::nullopt;
  }
  return result.loaded;
}

// The parts of a list such as "Film=TITLE,Jahr=YEAR".
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t end = list.find(',', at);
    parts.push_back(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return parts;
}

std::string ColumnNames(const storage::FileDeclaration& decl) {
  std::string names;
  for (const std::string& column : CsvHeader(decl)) names += (names.empty() ? "" : ", ") + column;
  return names;
}

// An input too large for the memory there is: nothing added, unless the
// import was already writing.
int OutOfMemory(const CommandIo& io, Landing& landing, const std::string& name) {
  if (landing.records != nullptr) {
    landing.Settle();
    if (landing.durable > 0 || landing.committing > 0) {
      return ReportLanded(landing, "there was not memory enough to go on", io.err);
    }
  }
  struct stat st {};
  std::string size;
  if (landing.file != "-" && ::stat(landing.file.c_str(), &st) == 0)
    size = " (" + std::to_string(st.st_size) + " bytes)";
  Complain(io, name + size + " is too large to import in the memory there is; nothing was added");
  return kCommandCannotRead;
}

// The import's arguments: FILE and its options.
struct ImportOptions {
  std::string file;
  ImportReading reading;
  bool skip_existing = false;
};

std::optional<ImportOptions> ParseImportOptions(const std::vector<std::string>& arguments, const char* command,
                                                const storage::FileDeclaration& decl, const CommandIo& io) {
  const std::string name = std::string("--") + command;
  ImportOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    std::string option = arg, value;
    bool has_value = false;
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      option = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      has_value = true;
    }
    const auto take_value = [&](const char* what) {
      if (has_value) return true;
      if (i + 1 == arguments.size()) {
        UsageError(io, name + ": " + option + " needs " + what);
        return false;
      }
      value = arguments[++i];
      return true;
    };
    if (option == "--delimiter") {
      if (!take_value("a separator (a comma, a semicolon or tab)")) return std::nullopt;
      if (value == "tab" || value == "\\t") value = "\t";
      if (value.size() != 1 || value == "\"" || value == "\r" || value == "\n") {
        UsageError(io, name + ": --delimiter takes one character (tab for a tab), not \"" + value + "\"");
        return std::nullopt;
      }
      options.reading.delimiter = value[0];
    } else if (option == "--encoding") {
      if (!take_value(std::string("an encoding (").append(kEncodingNames).append(")").c_str())) return std::nullopt;
      options.reading.encoding = EncodingNamed(value);
      if (!options.reading.encoding) {
        UsageError(io, name + ": no encoding \"" + value + "\"; the encodings are " + kEncodingNames);
        return std::nullopt;
      }
    } else if (option == "--columns") {
      if (!take_value("a list NAME=COLUMN,...")) return std::nullopt;
      for (const std::string& pair : SplitList(value)) {
        const size_t at = pair.rfind('=');
        const std::string target = at == std::string::npos ? "" : pair.substr(at + 1);
        if (at == std::string::npos || at == 0 || (target != "-" && LayoutColumn(decl, target) < 0)) {
          UsageError(io, name + ": --columns: \"" + pair + "\" is not NAME=COLUMN with COLUMN one of " +
                             ColumnNames(decl) + " or - (left out)");
          return std::nullopt;
        }
        options.reading.columns.emplace_back(pair.substr(0, at), target);
      }
    } else if (option == "--skip-existing" && !has_value) {
      options.skip_existing = true;
    } else if (!TakeFileArgument(arg, name, &options.file, io)) {
      return std::nullopt;
    }
  }
  if (!FileWasGiven(options.file, name, io)) return std::nullopt;
  return options;
}

// The rows of the four code tables, for the names other programs give.
std::vector<CodeRow> CodeRows(storage::FileState& types) {
  std::vector<CodeRow> rows;
  if (!types.files.open) return rows;
  const std::string_view record(reinterpret_cast<const char*>(types.record.data()), types.record.size());
  ForEachInRecordOrder(types, [&] {
    const auto text = [&](int field) {
      const storage::FieldDeclaration& f = types.decl.field(field);
      std::string value(record.substr(f.offset, f.width));
      value.erase(value.find_last_not_of(' ') + 1);
      return value;
    };
    rows.push_back({text(storage::typ::OWNER).empty() ? '\0' : text(storage::typ::OWNER)[0], text(storage::typ::CODE),
                    text(storage::typ::DESCR)});
  });
  return rows;
}

// The index and segment numbers of a video record as one number.
uint32_t VideoNumber(std::string_view record) {
  const storage::FieldDeclaration& index = storage::VideoFile().field(storage::vid::INDEX_NUM);
  const storage::FieldDeclaration& segment = storage::VideoFile().field(storage::vid::SEG_NUM);
  const auto decimal = [&](const storage::FieldDeclaration& f) {
    return runtime::DecodePackedDecimal(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record.data()) + f.offset, f.width), f.digits);
  };
  return static_cast<uint32_t>(decimal(index) * 1000 + decimal(segment));
}

std::string NumbersText(uint32_t number) {
  return "INDEX_NUM " + std::to_string(number / 1000) + ", SEG_NUM " + std::to_string(number % 1000);
}

// Refuses (or, with skip, leaves out) each row whose index and segment
// numbers are in the catalogue already or on an earlier row of the file;
// returns how many were left out.
size_t CheckNumbersAreNew(storage::FileState& video, bool skip, CheckedCsv* checked) {
  std::unordered_set<uint32_t> catalogue;
  if (video.files.open) {
    const std::string_view record(reinterpret_cast<const char*>(video.record.data()), video.record.size());
    ForEachInRecordOrder(video, [&] { catalogue.insert(VideoNumber(record)); });
  }
  std::unordered_map<uint32_t, int> in_file;
  std::vector<CsvRecord> kept;
  size_t left_out = 0;
  for (CsvRecord& row : checked->records) {
    const uint32_t number = VideoNumber(row.record);
    const auto earlier = in_file.find(number);
    std::string why;
    if (catalogue.count(number) != 0) {
      why = NumbersText(number) + " are in the catalogue already";
    } else if (earlier != in_file.end()) {
      why = NumbersText(number) + " are on line " + std::to_string(earlier->second) + " already";
    } else {
      in_file.emplace(number, row.line);
      kept.push_back(std::move(row));
      continue;
    }
    if (skip) {
      ++left_out;
    } else {
      checked->problems.push_back({row.line, 0, why + " (--skip-existing leaves out such rows)"});
    }
  }
  checked->records = std::move(kept);
  SortProblems(&checked->problems);
  if (!checked->problems.empty()) checked->records.clear();
  return left_out;
}

// The closing line's account of what was changed or left out on the way.
std::string Changes(const CheckedCsv& checked, size_t skipped) {
  std::string text;
  const size_t nearest = NearestCount(checked.records);
  if (nearest > 0) {
    text += "; " + std::to_string(nearest) + (nearest == 1 ? " character" : " characters") +
            " that code page 437 lacks written as the nearest it holds";
  }
  if (skipped > 0) {
    text += "; " + std::to_string(skipped) + (skipped == 1 ? " row" : " rows") +
            " left out, their index and segment numbers there already";
  }
  const size_t left_out = LeftOutCount(checked.records);
  if (left_out > 0) {
    text +=
        "; " + std::to_string(left_out) + (left_out == 1 ? " value" : " values") + " left out, the comments being full";
  }
  return text;
}

int Import(const std::vector<std::string>& arguments, const CommandIo& io, bool videos) {
  const ProgressBar::Clock::time_point start = ProgressBar::Clock::now();
  const char* command = videos ? "import" : "import-types";
  const storage::FileDeclaration& decl = videos ? storage::VideoFile() : storage::TypesFile();
  const std::optional<ImportOptions> options = ParseImportOptions(arguments, command, decl, io);
  if (!options) return kCommandCannotRead;
  const std::string name = options->file == "-" ? "(standard input)" : options->file;
  Landing landing;
  landing.what = videos ? " videos" : " code-table rows";
  landing.file = options->file;
  landing.err = io.err;
  try {
    std::string bytes, why;
    if (!ReadWholeFile(options->file, &bytes, &why)) {
      Complain(io, "cannot read " + options->file + ": " + why);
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

    std::optional<ForeignFormat> format;
    CheckedCsv checked = ReadImportFile(std::move(bytes), options->reading, decl,
                                        videos ? CodeRows(types) : std::vector<CodeRow>{}, &format);
    size_t skipped = 0;
    if (videos && checked.problems.empty() && checked.header_problems_unlisted == 0) {
      skipped = CheckNumbersAreNew(video, options->skip_existing, &checked);
    }
    if (!checked.problems.empty() || checked.header_problems_unlisted > 0) {
      for (const CsvProblem& problem : checked.problems) {
        std::string place = name + ":" + std::to_string(problem.line) + ":";
        if (problem.column > 0) place += std::to_string(problem.column) + ":";
        std::fprintf(io.err, "%s %s\n", place.c_str(), problem.message.c_str());
      }
      if (checked.header_problems_unlisted > 0) {
        std::fprintf(io.err, "%s:1: and %zu more problems in the header\n", name.c_str(),
                     checked.header_problems_unlisted);
      }
      const size_t count = checked.problems.size() + checked.header_problems_unlisted;
      Complain(io,
               name + ": " + std::to_string(count) + (count == 1 ? " problem" : " problems") + "; nothing was added");
      return kCommandRefused;
    }

    // A catalogue that is not there yet is made as the start-up makes it.
    if ((!video.files.open && !OpenForCommand(video, OpenMode::kCreate, io)) ||
        (!types.files.open && !OpenForCommand(types, OpenMode::kCreate, io))) {
      return kCommandCannotRead;
    }
    storage::FullDataPath(target, &landing.catalogue);
    landing.records = &checked.records;
    // Into an empty or small catalogue one batch, all or nothing for a
    // crash, with every key built at once; into a larger one ADD, whose key
    // inserts cost less than building the key files anew.
    const bool bulk = checked.records.size() >= target.files.live_records();
    InterruptBetweenRecords interrupt;
    ProgressBar progress(io.err, checked.records.size(), start);
    size_t added = 0;
    {
      HaltsReportLanding report(landing);
      if (bulk) {
        const std::optional<size_t> loaded = LoadRecords(target, checked.records, interrupt, progress, landing, &why);
        progress.Finish();
        if (!loaded) {
          Complain(io, why + "; nothing was added");
          return kCommandCannotRead;
        }
        added = *loaded;
      } else {
        added = AddRecords(target, checked.records, interrupt, progress, landing);
        progress.Finish();
      }
    }
    if (added < checked.records.size()) {
      Complain(io, "interrupted: " + std::to_string(added) + " of " + std::to_string(checked.records.size()) +
                       landing.what + " were added (the rows of " + options->file + " up to line " +
                       std::to_string(added == 0 ? 1 : checked.records[added - 1].line) + ")");
      return kCommandRefused;
    }
    std::string from;
    if (format) from = std::string(" from ") + ForeignFormatName(*format);
    std::fprintf(io.err, "reelkpr: %zu%s%s added to %s%s\n", added, landing.what, from.c_str(),
                 landing.catalogue.c_str(), Changes(checked, skipped).c_str());
    return kCommandDone;
  } catch (const std::bad_alloc&) {
    return OutOfMemory(io, landing, name);
  } catch (const std::length_error&) {
    return OutOfMemory(io, landing, name);
  }
}

}  // namespace

int ImportCommand(const std::vector<std::string>& arguments, const CommandIo& io) {
  return Import(arguments, io, true);
}

int ImportTypesCommand(const std::vector<std::string>& arguments, const CommandIo& io) {
  return Import(arguments, io, false);
}

}  // namespace app
