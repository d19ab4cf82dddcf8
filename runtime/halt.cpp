#include "runtime/halt.h"

#include "runtime/error_codes.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace runtime {
namespace {

HaltHandler g_handler = nullptr;
DeviceErrorHandler g_device_handler = nullptr;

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

void Halt(const HaltInfo& info) {
  if (g_handler != nullptr) g_handler(info);
  // The handler returned (or none is installed): the plain stop.
  RunExitHooks();
  std::fprintf(stderr, "reelkpr: %s: error %d %.*s", info.place.c_str(), info.error_code,
               static_cast<int>(ErrorText(info.error_code).size()), ErrorText(info.error_code).data());
  if (info.dos_error != 0) std::fprintf(stderr, " (DOS error %d)", info.dos_error);
  if (!info.detail.empty()) std::fprintf(stderr, ": %s", info.detail.c_str());
  std::fputc('\n', stderr);
  std::fflush(nullptr);
  std::_Exit(kHaltExitCode);
}

DeviceErrorHandler SetDeviceErrorHandler(DeviceErrorHandler handler) {
  DeviceErrorHandler previous = g_device_handler;
  g_device_handler = handler;
  return previous;
}

DeviceAnswer AskDeviceError(const DeviceErrorInfo& info) {
  return g_device_handler != nullptr ? g_device_handler(info) : DeviceAnswer::kAbort;
}

}  // namespace runtime
