#pragma once
// The files of other catalogue programs as videos of this one: GCstar's
// film collections (.gcs), Tellico's video collections (the .tc zip and
// its tellico.xml), Ant Movie Catalog's XML and CSV exports and Griffith's
// CSV export. docs/import_formats.md has the table of where each of their
// fields goes.
//
// Each item of such a file becomes one record: its number the index
// number (segment 0), its fields mapped to the record's, a name of a
// genre, a media type, a sound or an image type the code of the code-table
// row that has it as its description or code. What has no place in the
// record, or does not fit it, goes to the comments as "Label: value" after
// the item's own comments, as long as there is room; what finds no room is
// counted. The rules of the CSV import hold for what does go in: a
// character that code page 437 neither holds nor has a near equivalent for
// refuses the file, and so does an item without a number.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/csv.h"
#include "app/csv_records.h"
#include "app/xml_document.h"

namespace app {

enum class ForeignFormat { kGcstar, kTellico, kAntXml, kAntCsv, kGriffithCsv };

// "a GCstar collection", "a Tellico collection" ..., for the closing line.
const char* ForeignFormatName(ForeignFormat format);

// One row of a code table, its code and description in code page 437.
struct CodeRow {
  char owner = 0;  // A genre, B media, C sound, D image
  std::string code;
  std::string description;
};

// The format of an XML document (its root element), or nullopt with the
// reason in *why when it is none of those read.
std::optional<ForeignFormat> RecogniseXml(const XmlElement& root, std::string* why);

// The format whose CSV export has this header row; nullopt for a header
// of any other program (or of this one).
std::optional<ForeignFormat> RecogniseCsvHeader(const std::vector<CsvCell>& header);

// The items of another program's file read one at a time, as the file
// comes in: each becomes a checked record of VIDEO.DAT in `checked` (or
// its problems there) as soon as it is read. An XML file's items are told
// by the elements open from the root down (as XmlStream gives them).
class ForeignItems {
 public:
  ForeignItems(ForeignFormat format, const std::vector<CodeRow>& codes, CheckedCsv& checked);
  ~ForeignItems();
  ForeignItems(const ForeignItems&) = delete;
  ForeignItems& operator=(const ForeignItems&) = delete;

  // A row of a CSV export, against its header row.
  void ReadCsvRow(const std::vector<CsvCell>& header, const std::vector<CsvCell>& cells);
  // True when the last of `open` is an item of the format: a GCstar
  // item, an entry of a Tellico file's first collection, a Movie of Ant
  // Movie Catalog's Catalog/Contents.
  bool IsXmlItem(std::span<XmlElement* const> open) const;
  // An item, read whole; `open` as IsXmlItem took it.
  void ReadXmlItem(const XmlElement& item, std::span<XmlElement* const> open);
  // What only the whole file shows, once it is read: a Tellico file
  // without a video collection.
  void FinishXml(const XmlElement& root);

 private:
  struct Reader;
  ForeignFormat format_;
  CheckedCsv& checked_;
  std::unique_ptr<Reader> reader_;
  bool titles_read_ = false;
  std::vector<std::pair<std::string, std::string>> titles_;  // a Tellico collection's field titles
};

// The items of a recognised XML document, or of a recognised CSV table,
// as checked records of VIDEO.DAT.
CheckedCsv ReadForeignXml(ForeignFormat format, const XmlElement& root, const std::vector<CodeRow>& codes);
CheckedCsv ReadForeignCsv(ForeignFormat format, const CsvTable& table, const std::vector<CodeRow>& codes);

}  // namespace app
