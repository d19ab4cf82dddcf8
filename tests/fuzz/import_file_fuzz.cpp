// A file given to --import as the fuzzer makes it: a zip, XML or CSV read
// as the import reads it, for the videos with a few code-table rows to
// look names up in, and for the code tables. Every input must end in
// records or in problems, never in a crash, a hang or a record that does
// not fit its declaration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/import_file.h"

namespace {

void Read(const std::string& bytes, const storage::FileDeclaration& decl, const app::ImportReading& reading) {
  static const std::vector<app::CodeRow> codes = {
      {'A', "DR", "Drama"}, {'A', "CR", "Crime"}, {'B', "VH", "VHS"}, {'C', "ST", "Stereo"}, {'D', "CO", "Color"}};
  std::optional<app::ForeignFormat> format;
  const app::CheckedCsv checked = app::ReadImportFile(bytes, reading, decl, codes, &format);
  if (!checked.problems.empty() && !checked.records.empty()) std::abort();
  for (const app::CsvRecord& r : checked.records) {
    if (r.record.size() != decl.record_length || r.memo.size() != (decl.has_memo() ? decl.memo_length : 0)) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Read(bytes, storage::VideoFile(), {});
  app::ImportReading cp1252;
  cp1252.encoding = app::TextEncoding::kCp1252;
  cp1252.delimiter = ';';
  Read(bytes, storage::VideoFile(), cp1252);
  Read(bytes, storage::TypesFile(), {});
  return 0;
}
