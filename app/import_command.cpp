// --import and --import-types: a file (app/import_file.h) added to the
// catalogue. Every row is checked before anything is kept; a file with any
// problem is refused with all of them, by line and column, and the
// catalogue is left as it was (a catalogue that was not there is not
// made). A good file is on disk, with every key holding every new record,
// when the command returns. An import of at least as many rows as the
// catalogue holds is one batch (storage/statements/bulk_load.h): each row
// is written as soon as it is checked, in one pass over a CSV file, every
// key file built anew at the end; all of it or none of it there after a
// crash, and none of it after a bad row, whatever its line. A smaller one
// checks the whole file first, then adds record by record through ADD, in
// batches that each become durable whole. Memory stays flat in the size of
// the file: a CSV file is read a part at a time and its rows are not held,
// only their index and segment numbers (app/number_set.h); the files of
// other programs that are read whole (app/import_file.h) are held.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/csv_records.h"
#include "app/foreign_import.h"
#include "app/import_file.h"
#include "app/number_set.h"
#include "app/progress_bar.h"
#include "app/xml_document.h"
#include "app/zip_archive.h"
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
  bool writing = false;   // the rows' writes have begun
  size_t total = 0;       // the rows the import adds, all told
  std::FILE* err = stderr;
  size_t durable = 0;             // rows whose record is on disk
  int durable_last_line = 0;      // the line of the last of them
  size_t committing = 0;          // rows of the record being written now
  int committing_first_line = 0;  // and the lines of the first and last of them
  int committing_last_line = 0;
  uint64_t records_before = 0;  // storage::DurableJournalRecords() before that record
  runtime::HaltHandler previous = nullptr;

  void Committing(size_t rows, int first_line, int last_line) {
    committing = rows;
    committing_first_line = first_line;
    committing_last_line = last_line;
    records_before = storage::DurableJournalRecords();
  }
  void Committed() {
    if (committing > 0) durable_last_line = committing_last_line;
    durable += committing;
    committing = 0;
  }
  // The record being written counts once it is on disk.
  void Settle() {
    if (committing > 0 && storage::DurableJournalRecords() > records_before) Committed();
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
  const size_t total = std::max(l.total, l.durable + l.committing);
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
                                " were added (the rows up to line " + std::to_string(l.durable_last_line) + ")";
  if (l.committing > 0) {
    added += ", and whether the " + std::to_string(l.committing) + " of the rows from line " +
             std::to_string(l.committing_first_line) + " to line " + std::to_string(l.committing_last_line) +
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

void RemoveMadeFiles(std::vector<std::string>& made, storage::FileSystem& fs);

// An input too large for the memory there is: nothing added, unless the
// import was already writing; a catalogue it made is taken away again.
int OutOfMemory(const CommandIo& io, Landing& landing, const std::string& name, std::vector<std::string>& made) {
  if (landing.writing) {
    landing.Settle();
    if (landing.durable > 0 || landing.committing > 0) {
      return ReportLanded(landing, "there was not memory enough to go on", io.err);
    }
  }
  RemoveMadeFiles(made, *io.fs);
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

// The rows of the file as they are checked: a CSV file read as a stream of
// rows, or the records of a file read and checked whole.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // The next row without a problem of its own; false past the last.
  virtual bool Next(CsvRecord* row) = 0;
  // True once any problem is found.
  virtual bool HasProblems() const = 0;
  // Every problem found, in order of line and column, and those of the
  // header beyond the ones listed; empty and 0 for a good file.
  virtual std::vector<CsvProblem> TakeProblems(size_t* header_problems_unlisted) = 0;
  // Why the file could not be read to its end; empty when it could.
  virtual std::string failure() const { return {}; }
  // The other program whose file it is, once known.
  virtual std::optional<ForeignFormat> foreign() const { return std::nullopt; }
};

// A CSV file of the layout's columns, a part at a time.
class StreamedRows : public RowSource {
 public:
  // `delimiter` none: found from the header row.
  StreamedRows(const ImportInput& input, const ImportReading& options, const storage::FileDeclaration& decl)
      : text_(input, options.encoding.value_or(TextEncoding::kUtf8)),
        reader_([this](std::string* text) { return text_.Next(text); }, ',') {
    reading_.columns = options.columns;
    reading_.delimiter = options.delimiter ? *options.delimiter : DetectDelimiter(reader_.FirstLine());
    reader_.set_delimiter(reading_.delimiter);
    checker_ = std::make_unique<CsvChecker>(decl, reader_, reading_);
  }

  const std::vector<CsvCell>& header() const { return checker_->header(); }
  bool Next(CsvRecord* row) override { return checker_->Next(row); }
  bool HasProblems() const override {
    return text_.problem() || !checker_->problems().empty() || checker_->header_problems_unlisted() > 0;
  }
  std::vector<CsvProblem> TakeProblems(size_t* header_problems_unlisted) override {
    *header_problems_unlisted = 0;
    // A byte that is not of the encoding is the one problem told: the
    // cells read up to it may be judged wrongly.
    if (text_.problem()) return {*text_.problem()};
    checker_->SortProblems();
    *header_problems_unlisted = checker_->header_problems_unlisted();
    return std::move(checker_->problems());
  }
  std::string failure() const override { return text_.failure(); }

 private:
  ImportText text_;
  CsvRowReader reader_;
  CsvReading reading_;
  std::unique_ptr<CsvChecker> checker_;
};

// Another program's CSV export, a part at a time, each row an item.
class ForeignCsvRows : public RowSource {
 public:
  ForeignCsvRows(const ImportInput& input, const ImportReading& options, ForeignFormat format,
                 const std::vector<CodeRow>& codes)
      : format_(format),
        text_(input, options.encoding.value_or(TextEncoding::kUtf8)),
        reader_([this](std::string* text) { return text_.Next(text); }, ','),
        items_(format, codes, checked_) {
    reader_.set_delimiter(options.delimiter ? *options.delimiter : DetectDelimiter(reader_.FirstLine()));
    reader_.Next(&header_, &checked_.problems);
  }
  bool Next(CsvRecord* row) override {
    while (next_ == checked_.records.size()) {
      checked_.records.clear();
      next_ = 0;
      if (header_.empty() || !reader_.Next(&cells_, &checked_.problems)) return false;
      items_.ReadCsvRow(header_, cells_);
    }
    std::swap(*row, checked_.records[next_++]);
    return true;
  }
  bool HasProblems() const override { return text_.problem() || !checked_.problems.empty(); }
  std::vector<CsvProblem> TakeProblems(size_t* header_problems_unlisted) override {
    *header_problems_unlisted = 0;
    if (text_.problem()) return {*text_.problem()};
    SortProblems(&checked_.problems);
    return std::move(checked_.problems);
  }
  std::string failure() const override { return text_.failure(); }
  std::optional<ForeignFormat> foreign() const override { return format_; }

 private:
  ForeignFormat format_;
  ImportText text_;
  CsvRowReader reader_;
  CheckedCsv checked_;
  ForeignItems items_;
  std::vector<CsvCell> header_, cells_;
  size_t next_ = 0;
};

// Another program's XML file, item by item as expat parses it: only the
// items' ancestors stay in memory.
class XmlRows : public RowSource {
 public:
  XmlRows(const ImportInput& input, TextEncoding encoding, const std::vector<CodeRow>& codes, bool columns_given)
      : text_(input, encoding),
        stream_([this](std::span<XmlElement* const> open) { return IsItem(open); },
                [this](const XmlElement& item, std::span<XmlElement* const> open) {
                  if (items_ && !columns_given_) items_->ReadXmlItem(item, open);
                }),
        codes_(codes),
        columns_given_(columns_given) {}

  bool Next(CsvRecord* row) override {
    while (next_ == checked_.records.size()) {
      checked_.records.clear();
      next_ = 0;
      if (done_) return false;
      std::string part;
      const bool more = text_.Next(&part);
      if (!more && (text_.problem() || !text_.failure().empty())) {
        done_ = true;
        return false;
      }
      if (!stream_.Feed(part, !more) || !more) {
        done_ = true;
        if (stream_.problem().empty()) Finish();
      }
    }
    std::swap(*row, checked_.records[next_++]);
    return true;
  }
  bool HasProblems() const override {
    return text_.problem() || !stream_.problem().empty() || (recognised_ && (!format_ || columns_given_)) ||
           !checked_.problems.empty();
  }
  std::vector<CsvProblem> TakeProblems(size_t* header_problems_unlisted) override {
    *header_problems_unlisted = 0;
    if (text_.problem()) return {*text_.problem()};
    if (!stream_.problem().empty()) return {{stream_.problem_line(), 0, stream_.problem()}};
    if (recognised_ && !format_) return {{stream_.root()->line, 0, "this is " + why_}};
    if (recognised_ && columns_given_) {
      return {{1, 0,
               std::string("--columns names the columns of a CSV file; this is ") + ForeignFormatName(*format_) +
                   ", whose fields go where they always go"}};
    }
    SortProblems(&checked_.problems);
    return std::move(checked_.problems);
  }
  std::string failure() const override { return text_.failure(); }
  std::optional<ForeignFormat> foreign() const override { return format_; }

 private:
  void Recognise(const XmlElement& root) {
    if (recognised_) return;
    recognised_ = true;
    format_ = RecogniseXml(root, &why_);
    if (format_) items_.emplace(*format_, codes_, checked_);
  }
  bool IsItem(std::span<XmlElement* const> open) {
    Recognise(*open[0]);
    // The root's children of a file that is refused whole are let go of
    // unread.
    if (!items_ || columns_given_) return open.size() == 2;
    return items_->IsXmlItem(open);
  }
  void Finish() {
    if (stream_.root() == nullptr) return;
    Recognise(*stream_.root());
    if (items_ && !columns_given_) items_->FinishXml(*stream_.root());
  }

  ImportText text_;
  XmlStream stream_;
  const std::vector<CodeRow>& codes_;
  bool columns_given_;
  CheckedCsv checked_;
  bool recognised_ = false;
  std::optional<ForeignFormat> format_;
  std::string why_;
  std::optional<ForeignItems> items_;
  size_t next_ = 0;
  bool done_ = false;
};

// The rows of another source read and checked on a thread of their own,
// some batches ahead of the rows taken, so that reading the file and
// writing its rows go side by side; where no thread can be started, they
// are read here as they are taken. What the source says of its problems
// holds as of the row taken last, until the last one is taken.
class RowsAhead : public RowSource {
 public:
  explicit RowsAhead(std::unique_ptr<RowSource> source) : source_(std::move(source)) {
    try {
      thread_ = std::thread([this] { Read(); });
    } catch (const std::system_error&) {
      here_ = true;
    }
  }
  ~RowsAhead() override { Stop(); }

  bool Next(CsvRecord* row) override {
    if (here_) return source_->Next(row);
    while (taken_ == taken_batch_.rows.size()) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!taken_batch_.rows.empty()) spare_.push_back(std::move(taken_batch_));
      taken_batch_ = {};
      taken_ = 0;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !ready_.empty() || read_all_; });
      if (ready_.empty()) {
        lock.unlock();
        Stop();
        at_end_ = true;
        if (error_) std::rethrow_exception(error_);
        return false;
      }
      taken_batch_ = std::move(ready_.front());
      ready_.pop_front();
    }
    std::swap(*row, taken_batch_.rows[taken_]);
    problems_ = taken_batch_.problems[taken_] != 0;
    ++taken_;
    return true;
  }
  bool HasProblems() const override { return here_ || at_end_ ? source_->HasProblems() : problems_; }
  std::vector<CsvProblem> TakeProblems(size_t* header_problems_unlisted) override {
    Stop();
    return source_->TakeProblems(header_problems_unlisted);
  }
  std::string failure() const override { return here_ || at_end_ ? source_->failure() : std::string(); }
  std::optional<ForeignFormat> foreign() const override { return here_ || at_end_ ? source_->foreign() : std::nullopt; }

 private:
  static constexpr size_t kBatchRows = 512;
  static constexpr size_t kBatchesAhead = 4;
  struct Batch {
    std::vector<CsvRecord> rows;
    std::vector<char> problems;  // the source had some once the row was read
  };

  void Read() {
    try {
      for (bool more = true; more;) {
        Batch batch;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [&] { return stop_ || ready_.size() < kBatchesAhead; });
          if (stop_) break;
          if (!spare_.empty()) {
            batch = std::move(spare_.back());
            spare_.pop_back();
          }
        }
        batch.rows.resize(kBatchRows);
        batch.problems.resize(kBatchRows);
        size_t n = 0;
        while (n < kBatchRows && (more = source_->Next(&batch.rows[n]))) batch.problems[n++] = source_->HasProblems();
        batch.rows.resize(n);
        batch.problems.resize(n);
        std::lock_guard<std::mutex> lock(mutex_);
        if (n > 0) ready_.push_back(std::move(batch));
        changed_.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    read_all_ = true;
    changed_.notify_all();
  }

  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }

  std::unique_ptr<RowSource> source_;
  bool here_ = false;    // no thread: the source read as the rows are taken
  bool at_end_ = false;  // the last row is taken
  bool problems_ = false;
  Batch taken_batch_;
  size_t taken_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> ready_;
  std::vector<Batch> spare_;
  bool stop_ = false;
  bool read_all_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

