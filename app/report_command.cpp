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

namespace app {
namespace {

namespace vid = storage::vid;
namespace typ = storage::typ;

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
struct Video {
  std::string record;
  std::string memo;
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
  void Add(char table, const std::string& code, const std::string& description) {
    descriptions_.emplace(std::make_pair(table, Upper(code)), description);
  }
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
  if (const std::string* description = tables.Find(table, code); description != nullptr && !description->empty()) {
    html += " " + Escaped(*description);
  }
  return html;
}

// The label of a code in a chart.
std::string CodeLabel(const CodeTables& tables, char table, const std::string& code, const char* none,
                      const char* table_name) {
  if (code.empty()) return none;
  const std::string* description = tables.Find(table, code);
  if (description == nullptr) return code + " (not in the " + table_name + " table)";
  return description->empty() ? code : code + " " + *description;
}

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

std::string CatalogueTable(const std::vector<Video>& videos, const CodeTables& tables, int key, bool compact) {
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
  for (const Video& v : videos) html += compact ? CompactRow(v) : VideoRow(v, tables);
  return html + "</tbody>\n</table>\n";
}

// Bars for the values of a text field, most first; the videos without one
// last, under `none`.
std::vector<Bar> TextBars(const std::vector<Video>& videos, int field, const char* none) {
  std::map<std::string, size_t> counts;
  size_t without = 0;
  for (const Video& v : videos) {
    const std::string text = v.Text(field);
    if (text.empty()) {
      ++without;
    } else {
      ++counts[text];
    }
  }
  std::vector<Bar> bars = Bars(counts);
  if (without > 0) bars.push_back({none, without});
  return bars;
}

std::string Report(const std::vector<Video>& videos, size_t catalogue_size, const CodeTables& tables,
                   const VideoArguments& arguments, const std::string& where) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"generator\" content=\"ReelKeeperMax\">\n"
      "<title>ReelKeeperMax catalogue</title>\n<style>" +
      std::string(kStyle) + "</style>\n</head>\n<body>\n";
  const auto videos_text = [](size_t n) { return std::to_string(n) + (n == 1 ? " video" : " videos"); };
  std::string about = videos_text(videos.size());
  if (!arguments.filter.empty()) {
    about += " of " + std::to_string(catalogue_size) + ", chosen by " + Escaped(arguments.filter.Describe()) + ",";
  }
  html += "<h1>ReelKeeperMax catalogue</h1>\n<p class=\"about\">" + about + " in order of " +
          kOrderNames[arguments.key] + ", from " + Escaped(where) + ", " + Today() + "</p>\n";
  html += CatalogueTable(videos, tables, arguments.key, arguments.compact);
  if (videos.empty()) html += "<p>No videos.</p>\n";

  std::map<std::string, size_t> genres, media, sound, image, decades;
  int64_t running_time = 0;
  size_t timed = 0;
  std::map<std::pair<std::string, int64_t>, std::vector<const Video*>> by_title_and_year;
  for (const Video& v : videos) {
    ++genres[CodeLabel(tables, 'A', v.Text(vid::GENRE), "(no genre)", "genre")];
    ++media[CodeLabel(tables, 'B', v.Text(vid::MEDIA), "(no media type)", "media type")];
    ++sound[CodeLabel(tables, 'C', v.Text(vid::SOUND), "(no sound type)", "sound type")];
    ++image[CodeLabel(tables, 'D', v.Text(vid::IMAGE), "(no image type)", "image type")];
    const int64_t year = v.Number(vid::YEAR);
    ++decades[year == 0 ? "(no year)" : std::to_string(year / 10 * 10) + "s"];
    const int64_t start = v.Number(vid::START), stop = v.Number(vid::STOP);
    if (stop > start) {
      running_time += stop - start;
      ++timed;
    }
    const std::string title = Upper(v.Text(vid::TITLE));
    if (!title.empty()) by_title_and_year[{title, year}].push_back(&v);
  }
  std::vector<Bar> decade_bars;  // in time order, the videos without a year last
  for (const auto& [label, n] : decades) {
    if (label != "(no year)") decade_bars.push_back({label, n});
  }
  std::stable_sort(decade_bars.begin(), decade_bars.end(),
                   [](const Bar& a, const Bar& b) { return std::stoll(a.label) < std::stoll(b.label); });
  if (const auto it = decades.find("(no year)"); it != decades.end()) decade_bars.push_back({it->first, it->second});

