/*
 * Turns --where and --find values into stored conditions, tests a video's record and memo against
 * them, and parses the argument lists that carry them. ParseVideoArguments hands each value to
 * AddWhere or AddFind, which check it once and keep it case folded, so that Matches has only to
 * compare. Text from the record goes through the same FoldCase before it is compared. A bad value
 * comes back as a message without the command's name; ParseVideoArguments adds the name, reports
 * it through UsageError and gives up.
 */
#include "app/video_filter.h"

#include <span>

#include "app/csv.h"
#include "app/csv_records.h"
#include "runtime/packed_decimal.h"

namespace app {
namespace {

using storage::FieldType;

const char kWhereExample[] = "such as YEAR=1980-1989 or GENRE=DR";

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string_view TrimRight(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The largest number of `digits` decimal digits, 10^digits - 1: 4 gives 9999. Up to 18 digits fit
// in the int64_t.
int64_t Largest(int digits) {
  int64_t largest = 1;
  for (int i = 0; i < digits; ++i) largest *= 10;
  return largest - 1;
}

// A whole number of at most `largest`; nullopt for anything else.
std::optional<int64_t> WholeNumber(std::string_view text, int64_t largest) {
  text = TrimBlanks(text);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    // A sign is refused like a letter; blanks inside the number are too, as only those around it
    // were trimmed.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so a long run of digits stops before it can overflow: with 9999 as
    // the limit, "123456" ends at 12345.
    if (value > largest) return std::nullopt;
  }
  return value;
}

// The record must hold at least offset + width bytes, since the packed digits are read straight
// from it.
int64_t NumberOf(const storage::FieldDeclaration& field, std::string_view record) {
  return runtime::DecodePackedDecimal(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record.data()) + field.offset, field.width),
      field.digits);
}

// The comments as one text to look in: a full row goes on into the next
// without a break (a long line of an import is cut there), a shorter one
// is followed by a blank.
std::string FindableComments(std::string_view memo) {
  std::string text;
  bool row_was_full = false;
  for (size_t at = 0; at < memo.size(); at += kCommentsLineLength) {
    const std::string_view row = TrimRight(memo.substr(at, kCommentsLineLength));
    // Tests the row before this one: "ali" at the end of a full row and "en" at the start of the
    // next are found as "alien".
    if (!text.empty() && !row_was_full) text += ' ';
    text += Cp437ToUtf8(row);
    // Measured in code page bytes without the blanks at the end, so a row whose last column is
    // blank counts as short.
    row_was_full = row.size() == kCommentsLineLength;
  }
  return FoldCase(TrimRight(text));
}

// Writes one code point as one to three bytes: 0xE9 becomes C3 A9.
void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

// Works on UTF-8 bytes, and only ASCII and two-byte sequences can change; the bytes of longer
// sequences are copied one by one.
std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size() && (text[i + 1] & 0xC0) == 0x80) {
      // É is C3 89, which gives 0xC9; adding 0x20 makes 0xE9, the small é.
      uint32_t code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      // Latin-1 capitals (not the multiplication sign) and Greek capitals
      // (U+03A2 is no letter) lie 0x20 below their small forms.
      if ((code >= 0xC0 && code <= 0xDE && code != 0xD7) || (code >= 0x391 && code <= 0x3A9 && code != 0x3A2)) {
        code += 0x20;
      }
      AppendUtf8(code, &out);
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::string> VideoFilter::AddWhere(std::string_view argument) {
  const std::string given(argument);
  // Splits at the first sign, so a value may itself contain "=".
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) {
    return "--where \"" + given + "\" is not FIELD=VALUE, " + kWhereExample;
  }
  const std::string name = Upper(TrimBlanks(argument.substr(0, equals)));
  const std::string_view value = argument.substr(equals + 1);
  const storage::FileDeclaration& decl = storage::VideoFile();
  const std::vector<std::string> names = CsvHeader(decl);
  Where where;
  where.given = given;
  where.field = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    // Fields count from 1, so column 0 is field 1. A column beyond the declared fields is the
    // comments, field 0; -1 stays when no name matches.
    if (names[i] == name) where.field = i < decl.fields.size() ? static_cast<int>(i) + 1 : 0;
  }
  if (where.field < 0) {
    std::string all;
    for (const std::string& n : names) all += (all.empty() ? "" : ", ") + n;
    return "--where: no field \"" + std::string(TrimBlanks(argument.substr(0, equals))) + "\"; the fields are " + all;
  }
  // Field 0 has no declaration, so it must be ruled out before decl.field is asked.
  if (where.field > 0 && decl.field(where.field).type == FieldType::kDecimal) {
    const int64_t largest = Largest(decl.field(where.field).digits);
    where.number = true;
    if (TrimBlanks(value).empty()) {
      where.low = where.high = 0;
    } else {
      // Without a dash, substr takes the whole value and the range is that one number. "1980-" and
      // "-1989" are refused, because an empty half is no number.
      const size_t dash = value.find('-');
      const std::optional<int64_t> low = WholeNumber(value.substr(0, dash), largest);
      const std::optional<int64_t> high =
          dash == std::string_view::npos ? low : WholeNumber(value.substr(dash + 1), largest);
      if (!low || !high) {
        return "--where " + given + ": " + name + " is a whole number from 0 to " + std::to_string(largest) +
               ", or a range such as 1980-1989";
      }
      if (*high < *low) return "--where " + given + ": the range ends before it starts";
      where.low = *low;
      where.high = *high;
    }
  } else {
    const std::string_view text = TrimRight(value);
    std::string why;
    // The conversion serves as a check and a measure: the width counts code page characters, and É
    // takes one there but two bytes in UTF-8. Leading blanks remain part of the value.
    const std::optional<std::string> bytes = Utf8ToCp437(text, &why);
    if (!bytes) return "--where " + given + ": " + why;
    if (where.field > 0 && bytes->size() > decl.field(where.field).width) {
      return "--where " + given + ": " + name + " holds at most " + std::to_string(decl.field(where.field).width) +
             " characters";
    }
    where.text = FoldCase(text);
  }
  // Reached only when every check has passed, so a refused condition leaves the filter as it was.
  where_.push_back(std::move(where));
  return std::nullopt;
}

