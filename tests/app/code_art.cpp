/*
 * Edits a copy of a drawn screen, text and colours apart, so that the shared grids stay as drawn.
 * Rows and columns count from 1.
 */
#include "code_art.h"

#include "screen/cp437.h"

namespace app::testing {

Art WithText(Art art, int row, int column, const std::string& text) {
  std::string& line = art.text.at(static_cast<size_t>(row - 1));
  // Columns count cells, but a frame character takes three bytes in UTF-8, so the line is decoded
  // first.
  std::u32string cells = grid::DecodeUtf8(line);
  for (size_t i = 0; i < text.size(); ++i) {
    cells.at(static_cast<size_t>(column - 1) + i) = screen::Cp437CodePoint(static_cast<uint8_t>(text[i]));
  }
  line = grid::EncodeUtf8(cells);
  return art;
}

Art WithRow(Art art, const ListLayout& layout, int row, const std::string& code, const std::string& description) {
  const int r = layout.first_row + row - 1;
  art = WithText(std::move(art), r, layout.code_column, code);
  return WithText(std::move(art), r, layout.description_column, description);
}

Art WithBar(Art art, const ListLayout& layout, int row) {
  // Two counts from 1 meet here: first_row 9 with row 1 gives index 8.
  std::string& line = art.colours.at(static_cast<size_t>(layout.first_row + row - 2));
  line.replace(static_cast<size_t>(layout.bar_column - 1), static_cast<size_t>(layout.bar_width),
               std::string(static_cast<size_t>(layout.bar_width), 'h'));
  return art;
}

grid::Expected ToCodeExpected(const Art& art) { return ToExpected(art, kCodeLegend); }

}  // namespace app::testing
