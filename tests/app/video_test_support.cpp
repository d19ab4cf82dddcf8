/*
 * Moves Video values into and out of the storage engine's record buffer, and picks list contents
 * off a screen frame. One table pairs fields with members, so AddVideo and FromBuffer walk the
 * same list in opposite directions, while the comments travel separately as a memo. The file state
 * is shared, so reading or adding replaces what an earlier call left there. CreateCatalogue comes
 * first, as it makes the files the other storage helpers use.
 */
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/program_state.h"
#include "runtime/error_codes.h"
#include "storage/statements/file_statements.h"

namespace app::testing {
namespace {

using storage::vid::Field;

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Exactly one of text and number is set: the loops test text alone and otherwise go through
// number.
struct Binding {
  Field field;
  std::string Video::*text;
  int Video::*number;
};

// A new Video member needs a row here, or it is neither stored nor read back.
const Binding kBindings[] = {
    {Field::INDEX_NUM, nullptr, &Video::index},   {Field::SEG_NUM, nullptr, &Video::segment},
    {Field::TITLE, &Video::title, nullptr},       {Field::SUBTITLE, &Video::subtitle, nullptr},
    {Field::MPAA, &Video::mpaa, nullptr},         {Field::GENRE, &Video::genre, nullptr},
    {Field::MEDIA, &Video::media, nullptr},       {Field::SOUND, &Video::sound, nullptr},
    {Field::IMAGE, &Video::image, nullptr},       {Field::YEAR, nullptr, &Video::year},
    {Field::START, nullptr, &Video::start},       {Field::STOP, nullptr, &Video::stop},
    {Field::SPEED, &Video::speed, nullptr},       {Field::STAR, &Video::star, nullptr},
    {Field::STARRING, &Video::starring, nullptr}, {Field::COSTARRING, &Video::costarring, nullptr},
    {Field::PRODUCER, &Video::producer, nullptr}, {Field::DIRECTOR, &Video::director, nullptr},
    {Field::STUDIO, &Video::studio, nullptr},
};

Video FromBuffer() {
  Video v;
  for (const Binding& b : kBindings) {
    if (b.text != nullptr) {
      v.*b.text = TrimRight(VideoField(b.field).GetText());
    } else {
      v.*b.number = static_cast<int>(VideoField(b.field).GetNumber());
    }
  }
  v.comments = TrimRight(VideoFile().memo);
  return v;
}

}  // namespace

// A failed ASSERT leaves only this function; the calling test runs on.
void CreateCatalogue() {
  // CREATE never replaces a file: a catalogue made before goes first.
  for (storage::FileState* f : {&VideoFile(), &TypesFile()}) {
    storage::CloseDataFile(*f);
    std::string path;
    ASSERT_TRUE(storage::FullDataPath(*f, &path));
    std::filesystem::remove(path);
    for (const std::string& name : storage::FilesOfTheSet(*f, path)) std::filesystem::remove(name);
  }
  ASSERT_EQ(storage::Create(VideoFile()), 0);
  ASSERT_EQ(storage::Create(TypesFile()), 0);
}

int32_t AddVideo(const Video& video) {
  storage::FileState& f = VideoFile();
  storage::Clear(f);
  for (const Binding& b : kBindings) {
    if (b.text != nullptr) {
      VideoField(b.field).SetText(video.*b.text);
    } else {
      VideoField(b.field).SetNumber(video.*b.number);
    }
  }
  VideoComments().SetText(video.comments);
  storage::Add(f);
  EXPECT_EQ(runtime::ErrorCode(), 0) << "ADD of " << video.title;
  return storage::Pointer(f);
}

void AddNumberedVideos(int first, int count) {
  for (int i = first; i < first + count; ++i) {
    char title[32];
    // Three digits keep text order equal to number order up to 999; "Title 1000" would sort before
    // "Title 999".
    std::snprintf(title, sizeof title, "Title %03d", i);
    AddVideo({.index = i, .segment = 1, .title = title, .mpaa = "PG", .genre = "DR"});
  }
}

Video ReadVideo(int32_t number) {
  storage::Get(VideoFile(), number);
  EXPECT_EQ(runtime::ErrorCode(), 0) << "GET " << number;
  return FromBuffer();
}

std::vector<Video> AllVideos() {
  std::vector<Video> out;
  storage::FileState& f = VideoFile();
  storage::SetFile(f);
  while (!storage::Eof(f)) {
    storage::Next(f);
    // An error ends the loop without failing the test, so the caller gets the records read so far.
    if (runtime::ErrorCode() != 0) break;
    out.push_back(FromBuffer());
  }
  return out;
}

std::string Cells(const screen::Frame& frame, int row, int column, int width) {
  std::string out;
  // Columns count from 1, and cells past the right edge are dropped, so the result can be shorter
  // than width.
  for (int c = column; c < column + width && c <= screen::kColumns; ++c) {
    out += static_cast<char>(frame.At(row, c).ch);
  }
  return out;
}

std::vector<int> ShownIndexes(const screen::Frame& frame, int column, int rows) {
  std::vector<int> out;
  for (int r = 0; r < rows; ++r) {
    const std::string text = Cells(frame, 7 + r, column, 4);
    // stoi skips leading blanks, so "  12" gives 12, but throws on text without a number.
    out.push_back(text == "    " ? 0 : std::stoi(text));
  }
  return out;
}

int BarRow(const screen::Frame& frame, int rows) {
  for (int r = 0; r < rows; ++r) {
    // Column 2 decides for the whole row; a bar on screen row 9 gives 3.
    if (frame.At(7 + r, 2).attr == 0x71) return r + 1;
  }
  return 0;
}

}  // namespace app::testing