// The records of a file read and checked whole.
class CheckedRows : public RowSource {
 public:
  explicit CheckedRows(const CheckedCsv& checked) : checked_(checked) {}
  bool Next(CsvRecord* row) override {
    if (!checked_.problems.empty() || checked_.header_problems_unlisted > 0 || next_ == checked_.records.size()) {
      return false;
    }
    *row = checked_.records[next_++];
    return true;
  }
  bool HasProblems() const override { return !checked_.problems.empty() || checked_.header_problems_unlisted > 0; }
  std::vector<CsvProblem> TakeProblems(size_t* header_problems_unlisted) override {
    *header_problems_unlisted = checked_.header_problems_unlisted;
    return checked_.problems;
  }

 private:
  const CheckedCsv& checked_;
  size_t next_ = 0;
};

// The numbers an import checks its videos' against: the catalogue's, and
// those of the rows read so far.
struct Numbers {
  NumberSet catalogue;
  NumberSet file;
};

void NoteCatalogueNumbers(storage::FileState& video, NumberSet* numbers) {
  if (!video.files.open) return;
  const std::string_view record(reinterpret_cast<const char*>(video.record.data()), video.record.size());
  ForEachInRecordOrder(video, [&] { numbers->Insert(VideoNumber(record)); });
}

constexpr const char* kSkipHint = " (--skip-existing leaves out such rows)";

