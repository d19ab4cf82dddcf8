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

namespace {

// Where a numeric picture's digits stand.
struct NumericLayout {
  int point = -1;  // the decimal point's position; -1: none
  int integer_positions = 0;
  int fraction_positions = 0;
  bool has_sign = false;
};

NumericLayout LayoutOf(const Picture& picture) {
  NumericLayout layout;
  for (int i = 0; i < picture.width(); ++i) {
    const uint16_t t = picture.token(i);
    if (token::KindOf(t) == token::kDecimalPoint) layout.point = i;
    if (token::IsSign(t)) layout.has_sign = true;
    if (token::IsDigit(t)) {
      if (layout.point < 0) {
        ++layout.integer_positions;
      } else {
        ++layout.fraction_positions;
      }
    }
  }
  return layout;
}

// A number's digits for a layout, zero-filled to its positions: the whole
// part and the fraction rounded to the fraction positions. A rounded zero
// is not negative.
struct NumberDigits {
  std::string whole;
  std::string fraction;
  bool negative = false;
};

// False when the number does not fit the layout's integer positions.
bool DigitsOf(double number, const NumericLayout& layout, NumberDigits* digits) {
  digits->negative = number < 0;
  const double scale = std::pow(10.0, layout.fraction_positions);
  const double scaled_d = std::round(std::fabs(number) * scale);
  if (scaled_d >= 1e18) return false;
  const auto scaled = static_cast<uint64_t>(scaled_d);
  if (scaled == 0) digits->negative = false;
  const auto fraction_divisor = static_cast<uint64_t>(scale);
  const uint64_t whole = scaled / fraction_divisor;
  const uint64_t fraction = scaled % fraction_divisor;

  digits->whole = whole == 0 ? std::string() : std::to_string(whole);
  if (static_cast<int>(digits->whole.size()) > layout.integer_positions) return false;
  digits->whole.insert(0, static_cast<size_t>(layout.integer_positions) - digits->whole.size(), '0');
  digits->fraction = layout.fraction_positions == 0 ? std::string() : std::to_string(fraction);
  if (layout.fraction_positions > 0) {
    digits->fraction.insert(0, static_cast<size_t>(layout.fraction_positions) - digits->fraction.size(), '0');
  }
  return true;
}

// One pass over the positions: digits, signs and literals are placed
// together because they share the state of the leading-zero suppression
// (whether it still runs, the last digit it blanked, the first one shown).
// *first_shown receives the position of the first digit or point shown
// (-1: none).
std::string PlaceDigits(const Picture& picture, const NumericLayout& layout, const NumberDigits& digits,
                        int* first_shown) {
  std::string out(static_cast<size_t>(picture.width()), ' ');
  size_t next_whole = 0;
  size_t next_fraction = 0;
  bool leading = true;          // still in the suppressed leading zeros
  int last_blanked_digit = -1;  // the latest digit position left blank
  *first_shown = -1;
  for (int i = 0; i < picture.width(); ++i) {
    uint16_t t = picture.token(i);
    int kind = token::KindOf(t);
    char literal = static_cast<char>(t & 0xFF);
    char& cell = out[static_cast<size_t>(i)];
    if (token::IsDigit(t)) {
      if (layout.point < 0 || i < layout.point) {
        char d = digits.whole[next_whole++];
        bool suppress = leading && d == '0' && (t & token::kZeroSuppress) != 0 && (t & token::kLastDigit) == 0;
        if (suppress) {
          cell = ' ';
          last_blanked_digit = i;
        } else {
          cell = d;
          if (*first_shown < 0) *first_shown = i;
          leading = false;
        }
      } else {
        cell = digits.fraction[next_fraction++];
        if (*first_shown < 0) *first_shown = i;
      }
    } else if (kind == token::kDecimalPoint) {
      cell = literal != 0 ? literal : '.';
      leading = false;
      if (*first_shown < 0) *first_shown = i;
    } else if (token::IsSign(t)) {
      cell = digits.negative ? '-' : ' ';
    } else {
      // Literal or copied position; a literal among suppressed leading
      // zeros is suppressed with them.
      cell = (leading && last_blanked_digit >= 0) || literal == 0 ? ' ' : literal;
    }
  }
  return out;
}

// A negative number in a picture without a sign position: the sign takes
// the blank digit position just left of the first digit shown. False when
// there is none.
bool PlaceFloatingSign(const Picture& picture, int first_shown, std::string* out) {
  int before = first_shown - 1;
  auto blank = [&](int i) { return (*out)[static_cast<size_t>(i)] == ' '; };
  while (before >= 0 && !token::IsDigit(picture.token(before)) && blank(before)) --before;
  if (before < 0 || !token::IsDigit(picture.token(before)) || !blank(before)) return false;
  (*out)[static_cast<size_t>(before)] = '-';
  return true;
}

}  // namespace

std::string Picture::Show(const Value& value) const {
  if (is_string()) {
    std::string text = value.numeric ? NumberText(value.number) : value.text;
    if (text.size() > width_) text.resize(width_);
    return text;
  }

  double number = value.numeric ? value.number : ParseNumberText(value.text);
  if (std::isnan(number) || std::isinf(number)) number = 0;
  const NumericLayout layout = LayoutOf(*this);
  NumberDigits digits;
  if (!DigitsOf(number, layout, &digits)) return OverflowText(*this);
  int first_shown = -1;
  std::string out = PlaceDigits(*this, layout, digits, &first_shown);
  if (digits.negative && !layout.has_sign && !PlaceFloatingSign(*this, first_shown, &out)) {
    return OverflowText(*this);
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
