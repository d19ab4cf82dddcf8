// The command line: arguments separated by NUL bytes, read as the run-time
// reads them (split, option letters, the settings that follow from them).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/command_line.h"
#include "runtime/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  const std::string tail = runtime::JoinCommandTail(args);
  runtime::CommandLine line = runtime::ParseCommandTail(tail);
  if (line.ok) (void)runtime::OptionsFrom(line.letters, args[0].c_str());
  (void)runtime::SplitCommandTail(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
