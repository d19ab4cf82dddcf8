#pragma once
// The file an import reads, whatever it is: a Tellico .tc zip is opened to
// its tellico.xml; the text is read in the encoding named (UTF-8 unless
// --encoding or an XML declaration names another); XML is one of the other
// programs' files (app/foreign_import.h) and anything else CSV, of another
// program's export or of the layout's columns (app/csv_records.h).

#include <optional>
#include <string>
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

}  // namespace app
