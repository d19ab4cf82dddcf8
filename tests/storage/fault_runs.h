// Every fault a write or a flush of a statement can meet, at every call it
// can hit, answered in each of the three ways the device error window can
// be: for the tests that hold a statement or a load to "the old files or
// the new ones, never a success that is not on disk".
#pragma once

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "memory_file_system.h"
#include "runtime/halt.h"
#include "runtime/scoped_setting.h"
#include "support/fault_file_layer.h"
#include "storage/statements/file_statements.h"
#include "temp_dir.h"

namespace storage::testing {

struct CallFault {
  const char* name;
  FaultOp op;
  int sys_errno;
  bool short_write;
};

inline constexpr CallFault kCallFaults[] = {
    {"EIO", FaultOp::kWrite, EIO, false},
    {"ENOSPC", FaultOp::kWrite, ENOSPC, false},
    {"short write", FaultOp::kWrite, ENOSPC, true},
    {"failed flush", FaultOp::kSync, EIO, false},
};

// How the device error window answers the fault: once and Abort, once and
// Retry (the second try succeeds), or every call from the first on (Abort).
enum class FaultAnswer { kOnceAbort, kOnceRetry, kFromThenOn };

// The retries the device error handler below still grants.
inline int g_retries_left = 0;
inline runtime::DeviceAnswer RetryWhileAllowed(const runtime::DeviceErrorInfo&) {
  return g_retries_left-- > 0 ? runtime::DeviceAnswer::kRetry : runtime::DeviceAnswer::kAbort;
}

struct FaultRun {
  const CallFault& fault;
  int nth;  // the call of its kind (write or flush) that fails
  FaultAnswer answer;

  FaultRule Rule() const {
    return {fault.op, "", nth, fault.sys_errno, fault.short_write, answer == FaultAnswer::kFromThenOn ? 0 : 1};
  }
  // Grants the one retry of kOnceRetry; call before the statement runs,
  // with RetryWhileAllowed installed as the device error handler.
  void GrantRetries() const { g_retries_left = answer == FaultAnswer::kOnceRetry ? 1 : 0; }
  std::string Describe() const {
    return std::string(fault.name) + " at call " + std::to_string(nth) +
           (answer == FaultAnswer::kOnceAbort   ? ", once, Abort"
            : answer == FaultAnswer::kOnceRetry ? ", once, Retry"
                                                : ", from then on");
  }
};

// run(const FaultRun&) for every fault of kCallFaults at each of the calls
// it can hit (writes: 1..writes, flushes: 1..syncs), in every answer.
template <class Run>
void ForEachFaultRun(int writes, int syncs, Run run) {
  for (const CallFault& fault : kCallFaults) {
    const int calls = fault.op == FaultOp::kWrite ? writes : syncs;
    for (int nth = 1; nth <= calls; ++nth) {
      for (FaultAnswer answer : {FaultAnswer::kOnceAbort, FaultAnswer::kOnceRetry, FaultAnswer::kFromThenOn}) {
        run(FaultRun{fault, nth, answer});
      }
    }
  }
}

// What a statement run with a fault left: whether it returned (rather
// than halted) and how often the fault fired.
struct FaultOutcome {
  bool returned = false;
  int fired = 0;
};

// Opens `decl`'s files on `mem` through a fault layer, runs before(f), arms
// run's fault and runs statement(f), with the device error window answering
// as run says and halts thrown; then the power goes before anything else is
// flushed, and the disk keeps none of the writes that were not flushed:
// `mem` holds what the disk holds afterwards.
template <class Before, class Statement>
FaultOutcome RunWithFault(const FaultRun& run, MemoryFileSystem& mem, const FileDeclaration& decl, Before before,
                          Statement statement) {
  FaultFileSystem fs(mem);
  ThrowOnHalt halts;
  run.GrantRetries();
  FaultOutcome out;
  {
    const runtime::ScopedSetting<runtime::SetDeviceErrorHandler> answers(&RetryWhileAllowed);
    FileState f(decl, fs);
    if (Open(f) != 0) {
      ADD_FAILURE() << run.Describe() << ": the files do not open";
      return out;
    }
    before(f);
    fs.AddRule(run.Rule());
    try {
      statement(f);
      out.returned = true;
    } catch (const HaltThrown&) {}
    fs.CutAfterWrites(0);
  }
  out.fired = fs.fired();
  fs.ClearRules();
  fs.Crash(CrashModel::kKeepNone, 0);
  return out;
}

}  // namespace storage::testing
