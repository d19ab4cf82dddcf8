#pragma once
// The help file: the file the help window reads its topics from, named by
// the help statement (the start-up names REELKPR.HLP). Naming it does not
// open it: the help window looks for it at the next F1.

#include <cstddef>
#include <string>
#include <string_view>

namespace screen {

inline constexpr std::size_t kHelpFileNameLimit = 78;

// The file-name form of the help statement: the name (its first 78
// characters) turned to upper case, with ".HLP" added when its last path
// component has no extension.
void SetHelpFile(std::string_view name);

// The name as last set; empty before any.
const std::string& HelpFileName();

}  // namespace screen
