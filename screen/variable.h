#pragma once
// References from a screen to the program's variables: record-buffer fields,
// globals and a procedure's locals. The screen engine never sees the storage
// engine; a procedure hands it a Variable that points at the bytes.
//
// A Variable is a small non-owning handle. The variable it points at must
// outlive every open screen that names it (the program's variables are
// globals or locals of the procedure that opened the screen).
//
// Constants (help topic names, prompts, menu item values, fixed window
// positions, back-field references) are Variables too; they are read-only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace screen {

// One copy of a variable's value, as the screen keeps it in a field's value
// storage. Numeric kinds keep `number`; string kinds keep `text`, blank
// padded to the variable's length.
struct Value {
  bool numeric = false;
  std::string text;
  double number = 0;

  static Value Text(std::string text) { return Value{false, std::move(text), 0}; }
  static Value Number(double number) { return Value{true, {}, number}; }
};

// Values are equal when both are numbers of the same value, or when their
// texts are equal once trailing blanks are ignored. A number compares with
// a text through the number's text ("45" equals "45   ").
bool ValuesEqual(const Value& a, const Value& b);

// The text of a number as the engine writes it where no picture says how:
// integers without decimals ("45", "-3"), others in the shortest form that
// reads back to the same double ("2.5").
std::string NumberText(double number);

// Reads a number from a text the way a numeric variable takes the text of a
// string field: an optional "-" before the first digit, digits, one ".", and
// an exponent "e" or "E" (optionally signed) after at least one digit; every
// other character is dropped; text without digits reads as 0.
double ParseNumberText(std::string_view text);

class Variable {
 public:
  enum class Kind : uint8_t {
    kNone,         // no variable ("reference or none")
    kString,       // STRING(n): n bytes, blank padded, no terminator
    kText,         // a std::string of at most n characters (memo text)
    kDecimal,      // DECIMAL(d,0): packed decimal of d digits
    kLong,         // int32_t
    kShort,        // int16_t
    kByte,         // uint8_t
    kReal,         // double
    kConstText,    // a constant text, read-only
    kConstNumber,  // a constant number, read-only
  };

  constexpr Variable() = default;
  // A constant text: help topics, prompts, item values. Implicit so that a
  // screen table reads .help = "MAIN". The characters must outlive the
  // Variable (string literals do).
  constexpr Variable(const char* constant)  // NOLINT(google-explicit-constructor)
      : kind_(Kind::kConstText), text_(constant), length_(std::char_traits<char>::length(constant)) {}

  static Variable String(char* data, size_t length) { return Variable(Kind::kString, data, length); }
  static Variable Text(std::string* text, size_t max_length) { return Variable(Kind::kText, text, max_length); }
  static Variable Decimal(uint8_t* bytes, int digits) {
    return Variable(Kind::kDecimal, bytes, static_cast<size_t>(digits));
  }
  static Variable Long(int32_t* value) { return Variable(Kind::kLong, value, 0); }
  static Variable Short(int16_t* value) { return Variable(Kind::kShort, value, 0); }
  static Variable Byte(uint8_t* value) { return Variable(Kind::kByte, value, 0); }
  static Variable Real(double* value) { return Variable(Kind::kReal, value, 0); }
  static constexpr Variable Constant(double number) {
    Variable v;
    v.kind_ = Kind::kConstNumber;
    v.number_ = number;
    return v;
  }

  Kind kind() const { return kind_; }
  bool is_none() const { return kind_ == Kind::kNone; }
  bool is_numeric() const {
    return kind_ == Kind::kDecimal || kind_ == Kind::kLong || kind_ == Kind::kShort || kind_ == Kind::kByte ||
           kind_ == Kind::kReal || kind_ == Kind::kConstNumber;
  }
  bool is_constant() const { return kind_ == Kind::kConstText || kind_ == Kind::kConstNumber; }
  // Characters of a string, text or constant text; digits of a decimal;
  // 0 for the other numeric kinds.
  size_t length() const { return length_; }

  // The value as text: a string's bytes as stored (blank padded), a text's
  // characters blank padded to its length, a number through NumberText().
  // None gives "".
  std::string GetText() const;
  // The value as a number: numbers as they are, texts through
  // ParseNumberText(). None gives 0.
  double GetNumber() const;
  Value Get() const;

  // Stores a text: strings are cut or blank padded to their length; texts
  // are cut to their length and keep the rest as given; numbers take the
  // text through ParseNumberText(). Setting none does nothing.
  // REQUIRES: not a constant (a program fault: halts with error 1008).
  void SetText(std::string_view text) const;
  // Stores a number: integer kinds round to the nearest whole number and
  // clamp to their range, a decimal keeps its low digits as the packed
  // decimal codec does, strings take NumberText(number) cut or padded.
  // REQUIRES: not a constant.
  void SetNumber(double number) const;
  void Set(const Value& value) const;

  // Same variable (same kind and same place; constants by value).
  bool operator==(const Variable& other) const;

 private:
  Variable(Kind kind, void* data, size_t length) : kind_(kind), data_(data), length_(length) {}

  Kind kind_ = Kind::kNone;
  void* data_ = nullptr;
  const char* text_ = nullptr;
  size_t length_ = 0;
  double number_ = 0;
};

}  // namespace screen
