// --report FILE.html [--by ORDER] [--where ...] [--find ...] [--compact]:
// the catalogue (or the videos that --where and --find choose) as one
// printable HTML file, with nothing outside it (no script, no font, no
// picture, no network): the videos in the order asked, the code tables'
// descriptions beside the codes, and a page of figures: videos by genre,
// media, sound and image type, rating, MPAA rating and decade as bar
// charts in inline SVG, the running time in tape-counter units, and the
// videos of different tapes that share a title and a year.
//
// Print styles: landscape pages numbered "Page N of M", the table's header
// row repeated on every page, no row cut across two pages, the figures on
// a page of their own. With --compact each video is one line, its codes
// without their descriptions, without its comments. Each video's row
// carries data-index and data-segment, each bar of a chart data-label and
// data-count, so that the figures can be checked. A number not set (zero)
// is left blank.

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "app/command_support.h"
#include "app/commands.h"
#include "app/csv_records.h"
#include "app/output_file.h"
#include "app/video_filter.h"
#include "runtime/packed_decimal.h"
#include "storage/file/run_sorter.h"

namespace app {
namespace {

namespace vid = storage::vid;
namespace typ = storage::typ;

// Indexed directly by the key number the report is ordered by, so the entries must stand in the
// order of the video file's keys and the number must lie between 0 and 8. The name goes into the
// heading and into the table's data-order.
const char* const kOrderNames[] = {
    "", "index number", "title", "MPAA rating", "genre", "starring actor", "costarring actor", "producer", "director"};

const char kStyle[] = R"(
@page {
  size: A4 landscape; margin: 10mm 10mm 14mm;
  @bottom-right { content: "Page " counter(page) " of " counter(pages); font: 8pt "DejaVu Sans", Arial, sans-serif; }
}
* { box-sizing: border-box; }
body { font: 8.5pt/1.3 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: #000; margin: 0; }
@media screen { body { max-width: 277mm; margin: 1em auto; padding: 0 1em; } }
h1 { font-size: 15pt; margin: 0 0 1mm; }
h2 { font-size: 13pt; margin: 0 0 3mm; }
h3 { font-size: 10.5pt; margin: 4mm 0 1.5mm; }
p.about { margin: 0 0 3mm; color: #333; }
table { border-collapse: collapse; width: 100%; }
thead { display: table-header-group; }
tr { break-inside: avoid; page-break-inside: avoid; }
th { text-align: left; vertical-align: bottom; background: #e4e4e4; border-bottom: 1.2pt solid #000;
     padding: 1mm 1.2mm; font-size: 8pt; }
td { vertical-align: top; border-bottom: 0.4pt solid #aaa; padding: 1mm 1.2mm; }
td.number { text-align: right; white-space: nowrap; }
.title { font-weight: bold; }
.small { font-size: 7.5pt; color: #333; }
.code { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; font-weight: bold; }
.label { color: #555; }
.comments { white-space: pre-wrap; font-size: 7.5pt; }
section.figures { break-before: page; page-break-before: always; }
dl.totals { display: grid; grid-template-columns: max-content auto; gap: 1mm 4mm; margin: 0 0 3mm; }
dl.totals dt { font-weight: bold; }
dl.totals dd { margin: 0; }
div.charts { display: flex; flex-wrap: wrap; gap: 4mm 8mm; }
figure { margin: 0; break-inside: avoid; page-break-inside: avoid; }
figcaption { font-weight: bold; margin: 0 0 1mm; }
svg text { font: 8pt "DejaVu Sans", "Liberation Sans", Arial, sans-serif; fill: #000; }
svg rect.bar { fill: #3d6a9e; }
svg rect.track { fill: #eceff3; }
table.duplicates { width: auto; }
table.compact { table-layout: fixed; }
table.compact td { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; padding: 0.4mm 1.2mm; }
)";

// Serves both element text and quoted attribute values, which is why both kinds of quote are
// replaced too. Each character is looked at once, so the ampersand of a replacement is not escaped
// again. Other bytes pass unchanged and must already suit the UTF-8 the page declares.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// One video as the report needs it.
// The record and memo are views of the file's buffers, valid until the next
// read.
struct Video {
  std::string_view record;
  std::string_view memo;
  std::string Text(int field) const { return FieldText(storage::VideoFile(), field, record); }
  int64_t Number(int field) const {
    const storage::FieldDeclaration& f = storage::VideoFile().field(field);
    return runtime::DecodePackedDecimal(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record.data()) + f.offset, f.width), f.digits);
  }
  std::string NumberText(int field) const { return std::to_string(Number(field)); }
  // Blank for zero: a number not set.
  std::string SetNumber(int field) const { return Number(field) != 0 ? NumberText(field) : std::string(); }
  // "12" or "12/3": the index number, and the segment when there is one.
  std::string Numbers() const { return VideoNumbers(record); }
  // "948–1002", "948–" (no stop yet) or nothing (no counter readings).
  std::string Counter() const {
    const int64_t start = Number(vid::START), stop = Number(vid::STOP);
    if (stop != 0) return std::to_string(start) + "–" + std::to_string(stop);
    return start != 0 ? std::to_string(start) + "–" : std::string();
  }
};

// The rows of the four code tables: table letter and code (letters in
// upper case, as the key compares them) to the description of the row
// with the lowest record number.
class CodeTables {
 public:
  // emplace() leaves an existing entry alone, so the first row added for a table and code wins.
  // The caller has to add rows in record order for that to be the lowest record.
  void Add(char table, const std::string& code, const std::string& description) {
    descriptions_.emplace(std::make_pair(table, Upper(code)), description);
  }
  // Null means that the table has no such code, which differs from a row with an empty
  // description. The pointer leads into the map and holds as long as the tables do.
  const std::string* Find(char table, const std::string& code) const {
    const auto it = descriptions_.find({table, Upper(code)});
    return it == descriptions_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::pair<char, std::string>, std::string> descriptions_;
};

// A code with its description beside it; nothing for a blank code.
std::string CodeCell(const CodeTables& tables, char table, const std::string& code) {
  if (code.empty()) return {};
  std::string html = "<span class=\"code\">" + Escaped(code) + "</span>";
  // An unknown code and a code with an empty description look the same here: the code alone.
  // CodeLabel() tells them apart.
  if (const std::string* description = tables.Find(table, code); description != nullptr && !description->empty()) {
    html += " " + Escaped(*description);
  }
  return html;
}

// The label of a code in a chart.
std::string CodeLabel(const CodeTables& tables, char table, const std::string& code, const char* none,
                      const char* table_name) {
  // With genre SF the label is "SF Science Fiction", "SF" when its description is empty, or "SF
  // (not in the genre table)" when no row has it. A blank code gets the text in `none`, so that
  // those videos are still counted in the chart.
  if (code.empty()) return none;
  const std::string* description = tables.Find(table, code);
  if (description == nullptr) return code + " (not in the " + table_name + " table)";
  return description->empty() ? code : code + " " + *description;
}

// One row of a chart. The label is kept unescaped and whole; BarChart() escapes and shortens it.
struct Bar {
  std::string label;
  size_t count = 0;
};

// A horizontal bar chart: one row per bar, its label, its bar (as long,
// against the longest, as its count) and its count.
std::string BarChart(const std::string& id, const std::string& caption, const std::vector<Bar>& bars) {
  constexpr int kLabelWidth = 200, kBarWidth = 230, kCountWidth = 40, kRow = 16, kTop = 4;
  size_t largest = 1;
  for (const Bar& bar : bars) largest = std::max(largest, bar.count);
  const int height = kTop * 2 + kRow * static_cast<int>(std::max<size_t>(bars.size(), 1));
  const int width = kLabelWidth + kBarWidth + kCountWidth;
  std::string svg = "<figure id=\"" + id + "\"><figcaption>" + Escaped(caption) + "</figcaption>\n";
  svg += "<svg role=\"img\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
         "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) + "\"><title>" + Escaped(caption) +
         "</title>\n";
  if (bars.empty()) {
    svg += "<text x=\"0\" y=\"" + std::to_string(kTop + 12) + "\">No videos.</text>\n";
  }
  int y = kTop;
  for (const Bar& bar : bars) {
    const int length = static_cast<int>(static_cast<double>(bar.count) * kBarWidth / static_cast<double>(largest));
    std::string label = bar.label;
    if (label.size() > 34) {
      size_t cut = 32;  // not inside a character of several bytes
      while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
      label = label.substr(0, cut) + "…";
    }
    svg +=
        "<g class=\"bar\" data-label=\"" + Escaped(bar.label) + "\" data-count=\"" + std::to_string(bar.count) + "\">";
    svg += "<text x=\"" + std::to_string(kLabelWidth - 6) + "\" y=\"" + std::to_string(y + 12) +
           "\" text-anchor=\"end\">" + Escaped(label) + "</text>";
    svg += "<rect class=\"track\" x=\"" + std::to_string(kLabelWidth) + "\" y=\"" + std::to_string(y + 2) +
           "\" width=\"" + std::to_string(kBarWidth) + "\" height=\"" + std::to_string(kRow - 4) + "\"/>";
    svg += "<rect class=\"bar\" x=\"" + std::to_string(kLabelWidth) + "\" y=\"" + std::to_string(y + 2) +
           "\" width=\"" + std::to_string(std::max(length, 1)) + "\" height=\"" + std::to_string(kRow - 4) + "\"/>";
    svg += "<text x=\"" + std::to_string(kLabelWidth + kBarWidth + 6) + "\" y=\"" + std::to_string(y + 12) + "\">" +
           std::to_string(bar.count) + "</text></g>\n";
    y += kRow;
  }
  svg += "</svg></figure>\n";
  return svg;
}

// Bars by count, most first, then by label.
std::vector<Bar> Bars(const std::map<std::string, size_t>& counts) {
  std::vector<Bar> bars;
  for (const auto& [label, count] : counts) bars.push_back({label, count});
  // The map hands the labels over in order and the stable sort keeps that order among equal
  // counts: Comedy 3, Drama 5, Western 3 become Drama, Comedy, Western.
  std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.count > b.count; });
  return bars;
}

// A video's row up to its number's cell: the row carries the index and
// segment numbers for the checks.
std::string RowStart(const Video& v) {
  return "<tr class=\"video\" data-index=\"" + v.NumberText(vid::INDEX_NUM) + "\" data-segment=\"" +
         v.NumberText(vid::SEG_NUM) + "\"><td class=\"number\">" + Escaped(v.Numbers()) + "</td>";
}

std::string VideoRow(const Video& v, const CodeTables& tables) {
  std::string row = RowStart(v);
  row += "<td><div class=\"title\">" + Escaped(v.Text(vid::TITLE)) + "</div>";
  if (const std::string subtitle = v.Text(vid::SUBTITLE); !subtitle.empty()) {
    row += "<div class=\"small\">" + Escaped(subtitle) + "</div>";
  }
  row += "</td>";
  row += "<td class=\"number\">" + v.SetNumber(vid::YEAR) + "</td>";
  row += "<td>" + Escaped(v.Text(vid::MPAA));
  if (const std::string star = v.Text(vid::STAR); !star.empty())
    row += "<div class=\"small\">" + Escaped(star) + "</div>";
  row += "</td>";
  row += "<td>" + CodeCell(tables, 'A', v.Text(vid::GENRE)) + "</td>";
  row += "<td>";
  const std::pair<int, char> types[] = {{vid::MEDIA, 'B'}, {vid::SOUND, 'C'}, {vid::IMAGE, 'D'}};
  for (const auto& [field, table] : types) {
    const std::string cell = CodeCell(tables, table, v.Text(field));
    if (!cell.empty()) row += "<div>" + cell + "</div>";
  }
  row += "</td>";
  row += "<td class=\"number\">" + v.Counter();
  if (const std::string speed = v.Text(vid::SPEED); !speed.empty())
    row += "<div class=\"small\">" + Escaped(speed) + "</div>";
  row += "</td><td>";
  const std::pair<int, const char*> people[] = {
      {vid::STARRING, ""}, {vid::COSTARRING, "with "}, {vid::PRODUCER, "prod. "}, {vid::DIRECTOR, "dir. "}};
  for (const auto& [field, label] : people) {
    const std::string name = v.Text(field);
    if (name.empty()) continue;
    row += "<div>";
    if (*label != '\0') row += "<span class=\"label\">" + std::string(label) + "</span>";
    row += Escaped(name) + "</div>";
  }
  row += "</td><td>" + Escaped(v.Text(vid::STUDIO)) + "</td>";
  row += "<td class=\"comments\">" + Escaped(CommentsText(v.memo)) + "</td></tr>\n";
  return row;
}

// The day in the machine's local time zone, year first; the ten characters fit the buffer with
// room to spare.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// One line to a video: the codes without their descriptions, no comments.
std::string CompactRow(const Video& v) {
  std::string row = RowStart(v);
  row += "<td><span class=\"title\">" + Escaped(v.Text(vid::TITLE)) + "</span>";
  if (const std::string subtitle = v.Text(vid::SUBTITLE); !subtitle.empty()) {
    row += " <span class=\"small\">" + Escaped(subtitle) + "</span>";
  }
  row += "</td><td class=\"number\">" + v.SetNumber(vid::YEAR) + "</td>";
  for (const int field : {vid::MPAA, vid::STAR, vid::GENRE, vid::MEDIA, vid::SOUND, vid::IMAGE}) {
    row += "<td>" + Escaped(v.Text(field)) + "</td>";
  }
  row += "<td class=\"number\">" + v.Counter() + "</td>";
  for (const int field : {vid::SPEED, vid::STARRING, vid::DIRECTOR, vid::STUDIO}) {
    row += "<td>" + Escaped(v.Text(field)) + "</td>";
  }
  return row + "</tr>\n";
}

// The columns of the compact table: heading and share of the line.
struct CompactColumn {
  const char* heading;
  const char* width;
};
constexpr CompactColumn kCompactColumns[] = {
    {"No.", "5%"},    {"Title", "22%"},    {"Year", "4%"},      {"MPAA", "4%"},    {"Rating", "4%"},
    {"Gen.", "3.5%"}, {"Med.", "3.5%"},    {"Snd.", "3.5%"},    {"Img.", "3.5%"},  {"Counter", "7%"},
    {"Speed", "4%"},  {"Starring", "12%"}, {"Director", "13%"}, {"Studio", "11%"},
};

// The table's start: its columns and header row.
std::string TableStart(int key, bool compact) {
  std::string html = "<table class=\"catalogue" + std::string(compact ? " compact" : "") + "\" data-order=\"" +
                     kOrderNames[key] + "\">\n";
  if (compact) {
    html += "<colgroup>";
    for (const CompactColumn& column : kCompactColumns) {
      html += "<col style=\"width: " + std::string(column.width) + "\">";
    }
    html += "</colgroup>\n<thead><tr>";
    for (const CompactColumn& column : kCompactColumns) html += "<th>" + std::string(column.heading) + "</th>";
    html += "</tr></thead>\n<tbody>\n";
  } else {
    html +=
        "<thead><tr><th>No.</th><th>Title</th><th>Year</th><th>Rating</th><th>Genre</th>"
        "<th>Media, sound, image</th><th>Counter</th><th>Cast and crew</th><th>Studio</th><th>Comments</th>"
        "</tr></thead>\n<tbody>\n";
  }
  return html;
}

// Counts of the values of a text field, and of the videos without one.
struct TextCounts {
  std::map<std::string, size_t> counts;
  size_t without = 0;
  void Count(const std::string& text) {
    if (text.empty()) {
      ++without;
    } else {
      ++counts[text];
    }
  }
  // Bars for the values, most first; the videos without one last, under
  // `none`.
  std::vector<Bar> Bars(const char* none) const {
    std::vector<Bar> bars = app::Bars(counts);
    if (without > 0) bars.push_back({none, without});
    return bars;
  }
};

// What the heading and the page of figures say, counted in one walk over
// the catalogue before anything is written: a few counters for each code,
// rating and decade, whatever the number of videos.
struct Figures {
  size_t catalogue = 0;
  size_t chosen = 0;
  TextCounts genre, media, sound, image, star, mpaa;  // codes as stored
  std::map<int64_t, size_t> years;
  int64_t running_time = 0;
  size_t timed = 0;

  void Count(const Video& v) {
    ++chosen;
    genre.Count(v.Text(vid::GENRE));
    media.Count(v.Text(vid::MEDIA));
    sound.Count(v.Text(vid::SOUND));
    image.Count(v.Text(vid::IMAGE));
    star.Count(v.Text(vid::STAR));
    mpaa.Count(v.Text(vid::MPAA));
    ++years[v.Number(vid::YEAR)];
    const int64_t start = v.Number(vid::START), stop = v.Number(vid::STOP);
    if (stop > start) {
      running_time += stop - start;
      ++timed;
    }
  }
};

// The bars of a code: its label (with the description from the code table)
// and the videos that carry it, the videos without one under `none`.
std::vector<Bar> CodeBars(const TextCounts& codes, const CodeTables& tables, char table, const char* none,
                          const char* table_name) {
  std::map<std::string, size_t> labels;
  for (const auto& [code, n] : codes.counts) labels[CodeLabel(tables, table, code, none, table_name)] += n;
  if (codes.without > 0) labels[none] += codes.without;
  return Bars(labels);
}

std::string VideosText(size_t n) { return std::to_string(n) + (n == 1 ? " video" : " videos"); }

std::string Heading(const Figures& figures, const VideoArguments& arguments, const std::string& where) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"generator\" content=\"ReelKeeperMax\">\n"
      "<title>ReelKeeperMax catalogue</title>\n<style>" +
      std::string(kStyle) + "</style>\n</head>\n<body>\n";
  std::string about = VideosText(figures.chosen);
  if (!arguments.filter.empty()) {
    about += " of " + std::to_string(figures.catalogue) + ", chosen by " + Escaped(arguments.filter.Describe()) + ",";
  }
  html += "<h1>ReelKeeperMax catalogue</h1>\n<p class=\"about\">" + about + " in order of " +
          kOrderNames[arguments.key] + ", from " + Escaped(where) + ", " + Today() + "</p>\n";
  return html + TableStart(arguments.key, arguments.compact);
}

// The figures, up to the heading of the duplicates.
std::string FiguresSection(const Figures& figures, const CodeTables& tables) {
  std::map<std::string, size_t> decades;
  for (const auto& [year, n] : figures.years) {
    decades[year == 0 ? "(no year)" : std::to_string(year / 10 * 10) + "s"] += n;
  }
  std::vector<Bar> decade_bars;  // in time order, the videos without a year last
  for (const auto& [label, n] : decades) {
    if (label != "(no year)") decade_bars.push_back({label, n});
  }
  std::stable_sort(decade_bars.begin(), decade_bars.end(),
                   [](const Bar& a, const Bar& b) { return std::stoll(a.label) < std::stoll(b.label); });
  if (const auto it = decades.find("(no year)"); it != decades.end()) decade_bars.push_back({it->first, it->second});

  std::string html = "<section class=\"figures\" id=\"figures\">\n<h2>Figures</h2>\n<dl class=\"totals\">\n";
  html += "<dt>Videos</dt><dd id=\"videos\" data-count=\"" + std::to_string(figures.chosen) + "\">" +
          std::to_string(figures.chosen) + "</dd>\n";
  html += "<dt>Running time</dt><dd id=\"running-time\" data-total=\"" + std::to_string(figures.running_time) +
          "\" data-videos=\"" + std::to_string(figures.timed) + "\">" + std::to_string(figures.running_time) +
          " tape-counter units (counter stop less counter start; how long a unit plays depends on the "
          "recorder), over the " +
          VideosText(figures.timed) + " whose counters are set</dd>\n</dl>\n";
  html += "<div class=\"charts\">\n";
  html += BarChart("by-genre", "Videos by genre", CodeBars(figures.genre, tables, 'A', "(no genre)", "genre"));
  html += BarChart("by-media", "Videos by media type",
                   CodeBars(figures.media, tables, 'B', "(no media type)", "media type"));
  html += BarChart("by-sound", "Videos by sound type",
                   CodeBars(figures.sound, tables, 'C', "(no sound type)", "sound type"));
  html += BarChart("by-image", "Videos by image type",
                   CodeBars(figures.image, tables, 'D', "(no image type)", "image type"));
  html += BarChart("by-rating", "Videos by rating", figures.star.Bars("(no rating)"));
  html += BarChart("by-mpaa", "Videos by MPAA rating", figures.mpaa.Bars("(no MPAA rating)"));
  html += BarChart("by-decade", "Videos by decade", decade_bars);
  html += "</div>\n<h3>Possible duplicates: videos of different tapes with the same title and year</h3>\n";
  return html;
}

// The videos with a title, gathered for the duplicates in bounded memory:
// each is an item of a RunSorter keyed by its title in upper case, its year
// and its place in the report, so that they come back grouped by title and
// year (titles in byte order, years from the lowest), each group in the
// report's order.
//
//   key   the title in upper case, a 0 and 1 in it written 1 1 and 1 2,
//         then 0; the year, its sign bit turned, big-endian (8 bytes); the
//         place in the report, big-endian (8 bytes)
//   rest  the index number (8 bytes, little-endian); the title's length (2
//         bytes, little-endian) and the title as stored; the numbers'
//         text ("12/3")
class DuplicateFinder {
 public:
  DuplicateFinder(storage::FileSystem& fs, const std::string& folder)
      : sorter_(
            fs,
            [folder](size_t n) {
              return folder + "/reelkpr-" + std::to_string(::getpid()) + "-report.RUN" + std::to_string(n);
            },
            kMemoryBytes) {}

  bool Add(const Video& v) {
    const std::string title = v.Text(vid::TITLE);
    const std::string upper = Upper(title);
    if (upper.empty()) return true;
    key_.clear();
    for (const char c : upper) {
      if (c == '\0' || c == '\1') {
        key_.push_back(1);
        key_.push_back(static_cast<uint8_t>(c + 1));
      } else {
        key_.push_back(static_cast<uint8_t>(c));
      }
    }
    key_.push_back(0);
    PutBigEndian(static_cast<uint64_t>(v.Number(vid::YEAR)) ^ (uint64_t{1} << 63));
    PutBigEndian(place_++);
    rest_.assign(8, 0);
    const uint64_t index = static_cast<uint64_t>(v.Number(vid::INDEX_NUM));
    for (int i = 0; i < 8; ++i) rest_[static_cast<size_t>(i)] = static_cast<uint8_t>(index >> (8 * i));
    rest_.push_back(static_cast<uint8_t>(title.size()));
    rest_.push_back(static_cast<uint8_t>(title.size() >> 8));
    rest_.insert(rest_.end(), title.begin(), title.end());
    const std::string numbers = v.Numbers();
    rest_.insert(rest_.end(), numbers.begin(), numbers.end());
    return sorter_.Add(key_, rest_);
  }

  // Writes the duplicates' table (or that there are none) to `output`.
  // False when the sorter failed (why()).
  bool Write(OutputFile& output) {
    std::span<const uint8_t> key, rest;
    std::vector<uint8_t> group;  // the key of the group, its place left out
    int64_t group_index = 0, year = 0;
    size_t members = 0;
    bool two_tapes = false, any = false;
    std::string title, list;
    const auto finish = [&] {
      // The segments of one tape are parts of one recording, never copies
      // of each other: a group counts only with two index numbers or more.
      if (members == 0 || !two_tapes) return;
      if (!any) {
        output.Write(
            "<table class=\"duplicates\">\n<thead><tr><th>Title</th><th>Year</th><th>Videos (index/segment)</th>"
            "</tr></thead>\n<tbody>\n");
        any = true;
      }
      output.Write("<tr class=\"duplicate\" data-count=\"" + std::to_string(members) + "\"><td>" + Escaped(title) +
                   "</td><td class=\"number\">" + (year != 0 ? std::to_string(year) : std::string()) + "</td><td>" +
                   list + "</td></tr>\n");
    };
    while (sorter_.Next(&key, &rest)) {
      const std::span<const uint8_t> same = key.first(key.size() - 8);
      const int64_t index = static_cast<int64_t>(LittleEndian(rest.first(8)));
      const size_t title_length = rest[8] | (size_t{rest[9]} << 8);
      const std::string_view text(reinterpret_cast<const char*>(rest.data()) + 10, rest.size() - 10);
      if (members == 0 || !std::equal(same.begin(), same.end(), group.begin(), group.end())) {
        finish();
        group.assign(same.begin(), same.end());
        year = static_cast<int64_t>(BigEndian(same.last(8)) ^ (uint64_t{1} << 63));
        group_index = index;
        members = 0;
        two_tapes = false;
        title = text.substr(0, title_length);
        list.clear();
      }
      two_tapes = two_tapes || index != group_index;
      list += (members > 0 ? ", " : "") + Escaped(text.substr(title_length));
      ++members;
    }
    if (sorter_.failed()) return false;
    finish();
    output.Write(any ? "</tbody>\n</table>\n" : "<p id=\"no-duplicates\">None.</p>\n");
    return true;
  }

  bool failed() const { return sorter_.failed(); }
  std::string why() const {
    const storage::RunSorter::Failure& f = sorter_.failure();
    return "cannot " + f.what + " the sorting file " + f.path +
           (f.status.sys_errno != 0 ? ": " + std::string(std::strerror(f.status.sys_errno)) : "");
  }

 private:
  // The videos held in memory before they are sorted into a run file.
  static constexpr size_t kMemoryBytes = 8 << 20;

  void PutBigEndian(uint64_t v) {
    for (int i = 7; i >= 0; --i) key_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  static uint64_t BigEndian(std::span<const uint8_t> b) {
    uint64_t v = 0;
    for (const uint8_t c : b) v = (v << 8) | c;
    return v;
  }
  static uint64_t LittleEndian(std::span<const uint8_t> b) {
    uint64_t v = 0;
    for (size_t i = b.size(); i-- > 0;) v = (v << 8) | b[i];
    return v;
  }

  storage::RunSorter sorter_;
  uint64_t place_ = 0;
  std::vector<uint8_t> key_, rest_;
};

// The folder of temporary files: $TMPDIR, else /tmp.
std::string TemporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir == '/' ? std::string(tmpdir) : std::string("/tmp");
}

}  // namespace

int ReportCommand(const std::vector<std::string>& arguments, const CommandIo& io) {
  const std::optional<VideoArguments> parsed = ParseVideoArguments(arguments, "report", true, true, io);
  if (!parsed) return kCommandCannotRead;
  storage::FileState video(storage::VideoFile(), *io.fs, io.directory);
  storage::FileState types(storage::TypesFile(), *io.fs, io.directory);
  if (const int code = OpenCatalogueForOutput(io, "report", parsed->file, video, types); code != kCommandDone) {
    return code;
  }
  CodeTables tables;
  if (types.files.open) {
    // Record order, so that of two rows with one code the first is kept.
    ForEachInRecordOrder(types, [&] {
      const std::string_view record(reinterpret_cast<const char*>(types.record.data()), types.record.size());
      const std::string owner = FieldText(types.decl, typ::OWNER, record);
      if (owner.size() == 1) {
        tables.Add(owner[0], FieldText(types.decl, typ::CODE, record), FieldText(types.decl, typ::DESCR, record));
      }
    });
  }
  const auto current = [&] {
    return Video{std::string_view(reinterpret_cast<const char*>(video.record.data()), video.record.size()), video.memo};
  };
  // The figures first (record order reads the data file straight through),
  // each video the conditions choose noted by its record number, then the
  // videos in the order asked, each row written as it is read.
  Figures figures;
  std::vector<bool> chosen;  // by record number
  ForEachInRecordOrder(video, [&] {
    ++figures.catalogue;
    const Video v = current();
    if (!parsed->filter.Matches(v.record, v.memo)) return;
    figures.Count(v);
    const uint32_t n = video.current.number;
    if (n >= chosen.size()) chosen.resize(std::max<size_t>(n + 1, chosen.size() * 2));
    chosen[n] = true;
  });
  std::string where;
  storage::FullDataPath(video, &where);

  OutputFile output(io, parsed->file);
  if (!output.Open()) {
    Complain(io, output.why());
    return kCommandCannotRead;
  }
  output.Write(Heading(figures, *parsed, where));
  DuplicateFinder duplicates(*io.fs, TemporaryFolder());
  ForEachInKeyOrder(video, parsed->key, [&] {
    const uint32_t n = video.current.number;
    if (duplicates.failed() || n >= chosen.size() || !chosen[n]) return;
    const Video v = current();
    output.Write(parsed->compact ? CompactRow(v) : VideoRow(v, tables));
    duplicates.Add(v);
  });
  output.Write("</tbody>\n</table>\n");
  if (figures.chosen == 0) output.Write("<p>No videos.</p>\n");
  output.Write(FiguresSection(figures, tables));
  if (!duplicates.Write(output)) {
    Complain(io, "--report: " + duplicates.why());
    return kCommandCannotRead;
  }
  output.Write("</section>\n</body>\n</html>\n");
  if (!output.Commit()) {
    Complain(io, output.why());
    return kCommandCannotRead;
  }
  return kCommandDone;
}

}  // namespace app
