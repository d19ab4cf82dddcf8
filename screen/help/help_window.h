#pragma once
// The help window: F1 (or Shift-F1) shows the page of the current help
// topic from the help file over the display. Pages can link to other
// topics: the cursor keys and Tab move among the links, Enter follows one,
// PgUp goes back, F1 back to the first page, Esc closes.
//
// The help file is looked for at the first F1 after it is named, and its
// index is read then and kept; every later F1 only finds the file again.
// Each index entry remembers the link last followed from its page, so that
// coming back highlights it again. The display and cursor are saved before
// the window is drawn and put back when it closes.

#include <optional>
#include <string>
#include <string_view>

namespace screen {

// The help statement, both parts optional: a file name (up to 78
// characters, upper-cased, ".HLP" added without an extension) becomes the
// help file, read afresh at the next F1; a default topic (first 8
// characters, upper-cased, blank padded) becomes the default topic and the
// current topic.
void HelpStatement(std::optional<std::string_view> file, std::optional<std::string_view> default_topic = {});

// Shows the page of `topic` placed against the cursor area (row, column,
// width) and returns when the help window is closed. The topic "RETURN"
// shows nothing. Failures show their message in a box ("Help file cannot
// be found", "No help is available", "No help for this topic can be found")
// until a closing key.
void ShowHelp(std::string_view topic, int row, int column, int width);

// The key reader's help hook: ShowHelp at the cursor area last set.
void ShowHelpAtCursorArea(const std::string& topic);

// The history of topics left by following links (8 bytes a topic in a pool
// of 1,024): an entry is added only while more than 100 bytes are free, the
// oldest being dropped to make room.
inline constexpr int kHelpHistoryPool = 1024;
inline constexpr int kHelpHistoryEntry = 8;
inline constexpr int kHelpHistoryReserve = 100;

// Tests: forgets the index, the history and the help file name.
void ResetHelpForTests();

}  // namespace screen
