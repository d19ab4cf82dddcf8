#include "screen/fields/numeric_field.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "screen/keyboard/key_codes.h"
#include "screen/picture.h"
#include "screen/screen_stack.h"

namespace screen {
namespace {

bool IsDigitKey(int key) { return (key >= '0' && key <= '9') || key == ' '; }

class NumericEditor : EntryEditor {
 public:
  explicit NumericEditor(FieldEdit& edit) : EntryEditor(edit), picture_(*edit.def.picture), width_(picture_.width()) {
    int point_at = -1;
    for (int i = 0; i < width_; ++i) {
      if (picture_.IsDigitPosition(i)) {
        digits_.push_back(i);
      } else if (token::KindOf(picture_.token(i)) == token::kDecimalPoint && point_at < 0) {
        point_at = i;
      }
    }
    // Integer digits are those before the decimal point.
    integer_digits_ = static_cast<int>(digits_.size());
    if (point_at >= 0) {
      integer_digits_ =
          static_cast<int>(std::count_if(digits_.begin(), digits_.end(), [&](int i) { return i < point_at; }));
    }
  }

  FieldExit Edit() {
    // Under the shift setting the field's mode is its own: it starts in
    // shift mode, and Ins switches it for this field only.
    const bool own_mode = (element_.flags & (kInsert | kOverwrite)) != 0 || keys_.numbers_in_shift_mode();
    EditModes modes(keys_, element_.flags);
    if (keys_.numbers_in_shift_mode()) {
      shift_ = true;
    } else if (Flag(kOverwrite)) {
      shift_ = false;
    } else if (Flag(kInsert)) {
      shift_ = true;
    } else {
      shift_ = keys_.insert_mode();
    }
    Restart();
    FieldExit exit;
    for (;;) {
      Show();
      const Step step = Handle(keys_.ReadKey());
      if (step == Step::kForward && Store()) {
        exit = FieldExit::kForward;
        break;
      }
      if (step == Step::kBack) {
        exit = FieldExit::kBack;
        break;
      }
    }
    // A field without a mode of its own leaves the shared insert mode as
    // the mode last used; EditModes puts a field's own flag back.
    if (!own_mode) keys_.set_insert_mode(shift_);
    return Leave(exit);
  }

 private:
  using Step = EditStep;

  int DigitCount() const { return static_cast<int>(digits_.size()); }
  char& Digit(int k) { return text_[static_cast<size_t>(digits_[static_cast<size_t>(k)])]; }
  char DigitAt(int k) const { return text_[static_cast<size_t>(digits_[static_cast<size_t>(k)])]; }

  // Place mode starts on the first digit, shift mode on the last digit
  // before any decimal point.
  int StartPosition() const { return shift_ ? std::max(integer_digits_ - 1, 0) : 0; }

  void Restart() {
    text_ = picture_.Show(edit_.value());
    text_.resize(static_cast<size_t>(width_), ' ');
    for (int k = 0; k < DigitCount(); ++k) {
      if (Digit(k) == ' ') Digit(k) = '0';
    }
    cursor_ = StartPosition();
    changed_ = false;
  }

  // Left of the cursor, leading zeros in zero-suppressed positions show as
  // blanks; from the cursor on every digit position shows its digit.
  void Show() {
    std::string shown = text_;
    for (int k = 0; k < std::min(cursor_, integer_digits_); ++k) {
      if (DigitAt(k) != '0') break;
      if ((picture_.token(digits_[static_cast<size_t>(k)]) & token::kZeroSuppress) != 0) {
        shown[static_cast<size_t>(digits_[static_cast<size_t>(k)])] = ' ';
      }
    }
    PaintString(edit_.row, edit_.column, shown, edit_.selected_colour());
    const int at = cursor_ < DigitCount() ? digits_[static_cast<size_t>(cursor_)] : width_;
    ShowEditCursor(edit_.row, edit_.column + at, shift_);
  }

  void ClearDigits(int from) {
    for (int k = from; k < DigitCount(); ++k) Digit(k) = '0';
  }

  // Place mode: the digit replaces the one under the cursor.
  Step Place(char digit) {
    if (cursor_ >= DigitCount()) {
      Beep();
      return Step::kStay;
    }
    Digit(cursor_) = digit;
    ++cursor_;
    changed_ = true;
    return Step::kStay;
  }

  // Shift mode: the digits from the first position up to the cursor move
  // one place left and the digit enters at the cursor.
  Step Shift(char digit) {
    if (!changed_) ClearDigits(0);
    if (DigitAt(0) != '0') {
      if (integer_digits_ < DigitCount()) {
        shift_ = false;
        cursor_ = integer_digits_;
        return Place(digit);
      }
      Beep();
      return Step::kStay;
    }
    const int at = std::min(cursor_, DigitCount() - 1);
    for (int k = 0; k < at; ++k) Digit(k) = DigitAt(k + 1);
    Digit(at) = digit;
    changed_ = true;
    if (Flag(kImmediate) && DigitAt(0) != '0') return Step::kForward;
    return Step::kStay;
  }

  // Groups of digit positions, separated by any other position.
  int GroupOf(int k) const {
    int group = 0;
    for (int i = 1; i <= std::min(k, DigitCount() - 1); ++i) {
      if (digits_[static_cast<size_t>(i)] != digits_[static_cast<size_t>(i - 1)] + 1) ++group;
    }
    return group;
  }
  int FirstOfGroup(int group) const {
    for (int k = 0; k < DigitCount(); ++k) {
      if (GroupOf(k) == group) return k;
    }
    return -1;
  }

