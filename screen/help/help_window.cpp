#include "screen/help/help_window.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "screen/colour.h"
#include "screen/display.h"
#include "screen/fields/field_edit.h"
#include "screen/help/help_file.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/keyboard.h"
#include "screen/menu_links.h"
#include "screen/screen_stack.h"

namespace screen {
namespace {

const char* const kFileGone = "Help file cannot be found";
const char* const kNoHelp = "No help is available";
const char* const kNoTopic = "No help for this topic can be found";

constexpr std::uint8_t kMessageColour = 0x4F;  // white on red
constexpr std::uint8_t kShadowColour = 0x00;
constexpr int kMessageRow = 9, kMessageColumn = 20, kMessageRows = 3, kMessageColumns = 40;

struct HelpState {
  // The generation of the name whose index is held; 0 = none held.
  std::uint64_t generation = 0;
  std::vector<HelpIndexEntry> index;
  std::deque<std::string> history;
};

HelpState& State() {
  static HelpState state;
  return state;
}

bool IsReturn(const std::string& topic) { return topic == NormalizeHelpTopic("RETURN"); }

bool IsClosingKey(int key) {
  return key == kKeyEsc || key == kKeyCtrlEsc || key == kKeyCtrlQ || key == kKeyEnter || key == kKeyPgDn ||
         key == kKeyCtrlEnter;
}

bool IsOtherFunctionKey(int key) {
  return (key >= 2050 && key <= 2060) || (key >= 2561 && key <= 2572) || (key >= 3073 && key <= 3084) ||
         (key >= 3586 && key <= 3596);
}

std::uint8_t ForDisplay(std::uint8_t colour, bool reversed_on_mono) {
  if (ActiveDisplay().black_and_white()) {
    colour = MonochromeColour(reversed_on_mono ? ReverseColour(colour) : colour);
  }
  return OutputColours().Map(colour);
}

// What the display and cursor were before the help drew anything.
struct SavedDisplay {
  Frame frame;
  Cursor cursor;
  Sight sight;
  void Save() {
    frame = ActiveDisplay().Snapshot();
    cursor = ActiveDisplay().cursor();
    sight = ActiveDisplay().sight();
  }
  void Restore() const {
    Display& d = ActiveDisplay();
    d.Restore(frame);
    d.SetWindowSight(sight.window_top, sight.window_bottom);
    d.SetFocusSight(sight.focus_top, sight.focus_bottom);
    d.SetCursor(cursor.row, cursor.column);
    d.SetCursorShape(cursor.shape);
    d.ShowCursor(cursor.visible);
  }
};

// The message box: the message centred on the middle row of a 3 x 40 box,
// white on red with a shadow, a beep, then the next closing key.
void ShowMessage(const std::string& message) {
  Display& d = ActiveDisplay();
  SavedDisplay saved;
  saved.Save();
  d.ShowCursor(false);
  d.SetWindowSight(kMessageRow, kMessageRow + kMessageRows);
  const std::uint8_t colour = ForDisplay(kMessageColour, false);
  for (int r = 0; r < kMessageRows; ++r) {
    for (int c = 0; c < kMessageColumns; ++c) {
      std::uint8_t ch = ' ';
      const bool top = r == 0, bottom = r == kMessageRows - 1, left = c == 0, right = c == kMessageColumns - 1;
      if ((top || bottom) && !left && !right) ch = 0xCD;
      if ((left || right) && !top && !bottom) ch = 0xBA;
      if (top && left) ch = 0xC9;
      if (top && right) ch = 0xBB;
      if (bottom && left) ch = 0xC8;
      if (bottom && right) ch = 0xBC;
      d.Put(kMessageRow + r, kMessageColumn + c, {ch, colour});
    }
  }
  const int start = kMessageColumn + (kMessageColumns - static_cast<int>(message.size())) / 2;
  for (std::size_t i = 0; i < message.size(); ++i) {
    d.PutChar(kMessageRow + 1, start + static_cast<int>(i), static_cast<std::uint8_t>(message[i]));
  }
  // The shadow: the column right of the box and the row below it keep
  // their characters and turn black.
  const std::uint8_t shadow = ForDisplay(kShadowColour, false);
  for (int r = kMessageRow + 1; r <= kMessageRow + kMessageRows; ++r)
    d.PutAttr(r, kMessageColumn + kMessageColumns, shadow);
  for (int c = kMessageColumn + 1; c <= kMessageColumn + kMessageColumns; ++c)
    d.PutAttr(kMessageRow + kMessageRows, c, shadow);
  Keyboard& keys = ScreenKeyboard();
  keys.Beep();
  while (!IsClosingKey(keys.ReadPlainKey())) {}
  saved.Restore();
}

// Where a help window of rows x columns opens: a fixed window at its own
// place (moved up or left until it fits), others against the cursor area.
WindowPlace PlaceHelp(const HelpScreen& page, int r, int c, int w) {
  const int rows = page.rows, columns = page.columns;
  if (page.fixed) {
    return {std::clamp(page.top, 1, kRows - rows + 1), std::clamp(page.left, 1, kColumns - columns + 1)};
  }
  r = std::clamp(r, 1, kRows);
  c = std::clamp(c, 1, kColumns);
  w = std::clamp(w, 0, kColumns);
  WindowPlace place{};
  if (c + w + columns - 1 < 81) {
    place.left = c + w;
  } else if (c - columns < 1) {
    place.left = 41 - columns / 2;
  } else {
    place.left = c - columns;
  }
  if (r + rows < 26) {
    place.top = r + 1;
  } else if (r - rows < 1) {
    place.top = 13 - rows / 2;
  } else {
    place.top = r - rows;
  }
  return place;
}

// One page on the display, with its highlighted link.
class HelpPage {
 public:
  HelpPage(const HelpScreen& page, HelpFormat format, WindowPlace place) : page_(page), format_(format), place_(place) {
    std::vector<ItemPlace> places;
    for (const HelpLink& l : page_.links) places.push_back({l.row, l.column, l.length});
    links_ = WorkOutLinks(places, /*wrap=*/false);
  }