std::optional<std::string> VideoFilter::AddFind(std::string_view text) {
  // An empty text would be found in every field and so choose every video.
  if (text.empty()) return std::string("--find needs a text to look for");
  finds_.push_back(FoldCase(text));
  finds_given_.emplace_back(text);
  return std::nullopt;
}

// The --where conditions come first and the first that fails settles the answer; the list of
// searchable fields is built only when there is a --find.
bool VideoFilter::Matches(std::string_view record, std::string_view memo) const {
  const storage::FileDeclaration& decl = storage::VideoFile();
  for (const Where& where : where_) {
    if (where.number) {
      const int64_t value = NumberOf(decl.field(where.field), record);
      if (value < where.low || value > where.high) return false;
    } else {
      const std::string text = where.field == 0 ? CommentsText(memo) : FieldText(decl, where.field, record);
      if (FoldCase(text) != where.text) return false;
    }
  }
  if (finds_.empty()) return true;
  std::vector<std::string> fields;
  for (size_t i = 1; i <= decl.fields.size(); ++i) {
    const storage::FieldDeclaration& field = decl.field(static_cast<int>(i));
    if (field.type == FieldType::kDecimal) {
      // Zero means unset, so --find 0 does not hit an empty number field. A number is searched by
      // its digits: 98 is found in 1986.
      if (const int64_t value = NumberOf(field, record); value != 0) fields.push_back(std::to_string(value));
    } else {
      fields.push_back(FoldCase(FieldText(decl, static_cast<int>(i), record)));
    }
  }
  fields.push_back(FindableComments(memo));
  for (const std::string& find : finds_) {
    bool found = false;
    // Different texts may be found in different fields, but one text cannot run from one field
    // into the next, as each is searched apart.
    for (const std::string& field : fields) found = found || field.find(find) != std::string::npos;
    if (!found) return false;
  }
  return true;
}

// Lists the --where conditions before the --find texts, whatever order they were given in.
std::string VideoFilter::Describe() const {
  std::string text;
  for (const Where& where : where_) text += (text.empty() ? "" : ", ") + where.given;
  for (const std::string& find : finds_given_) text += (text.empty() ? "\"" : ", \"") + find + "\"";
  return text;
}

std::optional<VideoArguments> ParseVideoArguments(const std::vector<std::string>& arguments, std::string_view command,
                                                  bool file_needed, bool compact_allowed, const CommandIo& io) {
  const std::string name = "--" + std::string(command);
  VideoArguments parsed;
  bool have_file = false;
  // Reports the message and yields nullopt, so the first bad argument ends the parsing.
  const auto refuse = [&](const std::string& message) {
    UsageError(io, message);
    return std::nullopt;
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // An option with its value: "--by ORDER" or "--by=ORDER".
    std::optional<std::string> value;
    std::string option;
    for (const char* with_value : {"--by", "--where", "--find"}) {
      const std::string prefix = std::string(with_value) + "=";
      if (arg == with_value) {
        option = with_value;
        // The next argument is the value even if it looks like an option: "--find --by" looks for
        // "--by". `arg` still refers to the option itself after i moves on, and `value` stays
        // unset at the end of the list.
        if (i + 1 < arguments.size()) value = arguments[++i];
      } else if (arg.rfind(prefix, 0) == 0) {
        option = with_value;
        value = arg.substr(prefix.size());
      }
    }
    if (option == "--by") {
      if (!value) return refuse(name + ": --by needs an order (" + VideoOrderNames() + ")");
      const std::optional<int> key = VideoOrder(*value);
      if (!key) return refuse(name + ": no order \"" + *value + "\"; the orders are " + VideoOrderNames());
      // A later --by replaces an earlier one, while --where and --find add up.
      parsed.key = *key;
    } else if (option == "--where") {
      if (!value) return refuse(name + ": --where needs FIELD=VALUE, " + kWhereExample);
      if (auto why = parsed.filter.AddWhere(*value)) return refuse(name + ": " + *why);
    } else if (option == "--find") {
      // A missing value becomes an empty text, so "--find" at the end and "--find=" get the same
      // refusal from AddFind.
      if (auto why = parsed.filter.AddFind(value.value_or(""))) return refuse(name + ": " + *why);
    } else if (compact_allowed && arg == "--compact") {
      // Where it is not allowed, --compact falls through to the unknown options.
      parsed.compact = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      // A lone "-" is not taken for an option and goes on to the file name checks.
      return refuse(name + ": unknown option " + arg);
    } else if (!file_needed) {
      return refuse(name + " takes one text; " + arg + " is one too many (a text of several words goes in quotes)");
    } else if (have_file) {
      return refuse(name + " takes one file; " + arg + " is one too many");
    } else if (arg.empty()) {
      return refuse(name + ": the file name is empty");
    } else {
      parsed.file = arg;
      have_file = true;
    }
  }
  if (file_needed && !have_file) return refuse(name + " needs a file name");
  return parsed;
}

}  // namespace app
