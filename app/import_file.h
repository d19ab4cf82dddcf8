#pragma once
// The file an import reads, whatever it is: a Tellico .tc zip is opened to
// its tellico.xml; the text is read in the encoding named (UTF-8 unless
// --encoding or an XML declaration names another); XML is one of the other
// programs' files (app/foreign_import.h) and anything else CSV, of another
// program's export or of the layout's columns (app/csv_records.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/csv_records.h"
#include "app/foreign_import.h"
#include "app/text_encoding.h"
#include "storage/schema/declarations.h"

namespace app {

// What the user said of the file (--delimiter, --encoding, --columns).
struct ImportReading {
  std::optional<char> delimiter;  // none: found from the header row
  std::optional<TextEncoding> encoding;
  std::vector<std::pair<std::string, std::string>> columns;  // NAME, the layout's column or "-"
};

// The rows of `bytes` as checked records of `decl`; *format is set when
// the file is another program's. Other programs' files are read for
// VIDEO.DAT only; `codes` are the code-table rows their names are looked
// up in.
CheckedCsv ReadImportFile(std::string bytes, const ImportReading& reading, const storage::FileDeclaration& decl,
                          const std::vector<CodeRow>& codes, std::optional<ForeignFormat>* format);

// The file an import reads, open for reading from any place as often as
// the import needs: a regular file as it is; anything else (a FIFO, a
// pipe, a terminal on standard input) copied first into a file of its own
// in $TMPDIR (or /tmp), made anew (O_EXCL) and removed at once, so that
// nothing is left behind whatever happens.
class ImportInput {
 public:
  ImportInput() = default;
  ~ImportInput();
  ImportInput(const ImportInput&) = delete;
  ImportInput& operator=(const ImportInput&) = delete;

  // `path` "-" is standard input. False with the reason in *why.
  bool Open(const std::string& path, std::string* why);
  int fd() const { return fd_; }
  // Where the file's text begins (standard input redirected from a file
  // may have been read in part).
  uint64_t start() const { return start_; }
  // Up to `size` bytes from the start.
  std::string Head(size_t size) const;
  // The whole file; false with the reason in *why.
  bool ReadAll(std::string* bytes, std::string* why) const;

 private:
  int fd_ = -1;
  bool owned_ = false;
  uint64_t start_ = 0;
};

// The text of an import's file a part at a time, made UTF-8 from its
// encoding and checked as it comes (a file that is not UTF-8 as it
// claims, a byte that is not a character of its encoding, a UTF-16 file),
// for a streamed CsvRowReader.
class ImportText {
 public:
  ImportText(const ImportInput& input, TextEncoding encoding);
  // Appends the next part to *text; false at the end of the file, at a
  // bad byte (problem()) or a failed read (failure()).
  bool Next(std::string* text);
  // The first bad byte's line (from 1) and what is wrong with it.
  const std::optional<CsvProblem>& problem() const { return problem_; }
  // Why the file could not be read to its end; empty when it could.
  const std::string& failure() const { return failure_; }

 private:
  int fd_;
  uint64_t offset_;
  TextEncoding encoding_;
  std::string raw_;  // read, not yet handed out: a UTF-8 sequence cut by the part's end
  int line_ = 1;
  bool first_ = true;
  bool done_ = false;
  std::optional<CsvProblem> problem_;
  std::string failure_;
};

// The rows of a CSV file after its header: its lines that hold a
// character, a line break inside quotes not ending one. For the progress
// bar and the choice of how to write, before or while the rows are read;
// the rows read are what count for everything else.
size_t CountCsvRows(const ImportInput& input);

// True when the start of a file shows one that is read whole (a zip
// archive, XML) rather than as a stream of CSV rows.
bool ReadWhole(std::string_view head, bool videos);

}  // namespace app
