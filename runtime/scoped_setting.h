#pragma once
// A process-wide setting put in place for one scope, with the one before it
// back on every way out of the scope (a failed test assertion or a halt
// thrown by a test's handler included): the handlers the run-time lets a
// caller install, the storage engine's deferred flushing.
//
//   runtime::ScopedSetting<runtime::SetDeviceErrorHandler> retry(&RetryOnce);
//
// `kSet` installs a value and returns the one it replaced.

#include <utility>

namespace runtime {

template <auto kSet>
class ScopedSetting {
 public:
  using Value = decltype(kSet({}));

  explicit ScopedSetting(Value value) : previous_(kSet(std::move(value))) {}
  ~ScopedSetting() { kSet(std::move(previous_)); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  Value previous_;
};

}  // namespace runtime
