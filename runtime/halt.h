#pragma once
// The one place where what cannot be handled goes: a damaged file, a
// declaration that does not match its file, a failed write, an internal
// error. Halt() does not return.
//
// The layers below the application call Halt(); the screen engine's stop
// report installs itself as the handler, so storage never depends on it.
// Until a handler is installed, Halt restores the terminal (through the
// exit hooks), prints one line on stderr and exits with code 255.

#include <string>

namespace runtime {

// `message` is the file's full path or the statement's text
// ("ERROR IN NEXT"); `error_code` the system's error code (36, 38, 1008 ...).
// `detail` is optional extra text (the errno text of a failed write).
struct HaltInfo {
  int error_code = 0;
  std::string message;
  std::string detail;
};

using HaltHandler = void (*)(const HaltInfo&);

// Installs the handler that Halt calls; returns the previous one. A handler
// must not return (it exits or, in tests, throws).
HaltHandler SetHaltHandler(HaltHandler handler);

[[noreturn]] void Halt(int error_code, std::string message, std::string detail = {});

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

}  // namespace runtime
