// --find TEXT [--where FIELD=VALUE]... [--by ORDER]: the videos that the
// text and the conditions choose (app/video_filter.h), as a table on the
// standard output, in the order of one key, with their count at the end.

#include <string>
#include <vector>

#include "app/commands.h"
#include "app/csv_records.h"
#include "app/video_filter.h"

namespace app {
namespace {

namespace vid = storage::vid;

// The characters of a UTF-8 text (what a terminal gives a column each).
size_t Characters(const std::string& text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

std::vector<std::string> TableRow(std::string_view record) {
  const storage::FileDeclaration& decl = storage::VideoFile();
  const std::string year = FieldText(decl, vid::YEAR, record);
  return {VideoNumbers(record),
          FieldText(decl, vid::TITLE, record),
          year == "0" ? std::string() : year,
          FieldText(decl, vid::GENRE, record),
          FieldText(decl, vid::MEDIA, record),
          FieldText(decl, vid::STARRING, record),
          FieldText(decl, vid::DIRECTOR, record)};
}

// Columns as wide as their widest cell, two blanks apart, the numbers
// right-aligned; no blanks at the end of a line.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Characters(row[c]));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      const std::string padding(widths[c] - Characters(row[c]), ' ');
      if (c > 0) line += "  ";
      line += c == 0 || c == 2 ? padding + row[c] : row[c] + padding;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

}  // namespace

int FindCommand(const std::vector<std::string>& arguments, const CommandIo& io) {
  if (arguments.empty()) return UsageError(io, "--find needs a text to look for");
  std::optional<VideoArguments> parsed =
      ParseVideoArguments(std::vector<std::string>(arguments.begin() + 1, arguments.end()), "find", false, false, io);
  if (!parsed) return kCommandCannotRead;
  if (auto why = parsed->filter.AddFind(arguments.front())) return UsageError(io, "--find: " + *why);
  storage::FileState video(storage::VideoFile(), *io.fs, io.directory);
  storage::FileState types(storage::TypesFile(), *io.fs, io.directory);
  if (!OpenForCommand(video, OpenMode::kExisting, io) || !OpenForCommand(types, OpenMode::kOptional, io)) {
    return kCommandCannotRead;
  }
  std::vector<std::vector<std::string>> rows = {{"No.", "Title", "Year", "Genre", "Media", "Starring", "Director"}};
  size_t videos = 0;
  ForEachInKeyOrder(video, parsed->key, [&] {
    ++videos;
    const std::string_view record(reinterpret_cast<const char*>(video.record.data()), video.record.size());
    if (parsed->filter.Matches(record, video.memo)) rows.push_back(TableRow(record));
  });
  const size_t found = rows.size() - 1;
  if (found == 0) {
    Complain(io, "none of the " + std::to_string(videos) + (videos == 1 ? " video" : " videos") + " matches");
    return kCommandRefused;
  }
  const std::string text = Table(rows) + std::to_string(found) + " of " + std::to_string(videos) +
                           (videos == 1 ? " video" : " videos") + "\n";
  std::fwrite(text.data(), 1, text.size(), io.out);
  if (std::fflush(io.out) != 0 || std::ferror(io.out)) {
    Complain(io, "cannot write to the standard output");
    return kCommandCannotRead;
  }
  return kCommandDone;
}

}  // namespace app