  // A typed character equal to a literal of the picture moves to the digit
  // group after that literal.
  Step Literal(int key) {
    const int from = cursor_ < DigitCount() ? digits_[static_cast<size_t>(cursor_)] : width_;
    for (int i = from; i < width_; ++i) {
      if (picture_.IsDigitPosition(i) || static_cast<unsigned char>(picture_.token(i) & 0xFF) != key || key == 0) {
        continue;
      }
      for (int k = 0; k < DigitCount(); ++k) {
        if (digits_[static_cast<size_t>(k)] > i) {
          cursor_ = k;
          return Step::kStay;
        }
      }
    }
    Beep();
    return Step::kStay;
  }

  // A paste types its digits as if keyed, without completing the field;
  // the other characters and the digits that do not fit get one beep.
  Step Paste() {
    const std::string text = keys_.TakePaste();
    Keyboard::PasteTyping typing(keys_);
    for (char c : text) {
      const int key = static_cast<uint8_t>(c);
      if (IsDigitKey(key)) {
        TypeDigit(key);
      } else {
        Beep();
      }
    }
    return Step::kStay;
  }

  // The editor's keys: digits, the keys that move the cursor or leave the
  // field, the keys that change the digits, a picture's literal, then the
  // keys all entry editors share.
  Step Handle(int key) {
    if (key == kKeyPaste) return Paste();
    if (IsDigitKey(key)) return TypeDigit(key);
    if (const std::optional<Step> step = MoveKey(key)) return *step;
    if (const std::optional<Step> step = EditKey(key)) return *step;
    if (IsPrintable(key)) return Literal(key);
    return CommonEditKey(key, keys_, changed_, [this] { Restart(); });
  }

  // A digit key; a blank types 0.
  Step TypeDigit(int key) {
    const char digit = key == ' ' ? '0' : static_cast<char>(key);
    return shift_ ? Shift(digit) : Place(digit);
  }

  std::optional<Step> MoveKey(int key) {
    switch (key) {
      case kKeyHome: cursor_ = StartPosition(); return Step::kStay;
      case kKeyLeft:
        if (cursor_ == 0) {
          Beep();
        } else {
          cursor_ = std::min(cursor_, DigitCount()) - 1;
          shift_ = false;
        }
        return Step::kStay;
      case kKeyRight:
        if (cursor_ >= DigitCount() - 1) {
          shift_ = false;
          if (Flag(kImmediate)) return Step::kForward;
          Beep();
        } else {
          ++cursor_;
          shift_ = false;
        }
        return Step::kStay;
      case kKeyEnd:
        cursor_ = DigitCount() - 1;
        shift_ = false;
        return Step::kStay;
      case kKeyTab: {
        const int first = FirstOfGroup(GroupOf(cursor_) + 1);
        if (first < 0) {
          Beep();
        } else {
          cursor_ = first;
        }
        return Step::kStay;
      }
      case kKeyShiftTab: {
        const int group = GroupOf(cursor_);
        if (group == 0) {
          Beep();
        } else {
          cursor_ = FirstOfGroup(group - 1);
        }
        return Step::kStay;
      }
      case kKeyEnter:
      case kKeyDown:
      case kKeyPadPlus:
      case kKeyPadMinus: return Step::kForward;
      case kKeyUp: return Step::kBack;
      default: return std::nullopt;
    }
  }

  std::optional<Step> EditKey(int key) {
    switch (key) {
      case kKeyIns:
        shift_ = !shift_;
        cursor_ = StartPosition();
        return Step::kStay;
      case kKeyBackspace:
        if (shift_) {
          const int at = std::min(cursor_, DigitCount() - 1);
          for (int k = at; k > 0; --k) Digit(k) = DigitAt(k - 1);
          Digit(0) = '0';
          changed_ = true;
        } else if (cursor_ == 0) {
          Beep();
        } else {
          --cursor_;
          Digit(cursor_) = '0';
          changed_ = true;
        }
        return Step::kStay;
      case kKeyCtrlHome:
        ClearDigits(0);
        cursor_ = StartPosition();
        changed_ = true;
        return Step::kStay;
      case kKeyCtrlEnd:
        ClearDigits(std::min(cursor_, DigitCount()));
        changed_ = true;
        return Step::kStay;
      default: return std::nullopt;
    }
  }

  // Going forward: the edit text read back as a number goes into the field
  // and its variable. A required field holding 0 flashes and editing starts
  // again. An overflow mark left in a digit position is no number: a field
  // left unchanged keeps its value, a changed one beeps and stays.
  bool Store() {
    Value out;
    const bool read = element_.variable.is_none() ? picture_.ReadBack(text_, Variable::Constant(0), false, &out)
                                                  : picture_.ReadBack(text_, element_.variable, false, &out);
    if (!read) {
      if (!changed_) return true;
      Beep();
      return false;
    }
    const double number = out.numeric ? out.number : ParseNumberText(out.text);
    if (Flag(kRequired) && number == 0) {
      FlashRequired(edit_, width_);
      cursor_ = StartPosition();
      return false;
    }
    edit_.value() = out;
    if (!element_.variable.is_none() && !element_.variable.is_constant()) element_.variable.Set(out);
    return true;
  }

  const Picture& picture_;
  const int width_;
  std::vector<int> digits_;  // display positions of the digit positions, in order
  int integer_digits_ = 0;
  std::string text_;
  int cursor_ = 0;  // index into digits_; DigitCount() = past the last
  bool shift_ = false;
};

}  // namespace

FieldExit EditNumericField(FieldEdit& edit) { return NumericEditor(edit).Edit(); }

}  // namespace screen
