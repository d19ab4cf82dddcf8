#pragma once
// The one place where what cannot be handled goes: a damaged file, a
// declaration that does not match its file, a failed write, an internal
// error. Halt() does not return.
//
// The layers below the application call Halt(); the screen engine's halt
// report installs itself as the handler, so storage never depends on it.
// Until a handler is installed, Halt runs the exit hooks (which give the
// terminal back), prints one line on stderr and exits with code 255.

#include <string>

namespace runtime {

struct HaltInfo {
  int error_code = 0;    // 1-64 the error table, 999 the caller's text, 65+ internal
  std::string place;     // the file's full path or the statement: "ERROR IN NEXT"
  int dos_error = 0;     // the DOS error number behind it, 0 when none
  std::string detail;    // the errno text of a failed call, or the 999 text
};

using HaltHandler = void (*)(const HaltInfo&);

// Installs the handler that Halt calls; returns the previous one. A handler
// must not return (it exits or, in tests, throws).
HaltHandler SetHaltHandler(HaltHandler handler);

[[noreturn]] void Halt(const HaltInfo& info);
[[noreturn]] inline void Halt(int error_code, std::string place, int dos_error = 0,
                              std::string detail = {}) {
  Halt(HaltInfo{error_code, std::move(place), dos_error, std::move(detail)});
}

// Hooks run, newest first, before the process ends through Halt or
// ExitProgram: the terminal back end registers its restore here. A hook
// must be safe to run twice.
using ExitHook = void (*)();
void AddExitHook(ExitHook hook);
void RunExitHooks();

// Ends the process with `code` after running the exit hooks.
[[noreturn]] void ExitProgram(int code);

// The exit code of a halt and of a refused start.
inline constexpr int kHaltExitCode = 255;

// Device errors: a write or flush failed with EIO, ENOSPC, EROFS or EDQUOT.
// The storage engine asks what to do; the screen engine's device error
// window answers. Without a handler the answer is Abort.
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
