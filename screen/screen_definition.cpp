/*
 * Builds the element tables that describe screens and checks them when a definition is made. The
 * helper functions each return one Element with the members its kind needs; a caller collects
 * these in an ElementList and hands the list to the ScreenDefinition constructor. That constructor
 * makes one pass in element order, which numbers the fields, links menu items to their menus and
 * halts on the first broken rule. The queries at the end rely on those checks and do not repeat
 * them. Constant text travels in its coded form and is decoded when its characters or its length
 * are needed.
 */
#include "screen/screen_definition.h"

#include "runtime/error_codes.h"
#include "runtime/halt.h"

namespace screen {

// For example, the bytes 0x41 0xFF 0xB0 0x03 decode to one 0x41 followed by three 0xB0, four
// characters in all. A count of 0 adds nothing.
std::string DecodeText(std::string_view coded, bool run_coded) {
  if (!run_coded) return std::string(coded);
  std::string out;
  for (size_t i = 0; i < coded.size(); ++i) {
    // char may be signed, in which case 0xFF would read as -1 and never equal kRunByte; the cast
    // makes the comparison work either way.
    auto byte = static_cast<uint8_t>(coded[i]);
    if (byte != kRunByte) {
      out += coded[i];
      continue;
    }
    if (i + 2 >= coded.size()) break;  // a cut-short run stands for nothing
    char c = coded[i + 1];
    auto n = static_cast<uint8_t>(coded[i + 2]);
    out.append(n, c);
    // Skips the character and the count; the loop's own step passes the run byte, so a run uses up
    // three bytes.
    i += 2;
  }
  return out;
}

TextPiece Ch(uint8_t c) {
  if (c == kRunByte) return Copies(c, 1);  // 0xFF itself must be coded as a run
  return TextPiece::Coded(std::string(1, static_cast<char>(c)));
}

// The count is stored in one byte, so a larger n must halt here or it would wrap to a shorter run.
// Copies(0xB0, 80) gives the bytes 0xFF 0xB0 0x50.
TextPiece Copies(uint8_t c, int n) {
  if (n < 0 || n > 255) runtime::Halt(runtime::kInternalError, "SCREEN TEXT: A RUN HOLDS 0 TO 255 CHARACTERS");
  std::string bytes;
  bytes += static_cast<char>(kRunByte);
  bytes += static_cast<char>(c);
  bytes += static_cast<char>(n);
  return TextPiece::Coded(std::move(bytes));
}

TextPiece Transparent(int n) { return Copies(kTransparent, n); }

// Joins the coded bytes without decoding them. The result is therefore run coded whenever a piece
// holds a run, whatever flags the element will carry.
std::string CodeText(std::initializer_list<TextPiece> pieces) {
  std::string out;
  for (const TextPiece& p : pieces) out += p.coded;
  return out;
}

// Menu item text is returned as it stands, even when kRunCoded is set. A display variable has no
// constant text and gives an empty string.
std::string Element::DecodedText() const {
  if (kind == ElementKind::kMenuItem) return text;
  if (!is_literal_text()) return {};
  return DecodeText(text, (flags & kRunCoded) != 0);
}

namespace {

// Accepts any place, including row or column 0; the ScreenDefinition constructor is what halts on
// those.
Element Base(ElementKind kind, int row, int column, uint16_t flags) {
  Element e;
  e.kind = kind;
  e.row = static_cast<uint8_t>(row);
  e.column = static_cast<uint8_t>(column);
  e.flags = flags;
  return e;
}

// An element that covers `rows` by `columns` cells from its place.
Element Area(ElementKind kind, int row, int column, int rows, int columns, uint16_t flags) {
  Element e = Base(kind, row, column, flags);
  e.rows = static_cast<uint8_t>(rows);
  e.columns = static_cast<uint8_t>(columns);
  return e;
}

}  // namespace

Element ColourArea(int row, int column, int rows, int columns, uint8_t colour, uint16_t flags) {
  Element e = Area(ElementKind::kColourArea, row, column, rows, columns, flags);
  e.colour = colour;
  return e;
}

// kConstantText is forced on, whatever the caller passes, because DecodedText returns nothing
// without it and the length would become 0. The length counts decoded characters, not bytes: three
// Ch pieces and Transparent(26) take 6 bytes but give length 29. It stops at 255, the most its
// byte can hold, while the text itself is kept whole.
Element Text(int row, int column, std::initializer_list<TextPiece> pieces, uint16_t flags) {
  Element e = Base(ElementKind::kText, row, column, static_cast<uint16_t>(flags | kConstantText));
  e.text = CodeText(pieces);
  if ((e.flags & kRunCoded) == 0) {
    // Without run coding the bytes stand for themselves: decode the pieces
    // here so that a Copies() piece still means what it says.
    e.text = DecodeText(e.text, true);
  }
  e.length = static_cast<uint8_t>(std::min<size_t>(255, e.DecodedText().size()));
  return e;
}

Element Text(int row, int column, std::string_view plain, uint16_t flags) {
  Element e = Base(ElementKind::kText, row, column, static_cast<uint16_t>(flags | kConstantText));
  if ((e.flags & kRunCoded) != 0) {
    // 0xFF in a plain text is a character, not a run: code it as one.
    for (char c : plain) e.text += static_cast<uint8_t>(c) == kRunByte ? Copies(kRunByte, 1).coded : std::string(1, c);
  } else {
    e.text = std::string(plain);
  }
  // Coding 0xFF as a run changes the byte count but not the number of characters, so the plain
  // size is the right length: "a", 0xFF, "b" is stored in 5 bytes and has length 3.
  e.length = static_cast<uint8_t>(std::min<size_t>(255, plain.size()));
  return e;
}

// The bytes are kept exactly as given and flags decide how they are read: 0xFF 0xB0 0x50 has
// length 80 with kRunCoded and length 3 without it.
Element CodedText(int row, int column, std::string coded, uint16_t flags) {
  Element e = Base(ElementKind::kText, row, column, static_cast<uint16_t>(flags | kConstantText));
  e.text = std::move(coded);
  e.length = static_cast<uint8_t>(std::min<size_t>(255, e.DecodedText().size()));
  return e;
}

// Shares kText with literal text, so kConstantText has to be cleared; that flag alone tells the
// two apart.
Element DisplayVariable(int row, int column, int length, uint16_t flags) {
  Element e = Base(ElementKind::kText, row, column, static_cast<uint16_t>(flags & ~kConstantText));
  e.length = static_cast<uint8_t>(length);
  return e;
}

// Keeps only the address of the picture, which must outlive the element and each definition built
// from it.
Element PictureDisplay(int row, int column, const Picture& picture, uint16_t flags) {
  Element e = Base(ElementKind::kPictureDisplay, row, column, flags);
  e.picture = &picture;
  e.length = static_cast<uint8_t>(picture.width());
  return e;
}

Element RepeatGroup(int row, int column, int down, int across, int row_step, int column_step, Variable index) {
  Element e = Base(ElementKind::kRepeatGroup, row, column, 0);
  e.down = static_cast<uint8_t>(down);
  e.across = static_cast<uint8_t>(across);
  e.row_step = static_cast<uint8_t>(row_step);
  e.column_step = static_cast<uint8_t>(column_step);
  e.index = index;
  return e;
}

Element EntryField(int row, int column, const Picture* picture, Variable variable, uint16_t flags) {
  Element e = Base(ElementKind::kEntryField, row, column, flags);
  e.picture = picture;
  e.variable = variable;
  return e;
}

Element PositionMarker(int row, int column) { return EntryField(row, column, nullptr, {}, kFieldFlags); }

// item_count is a promise: the caller must add that many MenuItem elements directly after this
// one, or the ScreenDefinition constructor halts.
Element Menu(int row, int column, int item_count, uint16_t flags, Variable variable, const Picture* picture) {
  Element e = Base(ElementKind::kMenu, row, column, flags);
  e.item_count = item_count;
  e.variable = variable;
  e.picture = picture;
  return e;
}

Element MenuItem(int row, int column, std::string_view text, uint16_t flags) {
  Element e = Base(ElementKind::kMenuItem, row, column, flags);
  e.text = std::string(text);
  e.length = static_cast<uint8_t>(std::min<size_t>(255, text.size()));
  return e;
}

Element PauseField(int row, int column, Variable prompt, uint16_t flags) {
  Element e = Base(ElementKind::kPauseField, row, column, flags);
  e.prompt = prompt;
  return e;
}

Element SelectionBar(int row, int column, int rows, int columns, uint16_t flags) {
  return Area(ElementKind::kSelectionBar, row, column, rows, columns, flags);
}

Element TextBox(int row, int column, int rows, int columns, Variable variable, uint16_t flags) {
  Element e = Area(ElementKind::kTextBox, row, column, rows, columns, flags);
  e.variable = variable;
  return e;
}

// The element numbers that Add returns are dropped, but each text still takes one, so later
// elements number on from there.
void AddTexts(ElementList& e, std::initializer_list<PlacedText> texts) {
  for (const PlacedText& t : texts) e.Add(Text(t.row, t.column, t.text));
}

// header_ is set before the body runs, so Fault can already name the screen.
ScreenDefinition::ScreenDefinition(ScreenHeader header, std::vector<Element> elements)
    : header_(std::move(header)), elements_(std::move(elements)) {
  if (header_.rows > 25) Fault(0, "a window has at most 25 rows");
  if (header_.columns > 80) Fault(0, "a window has at most 80 columns");
  const int count = element_count();
  field_numbers_.assign(static_cast<size_t>(count), 0);
  menu_of_.assign(static_cast<size_t>(count), 0);

  for (int n = 1; n <= count; ++n) {
    Element& e = elements_[static_cast<size_t>(n - 1)];
    if (e.row < 1 || e.column < 1) Fault(n, "rows and columns count from 1");
    if (e.group != 0) {
      // The range tests come first so that a wrong group number halts before it is used as an
      // index.
      if (e.group < 1 || e.group > count ||
          elements_[static_cast<size_t>(e.group - 1)].kind != ElementKind::kRepeatGroup) {
        Fault(n, "its group names no repeat group");
      }
      if (e.kind == ElementKind::kRepeatGroup) Fault(n, "a repeat group cannot be in a group");
    }
    if (e.kind == ElementKind::kRepeatGroup) {
      if (e.down < 1 || e.across < 1) Fault(n, "a repeat group has at least one occurrence");
      e.first_field = 0;
      e.last_field = 0;
    }
    if (e.is_field()) {
      field_elements_.push_back(n);
      // The element has just been appended, so the new count is its own field number, and fields
      // number from 1 in element order.
      int number = field_count();
      field_numbers_[static_cast<size_t>(n - 1)] = number;
      if (e.group != 0) {
        Element& g = elements_[static_cast<size_t>(e.group - 1)];
        // The first field is set once while the last moves on with each member: a group holding
        // fields 3, 4 and 5 ends with 3 and 5.
        if (g.first_field == 0) g.first_field = number;
        g.last_field = number;
      }
    }
    if (e.kind == ElementKind::kMenu) {
      // n + item_count is the number of the last item. With 10 elements, a menu at 7 that counts 4
      // items would need element 11 and halts.
      if (e.item_count < 0 || n + e.item_count > count) Fault(n, "the menu has fewer items after it than it counts");
      for (int i = 1; i <= e.item_count; ++i) {
        if (elements_[static_cast<size_t>(n - 1 + i)].kind != ElementKind::kMenuItem) {
          Fault(n + i, "a menu's items follow it without other elements between");
        }
        // Marks the items ahead of the pass, so that when it reaches them the check below finds
        // their menu. A menu at element 7 with 4 items marks elements 8 to 11.
        menu_of_[static_cast<size_t>(n - 1 + i)] = n;
      }
    }
    if (e.kind == ElementKind::kMenuItem && menu_of_[static_cast<size_t>(n - 1)] == 0) {
      Fault(n, "a menu item belongs to the menu before it");
    }
    if ((e.kind == ElementKind::kSelectionBar || e.kind == ElementKind::kTextBox ||
         e.kind == ElementKind::kColourArea) &&
        (e.rows < 1 || e.columns < 1)) {
      Fault(n, "the element needs rows and columns");
    }
    if (e.kind == ElementKind::kPictureDisplay && e.picture == nullptr) Fault(n, "a picture display needs a picture");
    if (e.kind == ElementKind::kTextBox && e.variable.is_none()) Fault(n, "a text box needs a variable");
  }
}

// Plain counting is enough because the constructor has made sure that the items directly follow
// their menu. An element of another kind gives an empty list.
std::vector<int> ScreenDefinition::menu_items(int menu_element) const {
  std::vector<int> items;
  const Element& m = element(menu_element);
  if (m.kind != ElementKind::kMenu) return items;
  for (int i = 1; i <= m.item_count; ++i) items.push_back(menu_element + i);
  return items;
}

int ScreenDefinition::occurrences(int element_number) const {
  const Element& e = element(element_number);
  if (e.group == 0) return 1;
  const Element& g = element(e.group);
  return g.down * g.across;
}

// Occurrences run down first. In a group 9 down and 2 across with row_step 1, occurrence 11 gives
// (10 mod 9) * 1 = 1, the second row. The constructor guarantees that down is at least 1, so the
// division is defined; occurrence must be 1 or more and is not checked here.
int ScreenDefinition::row_offset(int element_number, int occurrence) const {
  const Element& e = element(element_number);
  if (e.group == 0) return 0;
  const Element& g = element(e.group);
  return ((occurrence - 1) % g.down) * g.row_step;
}

// Whole columns of occurrences passed, times the step: with 9 down and column_step 40, occurrence
// 9 gives 0 and occurrence 10 gives 40.
int ScreenDefinition::column_offset(int element_number, int occurrence) const {
  const Element& e = element(element_number);
  if (e.group == 0) return 0;
  const Element& g = element(e.group);
  return ((occurrence - 1) / g.down) * g.column_step;
}

// Element number 0 means the fault concerns the screen as a whole, and the message then names no
// element. The constructor carries on without a return after each call, so this must not come
// back.
void ScreenDefinition::Fault(int element_number, const std::string& what) const {
  std::string place = "SCREEN " + header_.name;
  if (element_number > 0) place += " ELEMENT " + std::to_string(element_number);
  runtime::Halt(runtime::kInternalError, place, 0, what);
}

}  // namespace screen
