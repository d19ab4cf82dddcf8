#include "screen/picture.h"

#include <cmath>
#include <cstdint>

#include "runtime/error_codes.h"
#include "runtime/halt.h"

namespace screen {

namespace internal {
void PictureFault(const char* what) { runtime::Halt(runtime::kInternalError, std::string("PICTURE: ") + what); }
}  // namespace internal

namespace {

constexpr char kOverflowMark = '#';

std::string Padded(std::string text, size_t length) {
  text.resize(length, ' ');
  return text;
}

// Length a string value takes: its variable's length, or the picture width
// when the target holds no length of its own.
size_t TextLength(const Variable& target, int width) {
  if (target.kind() == Variable::Kind::kString || target.kind() == Variable::Kind::kText) {
    return target.length();
  }
  return static_cast<size_t>(width);
}

}  // namespace

int Picture::DisplayWidth(const Variable& variable) const {
  if (is_string() && (variable.kind() == Variable::Kind::kString || variable.kind() == Variable::Kind::kText) &&
      variable.length() < static_cast<size_t>(width_)) {
    return static_cast<int>(variable.length());
  }
  return width_;
}

namespace {

// What a number that does not fit shows: the overflow mark in every digit
// position, the decimal point and the literals as they stand, signs blank.
std::string OverflowText(const Picture& picture) {
  std::string out(static_cast<size_t>(picture.width()), ' ');
  for (int i = 0; i < picture.width(); ++i) {
    uint16_t t = picture.token(i);
    int kind = token::KindOf(t);
    if (token::IsDigit(t)) {
      out[static_cast<size_t>(i)] = kOverflowMark;
    } else if (kind == token::kDecimalPoint) {
      out[static_cast<size_t>(i)] = (t & 0xFF) != 0 ? static_cast<char>(t & 0xFF) : '.';
    } else if (token::IsSign(t)) {
      out[static_cast<size_t>(i)] = ' ';
    } else {
      out[static_cast<size_t>(i)] = (t & 0xFF) != 0 ? static_cast<char>(t & 0xFF) : ' ';
    }
  }
  return out;
}

}  // namespace

// One pass over the positions: digits, signs and literals are placed
// together because they share the state of the leading-zero suppression
// (whether it still runs, the last digit it blanked, the first one shown).
std::string Picture::Show(const Value& value) const {
  if (is_string()) {
    std::string text = value.numeric ? NumberText(value.number) : value.text;
    if (text.size() > width_) text.resize(width_);
    return text;
  }

  const int width = width_;
  double number = value.numeric ? value.number : ParseNumberText(value.text);
  if (std::isnan(number) || std::isinf(number)) number = 0;

  int point = -1;
  int integer_positions = 0;
  int fraction_positions = 0;
  bool has_sign = false;
  for (int i = 0; i < width; ++i) {
    uint16_t t = token(i);
    if (token::KindOf(t) == token::kDecimalPoint) point = i;
    if (token::IsSign(t)) has_sign = true;
    if (token::IsDigit(t)) {
      if (point < 0) {
        ++integer_positions;
      } else {
        ++fraction_positions;
      }
    }
  }

  std::string out(static_cast<size_t>(width), ' ');

  bool negative = number < 0;
  double magnitude = std::fabs(number);
  double scale = std::pow(10.0, fraction_positions);
  double scaled_d = std::round(magnitude * scale);
  if (scaled_d >= 1e18) return OverflowText(*this);
  auto scaled = static_cast<uint64_t>(scaled_d);
  if (scaled == 0) negative = false;
  auto fraction_divisor = static_cast<uint64_t>(scale);
  uint64_t whole = scaled / fraction_divisor;
  uint64_t fraction = scaled % fraction_divisor;

  std::string whole_digits = whole == 0 ? std::string() : std::to_string(whole);
  if (static_cast<int>(whole_digits.size()) > integer_positions) return OverflowText(*this);
  whole_digits.insert(0, static_cast<size_t>(integer_positions) - whole_digits.size(), '0');
  std::string fraction_digits = fraction_positions == 0 ? std::string() : std::to_string(fraction);
  if (fraction_positions > 0) fraction_digits.insert(0, static_cast<size_t>(fraction_positions) - fraction_digits.size(), '0');

  size_t next_whole = 0;
  size_t next_fraction = 0;
  bool leading = true;         // still in the suppressed leading zeros
  int first_shown = -1;        // position of the first digit shown
  int last_blanked_digit = -1; // the latest digit position left blank
  for (int i = 0; i < width; ++i) {
    uint16_t t = token(i);
    int kind = token::KindOf(t);
    char literal = static_cast<char>(t & 0xFF);
    char& cell = out[static_cast<size_t>(i)];
    if (token::IsDigit(t)) {
      if (point < 0 || i < point) {
        char d = whole_digits[next_whole++];
        bool suppress = leading && d == '0' && (t & token::kZeroSuppress) != 0 && (t & token::kLastDigit) == 0;
        if (suppress) {
          cell = ' ';
          last_blanked_digit = i;
        } else {
          cell = d;
          if (first_shown < 0) first_shown = i;
          leading = false;
        }
      } else {
        cell = fraction_digits[next_fraction++];
        if (first_shown < 0) first_shown = i;
      }
    } else if (kind == token::kDecimalPoint) {
      cell = literal != 0 ? literal : '.';
      leading = false;
      if (first_shown < 0) first_shown = i;
    } else if (token::IsSign(t)) {
      cell = negative ? '-' : ' ';
    } else {
      // Literal or copied position; a literal among suppressed leading
      // zeros is suppressed with them.
      cell = (leading && last_blanked_digit >= 0) || literal == 0 ? ' ' : literal;
    }
  }

  if (negative && !has_sign) {
    // The sign takes the blank digit position just left of the first digit.
    int before = first_shown - 1;
    while (before >= 0 && !token::IsDigit(token(before)) && out[static_cast<size_t>(before)] == ' ') --before;
    if (before < 0 || !token::IsDigit(token(before)) || out[static_cast<size_t>(before)] != ' ') return OverflowText(*this);
    out[static_cast<size_t>(before)] = '-';
  }
  return out;
}

bool Picture::ReadBack(std::string_view text, const Variable& target, bool left_justify, Value* out) const {
  if (is_string()) {
    std::string field(text);
    if (left_justify) {
      size_t first = field.find_first_not_of(' ');
      field.erase(0, first == std::string::npos ? field.size() : first);
    }
    if (target.is_numeric()) {
      *out = Value::Number(ParseNumberText(field));
    } else {
      *out = Value::Text(Padded(std::move(field), TextLength(target, width_)));
    }
    return true;
  }

  std::string digits;
  bool negative = false;
  bool any_digit = false;
  for (int i = 0; i < width_; ++i) {
    char c = i < static_cast<int>(text.size()) ? text[static_cast<size_t>(i)] : ' ';
    uint16_t t = token(i);
    int kind = token::KindOf(t);
    if (token::IsDigit(t)) {
      if (c == ' ') c = '0';
      if (c >= '0' && c <= '9') {
        // Leading zeros are dropped until the first other digit.
        if (c != '0' || !digits.empty()) digits += c;
        any_digit = true;
      } else if (c == kOverflowMark) {
        return false;
      } else if (c == '-' && digits.empty()) {
        negative = true;
      }
    } else if (kind == token::kDecimalPoint) {
      digits += '.';
    } else if (token::IsSign(t)) {
      if (c == '-' || c == '(') negative = true;
    } else if (kind == token::kCopy) {
      digits += c;
    }
  }
  if (!any_digit) digits.clear();
  double number = ParseNumberText(digits);
  if (number == 0) negative = false;
  if (target.is_numeric()) {
    *out = Value::Number(negative ? -number : number);
  } else {
    // Built by appending: g++ 12 gives a false -Wrestrict alarm on
    // "0" + digits and on insert at the front.
    std::string shown;
    if (negative) shown += '-';
    if (digits.empty() || digits[0] == '.') shown += '0';
    shown += digits;
    *out = Value::Text(Padded(std::move(shown), TextLength(target, width_)));
  }
  return true;
}

bool Picture::ReadInto(std::string_view text, const Variable& target, bool left_justify) const {
  Value value;
  if (!ReadBack(text, target, left_justify, &value)) return false;
  target.Set(value);
  return true;
}

}  // namespace screen