// What a pass over the rows found.
struct Pass {
  size_t taken = 0;     // rows handed on to be added
  size_t skipped = 0;   // rows left out, their numbers there already
  size_t nearest = 0;   // of the rows taken: characters written as their near equivalent
  size_t left_out = 0;  // and values left out, the comments being full
  int first_line = 0;   // the lines of the first and the last row taken
  int last_line = 0;
  bool stopped = false;  // the rows were not read to the end
  // Rows refused for their numbers; those of an earlier row (`again`, by
  // number) are told once that row's line is found.
  std::vector<CsvProblem> numbers;
  std::vector<std::pair<size_t, uint32_t>> again;  // problem, number
  bool HasProblems(const RowSource& rows) const { return !numbers.empty() || rows.HasProblems(); }
};

// Reads every row of `rows`. A video whose index and segment numbers are
// the catalogue's or an earlier row's (`numbers`) is refused or, with
// `skip`, left out; each other row's are noted. While no problem is found
// each row is handed to `take`, which says whether to go on; once one is
// found the rest are only checked, to tell every problem.
Pass ReadRows(RowSource& rows, Numbers* numbers, bool skip, const std::function<bool(const CsvRecord&)>& take) {
  Pass pass;
  CsvRecord row;
  while (rows.Next(&row)) {
    if (numbers != nullptr) {
      const uint32_t number = VideoNumber(row.record);
      const bool in_catalogue = numbers->catalogue.Contains(number);
      if (in_catalogue || !numbers->file.Insert(number)) {
        if (skip) {
          ++pass.skipped;
        } else if (in_catalogue) {
          pass.numbers.push_back({row.line, 0, NumbersText(number) + " are in the catalogue already" + kSkipHint});
        } else {
          pass.again.emplace_back(pass.numbers.size(), number);
          pass.numbers.push_back({row.line, 0, ""});
        }
        continue;
      }
    }
    if (pass.HasProblems(rows)) continue;
    if (!take(row)) {
      pass.stopped = true;
      break;
    }
    if (pass.taken++ == 0) pass.first_line = row.line;
    pass.last_line = row.line;
    pass.nearest += row.nearest;
    pass.left_out += row.left_out;
  }
  return pass;
}

