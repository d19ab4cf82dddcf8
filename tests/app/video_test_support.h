#pragma once
// Videos for the catalogue's tests: written through the storage engine into
// the program's VIDEO.DAT, and read back off the display of a list.

#include <cstdint>
#include <string>
#include <vector>

#include "screen/display.h"

namespace app::testing {

struct Video {
  int index = 0;
  int segment = 0;
  std::string title = {};
  std::string subtitle = {};
  std::string mpaa = {};
  std::string star = {};
  std::string genre = {};
  std::string media = {};
  std::string sound = {};
  std::string image = {};
  int year = 0;
  int start = 0;
  int stop = 0;
  std::string speed = {};
  std::string starring = {};
  std::string costarring = {};
  std::string producer = {};
  std::string director = {};
  std::string studio = {};
  std::string comments = {};
  bool operator==(const Video&) const = default;
};

// Creates VIDEO.DAT and TYPES.DAT in the program's directory (they stay
// open, as after the start-up).
void CreateCatalogue();
// Adds one video with ADD; returns its record number.
int32_t AddVideo(const Video& video);
// Adds videos with index numbers first, first + 1, ... (titles "Title 001"
// and so on, so that title order is index order).
void AddNumberedVideos(int first, int count);
// Reads record `number` of VIDEO.DAT back into a Video.
Video ReadVideo(int32_t number);
// Every live record, in record order.
std::vector<Video> AllVideos();

// The characters of `width` cells from (row, column), as their bytes.
std::string Cells(const screen::Frame& frame, int row, int column, int width);
// The index numbers a list with the index number at `column` (4 wide)
// shows on its P rows from row 7: 0 for a blank row.
std::vector<int> ShownIndexes(const screen::Frame& frame, int column, int rows);
// The row (1..rows) of the list area that the selection bar highlights,
// 0 when none does.
int BarRow(const screen::Frame& frame, int rows);

}  // namespace app::testing
