#include "screen/fields/string_field.h"

#include <algorithm>
#include <optional>
#include <string>

#include "screen/keyboard/key_codes.h"
#include "screen/screen_stack.h"

namespace screen {
namespace {

bool AllBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// The characters a numeric variable takes through a string picture.
bool NumberCharacter(int code) {
  return (code >= '0' && code <= '9') || code == '.' || code == '-' || code == 'e' || code == 'E';
}

// The length the value is edited at: a text variable's length, else (a
// numeric variable or none) the picture's width.
size_t EditLength(const Element& e) {
  const size_t length = TextVariableLength(e.variable);
  return length > 0 ? length : static_cast<size_t>(e.picture->width());
}

std::string StartText(const Value& value, size_t length) {
  std::string text = value.numeric ? NumberText(value.number) : value.text;
  // Resizing both pads and cuts: at length 5, "AB" gains three blanks and "ABCDEFG" becomes
  // "ABCDE".
  text.resize(length, ' ');
  return text;
}

class StringEditor : EntryEditor {
 public:
  explicit StringEditor(FieldEdit& edit)
      : EntryEditor(edit),
        width_(FieldWidth(edit.screen, edit.field)),
        length_(static_cast<int>(EditLength(edit.def))) {}

  FieldExit Edit() {
    EditModes modes(keys_, element_.flags);
    Restart();
    for (;;) {
      Show();
      const int key = keys_.ReadKey();
      switch (Handle(key)) {
        case Step::kStay: break;
        case Step::kForward:
          if (Store()) return Leave(FieldExit::kForward);
          break;
        case Step::kBack: return Leave(FieldExit::kBack);
      }
    }
  }

 private:
  using Step = EditStep;

  void Restart() {
    text_ = StartText(edit_.value(), static_cast<size_t>(length_));
    pos_ = 0;
    offset_ = 0;
    changed_ = false;
  }

  void Show() {
    if (pos_ < offset_) offset_ = pos_;
    // Behind the last character the view is pinned to the tail: with width 10 and length 30,
    // position 12 gives offset 3, but position 30 gives offset 20 and not 21, so the cursor stands
    // one cell right of the field.
    if (pos_ >= length_) {
      offset_ = std::max(0, length_ - width_);
    } else if (pos_ >= offset_ + width_) {
      offset_ = pos_ - width_ + 1;
    }
    std::string shown = text_.substr(static_cast<size_t>(std::min(offset_, length_)));
    shown.resize(static_cast<size_t>(std::max(width_, 0)), ' ');
    PaintString(edit_.row, edit_.column, shown, edit_.selected_colour());
    ShowEditCursor(edit_.row, edit_.column + pos_ - offset_, keys_.insert_mode());
  }

  // The cursor moves one place right; reaching the end completes an
  // immediate field, a move beyond it beeps.
  Step MoveRight() {
    if (pos_ >= length_) {
      Beep();
      return Step::kStay;
    }
    ++pos_;
    if (pos_ == length_ && Flag(kImmediate)) return Step::kForward;
    return Step::kStay;
  }

  Step Type(int key) {
    // Folding comes before the number check, so the check sees the character that will be stored.
    if (Flag(kUpperCase)) key = UpperCaseKey(key);
    if (element_.variable.is_numeric() && !NumberCharacter(key)) {
      Beep();
      return Step::kStay;
    }
    if (pos_ >= length_) {
      Beep();
      return Step::kStay;
    }
    const char c = static_cast<char>(key);
    if (keys_.insert_mode()) {
      // Inserting drops the last cell, so it must be blank or text would be lost. With length 4,
      // inserting X at position 1 turns "AB  " into "AXB ", while "ABCD" only beeps.
      if (text_.back() != ' ') {
        Beep();
        return Step::kStay;
      }
      text_.pop_back();
      text_.insert(static_cast<size_t>(pos_), 1, c);
    } else {
      text_[static_cast<size_t>(pos_)] = c;
    }
    changed_ = true;
    return MoveRight();
  }

  int LastNonBlankEnd() const {
    const size_t last = text_.find_last_not_of(' ');
    return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
  }

  // A paste is typed as far as it fits and stays in the field: reaching the
  // end of an immediate field does not complete it, and what does not fit
  // gets one beep.
  Step Paste() {
    const std::string text = keys_.TakePaste();
    Keyboard::PasteTyping typing(keys_);
    // The steps Type returns are dropped, which keeps an immediate field open. The cast stops
    // bytes above 127 from becoming negative key codes where char is signed.
    for (char c : text) Type(static_cast<uint8_t>(c));
    return Step::kStay;
  }

  // The editor's keys: typing, the keys that move the cursor or leave the
  // field, the keys that change the text, then the keys all entry editors
  // share.
  Step Handle(int key) {
    if (IsPrintable(key)) return Type(key);
    if (const std::optional<Step> step = MoveKey(key)) return *step;
    if (const std::optional<Step> step = EditKey(key)) return *step;
    return CommonEditKey(key, keys_, changed_, [this] { Restart(); });
  }