// The problems of a pass, in order; the rows refused for their numbers only
// when the file has no other problem. The line where an earlier row has a
// refused row's numbers is found by reading the rows once more (`again`).
std::vector<CsvProblem> Problems(RowSource& rows, Pass& pass, size_t* header_problems_unlisted,
                                 const std::function<std::unique_ptr<RowSource>()>& again) {
  std::vector<CsvProblem> problems = rows.TakeProblems(header_problems_unlisted);
  if (!problems.empty() || *header_problems_unlisted > 0) return problems;
  if (!pass.again.empty()) {
    std::unordered_map<uint32_t, int> first;
    for (const auto& [problem, number] : pass.again) first.emplace(number, 0);
    const std::unique_ptr<RowSource> reread = again();
    CsvRecord row;
    while (reread->Next(&row)) {
      const auto found = first.find(VideoNumber(row.record));
      if (found != first.end() && found->second == 0) found->second = row.line;
    }
    for (const auto& [problem, number] : pass.again) {
      pass.numbers[problem].message =
          NumbersText(number) + " are on line " + std::to_string(first[number]) + " already" + kSkipHint;
    }
  }
  return std::move(pass.numbers);
}

// Tells every problem of a refused file; returns the exit code.
int Refuse(const CommandIo& io, const std::string& name, const std::vector<CsvProblem>& problems,
           size_t header_problems_unlisted) {
  for (const CsvProblem& problem : problems) {
    std::string place = name + ":" + std::to_string(problem.line) + ":";
    if (problem.column > 0) place += std::to_string(problem.column) + ":";
    std::fprintf(io.err, "%s %s\n", place.c_str(), problem.message.c_str());
  }
  if (header_problems_unlisted > 0) {
    std::fprintf(io.err, "%s:1: and %zu more problems in the header\n", name.c_str(), header_problems_unlisted);
  }
  const size_t count = problems.size() + header_problems_unlisted;
  Complain(io, name + ": " + std::to_string(count) + (count == 1 ? " problem" : " problems") + "; nothing was added");
  return kCommandRefused;
}

