#include "app/foreign_import.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <span>

#include "app/command_support.h"
#include "runtime/packed_decimal.h"
#include "storage/schema/declarations.h"

namespace app {
namespace {

namespace vid = storage::vid;

// One field of an item as the other program wrote it: its name and its
// value, or its values where the program keeps a list (actors, genres).
struct ForeignValue {
  std::string name;
  std::vector<std::string> items;
};

struct ForeignItem {
  int line = 0;
  std::vector<ForeignValue> values;
};

// What a field of the other program becomes.
enum class Take {
  kIndex,     // the index number: a whole number from 1 to 99999
  kText,      // a text field; a second value for a field already set goes to the comments
  kYear,      // the first four-digit number in it (a date holds one)
  kStars10,   // a rating from 0 to 10: half as many stars, rounded
  kStars5,    // a rating from 0 to 5: as many stars
  kRating,    // a certification ("PG-13 (USA)") as the MPAA rating, when it fits
  kCode,      // the first of its names, as the code of the code-table row that has it
  kPeople,    // the first of its names; the others to the comments
  kCast,      // the first actor starring, the second costarring, the others to the comments
  kComments,  // the item's own comments
  kExtra,     // the comments, as "Label: value"
  kSkip,      // left out (pictures, marks of the other program's screens)
};

struct Rule {
  std::string_view name;  // normalised (Normalised())
  Take take;
  int field;  // the field it goes to, for the takes that have one
  std::string_view label;
};

// clang-format off
constexpr Rule kGcstarRules[] = {
    {"id", Take::kIndex, vid::INDEX_NUM, "Id"},
    {"title", Take::kText, vid::TITLE, "Title"},
    {"original", Take::kText, vid::TITLE, "Original title"},
    {"date", Take::kYear, vid::YEAR, "Date"},
    {"director", Take::kPeople, vid::DIRECTOR, "Director"},
    {"actors", Take::kCast, vid::STARRING, "Actors"},
    {"genre", Take::kCode, vid::GENRE, "Genre"},
    {"format", Take::kCode, vid::MEDIA, "Format"},
    {"rating", Take::kStars10, vid::STAR, "Rating"},
    {"comment", Take::kComments, 0, "Comment"},
    {"time", Take::kExtra, 0, "Running time"},
    {"country", Take::kExtra, 0, "Country"},
    {"age", Take::kExtra, 0, "Age"},
    {"synopsis", Take::kExtra, 0, "Synopsis"},
    {"image", Take::kSkip, 0, ""},
    {"backpic", Take::kSkip, 0, ""},
};

constexpr Rule kTellicoRules[] = {
    {"id", Take::kIndex, vid::INDEX_NUM, "Id"},
    {"title", Take::kText, vid::TITLE, "Title"},
    {"year", Take::kYear, vid::YEAR, "Year"},
    {"certification", Take::kRating, vid::MPAA, "Certification"},
    {"genre", Take::kCode, vid::GENRE, "Genre"},
    {"medium", Take::kCode, vid::MEDIA, "Medium"},
    {"audiotrack", Take::kCode, vid::SOUND, "Audio Tracks"},
    {"color", Take::kCode, vid::IMAGE, "Color"},
    {"cast", Take::kCast, vid::STARRING, "Cast"},
    {"director", Take::kPeople, vid::DIRECTOR, "Director"},
    {"producer", Take::kPeople, vid::PRODUCER, "Producer"},
    {"studio", Take::kPeople, vid::STUDIO, "Studio"},
    {"rating", Take::kStars5, vid::STAR, "Rating"},
    {"comments", Take::kComments, 0, "Comments"},
    {"runningtime", Take::kExtra, 0, "Running Time"},
    {"nationality", Take::kExtra, 0, "Nationality"},
    {"plot", Take::kExtra, 0, "Plot Summary"},
    {"cover", Take::kSkip, 0, ""},
};

// The titles Tellico gives its default video fields, for those its file
// does not describe.
constexpr std::pair<std::string_view, std::string_view> kTellicoTitles[] = {
    {"region", "Region"}, {"format", "Format"}, {"writer", "Writer"}, {"composer", "Composer"},
    {"language", "Language"}, {"subtitle", "Subtitle Languages"}, {"aspectratio", "Aspect Ratio"},
    {"widescreen", "Widescreen"}, {"directorscut", "Director's Cut"}, {"purdate", "Purchase Date"},
    {"purprice", "Purchase Price"}, {"gift", "Gift"}, {"loaned", "Loaned"}, {"keyword", "Keywords"},
};

// Ant Movie Catalog's XML attributes and CSV columns have the same names.
constexpr Rule kAntRules[] = {
    {"number", Take::kIndex, vid::INDEX_NUM, "Number"},
    {"translatedtitle", Take::kText, vid::TITLE, "Translated title"},
    {"originaltitle", Take::kText, vid::TITLE, "Original title"},
    {"formattedtitle", Take::kText, vid::TITLE, "Formatted title"},
    {"year", Take::kYear, vid::YEAR, "Year"},
    {"director", Take::kPeople, vid::DIRECTOR, "Director"},
    {"producer", Take::kPeople, vid::PRODUCER, "Producer"},
    {"actors", Take::kCast, vid::STARRING, "Actors"},
    {"category", Take::kCode, vid::GENRE, "Category"},
    {"mediatype", Take::kCode, vid::MEDIA, "Media type"},
    {"audioformat", Take::kCode, vid::SOUND, "Audio format"},
    {"rating", Take::kStars10, vid::STAR, "Rating"},
    {"comments", Take::kComments, 0, "Comments"},
    {"medialabel", Take::kExtra, 0, "Media label"},
    {"length", Take::kExtra, 0, "Length"},
    {"country", Take::kExtra, 0, "Country"},
    {"description", Take::kExtra, 0, "Description"},
    {"picture", Take::kSkip, 0, ""},
    {"checked", Take::kSkip, 0, ""},
    {"colortag", Take::kSkip, 0, ""},
};

constexpr Rule kGriffithRules[] = {
    {"number", Take::kIndex, vid::INDEX_NUM, "Number"},
    {"title", Take::kText, vid::TITLE, "Title"},
    {"otitle", Take::kText, vid::TITLE, "Original title"},
    {"year", Take::kYear, vid::YEAR, "Year"},
    {"director", Take::kPeople, vid::DIRECTOR, "Director"},
    {"classification", Take::kRating, vid::MPAA, "Classification"},
    {"genre", Take::kCode, vid::GENRE, "Genre"},
    {"medianame", Take::kCode, vid::MEDIA, "Media"},
    {"rating", Take::kStars10, vid::STAR, "Rating"},
    {"studio", Take::kPeople, vid::STUDIO, "Studio"},
    {"cast", Take::kCast, vid::STARRING, "Cast"},
    {"notes", Take::kComments, 0, "Notes"},
    {"runtime", Take::kExtra, 0, "Running time"},
    {"country", Take::kExtra, 0, "Country"},
    {"plot", Take::kExtra, 0, "Plot"},
    {"image", Take::kSkip, 0, ""},
};
// clang-format on

std::span<const Rule> RulesOf(ForeignFormat format) {
  switch (format) {
    case ForeignFormat::kGcstar: return kGcstarRules;
    case ForeignFormat::kTellico: return kTellicoRules;
    case ForeignFormat::kAntXml:
    case ForeignFormat::kAntCsv: return kAntRules;
    case ForeignFormat::kGriffithCsv: return kGriffithRules;
  }
  return {};
}

// A field's name as the rules know it: lower case, without blanks,
// underscores, hyphens, dots and apostrophes ("Original Title",
// "OriginalTitle" and "original_title" alike).
std::string Normalised(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == ' ' || c == '_' || c == '-' || c == '.' || c == '\'') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Line breaks and tabs as blanks, for a value that goes on one line.
std::string OneLine(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
  }
  return Trimmed(out);
}

std::vector<std::string> Split(std::string_view text, std::string_view separators) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find_first_of(separators, at);
    std::string part = Trimmed(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (!part.empty()) parts.push_back(std::move(part));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return parts;
}

// A value's names: the list where the program keeps one, otherwise its
// text split at line breaks, or at `separators` when it has none.
std::vector<std::string> Names(const ForeignValue& value, std::string_view separators) {
  if (value.items.size() != 1) return value.items;
  if (value.items[0].find('\n') != std::string::npos) return Split(value.items[0], "\r\n");
  return Split(value.items[0], separators);
}

// An actor without the role: "Name (Role)" and "Name as Role" give Name.
std::string Actor(std::string name) {
  const size_t as = name.find(" as ");
  if (as != std::string::npos) name.erase(as);
  if (!name.empty() && name.back() == ')') {
    const size_t open = name.rfind(" (");
    if (open != std::string::npos) name.erase(open);
  }
  return Trimmed(name);
}

std::string Joined(const std::vector<std::string>& items, size_t from) {
  std::string text;
  for (size_t i = from; i < items.size(); ++i) text += (i > from ? ", " : "") + OneLine(items[i]);
  return text;
}

// The first run of exactly four digits; 0 when there is none.
int YearIn(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end - i == 4) return std::atoi(std::string(text.substr(i, 4)).c_str());
    i = end;
  }
  return 0;
}

