/*
 * Follows a DOS-style command tail through its stages: splitting it into arguments, giving each
 * argument to an option letter, refusing a tail with too many, warning about what is cut or
 * ignored, and building a tail from the shell's argv in the first place. The tests are tables of a
 * tail and its expected result. Join and Describe flatten the parsed structures into one string,
 * so that a whole result compares with one literal and a failure prints readably.
 */
#include "runtime/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runtime {
namespace {

// The letters that have values, in order: X"a" V"5".
std::string Describe(const LetterValues& letters) {
  std::string out;
  // The walk follows kOptionLetters and not the order of the tail, so "V=3 x y" comes out with X
  // first, then V, then B.
  for (size_t i = 0; i < kOptionLetters.size(); ++i) {
    const auto& value = letters.values[i];
    // Only a letter never given is left out. One given without a value holds a single blank and is
    // shown, so /B reads B" ".
    if (!value) continue;
    if (!out.empty()) out += ' ';
    out += kOptionLetters[i];
    out += '"' + *value + '"';
  }
  return out;
}

// The brackets make an empty argument visible: ",5" gives [][5], while no arguments at all give an
// empty string.
std::string Join(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& arg : args) out += "[" + arg + "]";
  return out;
}

// A comma ends an argument and takes the blanks around it with it, so "a , b" is two arguments and
// "a,,b" three, but the comma of "a," adds none after it. Control characters separate as blanks
// do. Quotes are dropped, may open in mid-argument, and keep blanks and commas inside; a tab
// within them turns into a blank. The literals after \x01 and \x7f are split because a following c
// or b would be read as another hex digit.
TEST(CommandLine, SplitsTheTailAsDos) {
  struct Case {
    const char* tail;
    const char* args;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"a b", "[a][b]"},
      {"a,b", "[a][b]"},
      {"a , b", "[a][b]"},
      {",5", "[][5]"},
      {" , 5", "[][5]"},
      {"a,,b", "[a][][b]"},
      {",,", "[][]"},
      {"a,", "[a]"},
      // clang-format off
      {"a\tb\x01" "c", "[a][b][c]"},
      {"a\x7f" "b", "[a][b]"},
      // clang-format on
      {"\"a b\" c", "[a b][c]"},
      {"\"a,b\"", "[a,b]"},
      {"V=\"1 2\"x", "[V=1 2x]"},
      {"\"\"", "[]"},
      {"\"\",5", "[][5]"},
      {"\"open to the end", "[open to the end]"},
      {"\"tab\there\"", "[tab here]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Join(SplitCommandTail(c.tail)), c.args) << "tail: " << c.tail;
  }
}

// An argument without a letter goes to the first letter still free in the order X V B E L S M C F.
// In "V=3 x y" V is taken, so x goes to X and y to B. An empty argument uses up its letter with a
// blank, as in ",5". A letter given twice keeps the last value, and "/", "=5" and "1=5" count as
// plain values.
TEST(CommandLine, GivesEveryArgumentToItsLetter) {
  struct Case {
    const char* tail;
    const char* letters;
  } cases[] = {
      {"", ""},
      {"/B", "B\" \""},
      {"/b", "B\" \""},
      {"/BS", "B\" \" S\" \""},
      {"/Bc /f", "B\" \" C\" \" F\" \""},
      {"B=Y", "B\"Y\""},
      {"b=n", "B\"n\""},
      {"V=1", "V\"1\""},
      {"V=", "V\" \""},
      {"V=\"\"", "V\" \""},
      {"V=\"a b\"", "V\"a b\""},
      {"first", "X\"first\""},
      {"first 5 N", "X\"first\" V\"5\" B\"N\""},
      {"first,5,N", "X\"first\" V\"5\" B\"N\""},
      {",5", "X\" \" V\"5\""},
      {",,N", "X\" \" V\" \" B\"N\""},
      {"V=3 x y", "X\"x\" V\"3\" B\"y\""},
      {"/X 7", "X\" \" V\"7\""},
      {"a b c d e f g h i", "X\"a\" V\"b\" B\"c\" E\"d\" L\"e\" S\"f\" M\"g\" C\"h\" F\"i\""},
      {"B=Y B=N", "B\"N\""},
      {"/", "X\"/\""},
      {"=5", "X\"=5\""},
      {"1=5", "X\"1=5\""},
  };
  for (const auto& c : cases) {
    CommandLine parsed = ParseCommandTail(c.tail);
    EXPECT_TRUE(parsed.ok) << "tail: " << c.tail << " refused: " << parsed.message;
    EXPECT_EQ(Describe(parsed.letters), c.letters) << "tail: " << c.tail;
  }
}

TEST(CommandLine, LettersAreReadInEitherCase) {
  CommandLine parsed = ParseCommandTail("v=9");
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.letters['v'], std::optional<std::string>("9"));
  EXPECT_EQ(parsed.letters['V'], std::optional<std::string>("9"));
  // Asking for a character that is no option letter gives no value.
  EXPECT_FALSE(parsed.letters['Q'].has_value());
}

