/*
 * Turns a command tail into one optional value per option letter. SplitCommandTail cuts the text
 * into arguments, ParseCommandTail assigns these from left to right, and JoinCommandTail does the
 * reverse step of building a tail from split arguments. Too many arguments refuse the whole line;
 * lesser problems add a warning and parsing goes on.
 */
#include "runtime/command_line.h"

namespace runtime {
namespace {

// Blanks and the control characters, which count as blanks.
bool IsBlank(char c) {
  // A plain char may be signed; without the cast, bytes from 0x80 up could be negative and count
  // as blanks.
  auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte == 0x7F;
}

int LetterIndex(char letter) {
  char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  // The position found is also the index into LetterValues: 'v' becomes 'V' and gives 1, and -1
  // means no option letter.
  size_t at = kOptionLetters.find(upper);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An argument as a message shows it: quoted, at most 20 characters.
std::string Shown(std::string_view arg) {
  if (arg.size() <= 20) return '"' + std::string(arg) + '"';
  return '"' + std::string(arg.substr(0, 20)) + "...\"";
}

CommandLine Refused(std::string message) {
  CommandLine result;
  result.ok = false;
  result.message = std::move(message);
  return result;
}

}  // namespace

const std::optional<std::string>& LetterValues::operator[](char letter) const {
  static const std::optional<std::string> kNone;
  int at = LetterIndex(letter);
  return at < 0 ? kNone : values[static_cast<size_t>(at)];
}

std::vector<std::string> SplitCommandTail(std::string_view tail) {
  std::vector<std::string> args;
  std::string current;
  // Kept apart from `current` being empty, so that "" still yields an argument.
  bool in_argument = false;         // `current` holds an argument (maybe empty: "")
  bool field_has_argument = false;  // an argument since the last comma
  bool quoted = false;
  // Does nothing between arguments, so runs of blanks are harmless. A blank leaves
  // field_has_argument set, which is why the comma in "a , b" adds no empty argument.
  auto end_argument = [&] {
    if (!in_argument) return;
    args.push_back(current);
    current.clear();
    in_argument = false;
    field_has_argument = true;
  };
  for (char c : tail) {
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else {
        current += IsBlank(c) ? ' ' : c;
      }
    } else if (c == '"') {
      quoted = true;
      in_argument = true;
    } else if (c == ',') {
      end_argument();
      if (!field_has_argument) args.emplace_back();
      field_has_argument = false;
    } else if (IsBlank(c)) {
      end_argument();
    } else {
      current += c;
      in_argument = true;
    }
  }
  // Ends the last argument, also inside an unclosed quote. A comma at the very end adds nothing:
  // "a," gives just "a".
  end_argument();
  return args;
}

CommandLine ParseCommandTail(std::string_view tail) {
  std::vector<std::string> args = SplitCommandTail(tail);
  if (args.size() > static_cast<size_t>(kMaxArguments)) {
    return Refused("Too many arguments on the command line!");
  }
  CommandLine result;
  auto& values = result.letters.values;
  auto unknown_letter = [&](char letter, const std::string& arg) {
    result.warnings.push_back("reelkpr: warning: " + std::string(1, letter) + " in " + Shown(arg) +
                              " is not an option letter; it is ignored");
  };
  for (const std::string& arg : args) {
    // A lone "/" is too short for this branch and is taken as a plain value.
    if (arg.size() > 1 && arg[0] == '/') {
      for (size_t i = 1; i < arg.size(); ++i) {
        int at = LetterIndex(arg[i]);
        if (at < 0) {
          unknown_letter(arg[i], arg);
          continue;
        }
        values[static_cast<size_t>(at)].emplace(1, ' ');  // not = " ": g++ 12 -Wrestrict false alarm
      }
      continue;
    }
    int at;
    std::string value;
    if (arg.size() >= 2 && IsAsciiLetter(arg[0]) && arg[1] == '=') {
      at = LetterIndex(arg[0]);
      if (at < 0) {
        unknown_letter(arg[0], arg);
        continue;
      }
      value = arg.substr(2);
    } else {
      at = -1;
      // The search starts at X for each plain value: with "5 X=1 7", X gets 5 and then 1, and 7
      // goes to V.
      for (size_t i = 0; i < values.size(); ++i) {
        if (!values[i]) {
          at = static_cast<int>(i);
          break;
        }
      }
      if (at < 0) {
        result.warnings.push_back("reelkpr: warning: every option letter has a value; the argument " + Shown(arg) +
                                  " is ignored");
        continue;
      }
      value = arg;
    }
    if (value.size() > kMaxValueLength) {
      result.warnings.push_back("reelkpr: warning: the value of option letter " +
                                std::string(1, kOptionLetters[static_cast<size_t>(at)]) +
                                " is longer than 78 characters; it is cut to 78");
      value.resize(kMaxValueLength);
    }
    // An empty value becomes a blank, which keeps the rule that a given value is not empty.
    values[static_cast<size_t>(at)] = value.empty() ? std::string(" ") : value;
  }
  return result;
}

std::string JoinCommandTail(const std::vector<std::string>& args) {
  std::string tail;
  for (const std::string& arg : args) {
    if (!tail.empty()) tail += ' ';
    // An argument with a double quote of its own is quoted as typed.
    bool quote = arg.empty();
    for (char c : arg) quote = quote || IsBlank(c);
    // Comes after the blank test because it overrides it: more quotes around an argument with its
    // own would pair up wrongly when split.
    if (arg.find('"') != std::string::npos) quote = false;
    if (quote) tail += '"';
    tail += arg;
    if (quote) tail += '"';
  }
  return tail;
}

}  // namespace runtime