// The closing line's account of what was changed or left out on the way.
std::string Changes(const Pass& pass) {
  std::string text;
  if (pass.nearest > 0) {
    text += "; " + std::to_string(pass.nearest) + (pass.nearest == 1 ? " character" : " characters") +
            " that code page 437 lacks written as the nearest it holds";
  }
  if (pass.skipped > 0) {
    text += "; " + std::to_string(pass.skipped) + (pass.skipped == 1 ? " row" : " rows") +
            " left out, their index and segment numbers there already";
  }
  if (pass.left_out > 0) {
    text += "; " + std::to_string(pass.left_out) + (pass.left_out == 1 ? " value" : " values") +
            " left out, the comments being full";
  }
  return text;
}

// The rows of an import's file counted beside the import, for the
// progress bar and the closing messages: a CSV file on a thread of its own
// (here, where no thread can be started), a file read whole at once.
class RowCount {
 public:
  // `not_counted`: the rows are not CSV rows, and are known only once read.
  RowCount(const ImportInput& input, const CheckedCsv* whole, bool not_counted) {
    if (whole != nullptr) {
      count_ = whole->records.size();
      return;
    }
    if (not_counted) return;
    try {
      thread_ = std::jthread([this, &input] { count_ = CountCsvRows(input); });
    } catch (const std::system_error&) {
      count_ = CountCsvRows(input);
    }
  }
  // The count, or ProgressBar::kTotalNotKnown while it is being made.
  size_t now() const { return count_; }
  size_t Wait() {
    if (thread_.joinable()) thread_.join();
    return count_;
  }

 private:
  std::atomic<size_t> count_{ProgressBar::kTotalNotKnown};
  std::jthread thread_;
};

// Adds rows through ADD, kRowsPerBatch at a time, each batch one group of
// statements (storage::StatementGroup). An ADD that fails keeps the rows
// before it.
class AddBatches {
 public:
  AddBatches(storage::FileState& file, Landing& landing) : file_(file), landing_(landing) {}