  html += "<section class=\"figures\" id=\"figures\">\n<h2>Figures</h2>\n<dl class=\"totals\">\n";
  html += "<dt>Videos</dt><dd id=\"videos\" data-count=\"" + std::to_string(videos.size()) + "\">" +
          std::to_string(videos.size()) + "</dd>\n";
  html += "<dt>Running time</dt><dd id=\"running-time\" data-total=\"" + std::to_string(running_time) +
          "\" data-videos=\"" + std::to_string(timed) + "\">" + std::to_string(running_time) +
          " tape-counter units (counter stop less counter start; how long a unit plays depends on the "
          "recorder), over the " +
          videos_text(timed) + " whose counters are set</dd>\n</dl>\n";
  html += "<div class=\"charts\">\n";
  html += BarChart("by-genre", "Videos by genre", Bars(genres));
  html += BarChart("by-media", "Videos by media type", Bars(media));
  html += BarChart("by-sound", "Videos by sound type", Bars(sound));
  html += BarChart("by-image", "Videos by image type", Bars(image));
  html += BarChart("by-rating", "Videos by rating", TextBars(videos, vid::STAR, "(no rating)"));
  html += BarChart("by-mpaa", "Videos by MPAA rating", TextBars(videos, vid::MPAA, "(no MPAA rating)"));
  html += BarChart("by-decade", "Videos by decade", decade_bars);
  html += "</div>\n<h3>Possible duplicates: videos of different tapes with the same title and year</h3>\n";
  std::string duplicates;
  for (const auto& [title_and_year, group] : by_title_and_year) {
    // The segments of one tape are parts of one recording, never copies of
    // each other: a group counts only with two index numbers or more.
    bool two_tapes = false;
    for (const Video* v : group)
      two_tapes = two_tapes || v->Number(vid::INDEX_NUM) != group.front()->Number(vid::INDEX_NUM);
    if (!two_tapes) continue;
    const Video& first = *group.front();
    duplicates += "<tr class=\"duplicate\" data-count=\"" + std::to_string(group.size()) + "\"><td>" +
                  Escaped(first.Text(vid::TITLE)) + "</td><td class=\"number\">" +
                  (title_and_year.second != 0 ? std::to_string(title_and_year.second) : std::string()) + "</td><td>";
    for (size_t i = 0; i < group.size(); ++i) duplicates += (i > 0 ? ", " : "") + Escaped(group[i]->Numbers());
    duplicates += "</td></tr>\n";
  }
  if (duplicates.empty()) {
    html += "<p id=\"no-duplicates\">None.</p>\n";
  } else {
    html +=
        "<table class=\"duplicates\">\n<thead><tr><th>Title</th><th>Year</th><th>Videos (index/segment)</th>"
        "</tr></thead>\n<tbody>\n" +
        duplicates + "</tbody>\n</table>\n";
  }
  html += "</section>\n</body>\n</html>\n";
  return html;
}

}  // namespace

int ReportCommand(const std::vector<std::string>& arguments, const CommandIo& io) {
  const std::optional<VideoArguments> parsed = ParseVideoArguments(arguments, "report", true, true, io);
  if (!parsed) return kCommandCannotRead;
  if (IsCatalogueFile(io, parsed->file)) {
    return UsageError(io, "--report: " + parsed->file + " is a file of the catalogue itself");
  }
  storage::FileState video(storage::VideoFile(), *io.fs, io.directory);
  storage::FileState types(storage::TypesFile(), *io.fs, io.directory);
  if (!OpenForCommand(video, OpenMode::kExisting, io) || !OpenForCommand(types, OpenMode::kOptional, io)) {
    return kCommandCannotRead;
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
  std::vector<Video> videos;
  size_t catalogue_size = 0;
  ForEachInKeyOrder(video, parsed->key, [&] {
    ++catalogue_size;
    std::string record(video.record.begin(), video.record.end());
    if (parsed->filter.Matches(record, video.memo)) videos.push_back({std::move(record), video.memo});
  });
  std::string where;
  storage::FullDataPath(video, &where);
  const std::string html = Report(videos, catalogue_size, tables, *parsed, where);

  OutputFile output(io, parsed->file);
  if (!output.Open()) {
    Complain(io, output.why());
    return kCommandCannotRead;
  }
  output.Write(html);
  if (!output.Commit()) {
    Complain(io, output.why());
    return kCommandCannotRead;
  }
  return kCommandDone;
}

}  // namespace app