// A number such as "7", "7.5" or "7,5"; nullopt for anything else.
std::optional<double> NumberIn(std::string text) {
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == nullptr || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

char OwnerOf(int field) {
  switch (field) {
    case vid::GENRE: return 'A';
    case vid::MEDIA: return 'B';
    case vid::SOUND: return 'C';
    case vid::IMAGE: return 'D';
  }
  return 0;
}

// Tellico keeps paragraphs of its comments and plot as HTML.
std::string WithoutMarkup(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '<') {
      out += text[i];
      continue;
    }
    const size_t close = text.find('>', i);
    if (close == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    const std::string tag = Lower(text.substr(i + 1, close - i - 1));
    if (tag.rfind("br", 0) == 0 || tag == "/p" || tag == "p") out += '\n';
    i = close;
  }
  return out;
}

// Builds one record of VIDEO.DAT from an item, by the rules of its format.
class ItemReader {
 public:
  ItemReader(const std::vector<CodeRow>& codes, CheckedCsv& checked) : codes_(codes), checked_(checked) {}

  void Read(std::span<const Rule> rules, const ForeignItem& item,
            const std::vector<std::pair<std::string, std::string>>& titles) {
    row_ = BlankRecord(storage::VideoFile(), item.line);
    line_ = item.line;
    comments_.clear();
    extras_.clear();
    problems_before_ = checked_.problems.size();
    has_index_ = false;
    std::vector<bool> used(item.values.size(), false);
    for (const Rule& rule : rules) {
      for (size_t v = 0; v < item.values.size(); ++v) {
        if (used[v] || Normalised(item.values[v].name) != rule.name) continue;
        used[v] = true;
        Apply(rule, item.values[v]);
        break;
      }
    }
    // What no rule names goes to the comments under its own title.
    for (size_t v = 0; v < item.values.size(); ++v) {
      if (used[v]) continue;
      std::string label = item.values[v].name;
      for (const auto& [name, title] : titles) {
        if (name == Normalised(label)) label = title;
      }
      Extra(label, Joined(item.values[v].items, 0));
    }
    if (!has_index_ && checked_.problems.size() == problems_before_) {
      Problem("INDEX_NUM: a video needs an index number, and this one has none");
    }
    FillComments();
    if (checked_.problems.size() == problems_before_) checked_.records.push_back(std::move(row_));
  }

