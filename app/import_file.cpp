#include "app/import_file.h"

#include "app/xml_document.h"
#include "app/zip_archive.h"

namespace app {

CheckedCsv ReadImportFile(std::string bytes, const ImportReading& options, const storage::FileDeclaration& decl,
                          const std::vector<CodeRow>& codes, std::optional<ForeignFormat>* format) {
  CheckedCsv checked;
  const bool videos = &decl == &storage::VideoFile();
  if (IsZipArchive(bytes)) {
    std::string member, why;
    if (!videos || !ReadZipMember(bytes, "tellico.xml", bytes.size() * 1024 + (1 << 20), &member, &why)) {
      checked.problems.push_back(
          {1, 0, videos ? why + "; the zip files read are Tellico's .tc files" : "a zip archive is not a CSV file"});
      return checked;
    }
    bytes = std::move(member);
  }
  std::optional<TextEncoding> encoding = options.encoding;
  const bool xml = videos && !XmlRootName(bytes).empty();
  if (!encoding && xml) {
    const std::string declared = XmlDeclaredEncoding(bytes);
    encoding = declared.empty() ? TextEncoding::kUtf8 : EncodingNamed(declared);
    if (!encoding) {
      checked.problems.push_back(
          {1, 0, "the file declares the encoding " + declared + "; the encodings read are " + kEncodingNames});
      return checked;
    }
  }
  std::string text = std::move(bytes), why;
  int line = 0;
  if (!DecodeText(&text, encoding.value_or(TextEncoding::kUtf8), &line, &why)) {
    checked.problems.push_back({line, 0, why});
    return checked;
  }
  if (xml) {
    const XmlDocument document = ParseXml(text);
    if (!document.root) {
      checked.problems.push_back({document.problem_line, 0, document.problem});
      return checked;
    }
    *format = RecogniseXml(*document.root, &why);
    if (!*format) {
      checked.problems.push_back({document.root->line, 0, "this is " + why});
      return checked;
    }
    if (!options.columns.empty()) {
      checked.problems.push_back({1, 0,
                                  std::string("--columns names the columns of a CSV file; this is ") +
                                      ForeignFormatName(**format) + ", whose fields go where they always go"});
      return checked;
    }
    return ReadForeignXml(**format, *document.root, codes);
  }
  CsvReading reading;
  reading.delimiter = options.delimiter.value_or(DetectDelimiter(text));
  reading.columns = options.columns;
  if (videos && options.columns.empty()) {
    // Another program's export is told by its header row.
    std::vector<CsvCell> header;
    std::vector<CsvProblem> quoting;
    if (CsvRowReader(text, reading.delimiter).Next(&header, &quoting)) *format = RecogniseCsvHeader(header);
  }
  if (*format) {
    const CsvTable table = ParseCsv(text, reading.delimiter);
    text.clear();
    text.shrink_to_fit();
    return ReadForeignCsv(**format, table, codes);
  }
  return CheckCsv(decl, text, reading);
}

}  // namespace app
