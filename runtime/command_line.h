#pragma once
// The command line: the nine option letters and their values.
//
// The grammar is that of a DOS command tail. Arguments are separated by
// blanks or commas, and a comma with no argument between it and the comma
// before it (or the start of the tail) stands for one empty argument: ",5" is
// an empty argument and "5", "a,,b" is "a", "" and "b", while "a,b" and
// "a , b" are two arguments. Control characters
// count as blanks. Double quotes hold blanks and commas; the quotes themselves
// are dropped, and an unclosed quote runs to the end of the tail. Then:
//   "/" and letters     switches each letter named on (value a single blank)
//   letter "=" value    gives that letter the value (an empty value is a blank)
//   anything else       the value of the next letter, in the order
//                       X V B E L S M C F, that no argument has set yet
// Letters are read without regard to case. A later argument for a letter
// replaces an earlier one.
//
// More than 18 arguments refuse the start (exit code 255) with the message
// "Too many arguments on the command line!". What the run-time passes over
// instead, each named in one warning line so that a typo is still seen: a
// value longer than 78 characters is cut to 78; a letter that is not one of
// the nine, after "/" or before "=", is ignored (the other letters of a "/"
// argument still count); a plain value when every letter already has one is
// ignored.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// The option letters in the order in which plain values are given to them.
inline constexpr std::string_view kOptionLetters = "XVBELSMCF";
inline constexpr int kMaxArguments = 18;
inline constexpr size_t kMaxValueLength = 78;

// One value per letter (indexed as kOptionLetters); nullopt = not given.
// A given value is never empty.
struct LetterValues {
  std::array<std::optional<std::string>, 9> values;

  // `letter` in either case; nullopt for a letter that is not one of the nine.
  const std::optional<std::string>& operator[](char letter) const;
};

struct CommandLine {
  bool ok = true;
  std::string message;  // why the command line was refused, when !ok
  LetterValues letters;
  // What was cut or ignored, one line each without a line end
  // ("reelkpr: ..."), in the order of the arguments.
  std::vector<std::string> warnings;
};

// Splits a command tail into its arguments as told above.
std::vector<std::string> SplitCommandTail(std::string_view tail);

// Reads a command tail: splits it, checks the argument count, and assigns the
// arguments to the letters.
CommandLine ParseCommandTail(std::string_view tail);

// Linux hands the program its arguments already split. To keep the DOS
// grammar (commas, quotes, empty arguments) the run-time joins them back into
// one tail with single blanks, wrapping in double quotes an argument that is
// empty or holds a blank or control character, so that the shell's quoting
// survives. Commas inside an argument are left as typed and keep their
// meaning; an argument holding a double quote is passed as typed, its own
// quotes saying what they hold (reelkpr '"V=a b"'). `args` are the arguments after the program name, long
// options already taken out.
std::string JoinCommandTail(const std::vector<std::string>& args);

}  // namespace runtime