 private:
  void Problem(std::string message) { checked_.problems.push_back({line_, 0, std::move(message)}); }

  void Extra(std::string_view label, std::string value) {
    if (!value.empty()) extras_.push_back(std::string(label) + ": " + OneLine(value));
  }

  bool IsSet(int field) const {
    const storage::FieldDeclaration& f = storage::VideoFile().field(field);
    return row_.record.substr(f.offset, f.width).find_first_not_of(' ') != std::string::npos;
  }

  // Stores text into a STRING field; what does not fit goes whole to the
  // comments.
  void SetText(int field, std::string_view label, const std::string& text) {
    const storage::FieldDeclaration& f = storage::VideoFile().field(field);
    std::string why;
    size_t nearest = 0;
    const std::optional<std::string> bytes = Utf8ToCp437(text, &why, &nearest);
    if (!bytes) {
      Problem(f.name + " (" + std::string(label) + "): " + why);
      return;
    }
    row_.nearest += nearest;
    std::string stored = *bytes;
    if (stored.size() > f.width) {
      stored.resize(f.width);
      Extra(label, text);
    }
    row_.record.replace(f.offset, f.width, f.width, ' ');
    row_.record.replace(f.offset, stored.size(), stored);
  }

  void SetNumber(int field, int64_t value) {
    const storage::FieldDeclaration& f = storage::VideoFile().field(field);
    runtime::EncodePackedDecimal(
        value, std::span<uint8_t>(reinterpret_cast<uint8_t*>(row_.record.data()) + f.offset, f.width), f.digits);
  }