  void Add(const CsvRecord& row) {
    if (!batch_) {
      batch_.emplace(file_);
      first_line_ = row.line;
      rows_ = 0;
    }
    file_.record.assign(row.record.begin(), row.record.end());
    file_.memo = row.memo;
    storage::Add(file_);
    if (runtime::ErrorCode() != runtime::kNoError) {
      const std::string error(runtime::ERROR());
      Commit();
      storage::CheckpointJournals();
      runtime::Halt(runtime::kCallerText, "ERROR IN ADD", 0, error);
    }
    ++rows_;
    last_line_ = row.line;
    if (rows_ == kRowsPerBatch) Commit();
  }

  // Makes the rows added so far durable.
  void Commit() {
    if (!batch_) return;
    landing_.Committing(rows_, first_line_, last_line_);
    batch_->Commit();
    landing_.Committed();
    batch_.reset();
  }

 private:
  storage::FileState& file_;
  Landing& landing_;
  std::optional<storage::StatementGroup> batch_;
  size_t rows_ = 0;
  int first_line_ = 0;
  int last_line_ = 0;
};

// The files of `file`'s set, its data file last.
std::vector<std::string> SetPaths(const storage::FileState& file) {
  std::string path;
  if (!storage::FullDataPath(file, &path)) return {};
  std::vector<std::string> paths;
  for (size_t k = 0; k < file.decl.keys.size(); ++k)
    paths.push_back(storage::KeyFilePath(path, static_cast<int>(k + 1)));
  if (file.decl.has_memo()) paths.push_back(storage::WithExtension(path, "MEM"));
  paths.push_back(storage::WithExtension(path, "JNL"));
  paths.push_back(path);
  return paths;
}

