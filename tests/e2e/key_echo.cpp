// Key echo: shows the code of every key the key reader hands out, for the
// end-to-end keyboard test in a real terminal. Row 1 reads "KEY ECHO READY";
// below it the newest 24 keys as "K<n>=<code>" (n counts from 1), and
// "BREAK<n>" for a Ctrl-C. Ctrl-Q ends it with exit code 0.
//
// Options: T=<topic> makes <topic> the current help topic, so F1 and
// Shift-F1 are consumed (and counted as "HELP<n>") instead of handed out.

#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "runtime/break_flag.h"
#include "screen/display.h"
#include "screen/keyboard/key_codes.h"
#include "screen/keyboard/keyboard.h"
#include "screen/screen_stack.h"
#include "screen/terminal/terminal.h"

namespace {

std::deque<std::string> g_lines;
int g_keys = 0;
int g_breaks = 0;
int g_helps = 0;
std::string g_topic;

void Show() {
  screen::Display& display = screen::ActiveDisplay();
  display.Fill(1, 1, screen::kRows, screen::kColumns, screen::Cell{' ', 0x07});
  auto write = [&](int row, const std::string& text) {
    for (std::size_t i = 0; i < text.size() && i < screen::kColumns; ++i) {
      display.PutChar(row, static_cast<int>(i) + 1, static_cast<std::uint8_t>(text[i]));
    }
  };
  write(1, "KEY ECHO READY");
  int row = 2;
  for (const std::string& line : g_lines) write(row++, line);
}

void Add(std::string line) {
  g_lines.push_back(std::move(line));
  while (g_lines.size() > screen::kRows - 1) g_lines.pop_front();
  Show();
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("T=", 0) == 0) g_topic = arg.substr(2);
  }
  std::string message;
  const std::unique_ptr<screen::Terminal> terminal = screen::Terminal::Open(&message);
  if (terminal == nullptr) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 255;
  }
  const std::unique_ptr<screen::Display> display = terminal->MakeDisplay();
  screen::Keyboard keyboard;
  screen::ConnectProgramToTerminal(*terminal, *display, keyboard);
  keyboard.set_help_topic_source([] { return g_topic; });
  keyboard.set_help_hook([](const std::string&) { Add("HELP" + std::to_string(++g_helps)); });
  runtime::SetBreakHandler([] { Add("BREAK" + std::to_string(++g_breaks)); });
  Show();
  for (;;) {
    int code = keyboard.ReadKey();
    if (code == screen::kKeyCtrlQ) break;
    Add("K" + std::to_string(++g_keys) + "=" + std::to_string(code));
  }
  screen::SetScreenKeyboard(nullptr);
  screen::SetActiveDisplay(nullptr);
  return 0;
}