  // The code of the row of the field's table whose code or description
  // is `name`, in any case; empty when there is none.
  std::string CodeFor(int field, const std::string& name) const {
    std::string why;
    const std::optional<std::string> bytes = Utf8ToCp437(name, &why);
    if (!bytes) return {};
    const std::string wanted = Upper(*bytes);
    for (const CodeRow& row : codes_) {
      if (row.owner == OwnerOf(field) && (Upper(row.code) == wanted || Upper(row.description) == wanted)) {
        return row.code;
      }
    }
    return {};
  }

  void Apply(const Rule& rule, const ForeignValue& value) {
    const std::string text = Trimmed(value.items.empty() ? std::string() : value.items[0]);
    if (text.empty() && value.items.size() <= 1) return;
    switch (rule.take) {
      case Take::kIndex: {
        const bool digits =
            !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
        const int number = digits ? std::atoi(text.c_str()) : 0;
        if (number < 1) {
          Problem("INDEX_NUM: \"" + ShownCell(text) + "\" (" + std::string(rule.label) +
                  ") is not a whole number from 1 to 99999");
          return;
        }
        SetNumber(rule.field, number);
        has_index_ = true;
        return;
      }
      case Take::kText: {
        const std::string one = OneLine(text);
        if (!IsSet(rule.field)) {
          SetText(rule.field, rule.label, one);
        } else if (Upper(one) != Upper(FieldText(storage::VideoFile(), rule.field, row_.record))) {
          Extra(rule.label, one);
        }
        return;
      }
      case Take::kYear: {
        const int year = YearIn(text);
        if (year == 0) {
          Extra(rule.label, text);
        } else {
          SetNumber(rule.field, year);
        }
        return;
      }
      case Take::kStars10:
      case Take::kStars5: {
        const std::optional<double> rating = NumberIn(text);
        const double top = rule.take == Take::kStars10 ? 10 : 5;
        if (!rating || *rating < 0 || *rating > top) {
          Extra(rule.label, text);
          return;
        }
        const int stars = static_cast<int>(std::lround(rule.take == Take::kStars10 ? *rating / 2 : *rating));
        if (stars > 0) SetText(rule.field, rule.label, std::string(static_cast<size_t>(stars), '*'));
        return;
      }
      case Take::kRating: {
        std::string rating = text;
        const size_t country = rating.find(" (");
        if (country != std::string::npos && rating.back() == ')') rating.erase(country);
        if (rating.size() <= storage::VideoFile().field(rule.field).width) {
          SetText(rule.field, rule.label, rating);
        } else {
          Extra(rule.label, text);
        }
        return;
      }
      case Take::kCode: {
        const std::vector<std::string> names = Names(value, ",;/");
        if (names.empty()) return;
        const std::string code = CodeFor(rule.field, names[0]);
        if (code.empty()) {
          Extra(rule.label, Joined(names, 0));
          return;
        }
        SetText(rule.field, rule.label, Cp437ToUtf8(code));
        Extra(rule.label, Joined(names, 1));
        return;
      }
      case Take::kPeople: {
        const std::vector<std::string> names = Names(value, ",;/");
        if (names.empty()) return;
        SetText(rule.field, rule.label, OneLine(names[0]));
        Extra(rule.label, Joined(names, 1));
        return;
      }
      case Take::kCast: {
        std::vector<std::string> actors;
        for (const std::string& name : Names(value, ",")) {
          std::string actor = Actor(name);
          if (!actor.empty()) actors.push_back(std::move(actor));
        }
        if (actors.size() > 0) SetText(vid::STARRING, rule.label, OneLine(actors[0]));
        if (actors.size() > 1) SetText(vid::COSTARRING, rule.label, OneLine(actors[1]));
        Extra(rule.label, Joined(actors, 2));
        return;
      }
      case Take::kComments: {
        if (!comments_.empty()) comments_ += '\n';
        comments_ += value.items.size() == 1 ? text : Joined(value.items, 0);
        return;
      }
      case Take::kExtra: Extra(rule.label, Joined(value.items, 0)); return;
      case Take::kSkip: return;
    }
  }

