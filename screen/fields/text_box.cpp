#include "screen/fields/text_box.h"

#include <algorithm>
#include <optional>
#include <string>

#include "screen/keyboard/key_codes.h"
#include "screen/screen_stack.h"

namespace screen {
namespace {

// The length of the text edited: a text or string variable's length, else
// the whole box.
int TextLength(const Element& e) {
  const size_t length = TextVariableLength(e.variable);
  return length > 0 ? static_cast<int>(length) : std::max(1, e.rows * e.columns);
}

class TextBoxEditor : EntryEditor {
 public:
  explicit TextBoxEditor(FieldEdit& edit)
      : EntryEditor(edit),
        rows_(std::max<int>(1, edit.def.rows)),
        columns_(std::max<int>(1, edit.def.columns)),
        length_(TextLength(edit.def)),
        text_rows_((length_ + columns_ - 1) / columns_) {}

  FieldExit Edit() {
    EditModes modes(keys_, element_.flags);
    Start(edit_.value());
    for (;;) {
      Show();
      const int key = keys_.ReadKey();
      const Step step = keys_.alerted() ? Step::kForward : Handle(key);
      if (step == Step::kForward) {
        Store();
        return Leave(FieldExit::kForward);
      }
      if (step == Step::kBack) return Leave(FieldExit::kBack);
    }
  }

 private:
  using Step = EditStep;

  char& At(int p) { return text_[static_cast<size_t>(p)]; }
  int Row() const { return pos_ / columns_; }
  int Column() const { return pos_ % columns_; }
  int RowStart(int row) const { return row * columns_; }
  int RowEnd(int row) const { return std::min(RowStart(row) + columns_, length_); }  // exclusive
  int MaxTop() const { return std::max(0, text_rows_ - rows_); }

  void Start(const Value& value) {
    text_ = value.numeric ? NumberText(value.number) : value.text;
    text_.resize(static_cast<size_t>(length_), ' ');
    pos_ = 0;
    top_ = 0;
    changed_ = false;
  }

  void Show() {
    if (Row() < top_) top_ = Row();
    if (Row() >= top_ + rows_) top_ = Row() - rows_ + 1;
    for (int i = 0; i < rows_; ++i) {
      const int row = top_ + i;
      std::string line;
      if (row < text_rows_)
        line = text_.substr(static_cast<size_t>(RowStart(row)), static_cast<size_t>(RowEnd(row) - RowStart(row)));
      line.resize(static_cast<size_t>(columns_), ' ');
      PaintString(edit_.row + i, edit_.column, line, edit_.selected_colour());
    }
    ShowEditCursor(edit_.row + Row() - top_, edit_.column + Column(), keys_.insert_mode());
  }

  // Right past the end of a row goes on at the start of the next; at the
  // very end of the text it beeps, or completes an immediate box.
  Step MoveRight() {
    if (pos_ >= length_ - 1) {
      if (Flag(kImmediate)) return Step::kForward;
      Beep();
      return Step::kStay;
    }
    ++pos_;
    return Step::kStay;
  }

  Step MoveLeft() {
    if (pos_ == 0) {
      Beep();
    } else {
      --pos_;
    }
    return Step::kStay;
  }

  // Moves the rest of the cursor's row one place right from `at`, or left
  // onto `at`, a blank entering at the freed end.
  void ShiftRight(int at) {
    const int end = RowEnd(at / columns_);
    for (int p = end - 1; p > at; --p) At(p) = At(p - 1);
    At(at) = ' ';
  }
  void ShiftLeft(int at) {
    const int end = RowEnd(at / columns_);
    for (int p = at; p < end - 1; ++p) At(p) = At(p + 1);
    At(end - 1) = ' ';
  }
  bool RowFull(int at) const { return text_[static_cast<size_t>(RowEnd(at / columns_) - 1)] != ' '; }

