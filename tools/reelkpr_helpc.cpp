// reelkpr_helpc: compiles the help source into the help file.
//
//   reelkpr_helpc [--format 1|2] -o REELKPR.HLP help/*.txt
//   reelkpr_helpc --show help/*.txt     prints every page as it will look
//
// The pages keep the order of the files and of the sections in them. The
// file is written beside its final name and renamed over it, so that a
// failed compile never leaves a half-written help file. Exit code 0 when
// written, 1 when the source has a fault, 2 on a usage or file error.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "screen/cp437.h"
#include "tools/help_compiler.h"

namespace {

int Usage() {
  std::cerr << "usage: reelkpr_helpc [--format 1|2] -o OUTPUT SOURCE...\n"
               "       reelkpr_helpc --show SOURCE...\n";
  return 2;
}

// The page's characters as UTF-8, links marked by the line below them.
void Show(const helpc::Page& page) {
  const screen::HelpScreen& s = page.screen;
  std::cout << page.topic << " (" << s.rows << " x " << s.columns << ", " << s.links.size() << " links)\n";
  for (int r = 0; r < s.rows; ++r) {
    std::string line, marks;
    for (int c = 0; c < s.columns; ++c) {
      line += screen::Cp437Utf8(s.characters[static_cast<std::size_t>(r * s.columns + c)]);
      bool in_link = false;
      for (const screen::HelpLink& l : s.links) {
        in_link |= l.row == r + 1 && c + 1 >= l.column && c + 1 < l.column + l.length;
      }
      marks += in_link ? '^' : ' ';
    }
    std::cout << line << "\n";
    if (marks.find('^') != std::string::npos) std::cout << marks << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  screen::HelpFormat format = screen::HelpFormat::kSecond;
  std::string output;
  std::vector<std::string> sources;
  bool show = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--show") {
      show = true;
    } else if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--format" && i + 1 < argc) {
      const std::string f = argv[++i];
      if (f == "1") format = screen::HelpFormat::kFirst;
      else if (f == "2") format = screen::HelpFormat::kSecond;
      else return Usage();
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      sources.push_back(arg);
    }
  }
  if ((output.empty() && !show) || sources.empty()) return Usage();

  std::vector<helpc::Page> pages;
  for (const std::string& path : sources) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "reelkpr_helpc: cannot read " << path << "\n";
      return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    if (!helpc::CompileSource(text.str(), path, &pages, &error)) {
      std::cerr << error << "\n";
      return 1;
    }
  }
  if (show) {
    for (const helpc::Page& page : pages) Show(page);
    return 0;
  }
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!helpc::WriteHelpFile(pages, format, &bytes, &error)) {
    std::cerr << error << "\n";
    return 1;
  }
  const std::string temporary = output + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::cerr << "reelkpr_helpc: cannot write " << temporary << "\n";
      std::remove(temporary.c_str());
      return 2;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::cerr << "reelkpr_helpc: cannot rename " << temporary << " to " << output << "\n";
    std::remove(temporary.c_str());
    return 2;
  }
  return 0;
}