  // A line of comments in rows of the memo's width, broken between words
  // where it can be.
  static std::vector<std::string> Wrapped(const std::string& line) {
    std::vector<std::string> rows(1);
    size_t at = 0;
    while (at < line.size()) {
      if (line[at] == ' ') {
        ++at;
        continue;
      }
      size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      std::string word = line.substr(at, end - at);
      at = end;
      while (!word.empty()) {
        std::string& row = rows.back();
        const size_t room =
            row.empty() ? kCommentsLineLength : kCommentsLineLength - std::min(kCommentsLineLength, row.size() + 1);
        if (word.size() <= room) {
          row += (row.empty() ? "" : " ") + word;
          word.clear();
        } else if (row.empty()) {
          row = word.substr(0, kCommentsLineLength);
          word.erase(0, kCommentsLineLength);
          rows.emplace_back();
        } else {
          rows.emplace_back();
        }
      }
    }
    if (rows.size() > 1 && rows.back().empty()) rows.pop_back();
    return rows;
  }

  // The item's own comments first, then on the rows after them each value
  // that has no field, separated by "; ", while they fit whole.
  void FillComments() {
    std::vector<std::string> rows;
    std::string why;
    for (const std::string& line : Split(comments_, "\n")) {
      size_t nearest = 0;
      const std::optional<std::string> bytes = Utf8ToCp437(line, &why, &nearest);
      if (!bytes) {
        Problem("COMMENTS: " + why);
        return;
      }
      row_.nearest += nearest;
      for (std::string& row : Wrapped(*bytes)) rows.push_back(std::move(row));
    }
    if (rows.size() > kCommentsLines) {
      // The comments themselves are cut where the memo ends.
      rows.resize(kCommentsLines);
      ++row_.left_out;
    }
    std::string block;
    size_t block_rows = 0;
    for (const std::string& extra : extras_) {
      size_t nearest = 0;
      const std::optional<std::string> bytes = Utf8ToCp437(extra, &why, &nearest);
      const std::string tried = bytes ? (block.empty() ? *bytes : block + "; " + *bytes) : std::string();
      const size_t tried_rows = bytes ? Wrapped(tried).size() : 0;
      if (!bytes || rows.size() + tried_rows > kCommentsLines) {
        ++row_.left_out;
        continue;
      }
      row_.nearest += nearest;
      block = tried;
      block_rows = tried_rows;
    }
    if (block_rows > 0) {
      for (std::string& row : Wrapped(block)) rows.push_back(std::move(row));
    }
    for (size_t r = 0; r < rows.size(); ++r) row_.memo.replace(r * kCommentsLineLength, rows[r].size(), rows[r]);
  }

  const std::vector<CodeRow>& codes_;
  CheckedCsv& checked_;
  CsvRecord row_;
  int line_ = 0;
  std::string comments_;
  std::vector<std::string> extras_;
  size_t problems_before_ = 0;
  bool has_index_ = false;
};