// The limit of 18 counts arguments as they are split, before any is given to a letter, so repeated
// and ignored ones count too. The first row has nine values and nine slash letters; one more /B
// makes 19 and is refused.
TEST(CommandLine, RefusesOnlyTooManyArguments) {
  struct Case {
    std::string tail;
    bool ok;
  } cases[] = {
      {"1 2 3 4 5 6 7 8 9 /B /L /S /M /C /F /E /V /X", true},  // 18
      {"1 2 3 4 5 6 7 8 9 /B /L /S /M /C /F /E /V /X /B", false},
      {",,,,,,,,,,,,,,,,,,", true},  // 18 empty arguments: nine are ignored
      {",,,,,,,,,,,,,,,,,,,", false},
  };
  for (const auto& c : cases) {
    CommandLine parsed = ParseCommandTail(c.tail);
    EXPECT_EQ(parsed.ok, c.ok) << "tail: " << c.tail;
    EXPECT_EQ(parsed.message, c.ok ? "" : "Too many arguments on the command line!") << "tail: " << c.tail;
  }
}

// None of these stops the parse: ok stays true, and the rest of the tail still takes effect. In
// "/B5Z" both bad characters get their own warning and B is still set. In the last row the first
// comma only ends "i"; the second makes the empty argument that finds no free letter.
TEST(CommandLine, CutsAndIgnoresWhatItCannotTakeWithAWarningEach) {
  const std::string value78(78, 'x');
  // The one differing character at the end shows that the cut drops exactly the 79th.
  const std::string value79 = value78 + "y";
  struct Case {
    std::string tail;
    std::vector<std::string> warnings;
    char letter;  // a letter to look at, and its value afterwards
    std::optional<std::string> value;
  } cases[] = {
      // clang-format off
      {"X=" + value78, {}, 'X', value78},
      {"X=" + value79, {"reelkpr: warning: the value of option letter X is longer than 78 characters; it is cut to 78"},
       'X', value78},
      {value79, {"reelkpr: warning: the value of option letter X is longer than 78 characters; it is cut to 78"},
       'X', value78},
      {"/BQ", {"reelkpr: warning: Q in \"/BQ\" is not an option letter; it is ignored"}, 'B', " "},
      {"/B5Z", {"reelkpr: warning: 5 in \"/B5Z\" is not an option letter; it is ignored",
               "reelkpr: warning: Z in \"/B5Z\" is not an option letter; it is ignored"}, 'B', " "},
      {"q=5 V=3", {"reelkpr: warning: q in \"q=5\" is not an option letter; it is ignored"}, 'V', "3"},
      {"a b c d e f g h i j", {"reelkpr: warning: every option letter has a value; the argument \"j\" is ignored"},
       'F', "i"},
      {"a b c d e f g h i ,,", {"reelkpr: warning: every option letter has a value; the argument \"\" is ignored"},
       'F', "i"},
      // clang-format on
  };
  for (const auto& c : cases) {
    CommandLine parsed = ParseCommandTail(c.tail);
    EXPECT_TRUE(parsed.ok) << "tail: " << c.tail;
    EXPECT_EQ(parsed.warnings, c.warnings) << "tail: " << c.tail;
    EXPECT_EQ(parsed.letters[c.letter], c.value) << "tail: " << c.tail;
  }
}

// An argument with a blank or tab in it is quoted again, and an empty one becomes "". One that
// already holds quotes passes unchanged, as does "a,b", whose comma therefore still separates.
TEST(CommandLine, JoinedArgumentsKeepTheShellsQuoting) {
  struct Case {
    std::vector<std::string> argv;
    const char* tail;
    const char* args;
  } cases[] = {
      {{}, "", ""},
      {{"/B", "V=5"}, "/B V=5", "[/B][V=5]"},
      {{"a b"}, "\"a b\"", "[a b]"},
      {{"V=a b"}, "\"V=a b\"", "[V=a b]"},
      {{""}, "\"\"", "[]"},
      {{"", "5"}, "\"\" 5", "[][5]"},
      {{"a,b"}, "a,b", "[a][b]"},
      {{",5"}, ",5", "[][5]"},
      {{"tab\there"}, "\"tab\there\"", "[tab here]"},
      {{"\"x y\""}, "\"x y\"", "[x y]"},
      {{"V=\"a b\""}, "V=\"a b\"", "[V=a b]"},
  };
  // The joined tail is also split again, since the two functions must agree on the quoting: "V=a
  // b" has to come back as one argument.
  for (const auto& c : cases) {
    std::string tail = JoinCommandTail(c.argv);
    EXPECT_EQ(tail, c.tail) << "argv: " << Join(c.argv);
    EXPECT_EQ(Join(SplitCommandTail(tail)), c.args) << "argv: " << Join(c.argv);
  }
}

}  // namespace
}  // namespace runtime
