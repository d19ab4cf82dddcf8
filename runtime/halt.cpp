#include "runtime/halt.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace runtime {
namespace {

HaltHandler g_handler = nullptr;

std::vector<ExitHook>& Hooks() {
  static std::vector<ExitHook> hooks;
  return hooks;
}

}  // namespace

HaltHandler SetHaltHandler(HaltHandler handler) {
  HaltHandler previous = g_handler;
  g_handler = handler;
  return previous;
}

void AddExitHook(ExitHook hook) { Hooks().push_back(hook); }

void RunExitHooks() {
  auto& hooks = Hooks();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
}

void ExitProgram(int code) {
  RunExitHooks();
  std::fflush(nullptr);
  std::_Exit(code);
}

void Halt(int error_code, std::string message, std::string detail) {
  HaltInfo info{error_code, std::move(message), std::move(detail)};
  if (g_handler != nullptr) g_handler(info);
  // The handler returned (or none is installed): the plain stop.
  RunExitHooks();
  std::fprintf(stderr, "%s  error %d%s%s\n", info.message.c_str(), info.error_code,
               info.detail.empty() ? "" : ": ", info.detail.c_str());
  std::fflush(nullptr);
  std::_Exit(kHaltExitCode);
}

}  // namespace runtime