// A value of an XML element: its text, or the texts of the elements it
// lists (GCstar's <line><col>, Tellico's <genres><genre> and
// <casts><cast><column>), the first column of each.
ForeignValue ValueOf(const XmlElement& element, bool markup) {
  ForeignValue value;
  value.name = element.name;
  if (element.children.empty()) {
    value.items.push_back(markup ? WithoutMarkup(element.text) : element.text);
    return value;
  }
  for (const auto& child : element.children) {
    const XmlElement* first = child->children.empty() ? child.get() : child->children.front().get();
    value.items.push_back(first->text);
    if (child != element.children.front()) continue;
    // Tellico names a list by its plural and each value by the field's name.
    if (child->name != "line") value.name = child->name;
  }
  return value;
}

ForeignItem ItemFromAttributes(const XmlElement& element) {
  ForeignItem item;
  item.line = element.line;
  for (const auto& [name, text] : element.attributes) item.values.push_back({name, {text}});
  return item;
}

}  // namespace

const char* ForeignFormatName(ForeignFormat format) {
  switch (format) {
    case ForeignFormat::kGcstar: return "a GCstar collection";
    case ForeignFormat::kTellico: return "a Tellico collection";
    case ForeignFormat::kAntXml: return "an Ant Movie Catalog XML export";
    case ForeignFormat::kAntCsv: return "an Ant Movie Catalog CSV export";
    case ForeignFormat::kGriffithCsv: return "a Griffith CSV export";
  }
  return "";
}

std::optional<ForeignFormat> RecogniseXml(const XmlElement& root, std::string* why) {
  if (root.name == "collection") {
    const std::string* type = root.Attribute("type");
    if (type != nullptr && *type == "GCfilms") return ForeignFormat::kGcstar;
    if (type != nullptr && type->rfind("GC", 0) == 0) {
      *why = "a GCstar collection of " + *type + "; the videos are in a films collection (GCfilms)";
      return std::nullopt;
    }
  }
  if (root.name == "tellico" || root.name == "bookcase") return ForeignFormat::kTellico;
  if (root.name == "AntMovieCatalog") return ForeignFormat::kAntXml;
  *why = "an XML file of <" + root.name +
         ">; the XML files read are GCstar's films collections, Tellico's collections and Ant Movie Catalog's XML "
         "export";
  return std::nullopt;
}

std::optional<ForeignFormat> RecogniseCsvHeader(const std::vector<CsvCell>& header) {
  bool number = false, griffith = false, ant = false;
  for (const CsvCell& cell : header) {
    const std::string name = Normalised(cell.text);
    number = number || name == "number";
    griffith = griffith || name == "otitle";
    ant = ant || name == "originaltitle" || name == "translatedtitle" || name == "formattedtitle";
  }
  if (number && griffith) return ForeignFormat::kGriffithCsv;
  if (number && ant) return ForeignFormat::kAntCsv;
  return std::nullopt;
}

struct ForeignItems::Reader : ItemReader {
  using ItemReader::ItemReader;
};

ForeignItems::ForeignItems(ForeignFormat format, const std::vector<CodeRow>& codes, CheckedCsv& checked)
    : format_(format), checked_(checked), reader_(std::make_unique<Reader>(codes, checked)) {}

ForeignItems::~ForeignItems() = default;

void ForeignItems::ReadCsvRow(const std::vector<CsvCell>& header, const std::vector<CsvCell>& cells) {
  if (cells.size() != header.size()) {
    checked_.problems.push_back(
        {cells.front().line, 0,
         "the row has " + std::to_string(cells.size()) + " cells; the header has " + std::to_string(header.size())});
    return;
  }
  ForeignItem item;
  item.line = cells.front().line;
  for (size_t c = 0; c < cells.size(); ++c) item.values.push_back({header[c].text, {cells[c].text}});
  reader_->Read(RulesOf(format_), item, {});
}

bool ForeignItems::IsXmlItem(std::span<XmlElement* const> open) const {
  switch (format_) {
    case ForeignFormat::kGcstar: return open.size() == 2 && open[1]->name == "item";
    case ForeignFormat::kTellico:
      // The entries of the first collection.
      return open.size() == 3 && open[2]->name == "entry" && open[1] == open[0]->Child("collection");
    case ForeignFormat::kAntXml:
      return open.size() == 4 && open[3]->name == "Movie" && open[1] == open[0]->Child("Catalog") &&
             open[2] == open[1]->Child("Contents");
    case ForeignFormat::kAntCsv:
    case ForeignFormat::kGriffithCsv: break;
  }
  return false;
}