  Step Type(int key) {
    if (Flag(kUpperCase)) key = UpperCaseKey(key);
    if (keys_.insert_mode()) {
      if (RowFull(pos_)) {
        Beep();
        return Step::kStay;
      }
      ShiftRight(pos_);
    }
    At(pos_) = static_cast<char>(key);
    changed_ = true;
    return MoveRight();
  }

  Step WordRight() {
    int p = pos_;
    while (p < length_ && At(p) != ' ') ++p;
    while (p < length_ && At(p) == ' ') ++p;
    if (p >= length_) {
      Beep();
    } else {
      pos_ = p;
    }
    return Step::kStay;
  }

  Step WordLeft() {
    int p = pos_ - 1;
    while (p > 0 && At(p) == ' ') --p;
    while (p > 0 && At(p - 1) != ' ') --p;
    if (p < 0 || At(p) == ' ') {
      Beep();
    } else {
      pos_ = p;
    }
    return Step::kStay;
  }

  // On the last row Enter and Down complete the box from column 1, else
  // they go to column 1 of that row (Down with a beep).
  Step LastRowEnterOrDown(bool down) {
    if (Column() == 0) return Step::kForward;
    pos_ = RowStart(Row());
    if (down) Beep();
    return Step::kStay;
  }

  // A paste is typed from the cursor on, row after row, as far as it fits
  // and without completing the box; what does not fit gets one beep.
  Step Paste() {
    const std::string text = keys_.TakePaste();
    Keyboard::PasteTyping typing(keys_);
    for (size_t i = 0; i < text.size(); ++i) {
      const int before = pos_;
      Type(static_cast<uint8_t>(text[i]));
      if (pos_ == before) {
        // The end of the text, or a full row in insert mode: the rest does
        // not fit.
        if (i + 1 < text.size()) Beep();
        break;
      }
    }
    return Step::kStay;
  }

  // The editor's keys: typing and pasting, the keys that move the cursor
  // within its row and from row to row, the keys that change the text, then
  // the keys all entry editors share.
  Step Handle(int key) {
    if (IsPrintable(key)) return Type(key);
    if (key == kKeyPaste) return Paste();
    if (const std::optional<Step> step = MoveInRow(key)) return *step;
    if (const std::optional<Step> step = MoveByRows(key)) return *step;
    if (const std::optional<Step> step = EditKey(key)) return *step;
    return CommonEditKey(key, keys_, changed_,
                         [this] { Start(element_.variable.is_none() ? edit_.value() : element_.variable.Get()); });
  }

  std::optional<Step> MoveInRow(int key) {
    const int row = Row(), column = Column();
    switch (key) {
      case kKeyRight: return MoveRight();
      case kKeyLeft: return MoveLeft();
      case kKeyTab: {
        const int stop = RowStart(row) + (column / 10 + 1) * 10;
        const int to = stop < RowEnd(row) ? stop : RowEnd(row);
        if (to >= length_) {
          if (Flag(kImmediate)) return Step::kForward;
          Beep();
        } else {
          pos_ = to;
        }
        return Step::kStay;
      }
      case kKeyShiftTab:
        if (column > 0) {
          pos_ = RowStart(row) + ((column - 1) / 10) * 10;
        } else if (row == 0) {
          Beep();
        } else {
          pos_ = RowStart(row - 1) + ((columns_ - 1) / 10) * 10;
        }
        return Step::kStay;
      case kKeyCtrlRight: return WordRight();
      case kKeyCtrlLeft: return WordLeft();
      case kKeyHome: {
        const int start = RowStart(row);
        int first = start;
        while (first < pos_ && At(first) == ' ') ++first;
        if (column == 0 || first >= pos_) {
          Beep();
        } else {
          pos_ = first;
        }
        return Step::kStay;
      }
      case kKeyEnd: {
        int last = RowEnd(row) - 1;
        while (last >= RowStart(row) && At(last) == ' ') --last;
        pos_ = std::min(last + 1, RowEnd(row) - 1);
        return Step::kStay;
      }
      default: return std::nullopt;
    }
  }