  int count() const { return static_cast<int>(page_.links.size()); }

  void Draw() {
    Display& d = ActiveDisplay();
    d.SetWindowSight(place_.top, place_.top + page_.rows - 1);
    for (int r = 1; r <= page_.rows; ++r) {
      for (int c = 1; c <= page_.columns; ++c) {
        const std::size_t i = static_cast<std::size_t>((r - 1) * page_.columns + (c - 1));
        const int row = place_.top + r - 1, column = place_.left + c - 1;
        const Cell beneath = d.Get(row, column);
        const std::uint8_t ch = page_.characters[i], flags = page_.flags[i];
        std::uint8_t colour = page_.colours[i];
        bool reversed_on_mono = false;
        if (format_ == HelpFormat::kSecond) {
          if ((flags & kHelpCellBeneath) != 0 && ch == ' ') continue;  // transparent
          if ((flags & kHelpCellBeneath) != 0 && (flags & kHelpCellOwnColour) == 0) {
            colour = beneath.attr;
            if ((flags & kHelpCellBright) != 0) colour |= 0x08;
            if ((flags & kHelpCellBlink) != 0) colour |= 0x80;
            if ((flags & kHelpCellReverse) != 0) colour = ReverseColour(colour);
          }
          reversed_on_mono = (flags & kHelpCellReverse) != 0;
        } else {
          reversed_on_mono = (flags & kHelpCellMonoReverse) != 0;
        }
        d.Put(row, column, {ch, ForDisplay(colour, reversed_on_mono)});
      }
    }
    for (int l = 1; l <= count(); ++l) Paint(l, false);
  }

  // The link (from 1) at display cell (row, column); 0 for none.
  int LinkAt(int row, int column) const {
    for (int l = 1; l <= count(); ++l) {
      const HelpLink& link = page_.links[static_cast<std::size_t>(l - 1)];
      const int left = place_.left + link.column - 1;
      if (row == place_.top + link.row - 1 && column >= left && column < left + link.length) return l;
    }
    return 0;
  }