void ForeignItems::ReadXmlItem(const XmlElement& element, std::span<XmlElement* const> open) {
  ForeignItem item = ItemFromAttributes(element);
  if (format_ == ForeignFormat::kGcstar) {
    for (const auto& child : element.children) item.values.push_back(ValueOf(*child, false));
    reader_->Read(RulesOf(format_), item, {});
  } else if (format_ == ForeignFormat::kTellico) {
    const XmlElement& collection = *open[1];
    const std::string* type = collection.Attribute("type");
    if (type == nullptr || *type != "3") return;  // told once the file is read (FinishXml)
    if (!titles_read_) {
      // The collection's own fields come before its entries.
      titles_read_ = true;
      for (const auto& [name, title] : kTellicoTitles) titles_.emplace_back(name, title);
      if (const XmlElement* fields = collection.Child("fields")) {
        for (const auto& field : fields->children) {
          const std::string* name = field->Attribute("name");
          const std::string* title = field->Attribute("title");
          if (name != nullptr && title != nullptr) titles_.emplace_back(Normalised(*name), *title);
        }
      }
    }
    for (const auto& child : element.children) {
      item.values.push_back(ValueOf(*child, child->name == "comments" || child->name == "plot"));
    }
    reader_->Read(RulesOf(format_), item, titles_);
  } else if (format_ == ForeignFormat::kAntXml) {
    // Later versions keep the user's own fields as attributes of one child
    // element.
    if (const XmlElement* custom = element.Child("CustomFields")) {
      for (const auto& [name, text] : custom->attributes) item.values.push_back({name, {text}});
    }
    reader_->Read(RulesOf(format_), item, {});
  }
}

void ForeignItems::FinishXml(const XmlElement& root) {
  if (format_ != ForeignFormat::kTellico) return;
  const XmlElement* collection = root.Child("collection");
  const std::string* type = collection == nullptr ? nullptr : collection->Attribute("type");
  if (type == nullptr || *type != "3") {
    checked_.problems.push_back({collection == nullptr ? root.line : collection->line, 0,
                                 "the Tellico file holds no video collection (a collection of type 3)" +
                                     std::string(type == nullptr ? "" : "; its collection is of type " + *type)});
  }
}

namespace {

// Every item below `element`, in document order, as a stream would give
// them; `open` holds the path from the root down to it.
void ReadXmlItems(ForeignItems& items, const XmlElement& element, std::vector<XmlElement*>& open) {
  for (const auto& child : element.children) {
    open.push_back(child.get());
    if (items.IsXmlItem(open)) {
      items.ReadXmlItem(*child, open);
    } else {
      ReadXmlItems(items, *child, open);
    }
    open.pop_back();
  }
}

}  // namespace

CheckedCsv ReadForeignXml(ForeignFormat format, const XmlElement& root, const std::vector<CodeRow>& codes) {
  CheckedCsv checked;
  ForeignItems items(format, codes, checked);
  std::vector<XmlElement*> open = {const_cast<XmlElement*>(&root)};
  ReadXmlItems(items, root, open);
  items.FinishXml(root);
  SortProblems(&checked.problems);
  if (!checked.problems.empty()) checked.records.clear();
  return checked;
}

CheckedCsv ReadForeignCsv(ForeignFormat format, const CsvTable& table, const std::vector<CodeRow>& codes) {
  CheckedCsv checked;
  checked.problems = table.problems;
  ForeignItems items(format, codes, checked);
  const std::vector<CsvCell>& header = table.rows.front();
  for (size_t r = 1; r < table.rows.size(); ++r) items.ReadCsvRow(header, table.rows[r]);
  SortProblems(&checked.problems);
  if (!checked.problems.empty()) checked.records.clear();
  return checked;
}

}  // namespace app
