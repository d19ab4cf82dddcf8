#pragma once
// A temporary file that stands in for stdout or stderr of what a test runs,
// and gives back everything written to it.

#include <cstdio>
#include <string>

namespace runtime::testing {

class Captured {
 public:
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;

  std::FILE* file() { return file_; }
  // Everything written so far.
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    int c;
    while ((c = std::fgetc(file_)) != EOF) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

}  // namespace runtime::testing
