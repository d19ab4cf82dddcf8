#pragma once
// Screen definitions: the fixed description of one procedure's screen, its
// window and its ordered list of elements. A definition is read-only data
// that lives beside its procedure, written so that it reads like the
// screen's element table:
//
//   const ScreenDefinition& MainScreen() {
//     static const ScreenDefinition screen = [] {
//       ElementList e;
//       e.Add(ColourArea(1, 1, 1, 80, 0x0E));
//       e.Add(Text(2, 1, {Copies(0xB0, 80)}));
//       const int box_rows = e.Add(RepeatGroup(6, 1, 9));
//       e.Add(Text(6, 1, {Ch(0xB0), Ch(0xB0), Ch(0xBA), Transparent(26)}).In(box_rows));
//       e.Add(PositionMarker(25, 69));                // field 1
//       e.Add(Menu(25, 69, 4, kRequired));            // field 2
//       e.Add(MenuItem(6, 7, "Video Display Tables"));
//       ...
//       return ScreenDefinition(
//           {.name = "MAIN", .colour = 0x1F, .rows = 25, .columns = 80,
//            .fixed_row = Variable::Constant(1), .fixed_column = Variable::Constant(1),
//            .help = "MAIN"},
//           std::move(e).Take());
//     }();
//     return screen;
//   }
//
// Element numbers count from 1 in list order (as in the screens' tables);
// an element names its repeat group by that number, as ElementList::Add
// returned it. Rows and columns of
// elements count from 1 inside the screen's window.
//
// Building a ScreenDefinition numbers the fields, works out each repeat
// group's first and last field and each menu's items, and checks the table:
// a definition that breaks a rule below (a group number that names no
// repeat group, a menu with fewer items after it than it says, a window
// larger than the display...) halts with error 1008 and the reason.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen/picture.h"
#include "screen/variable.h"

namespace screen {

enum class ElementKind : uint8_t {
  kRepeatGroup = 9,
  kMenuItem = 10,
  kText = 11,  // literal text with flag 0x0020, display variable without
  kPictureDisplay = 12,
  kEntryField = 50,
  kMenu = 51,
  kPauseField = 52,
  kSelectionBar = 53,
  kColourArea = 54,
  kTextBox = 55,
};

// Element flags (and, where told, screen flags).
inline constexpr uint16_t kFromBeneath = 0x0001;  // colour of the first cell; screen: of the screen beneath
inline constexpr uint16_t kBlink = 0x0002;
inline constexpr uint16_t kReverse = 0x0004;
inline constexpr uint16_t kBright = 0x0008;
inline constexpr uint16_t kKeepBeneath = 0x0010;  // colour area: recolour only; screen: do not clear
inline constexpr uint16_t kConstantText = 0x0020;
inline constexpr uint16_t kSelectReverse = 0x0040;  // selected colour = reverse of normal, not bright
inline constexpr uint16_t kRunCoded = 0x0080;
inline constexpr uint16_t kRequired = 0x0100;  // entry field; menu and bar: wrap around
inline constexpr uint16_t kWrap = 0x0100;
inline constexpr uint16_t kUpperCase = 0x0200;
inline constexpr uint16_t kLeftJustify = 0x0400;
inline constexpr uint16_t kKeypad = 0x0800;
inline constexpr uint16_t kImmediate = 0x1000;
inline constexpr uint16_t kOverwrite = 0x2000;
inline constexpr uint16_t kInsert = 0x4000;
inline constexpr uint16_t kCopyDisplay = 0x8000;  // screen: copy the display before opening

// The flags the program's elements carry unless a table says otherwise.
inline constexpr uint16_t kTextFlags = kFromBeneath | kConstantText | kSelectReverse | kRunCoded;
inline constexpr uint16_t kFieldFlags = kFromBeneath | kSelectReverse;
inline constexpr uint16_t kAreaFlags = kSelectReverse;

// Constant text coding: a byte 0xFF introduces a run (0xFF, c, n = n copies
// of c); every other byte stands for itself. In literal texts the character
// 0 is a transparent cell that painting leaves alone.
inline constexpr uint8_t kRunByte = 0xFF;
inline constexpr uint8_t kTransparent = 0x00;

// Decodes a constant text. Without run coding the bytes are the text. A run
// cut short at the end of the text (0xFF without its two bytes) stands for
// nothing.
std::string DecodeText(std::string_view coded, bool run_coded);

// Pieces of a constant text, so that tables read like "0xB0 0xB0, 0xC9,
// 26 times 0xCD": {Ch(0xB0), Ch(0xB0), Ch(0xC9), Copies(0xCD, 26)}.
struct TextPiece {
  std::string coded;
  TextPiece(const char* text) : coded(text) {}       // NOLINT: plain characters
  TextPiece(std::string_view text) : coded(text) {}  // NOLINT
  static TextPiece Coded(std::string bytes) {
    TextPiece p("");
    p.coded = std::move(bytes);
    return p;
  }
};
TextPiece Ch(uint8_t c);             // one character (0 = transparent)
TextPiece Copies(uint8_t c, int n);  // n copies of c, coded as 0xFF c n (n 0 to 255)
TextPiece Transparent(int n);        // n transparent cells
std::string CodeText(std::initializer_list<TextPiece> pieces);

// One screen element. Every element has kind, flags, colour, row, column and
// group; the other members belong to the kinds named beside them.
struct Element {
  ElementKind kind = ElementKind::kText;
  uint16_t flags = 0;
  uint8_t colour = 0;
  uint8_t row = 1;  // inside the window, from 1
  uint8_t column = 1;
  int group = 0;  // element number of its repeat group; 0 = none

