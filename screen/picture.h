#pragma once
// Edit pictures: how a value is shown in a screen field and how the text in
// the field is read back into the value.
//
// Two kinds exist: string pictures (kind 5) and numeric pictures (kind 0)
// with one 16-bit token per display position:
//
//   bits 0-7    literal character
//   bits 8-11   token kind: 7 or 10 digit, 6 decimal point, 1, 3 or 8 sign,
//               5 copied unchanged, 4 exponent mark, others literal
//   bit 12      set on the last digit position (always shows its digit)
//   bit 13      zero suppression (a leading zero shows as a blank)
//
// The picture format also has numeric-with-exponent, date, time and pattern
// kinds (1 to 4). This system does not show them: no factory makes one, and
// Picture::OfKind() refuses them when the program is built. An exponent
// mark belongs to those kinds too and is refused in a numeric picture.
//
// Numbers that do not fit. A number whose whole digits need more integer
// digit positions than the picture has shows every digit position as '#',
// so that a wrong value is never shown as a right-looking one ("####" for
// 12345 in a 4-digit picture). Reading back a text with '#' in a digit
// position gives no value (ReadBack returns false), so an overflowing field
// left unchanged never overwrites its variable with a wrong number.
//
// Negative numbers. With a sign position the sign shows there ('-', blank
// when not negative). Without one, '-' takes the blank position just left of
// the first digit shown ("-45" as " -45"); when no blank position is left
// the number does not fit ("####"). Reading back, a '-' in a digit position
// before the first digit makes the number negative, so what is shown reads
// back to the same value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "screen/variable.h"

namespace screen {

namespace internal {
// A picture that cannot be made: refused when the program is built (a throw
// in a constant expression), or a halt with error 1008 when made at run time.
[[noreturn]] void PictureFault(const char* what);
template <typename = void>
constexpr void Refuse(const char* what) {
  if (std::is_constant_evaluated()) throw what;
  PictureFault(what);
}
}  // namespace internal

enum class PictureKind : uint8_t { kNumeric = 0, kString = 5 };

namespace token {
inline constexpr uint16_t kKindShift = 8;
inline constexpr uint16_t kKindMask = 0x0F00;
inline constexpr uint16_t kLastDigit = 0x1000;
inline constexpr uint16_t kZeroSuppress = 0x2000;
// Token kinds (bits 8-11).
inline constexpr int kSignA = 1;
inline constexpr int kSignB = 3;
inline constexpr int kExponent = 4;
inline constexpr int kCopy = 5;
inline constexpr int kDecimalPoint = 6;
inline constexpr int kDigitA = 7;
inline constexpr int kSignC = 8;
inline constexpr int kDigitB = 10;

constexpr uint16_t Make(int kind, uint16_t extra = 0, char literal = 0) {
  return static_cast<uint16_t>((kind << kKindShift) | extra | static_cast<uint8_t>(literal));
}
// The tokens the program's pictures are made of.
inline constexpr uint16_t kDigit = Make(kDigitA);
inline constexpr uint16_t kSuppressedDigit = Make(kDigitA, kZeroSuppress);
inline constexpr uint16_t kLast = Make(kDigitA, kLastDigit);
inline constexpr uint16_t kPoint = Make(kDecimalPoint, 0, '.');
inline constexpr uint16_t kSign = Make(kSignC, 0, '-');
inline constexpr uint16_t Literal(char c) { return Make(0, 0, c); }

constexpr int KindOf(uint16_t t) { return (t & kKindMask) >> kKindShift; }
constexpr bool IsDigit(uint16_t t) { return KindOf(t) == kDigitA || KindOf(t) == kDigitB; }
constexpr bool IsSign(uint16_t t) { return KindOf(t) == kSignA || KindOf(t) == kSignB || KindOf(t) == kSignC; }
}  // namespace token

class Picture {
 public:
  static constexpr int kMaxNumericPositions = 40;
  // A number is shown digit by digit from a 64-bit whole number (the
  // digits before and after the decimal point together), which holds 18
  // decimal digits.
  static constexpr int kMaxDigitPositions = 18;
  // Flag 0x10 is set in every picture of the program.
  static constexpr uint8_t kDefaultFlags = 0x10;

  // A string picture of `width` positions (1 to 255).
  static constexpr Picture String(int width) {
    if (width < 1 || width > 255) internal::Refuse("a string picture has 1 to 255 positions");
    Picture p;
    p.kind_ = PictureKind::kString;
    p.width_ = static_cast<uint8_t>(width);
    return p;
  }