  std::optional<Step> MoveKey(int key) {
    switch (key) {
      case kKeyRight: return MoveRight();
      case kKeyLeft:
        if (pos_ == 0) {
          Beep();
        } else {
          --pos_;
        }
        return Step::kStay;
      // The first press goes to the left edge of the view; pressed there, it goes to the start of
      // the text and Show scrolls back.
      case kKeyHome: pos_ = pos_ == offset_ ? 0 : offset_; return Step::kStay;
      case kKeyEnd: {
        const int last_visible = std::min(offset_ + width_, length_) - 1;
        const int text_end = LastNonBlankEnd();
        // With width 10, offset 0 and 20 characters of text, the first press stops at position 9
        // and the second goes to 20, behind the text.
        pos_ = (pos_ == last_visible || text_end <= last_visible) ? text_end : last_visible;
        return Step::kStay;
      }
      case kKeyTab: {
        if (pos_ >= length_) {
          Beep();
          return Step::kStay;
        }
        const int next = (pos_ / 8 + 1) * 8;
        if (next >= length_) {
          if (Flag(kImmediate)) return Step::kForward;
          pos_ = length_;
        } else {
          pos_ = next;
        }
        return Step::kStay;
      }
      case kKeyShiftTab:
        if (pos_ == 0) {
          Beep();
        } else {
          // Subtracting one first moves a cursor that is already on a stop to the one before: 9
          // goes to 8, and 8 goes to 0.
          pos_ = ((pos_ - 1) / 8) * 8;
        }
        return Step::kStay;
      case kKeyEnter:
      case kKeyDown: return Step::kForward;
      case kKeyUp: return Step::kBack;
      default: return std::nullopt;
    }
  }

  std::optional<Step> EditKey(int key) {
    switch (key) {
      case kKeyPaste: return Paste();
      case kKeyBackspace:
        if (pos_ == 0) return Step::kStay;
        --pos_;
        // Insert mode closes the gap and refills the end with a blank; overwrite mode blanks the
        // cell and leaves the rest in place.
        if (keys_.insert_mode()) {
          text_.erase(static_cast<size_t>(pos_), 1);
          text_.push_back(' ');
        } else {
          text_[static_cast<size_t>(pos_)] = ' ';
        }
        changed_ = true;
        return Step::kStay;
      case kKeyDel:
        if (pos_ >= length_) {
          Beep();
          return Step::kStay;
        }
        text_.erase(static_cast<size_t>(pos_), 1);
        text_.push_back(' ');
        changed_ = true;
        return Step::kStay;
      case kKeyPadStar:
        // The position test must come first: it also keeps back() from being called on an empty
        // text.
        if (pos_ >= length_ || text_.back() != ' ') {
          Beep();
          return Step::kStay;
        }
        text_.pop_back();
        text_.insert(static_cast<size_t>(pos_), 1, ' ');
        changed_ = true;
        return Step::kStay;
      case kKeyCtrlHome:
        text_.assign(static_cast<size_t>(length_), ' ');
        pos_ = 0;
        changed_ = true;
        return Step::kStay;
      case kKeyCtrlEnd:
        for (int i = pos_; i < length_; ++i) text_[static_cast<size_t>(i)] = ' ';
        changed_ = true;
        return Step::kStay;
      case kKeyCtrlBackslash:
        if (Flag(kUpperCase) || pos_ >= length_) {
          Beep();
          return Step::kStay;
        }
        if (char& c = text_[static_cast<size_t>(pos_)]; SwapCase(c) != c) {
          c = SwapCase(c);
          changed_ = true;
        }
        return MoveRight();
      default: return std::nullopt;
    }
  }

  // Going forward: a blank required field flashes and editing starts again;
  // otherwise the value goes into the field and its variable.
  bool Store() {
    if (Flag(kRequired) && AllBlank(text_)) {
      FlashRequired(edit_, width_);
      pos_ = 0;
      offset_ = 0;
      return false;
    }
    Value out;
    if (element_.variable.is_none()) {
      std::string text = text_;
      if (Flag(kLeftJustify)) {
        const size_t first = text.find_first_not_of(' ');
        // Text of blanks only has no first character to keep, so all of it is erased and the
        // resize restores the blanks.
        text.erase(0, first == std::string::npos ? text.size() : first);
        text.resize(static_cast<size_t>(length_), ' ');
      }
      out = Value::Text(text);
    } else {
      element_.picture->ReadBack(text_, element_.variable, Flag(kLeftJustify), &out);
      // A constant cannot be assigned to, so only the field receives the value then.
      if (!element_.variable.is_constant()) element_.variable.Set(out);
    }
    edit_.value() = out;
    return true;
  }

  const int width_;
  const int length_;
  std::string text_;
  int pos_ = 0;
  int offset_ = 0;
};

}  // namespace

FieldExit EditStringField(FieldEdit& edit) { return StringEditor(edit).Edit(); }

}  // namespace screen