  // Repeat group (9). Occurrence k (1-based, up to down * across) lies at
  // row offset ((k-1) mod down) * row_step and column offset
  // ((k-1) div down) * column_step: down first, then across.
  uint8_t down = 1;
  uint8_t across = 1;
  uint8_t row_step = 0;
  uint8_t column_step = 0;
  Variable index = {};  // the occurrence the group's fields work on
  int first_field = 0;  // field numbers inside the group; worked out by
  int last_field = 0;   //   ScreenDefinition, 0 when the group holds none

  // Fields (50-53, 55) and menu items (10).
  uint8_t selected_colour = 0;
  Variable help = {};  // help topic name (up to 8 characters), or none

  // Entry fields, menus, selection bars, text boxes; picture displays (12).
  const Picture* picture = nullptr;
  Variable back_field = {};  // holds a field reference as for select field, or none
  Variable variable = {};    // the variable edited or shown, or none
  int item_count = 0;        // menu: the menu items that follow it

  // Selection bars, colour areas, text boxes.
  uint8_t rows = 0;
  uint8_t columns = 0;

  // Literal text / display variable (11) and menu item text (10).
  uint8_t length = 0;     // characters shown (decoded length for constant text)
  std::string text;       // constant text, coded as flags 0x0020/0x0080 say
  Variable value = {};    // menu item: its value, or none (then its text)
  Variable hot_key = {};  // menu item: its hot key, or none (then the first non-blank)

  // Pause field (52).
  Variable prompt = {};

  // Chainable settings for the less common parts of a table row.
  // clang-format off
  Element& In(int group_element) { group = group_element; return *this; }
  Element& Flags(uint16_t f) { flags = f; return *this; }
  Element& AddFlags(uint16_t f) { flags = static_cast<uint16_t>(flags | f); return *this; }
  Element& Colour(uint8_t c) { colour = c; return *this; }
  Element& Selected(uint8_t c) { selected_colour = c; return *this; }
  Element& Help(Variable topic) { help = topic; return *this; }
  Element& Back(Variable field_reference) { back_field = field_reference; return *this; }
  Element& Value(Variable v) { value = v; return *this; }
  Element& HotKey(Variable k) { hot_key = k; return *this; }
  Element& Index(Variable v) { index = v; return *this; }
  // clang-format on