  // Paints link l (from 1) in its highlight or normal colour.
  void Paint(int l, bool highlighted) {
    if (l < 1 || l > count()) return;
    const HelpLink& link = page_.links[static_cast<std::size_t>(l - 1)];
    const std::uint8_t colour = ForDisplay(highlighted ? link.highlight : link.normal, false);
    for (int k = 0; k < link.length; ++k) {
      ActiveDisplay().PutAttr(place_.top + link.row - 1, place_.left + link.column - 1 + k, colour);
    }
    if (highlighted) ActiveDisplay().SetFocusSight(place_.top + link.row - 1, place_.top + link.row - 1);
  }

  // The link in direction d, or, without one, the far end of the links the
  // other way.
  int Move(int from, Direction d) const {
    return StepOrFarEnd(from, d, count(), [this](int link, Direction way) { return LinkToward(links_, link, way); });
  }

  // The next link after `from` whose hot key is `key`, going round; 0 when
  // none has it.
  int HotKey(int from, int key) const {
    const int wanted = UpperCaseKey(key);
    for (int i = 1; i <= count(); ++i) {
      const int l = (from - 1 + i) % count() + 1;
      if (UpperCaseKey(page_.links[static_cast<std::size_t>(l - 1)].hot_key) == wanted) return l;
    }
    return 0;
  }