// The files of the sets this import made, once they are closed: removed,
// the data files last, so that a cut on the way leaves a catalogue that
// --repair mends.
void RemoveMadeFiles(std::vector<std::string>& made, storage::FileSystem& fs) {
  for (const std::string& path : made) fs.Remove(path);
  if (!made.empty()) fs.SyncDirectory(storage::DirectoryOf(made.back()));
  made.clear();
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
  // The files of a catalogue that was not there and that this import made:
  // a refused import, or one that finds no memory to go on before anything
  // is added, takes them away again.
  std::vector<std::string> made;
  try {
    ImportInput input;
    std::string why;
    if (!input.Open(options->file, &why)) {
      Complain(io, "cannot read " + options->file + ": " + why);
      return kCommandCannotRead;
    }
    const auto cannot_read = [&](const std::string& failure) {
      Complain(io, "cannot read " + options->file + ": " + failure);
      return kCommandCannotRead;
    };

    // The locks first, so that nothing is checked against a catalogue that
    // another program is changing.
    storage::FileState video(storage::VideoFile(), *io.fs, io.directory);
    storage::FileState types(storage::TypesFile(), *io.fs, io.directory);
    if (!OpenForCommand(video, OpenMode::kOptional, io) || !OpenForCommand(types, OpenMode::kOptional, io)) {
      return kCommandCannotRead;
    }
    storage::FileState& target = videos ? video : types;

    // The rows: streamed from a CSV file of the layout's columns; another
    // program's file, or a zip archive, read and checked whole.
    std::optional<ForeignFormat> format;
    const std::vector<CodeRow> codes = videos ? CodeRows(types) : std::vector<CodeRow>{};
    // How the file is read: a CSV file of the layout's columns, another
    // program's CSV export or XML file, each as a stream; what is neither
    // (a zip archive, XML whose first element the start does not show)
    // read and checked whole.
    enum class Kind { kCsv, kForeignCsv, kXml, kWhole } kind = Kind::kCsv;
    TextEncoding encoding = options->reading.encoding.value_or(TextEncoding::kUtf8);
    std::optional<CheckedCsv> whole;
    const std::string head = input.Head(64 * 1024);
    if (videos && !IsZipArchive(head) && !XmlRootName(head).empty()) {
      kind = Kind::kXml;
      if (!options->reading.encoding) {
        const std::string declared = XmlDeclaredEncoding(head);
        const std::optional<TextEncoding> named = declared.empty() ? TextEncoding::kUtf8 : EncodingNamed(declared);
        if (!named) {
          return Refuse(
              io, name,
              {{1, 0, "the file declares the encoding " + declared + "; the encodings read are " + kEncodingNames}}, 0);
        }
        encoding = *named;
      }
    } else if (ReadWhole(head, videos)) {
      kind = Kind::kWhole;
      std::string bytes, failure;
      if (!input.ReadAll(&bytes, &failure)) return cannot_read(failure);
      whole = ReadImportFile(std::move(bytes), options->reading, decl, codes, &format);
    }
    std::unique_ptr<RowSource> rows;
    if (kind == Kind::kCsv) {
      auto streamed = std::make_unique<StreamedRows>(input, options->reading, decl);
      // Another program's export is told by its header row.
      if (videos && options->reading.columns.empty()) format = RecogniseCsvHeader(streamed->header());
      if (format) {
        kind = Kind::kForeignCsv;
      } else {
        rows = std::make_unique<RowsAhead>(std::move(streamed));
      }
    }
    const auto open_rows = [&]() -> std::unique_ptr<RowSource> {
      switch (kind) {
        case Kind::kWhole: return std::make_unique<CheckedRows>(*whole);
        case Kind::kXml:
          return std::make_unique<RowsAhead>(
              std::make_unique<XmlRows>(input, encoding, codes, !options->reading.columns.empty()));
        case Kind::kForeignCsv:
          return std::make_unique<RowsAhead>(std::make_unique<ForeignCsvRows>(input, options->reading, *format, codes));
        case Kind::kCsv: break;
      }
      return std::make_unique<RowsAhead>(std::make_unique<StreamedRows>(input, options->reading, decl));
    };
    if (!rows) rows = open_rows();
    // The rows of a CSV file are counted beside; an XML file's items are
    // known only once read.
    RowCount counted(input, whole ? &*whole : nullptr, kind == Kind::kXml);

    // Into an empty or small catalogue one batch, all or nothing for a
    // crash, with every key built at once; into a larger one ADD, whose key
    // inserts cost less than building the key files anew. Where the rows
    // are not counted beforehand, a first reading checks and counts them.
    const size_t live = target.files.open ? target.files.live_records() : 0;
    std::optional<bool> bulk;
    if (live == 0) {
      bulk = true;
    } else if (kind != Kind::kXml) {
      bulk = counted.Wait() >= live;
    }
    Numbers numbers;
    if (videos) NoteCatalogueNumbers(video, &numbers.catalogue);
    Numbers* const check_numbers = videos ? &numbers : nullptr;

    // A catalogue that is not there yet is made as the start-up makes it,
    // once there is a row to add (or none, and the file is good).
    const auto make_catalogue = [&]() -> bool {
      for (storage::FileState* file : {&video, &types}) {
        if (file->files.open) continue;
        if (!OpenForCommand(*file, OpenMode::kCreate, io)) return false;
        for (std::string& path : SetPaths(*file)) made.push_back(std::move(path));
      }
      storage::FullDataPath(target, &landing.catalogue);
      landing.writing = true;
      return true;
    };
    const auto remove_made = [&] {
      storage::CloseDataFile(video);
      storage::CloseDataFile(types);
      RemoveMadeFiles(made, *io.fs);
    };
    const auto refuse = [&](RowSource& source, Pass& pass) {
      if (!source.failure().empty()) return cannot_read(source.failure());
      size_t unlisted = 0;
      const std::vector<CsvProblem> problems = Problems(source, pass, &unlisted, open_rows);
      return Refuse(io, name, problems, unlisted);
    };

    InterruptBetweenRecords interrupt;
    ProgressBar progress(io.err, counted.now(), start);
    const auto update_progress = [&](size_t done) {
      progress.set_total(counted.now());
      progress.Update(done);
    };
    Pass pass;
    size_t added = 0;
    {
      HaltsReportLanding report(landing);
      bool checked_first = false;
      if (!bulk) {
        // A first reading checks and counts the rows.
        pass = ReadRows(*rows, check_numbers, options->skip_existing, [](const CsvRecord&) { return true; });
        if (pass.HasProblems(*rows) || !rows->failure().empty()) return refuse(*rows, pass);
        bulk = pass.taken >= live;
        checked_first = true;
        numbers.file = NumberSet();
        rows = open_rows();
      }
      if (*bulk) {
        // One pass: each row written as soon as it is checked.
        std::optional<storage::BulkLoader> loader;
        bool cannot_make = false;
        pass = ReadRows(*rows, check_numbers, options->skip_existing, [&](const CsvRecord& row) {
          if (interrupt.interrupted()) return false;
          if (!loader) {
            if (!make_catalogue()) {
              cannot_make = true;
              return false;
            }
            loader.emplace(target);
          }
          loader->Add({{reinterpret_cast<const uint8_t*>(row.record.data()), row.record.size()}, row.memo});
          update_progress(loader->loaded());
          return true;
        });
        if (cannot_make) return kCommandCannotRead;
        if (pass.HasProblems(*rows) || !rows->failure().empty()) {
          if (loader) loader->Abandon();
          remove_made();
          return refuse(*rows, pass);
        }
        if (!loader) {
          if (!make_catalogue()) return kCommandCannotRead;
          loader.emplace(target);
        }
        if (!format) format = rows->foreign();
        // What reading the rows needed is let go of before the keys are
        // built, which need the most.
        rows.reset();
        numbers = Numbers{};
        // Interrupted, the rows not read yet are counted as rows to add.
        const size_t rows_of_file = counted.Wait();
        landing.total = pass.stopped && rows_of_file != ProgressBar::kTotalNotKnown && rows_of_file > pass.skipped
                            ? std::max(pass.taken, rows_of_file - pass.skipped)
                            : pass.taken;
        const storage::BulkLoadResult result = loader->Finish([&](bool durable) {
          if (durable) {
            landing.Committed();
          } else {
            landing.Committing(pass.taken, pass.first_line, pass.last_line);
          }
        });
        progress.Finish();
        if (!result.failure.empty()) {
          Complain(io, result.failure + "; nothing was added");
          return kCommandCannotRead;
        }
        added = result.loaded;
      } else {
        // The whole file checked first, then the rows added in batches.
        if (!checked_first) {
          pass = ReadRows(*rows, check_numbers, options->skip_existing, [](const CsvRecord&) { return true; });
          if (pass.HasProblems(*rows) || !rows->failure().empty()) return refuse(*rows, pass);
          numbers.file = NumberSet();
          rows = open_rows();
        }
        landing.total = pass.taken;
        landing.writing = true;
        storage::FullDataPath(target, &landing.catalogue);
        AddBatches batches(target, landing);
        progress.set_total(pass.taken);
        size_t done = 0;
        const Pass adding = ReadRows(*rows, check_numbers, options->skip_existing, [&](const CsvRecord& row) {
          if (interrupt.interrupted()) return false;
          batches.Add(row);
          progress.Update(++done);
          return true;
        });
        batches.Commit();
        storage::CheckpointJournals();
        progress.Finish();
        if (adding.HasProblems(*rows) || !rows->failure().empty() || (!adding.stopped && adding.taken != pass.taken)) {
          // Not what the first reading found: the file changed meanwhile.
          return ReportLanded(landing, options->file + " changed while it was read", io.err);
        }
        if (!format) format = rows->foreign();
        pass.stopped = adding.stopped;
        pass.last_line = adding.last_line;
        added = adding.taken;
      }
    }
    if (pass.stopped) {
      Complain(io, "interrupted: " + std::to_string(added) + " of " + std::to_string(landing.total) + landing.what +
                       " were added (the rows of " + options->file + " up to line " +
                       std::to_string(added == 0 ? 1 : pass.last_line) + ")");
      return kCommandRefused;
    }
    std::string from;
    if (format) from = std::string(" from ") + ForeignFormatName(*format);
    std::fprintf(io.err, "reelkpr: %zu%s%s added to %s%s\n", added, landing.what, from.c_str(),
                 landing.catalogue.c_str(), Changes(pass).c_str());
    return kCommandDone;
  } catch (const std::bad_alloc&) {
    return OutOfMemory(io, landing, name, made);
  } catch (const std::length_error&) {
    return OutOfMemory(io, landing, name, made);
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