  bool is_field() const {
    return kind == ElementKind::kEntryField || kind == ElementKind::kMenu || kind == ElementKind::kPauseField ||
           kind == ElementKind::kSelectionBar || kind == ElementKind::kTextBox;
  }
  bool is_literal_text() const { return kind == ElementKind::kText && (flags & kConstantText) != 0; }
  bool is_display_variable() const { return kind == ElementKind::kText && (flags & kConstantText) == 0; }
  // An entry field with neither picture nor variable: the accept loop
  // passes over it; procedures use its number to tell where it returned.
  bool is_position_marker() const {
    return kind == ElementKind::kEntryField && picture == nullptr && variable.is_none();
  }
  // The decoded constant text of a literal text or menu item.
  std::string DecodedText() const;
};

// Helper constructors, one per table row kind. Flags default to what the
// program's elements carry (kTextFlags, kFieldFlags, kAreaFlags).
Element ColourArea(int row, int column, int rows, int columns, uint8_t colour, uint16_t flags = kAreaFlags);
Element Text(int row, int column, std::initializer_list<TextPiece> pieces, uint16_t flags = kTextFlags);
Element Text(int row, int column, std::string_view plain, uint16_t flags = kTextFlags);
// A constant text given as its coded bytes, exactly as a table writes them
// ("\xFF\xB0\x50" is 80 times 0xB0 when flag 0x0080 is set).
Element CodedText(int row, int column, std::string coded, uint16_t flags = kTextFlags);
Element DisplayVariable(int row, int column, int length, uint16_t flags = kFieldFlags);
Element PictureDisplay(int row, int column, const Picture& picture, uint16_t flags = kFieldFlags);
Element RepeatGroup(int row, int column, int down, int across = 1, int row_step = 1, int column_step = 0,
                    Variable index = {});
Element EntryField(int row, int column, const Picture* picture, Variable variable, uint16_t flags = kFieldFlags);
Element PositionMarker(int row, int column);
Element Menu(int row, int column, int item_count, uint16_t flags = kFieldFlags, Variable variable = {},
             const Picture* picture = nullptr);
Element MenuItem(int row, int column, std::string_view text, uint16_t flags = kFieldFlags);
Element PauseField(int row, int column, Variable prompt, uint16_t flags = kFieldFlags);
Element SelectionBar(int row, int column, int rows, int columns, uint16_t flags = kFieldFlags);
Element TextBox(int row, int column, int rows, int columns, Variable variable, uint16_t flags = kFieldFlags);

// The screen-level part of a definition.
struct ScreenHeader {
  std::string name;    // for messages only ("MAIN")
  uint16_t flags = 0;  // screen-level bits 0x0001 0x0002 0x0004 0x0008 0x0010 0x8000
  uint8_t colour = 0x1F;
  uint8_t rows = 0;            // 0 = the full display, no window of its own
  uint8_t columns = 0;         // 0 = 80
  Variable fixed_row = {};     // top row of the window, or none
  Variable fixed_column = {};  // left column, or none
  Variable help = {};          // screen help topic, or none
  uint8_t border = 0xFF;       // border colour index; 0xFF = leave the border alone
};

// A screen's element list as it is built: Add appends an element and
// returns its number, which the members of a repeat group take (.In), so
// that no element number is counted by hand.
class ElementList {
 public:
  int Add(Element element) {
    elements_.push_back(std::move(element));
    return static_cast<int>(elements_.size());
  }
  std::vector<Element> Take() && { return std::move(elements_); }

 private:
  std::vector<Element> elements_;
};

// A plain literal text at its place, for a screen's labels and prose laid
// out as a table.
struct PlacedText {
  int row;
  int column;
  std::string_view text;
};

// Adds one Text element (with kTextFlags) for each of `texts`, in order.
void AddTexts(ElementList& e, std::initializer_list<PlacedText> texts);

class ScreenDefinition {
 public:
  ScreenDefinition(ScreenHeader header, std::vector<Element> elements);

  const ScreenHeader& header() const { return header_; }
  const std::string& name() const { return header_.name; }
  uint16_t flags() const { return header_.flags; }
  // Window size on the display: rows 0 gives the full 25 x 80 display,
  // columns 0 gives 80.
  int window_rows() const { return header_.rows == 0 ? 25 : header_.rows; }
  int window_columns() const { return header_.rows == 0 || header_.columns == 0 ? 80 : header_.columns; }
  bool is_full() const { return header_.rows == 0; }

  // Elements by number, 1 to element_count().
  int element_count() const { return static_cast<int>(elements_.size()); }
  const Element& element(int number) const { return elements_.at(static_cast<size_t>(number - 1)); }
  const std::vector<Element>& elements() const { return elements_; }

  // Fields by number, 1 to field_count().
  int field_count() const { return static_cast<int>(field_elements_.size()); }
  int field_element(int field) const { return field_elements_.at(static_cast<size_t>(field - 1)); }
  const Element& field(int number) const { return element(field_element(number)); }
  // The field number of an element, 0 when it is not a field.
  int field_number(int element_number) const { return field_numbers_.at(static_cast<size_t>(element_number - 1)); }
  // Menus: the element numbers of its items, in order. Menu items: the
  // element number of their menu (menu_of), 0 for other elements.
  std::vector<int> menu_items(int menu_element) const;
  int menu_of(int element_number) const { return menu_of_.at(static_cast<size_t>(element_number - 1)); }

  // Repeat groups. Occurrences of a group (down * across); an element
  // outside any group has one occurrence.
  int occurrences(int element_number) const;
  // Row and column offsets of occurrence k (1-based) of an element's group.
  int row_offset(int element_number, int occurrence) const;
  int column_offset(int element_number, int occurrence) const;

 private:
  [[noreturn]] void Fault(int element_number, const std::string& what) const;

  ScreenHeader header_;
  std::vector<Element> elements_;
  std::vector<int> field_elements_;
  std::vector<int> field_numbers_;
  std::vector<int> menu_of_;
};

}  // namespace screen
