/*
 * Each handle carries a kind that decides how its pointer is read or written. The text and number
 * accessors convert by calling each other: a numeric kind gets its text from its number, a text
 * kind its number from its text, and the setters do the same in reverse. Such a handover always
 * lands on a kind the other method handles directly, so it goes one step deep. The setters are
 * const because they change the variable pointed at and not the handle, and they pass Assignable
 * first, which turns away constants and empty handles.
 */
#include "screen/variable.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/packed_decimal.h"

namespace screen {
namespace {

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. For uint8_t, 300 gives 255 and -4
// gives 0. The clamp has to come before the cast, since converting a double outside the range of T
// is undefined.
template <typename T>
T RoundClamp(double number) {
  if (std::isnan(number)) return 0;
  double r = std::round(number);
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  // The largest int64_t is not a double: its nearest double is 2^63, which
  // no int64_t holds, so a value there clamps as well.
  if (r < lo) return std::numeric_limits<T>::min();
  if (r >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

// The result is exactly `length` bytes, cut or filled, which the memcpy in SetText depends on.
std::string Padded(std::string_view text, size_t length) {
  std::string out(text.substr(0, length));
  out.resize(length, ' ');
  return out;
}

}  // namespace

// Once either side is a text the comparison is by characters, so the number 45 equals "45  " but
// neither "045" nor " 45".
bool ValuesEqual(const Value& a, const Value& b) {
  if (a.numeric && b.numeric) return a.number == b.number;
  std::string ta = a.numeric ? NumberText(a.number) : a.text;
  std::string tb = b.numeric ? NumberText(b.number) : b.text;
  return TrimRight(ta) == TrimRight(tb);
}

std::string NumberText(double number) {
  if (std::isnan(number) || std::isinf(number)) return "0";
  // The bound keeps the cast within long long. Whole numbers from 1e18 on take the shortest form
  // below and may carry an exponent, as in "1e+18".
  if (number == std::trunc(number) && std::fabs(number) < 1e18) {
    return std::to_string(static_cast<long long>(number));
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

// The text is first filtered into `kept`, which holds only what strtod can read, and then
// converted. "-1,234.50" leaves "1234.50" with the sign held apart in `negative`, and gives
// -1234.5. A minus after the first digit is dropped, so "5-" reads as 5.
double ParseNumberText(std::string_view text) {
  std::string kept;
  bool negative = false;
  bool any_digit = false;
  bool point = false;
  bool exponent = false;
  bool exponent_sign_allowed = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      kept += c;
      if (!exponent) any_digit = true;
      exponent_sign_allowed = false;
    } else if (c == '-' && !any_digit && !negative && !exponent) {
      negative = true;
    } else if ((c == '-' || c == '+') && exponent_sign_allowed) {
      kept += c;
      exponent_sign_allowed = false;
    } else if (c == '.' && !point && !exponent) {
      kept += c;
      point = true;
    } else if ((c == 'e' || c == 'E') && any_digit && !exponent) {
      kept += 'e';
      exponent = true;
      exponent_sign_allowed = true;
    }
  }
  // Covers empty text as well as "-" and ".", which hold no number.
  if (!any_digit) return 0;
  // An exponent without digits ("12e") counts as no exponent.
  if (!kept.empty() && (kept.back() == 'e' || kept.back() == '-' || kept.back() == '+')) {
    // The E of a word after the digits lands here too: "12 EUR" leaves "12e", which is cut back to
    // "12".
    size_t e = kept.find('e');
    if (e != std::string::npos) kept.erase(e);
  }
  double value = std::strtod(kept.c_str(), nullptr);
  // An exponent too large for a double, as in "1e999", reads as 0 and not as infinity.
  if (std::isinf(value) || std::isnan(value)) value = 0;
  return negative ? -value : value;
}

std::string Variable::GetText() const {
  switch (kind_) {
    case Kind::kNone: return {};
    // The stored bytes have no terminator, so the length must be given.
    case Kind::kString: return std::string(static_cast<const char*>(data_), length_);
    case Kind::kText: return Padded(*static_cast<const std::string*>(data_), length_);
    case Kind::kConstText: return std::string(text_, length_);
    default: return NumberText(GetNumber());
  }
}

double Variable::GetNumber() const {
  switch (kind_) {
    case Kind::kNone: return 0;
    case Kind::kString:
    case Kind::kText:
    case Kind::kConstText: return ParseNumberText(GetText());
    case Kind::kDecimal:
      // Two digits share a byte, rounded up: 5 digits take 3 bytes and 4 take 2. SetNumber works
      // out the same size, and the two must agree.
      return static_cast<double>(runtime::DecodePackedDecimal(
          std::span<const uint8_t>(static_cast<const uint8_t*>(data_), (length_ + 1) / 2), static_cast<int>(length_)));
    case Kind::kLong: return *static_cast<const int32_t*>(data_);
    case Kind::kShort: return *static_cast<const int16_t*>(data_);
    case Kind::kByte: return *static_cast<const uint8_t*>(data_);
    case Kind::kReal: return *static_cast<const double*>(data_);
    case Kind::kConstNumber: return number_;
  }
  return 0;
}

Value Variable::Get() const {
  if (is_numeric()) return Value::Number(GetNumber());
  return Value::Text(GetText());
}

namespace {

// Whether an assignment to a handle of `kind` has somewhere to go: not for
// no variable; an assignment to a constant halts.
bool Assignable(Variable::Kind kind) {
  if (kind == Variable::Kind::kConstText || kind == Variable::Kind::kConstNumber) {
    runtime::Halt(runtime::kInternalError, "ASSIGNMENT TO A SCREEN CONSTANT");
  }
  return kind != Variable::Kind::kNone;
}

}  // namespace

void Variable::SetText(std::string_view text) const {
  if (!Assignable(kind_)) return;
  switch (kind_) {
    case Kind::kString: {
      // Padding into a copy first keeps memcpy from reading past a short text, and lets `text`
      // view the very bytes being overwritten.
      std::string padded = Padded(text, length_);
      std::memcpy(data_, padded.data(), length_);
      return;
    }
    case Kind::kText: *static_cast<std::string*>(data_) = std::string(text.substr(0, length_)); return;
    default: SetNumber(ParseNumberText(text)); return;
  }
}

void Variable::SetNumber(double number) const {
  if (!Assignable(kind_)) return;
  switch (kind_) {
    case Kind::kNone:
    case Kind::kConstText:
    case Kind::kConstNumber: return;  // not reached: Assignable
    case Kind::kString:
    // The digits stand at the left: 45 in a string of 5 becomes "45" and three blanks, and a
    // longer number loses its last characters.
    case Kind::kText: SetText(NumberText(number)); return;
    case Kind::kDecimal: {
      // Values beyond int64 clamp first; the codec then keeps the low digits.
      int64_t whole = RoundClamp<int64_t>(number);
      runtime::EncodePackedDecimal(whole, std::span<uint8_t>(static_cast<uint8_t*>(data_), (length_ + 1) / 2),
                                   static_cast<int>(length_));
      return;
    }
    case Kind::kLong: *static_cast<int32_t*>(data_) = RoundClamp<int32_t>(number); return;
    // 40000 is stored as 32767 and does not wrap to a negative number.
    case Kind::kShort: *static_cast<int16_t*>(data_) = RoundClamp<int16_t>(number); return;
    case Kind::kByte: *static_cast<uint8_t*>(data_) = RoundClamp<uint8_t>(number); return;
    case Kind::kReal: *static_cast<double*>(data_) = number; return;
  }
}

// The value's own type picks the setter, and the setter converts to the variable's kind, so the
// text "45" put into a long stores 45.
void Variable::Set(const Value& value) const {
  if (value.numeric) {
    SetNumber(value.number);
  } else {
    SetText(value.text);
  }
}

bool Variable::operator==(const Variable& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::kNone: return true;
    // Compared by characters, since equal literals may lie at different addresses. Other variables
    // are the same only with equal address and length, whatever values they hold.
    case Kind::kConstText: return std::string_view(text_, length_) == std::string_view(other.text_, other.length_);
    case Kind::kConstNumber: return number_ == other.number_;
    default: return data_ == other.data_ && length_ == other.length_;
  }
}

}  // namespace screen