 private:
  const HelpScreen& page_;
  HelpFormat format_;
  WindowPlace place_;
  std::vector<MenuLinks> links_;
};

void AddToHistory(const std::string& topic) {
  std::deque<std::string>& history = State().history;
  auto free_bytes = [&] { return kHelpHistoryPool - kHelpHistoryEntry * static_cast<int>(history.size()); };
  while (free_bytes() <= kHelpHistoryReserve && !history.empty()) history.pop_front();
  if (free_bytes() > kHelpHistoryReserve) history.push_back(topic);
}

// Opens the help file: the first time after naming it, reads its index.
// Shows the message and returns false when there is no help.
bool OpenHelpFile(HelpFileReader* reader) {
  HelpState& state = State();
  const std::string& name = HelpFileName();
  const bool first = state.generation != HelpFileGeneration() || name.empty();
  if (name.empty()) {
    ShowMessage(kNoHelp);
    return false;
  }
  const std::string path = FindHelpFile(name);
  if (path.empty()) {
    ShowMessage(first ? kNoHelp : kFileGone);
    return false;
  }
  if (reader->Open(path) != HelpRead::kOk) {
    ShowMessage(kNoHelp);
    return false;
  }
  if (first) {
    state.generation = 0;
    state.history.clear();
    if (reader->ReadIndex(&state.index) != HelpRead::kOk) {
      reader->Close();
      ShowMessage(kNoHelp);
      return false;
    }
    state.generation = HelpFileGeneration();
  }
  return true;
}

// The highlight after a key that moves it on a page with links; 0 when the
// key moves nothing.
int MovedHighlight(const HelpPage& shown, int highlight, int key) {
  switch (key) {
    case kKeyTab: return highlight % shown.count() + 1;
    case kKeyShiftTab: return highlight == 1 ? shown.count() : highlight - 1;
    case kKeyHome: return 1;
    case kKeyEnd: return shown.count();
    case kKeyUp: return shown.Move(highlight, Direction::kUp);
    case kKeyDown: return shown.Move(highlight, Direction::kDown);
    case kKeyLeft: return shown.Move(highlight, Direction::kLeft);
    case kKeyRight: return shown.Move(highlight, Direction::kRight);
    default: return IsPrintable(key) ? shown.HotKey(highlight, key) : 0;
  }
}

// Reads keys on the shown page of `topic` until one leaves it: returns the
// topic to show next, or nothing when the help closes. Following a link
// puts `topic` on the history and remembers the link in `entry`.
std::optional<std::string> ReadPageKeys(HelpPage& shown, const HelpScreen& page, HelpIndexEntry* entry,
                                        const std::string& topic, const std::string& start) {
  HelpState& state = State();
  Keyboard& keys = ScreenKeyboard();
  int highlight = entry->remembered_link >= 1 && entry->remembered_link <= shown.count() ? entry->remembered_link : 1;
  // The mouse: the wheel moves the highlight as Up and Down do, a click on
  // a link highlights it, a click on the highlighted link follows it.
  struct Links : MouseTarget {
    Links(const HelpPage& p, const int& h) : page(p), highlighted(h) {}
    int ItemAt(int row, int column) const override { return page.LinkAt(row, column); }
    int Highlighted() const override { return highlighted; }
    const HelpPage& page;
    const int& highlighted;
  } links(shown, highlight);
  for (;;) {
    const bool with_links = shown.count() >= 1;  // a link count of 2 or more
    if (with_links) shown.Paint(highlight, true);
    const int key = keys.ReadPlainKey(&links);
    if (with_links) shown.Paint(highlight, false);
    if (key == kKeyMouse) {
      highlight = keys.mouse_item();
      continue;
    }
    std::string next;
    switch (key) {
      case kKeyEsc:
      case kKeyCtrlEsc:
      case kKeyCtrlQ: return std::nullopt;
      case kKeyEnter:
      case kKeyPgDn:
      case kKeyCtrlEnter:
        if (with_links) {
          next = page.links[static_cast<std::size_t>(highlight - 1)].target;
          entry->remembered_link = highlight;
        } else if (page.link_count == 1) {
          next = page.single_target;
        } else {
          return std::nullopt;
        }
        if (!next.empty()) AddToHistory(topic);
        break;
      case kKeyPgUp:
        if (!state.history.empty()) {
          next = state.history.back();
          state.history.pop_back();
        }
        break;
      case kKeyF1:
      case kKeyShiftF1:
        if (!state.history.empty()) {
          state.history.clear();
          next = start;
        } else {
          keys.Beep();
        }
        break;
      default:
        if (IsOtherFunctionKey(key)) {
          keys.Beep();            // no function-key handler is installed
        } else if (with_links) {  // pages with fewer than two links ignore other keys
          if (const int moved = MovedHighlight(shown, highlight, key); moved != 0) {
            highlight = moved;
          } else {
            keys.Beep();
          }
        }
        break;
    }
    if (!next.empty()) return next;
  }
}

}  // namespace

void HelpStatement(std::optional<std::string_view> file, std::optional<std::string_view> default_topic) {
  if (file) SetHelpFile(*file);
  if (default_topic) {
    SetDefaultHelpTopic(*default_topic);
    SetCurrentHelpTopic(*default_topic);
  }
}

void ShowHelp(std::string_view asked, int row, int column, int width) {
  const std::string start = NormalizeHelpTopic(asked);
  if (IsReturn(start) || start.find_first_not_of(' ') == std::string::npos) return;
  HelpFileReader reader;
  if (!OpenHelpFile(&reader)) return;
  HelpState& state = State();
  state.history.clear();
  SavedDisplay saved;
  saved.Save();
  std::string topic = start;
  for (;;) {
    HelpIndexEntry* entry = FindHelpTopic(state.index, topic);
    if (entry == nullptr) {
      if (!IsReturn(topic)) ShowMessage(kNoTopic);
      break;
    }
    HelpScreen page;
    if (reader.ReadScreen(entry->offset, &page) != HelpRead::kOk) {
      ShowMessage(kNoHelp);
      break;
    }
    HelpPage shown(page, reader.format(), PlaceHelp(page, row, column, width));
    ActiveDisplay().ShowCursor(false);
    shown.Draw();
    const std::optional<std::string> next = ReadPageKeys(shown, page, entry, topic, start);
    if (!next) break;
    saved.Restore();
    topic = NormalizeHelpTopic(*next);
  }
  saved.Restore();
}

void ShowHelpAtCursorArea(const std::string& topic) {
  const CursorArea area = GetCursorArea();
  ShowHelp(topic, area.row, area.column, area.width);
}

void ResetHelpForTests() {
  State() = HelpState{};
  SetHelpFile("");
}

}  // namespace screen
