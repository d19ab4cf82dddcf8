#pragma once
// Which videos --export, --report and --find write, and the arguments of
// those commands.
//
//   --where FIELD=VALUE  FIELD is a column of the export (INDEX_NUM ...
//                        STUDIO, COMMENTS), in any case. A number field
//                        holds VALUE, a whole number, or lies in the range
//                        LOW-HIGH; a text field (a code, a person, a
//                        studio, ...) is VALUE, the blanks after it and the
//                        case of its letters aside. FIELD= (nothing after
//                        the sign) asks for the field unset: blank or zero.
//   --find TEXT          TEXT, in any case, is part of a field (a number as
//                        its digits) or of the comments.
//
// Each --where and each --find must hold. Case is ignored for the letters
// that code page 437 holds in both cases (A-Z, Ä, É, Ñ, Σ ...).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_support.h"

namespace app {

class VideoFilter {
 public:
  // Adds one --where condition or one --find text; on a bad one returns the
  // message (without the command's name) and changes nothing.
  std::optional<std::string> AddWhere(std::string_view argument);
  std::optional<std::string> AddFind(std::string_view text);

  bool empty() const { return where_.empty() && finds_.empty(); }
  // True when the video of this record and memo (the buffers' bytes) is
  // one the conditions choose.
  bool Matches(std::string_view record, std::string_view memo) const;
  // The conditions as the user gave them: "YEAR=1980-1989, \"alien\"".
  std::string Describe() const;

 private:
  struct Where {
    int field = 0;  // 0: the comments
    bool number = false;
    int64_t low = 0, high = 0;  // a number field
    std::string text;           // a text field, case folded
    std::string given;          // as given, for Describe()
  };
  std::vector<Where> where_;
  std::vector<std::string> finds_;  // case folded
  std::vector<std::string> finds_given_;
};

// `text` (UTF-8) with every letter that has a small form in code page 437
// made small, for comparisons that ignore case.
std::string FoldCase(std::string_view text);

// The arguments of a command that writes videos:
//   [FILE] [--by ORDER] [--where FIELD=VALUE]... [--find TEXT]... [--compact]
// FILE is needed where `file_needed` (else refused); --compact only where
// `compact_allowed`. "--by=ORDER", "--where=F=V" and "--find=TEXT" work too.
struct VideoArguments {
  std::string file;
  int key = storage::vid::BYINDEX;
  VideoFilter filter;
  bool compact = false;
};
std::optional<VideoArguments> ParseVideoArguments(const std::vector<std::string>& arguments, std::string_view command,
                                                  bool file_needed, bool compact_allowed, const CommandIo& io);

}  // namespace app
