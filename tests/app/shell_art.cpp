/*
 * Edits the hand-drawn pictures and turns them into grid expectations. Recolour and BlankText
 * change a copy passed by value, while Compose starts from a copy of the lower picture. All three
 * turn display positions into indexes by subtracting the picture's top or left, and a position
 * outside it throws from at(). Text is decoded before cells are touched, because its box
 * characters take several bytes.
 */
#include "shell_art.h"

namespace app::testing {

Art Recolour(Art art, int row, int column, int length, char letter) {
  std::string& line = art.colours.at(static_cast<size_t>(row - art.top));
  for (int c = column; c < column + length; ++c) line.at(static_cast<size_t>(c - art.left)) = letter;
  return art;
}

Art BlankText(Art art, int row, int column, int length) {
  std::string& line = art.text.at(static_cast<size_t>(row - art.top));
  std::u32string text = grid::DecodeUtf8(line);
  for (int c = column; c < column + length; ++c) text.at(static_cast<size_t>(c - art.left)) = U' ';
  line = grid::EncodeUtf8(text);
  return art;
}

Art Compose(const Art& beneath, const Art& top) {
  Art out = beneath;
  for (size_t r = 0; r < top.text.size(); ++r) {
    // For a window at (3, 41) over one at (1, 1), its row 5, column 13 lands at index 7, 53, which
    // is display row 8, column 54.
    const size_t row = static_cast<size_t>(top.top - beneath.top) + r;
    std::u32string under = grid::DecodeUtf8(out.text.at(row));
    const std::u32string over = grid::DecodeUtf8(top.text[r]);
    for (size_t c = 0; c < over.size(); ++c) {
      const size_t column = static_cast<size_t>(top.left - beneath.left) + c;
      under.at(column) = over[c];
      out.colours.at(row).at(column) = top.colours.at(r).at(c);
    }
    out.text[row] = grid::EncodeUtf8(under);
  }
  return out;
}

grid::Expected ToExpected(const Art& art, const std::map<char, uint8_t>& legend) {
  return {.top = art.top, .left = art.left, .text = art.text, .colours = art.colours, .legend = legend};
}

}  // namespace app::testing
