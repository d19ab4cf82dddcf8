/*
 * Ends the process, either in order through ExitProgram or through Halt when something cannot go
 * on. Halt settles the error number, then hands over to the installed handler or, without one,
 * writes the report itself. Both ways run the exit hooks first and leave through _Exit. The
 * handlers, the hooks and the halting flag are process-wide state.
 */
#include "runtime/halt.h"

#include "runtime/error_codes.h"
#include "runtime/halt_report.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace runtime {
namespace {

HaltHandler g_handler = nullptr;
DeviceErrorHandler g_device_handler = nullptr;
bool g_halting = false;
ExitOverride g_exit_override = nullptr;

constexpr int kLastDosErrorWithText = 18;
constexpr int kDosSharingViolation = 32;
constexpr int kUnknownDosError = 14;

// The report without a window: the dump file, the exit hooks (the terminal
// is given back), the report on stderr.
[[noreturn]] void ReportWithoutWindow(const HaltInfo& info) {
  std::string note;
  const std::string text = MakeHaltReport(info, DumpFilePath(), &note);
  RunExitHooks();
  std::fputs(ReportForStderr(text, note).c_str(), stderr);
  std::fflush(nullptr);
  // _Exit skips static destructors and stdio's own flushing, hence the fflush just before it.
  std::_Exit(kHaltExitCode);
}

// A static inside a function exists from its first use, so hooks can be added even during static
// initialization.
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

ExitOverride SetExitOverrideForTests(ExitOverride exit_override) {
  ExitOverride previous = g_exit_override;
  g_exit_override = exit_override;
  return previous;
}

void ExitProgram(int code) {
  RunExitHooks();
  if (g_exit_override != nullptr) g_exit_override(code);
  std::fflush(nullptr);
  std::_Exit(code);
}

int HaltErrorCode(int error_code, int dos_error) {
  if (error_code != 0) return error_code;
  if (dos_error == 0) return kInternalError;
  // Tested before the range check, as 32 lies above 18 and would otherwise end as 14.
  if (dos_error == kDosSharingViolation) return kSharingViolation;
  if (dos_error > 0 && dos_error <= kLastDosErrorWithText) return dos_error;
  return kUnknownDosError;
}

bool Halting() { return g_halting; }

void Halt(const HaltInfo& info) {
  HaltInfo halt = info;
  halt.error_code = HaltErrorCode(info.error_code, info.dos_error);
  if (g_halting) {
    // A halt inside the report (a file that fails while the files close):
    // nothing can be shown any more.
    RunExitHooks();
    std::fprintf(stderr, "reelkpr: %s: error %d during the program halt\n", halt.place.c_str(), halt.error_code);
    std::fflush(nullptr);
    std::_Exit(kHaltExitCode);
  }
  g_halting = true;
  if (g_handler != nullptr) {
    // The handlers of tests throw; the test may halt again afterwards.
    struct EndOfHalt {
      // Runs when the handler throws too, so a later Halt is not mistaken for a nested one.
      ~EndOfHalt() { g_halting = false; }
    } end_of_halt;
    g_handler(halt);
  }
  // Reached without a handler or after one that returned, which cleared the flag; set again so
  // that a halt during the report takes the short way out.
  g_halting = true;
  ReportWithoutWindow(halt);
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
