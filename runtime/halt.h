#pragma once
// The one place where what cannot be handled goes: a damaged file, a
// declaration that does not match its file, a failed write, an internal
// error. Halt() does not return.
//
// The layers below the application call Halt(); the program's start
// installs the screen engine's halt report (screen/stop_report.h) as the
// handler, so storage never depends on it. Without a handler (a command
// that runs without the display, or before the terminal is taken) the
// report is made without a window: it is appended to the dump file, the
// exit hooks run, the report goes to stderr and the exit code is 255
// (halt_report.h). A halt while a halt is being reported ends the same way
// at once.

#include <string>

namespace runtime {

struct HaltInfo {
  int error_code = 0;  // 1-64 the error table, 999 the caller's text, 65+ internal
  std::string place;   // the file's full path or the statement: "ERROR IN NEXT"
  int dos_error = 0;   // the DOS error number behind it, 0 when none
  std::string detail;  // what was wrong, the errno text of a failed call, or the 999 text
  int sys_errno = 0;   // the errno of a failed call, 0 when none
};

// The error number a failed call stops with when the statement set none:
// the DOS error itself for 1 to 18, 64 for a sharing violation (32), 14
// "UNKNOWN DOS ERROR" for a DOS error the error table has no text for, and
// 1008 when there is no DOS error either. Any other number stays.
int HaltErrorCode(int error_code, int dos_error);

using HaltHandler = void (*)(const HaltInfo&);

// Installs the handler that Halt calls; returns the previous one. A handler
// must not return (it exits or, in tests, throws).
HaltHandler SetHaltHandler(HaltHandler handler);

[[noreturn]] void Halt(const HaltInfo& info);
[[noreturn]] inline void Halt(int error_code, std::string place, int dos_error = 0, std::string detail = {}) {
  Halt(HaltInfo{error_code, std::move(place), dos_error, std::move(detail), 0});
}

// Whether a halt is being reported now.
bool Halting();

// Hooks run, newest first, before the process ends through Halt or
// ExitProgram: the terminal back end registers its restore here. A hook
// must be safe to run twice.
using ExitHook = void (*)();
void AddExitHook(ExitHook hook);
void RunExitHooks();

// Ends the process with `code` after running the exit hooks.
[[noreturn]] void ExitProgram(int code);

// Tests of the windows that end the program put this in place of the end
// of the process: ExitProgram runs the exit hooks and then calls it, and it
// must not return (it throws). nullptr ends the process again.
using ExitOverride = void (*)(int code);
ExitOverride SetExitOverrideForTests(ExitOverride exit_override);

// The exit code of a halt and of a refused start.
inline constexpr int kHaltExitCode = 255;

// Device errors: a write or flush failed with EIO, ENOSPC, EROFS or EDQUOT.
// The storage engine asks what to do; the screen engine's device error
// window answers. Retry: the caller repeats the call. Abort: the handler
// ends the program itself (every file closed, exit code 255) and does not
// return; a handler that returns kAbort (tests, or none installed) leaves
// the caller to halt.
enum class DeviceAnswer { kRetry, kAbort };
struct DeviceErrorInfo {
  std::string path;   // the file being written
  bool write = true;  // false for a read
  int sys_errno = 0;
};
using DeviceErrorHandler = DeviceAnswer (*)(const DeviceErrorInfo&);
DeviceErrorHandler SetDeviceErrorHandler(DeviceErrorHandler handler);
DeviceAnswer AskDeviceError(const DeviceErrorInfo& info);

}  // namespace runtime