  // A numeric picture, one token per display position.
  static constexpr Picture Numeric(std::initializer_list<uint16_t> tokens) {
    if (tokens.size() < 1 || tokens.size() > kMaxNumericPositions) {
      internal::Refuse("a numeric picture has 1 to 40 positions");
    }
    Picture p;
    p.kind_ = PictureKind::kNumeric;
    p.width_ = static_cast<uint8_t>(tokens.size());
    int digits = 0, points = 0;
    size_t i = 0;
    for (uint16_t t : tokens) {
      if (token::KindOf(t) == token::kExponent) {
        internal::Refuse("exponent marks belong to numeric-with-exponent pictures, which are not supported");
      }
      if (token::IsDigit(t)) ++digits;
      if (token::KindOf(t) == token::kDecimalPoint) ++points;
      p.tokens_[i++] = t;
    }
    if (digits == 0) internal::Refuse("a numeric picture needs a digit position");
    if (digits > kMaxDigitPositions) internal::Refuse("a numeric picture has at most 18 digit positions");
    if (points > 1) internal::Refuse("a numeric picture has at most one decimal point");
    return p;
  }

  // A picture as the picture format writes it: kind 0 or 5. Kinds 1 to 4
  // (exponent, date, time, pattern) are refused at build time.
  static consteval Picture OfKind(int kind, int width, std::initializer_list<uint16_t> tokens = {}) {
    if (kind >= 1 && kind <= 4) {
      internal::Refuse("picture kinds 1-4 (exponent, date, time, pattern) are not supported");
    }
    if (kind == 5) return String(width);
    if (kind != 0) internal::Refuse("unknown picture kind");
    if (static_cast<int>(tokens.size()) != width) internal::Refuse("a numeric picture has one token per position");
    return Numeric(tokens);
  }

  constexpr PictureKind kind() const { return kind_; }
  constexpr bool is_string() const { return kind_ == PictureKind::kString; }
  constexpr bool is_numeric() const { return kind_ == PictureKind::kNumeric; }
  // Number of display positions.
  constexpr int width() const { return width_; }
  constexpr uint8_t flags() const { return flags_; }
  // Numeric pictures: the token of display position `i` (0-based).
  constexpr uint16_t token(int i) const { return tokens_[static_cast<size_t>(i)]; }
  constexpr bool IsDigitPosition(int i) const { return is_numeric() && token::IsDigit(token(i)); }

  // The width a field with this picture shows for `variable`: a string
  // picture is cut to a shorter string variable's length.
  int DisplayWidth(const Variable& variable) const;

  // The text shown for a value. String pictures: the value's characters
  // from the first, cut to the width or, when the value text is shorter, to
  // its length. Numeric pictures: exactly width() characters.
  // `value` is a number or a text; numeric pictures read a text as a number
  // (ParseNumberText) and string pictures show a number's NumberText().
  std::string Show(const Value& value) const;
  std::string Show(const Variable& variable) const { return Show(variable.Get()); }

  // Reads a field's text back into a value of the target variable's kind.
  // String pictures: the text blank padded (or cut) to the variable's
  // length; with `left_justify` (field flag 0x0400) leading blanks are
  // removed first and blanks added at the end; a numeric variable takes the
  // text as ParseNumberText() reads it. Numeric pictures: the positions are
  // read with their tokens (see the header comment) into a digit string,
  // which a numeric variable takes as a number and a string variable as
  // text. Returns false, leaving `out` alone, when a digit position holds
  // the overflow mark '#'.
  bool ReadBack(std::string_view text, const Variable& target, bool left_justify, Value* out) const;
  // Reads back and stores into `target`; false (target unchanged) as above.
  bool ReadInto(std::string_view text, const Variable& target, bool left_justify) const;

 private:
  constexpr Picture() = default;

  PictureKind kind_ = PictureKind::kString;
  uint8_t width_ = 0;
  uint8_t flags_ = kDefaultFlags;
  std::array<uint16_t, kMaxNumericPositions> tokens_{};
};

// The program's pictures.
namespace pictures {
inline constexpr Picture kString2 = Picture::String(2);
inline constexpr Picture kString3 = Picture::String(3);
inline constexpr Picture kString5 = Picture::String(5);
inline constexpr Picture kString25 = Picture::String(25);
inline constexpr Picture kString30 = Picture::String(30);
// 4 and 2 digit positions, leading zeros shown as blanks.
inline constexpr Picture kNumeric4 =
    Picture::Numeric({token::kSuppressedDigit, token::kSuppressedDigit, token::kSuppressedDigit, token::kLast});
inline constexpr Picture kNumeric2 = Picture::Numeric({token::kSuppressedDigit, token::kLast});
}  // namespace pictures

}  // namespace screen