  std::optional<Step> MoveByRows(int key) {
    const int row = Row(), column = Column();
    switch (key) {
      case kKeyUp:
        if (row == 0) {
          Beep();
        } else {
          pos_ = RowStart(row - 1) + column;
        }
        return Step::kStay;
      case kKeyDown:
        if (row == text_rows_ - 1) return LastRowEnterOrDown(true);
        pos_ = std::min(RowStart(row + 1) + column, length_ - 1);
        return Step::kStay;
      case kKeyEnter:
        if (row == text_rows_ - 1) return LastRowEnterOrDown(false);
        pos_ = RowStart(row + 1);
        return Step::kStay;
      case kKeyPgUp:
        if (top_ == 0) {
          Beep();
        } else {
          top_ = std::max(0, top_ - rows_);
          pos_ = RowStart(std::max(0, row - rows_)) + column;
        }
        return Step::kStay;
      case kKeyPgDn:
        if (top_ >= MaxTop()) {
          Beep();
        } else {
          top_ = std::min(MaxTop(), top_ + rows_);
          pos_ = std::min(RowStart(std::min(text_rows_ - 1, row + rows_)) + column, length_ - 1);
        }
        return Step::kStay;
      case kKeyCtrlPgUp:
        if (top_ == 0) {
          Beep();
        } else {
          top_ = 0;
          pos_ = column;
        }
        return Step::kStay;
      case kKeyCtrlPgDn:
        if (top_ >= MaxTop()) {
          Beep();
        } else {
          top_ = MaxTop();
          pos_ = std::min(RowStart(text_rows_ - 1) + column, length_ - 1);
        }
        return Step::kStay;
      default: return std::nullopt;
    }
  }

  std::optional<Step> EditKey(int key) {
    const int row = Row(), column = Column();
    switch (key) {
      case kKeyBackspace:
        if (pos_ == 0) {
          Beep();
          return Step::kStay;
        }
        --pos_;
        At(pos_) = ' ';
        if (keys_.insert_mode()) ShiftLeft(pos_);
        changed_ = true;
        return Step::kStay;
      case kKeyDel:
        ShiftLeft(pos_);
        changed_ = true;
        return Step::kStay;
      case kKeyPadStar:
        if (RowFull(pos_)) {
          Beep();
          return Step::kStay;
        }
        ShiftRight(pos_);
        changed_ = true;
        return Step::kStay;
      case kKeyCtrlEnd:
        for (int p = pos_; p < RowEnd(row); ++p) At(p) = ' ';
        changed_ = true;
        return Step::kStay;
      case kKeyCtrlHome:
        pos_ = RowStart(row);
        for (int p = pos_; p < RowEnd(row); ++p) At(p) = ' ';
        changed_ = true;
        return Step::kStay;
      case kKeyShiftPadPlus: return Type(row == 0 ? ' ' : static_cast<unsigned char>(At(RowStart(row - 1) + column)));
      case kKeyCtrlBackslash:
        if (SwapCase(At(pos_)) != At(pos_)) {
          At(pos_) = SwapCase(At(pos_));
          changed_ = true;
        }
        return Step::kStay;
      default: return std::nullopt;
    }
  }

  void Store() {
    const Value value = Value::Text(text_);
    edit_.value() = value;
    if (!element_.variable.is_none() && !element_.variable.is_constant()) element_.variable.SetText(text_);
  }

  const int rows_;
  const int columns_;
  const int length_;
  const int text_rows_;
  std::string text_;
  int pos_ = 0;  // cursor as an index into the text; row = pos / columns
  int top_ = 0;  // first text row in view
};

}  // namespace

FieldExit EditTextBox(FieldEdit& edit) { return TextBoxEditor(edit).Edit(); }

}  // namespace screen
