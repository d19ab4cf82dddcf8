/*
 * Holds the single process-wide help file name, normalised once when set and handed back by
 * reference.
 */
#include "screen/help_file.h"

namespace screen {
namespace {

std::string g_name;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void SetHelpFile(std::string_view name) {
  std::string upper;
  for (char c : name.substr(0, kHelpFileNameLimit)) upper += Upper(c);
  const std::size_t slash = upper.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  // Searching from base ignores dots in directories: docs.v1/help becomes DOCS.V1/HELP.HLP. The
  // suffix comes after the cut, so names can reach 82 characters.
  if (upper.find('.', base) == std::string::npos) upper += ".HLP";
  g_name = std::move(upper);
}

const std::string& HelpFileName() { return g_name; }

}  // namespace screen
