/*
 * Keeps a pending break in an atomic flag, so that raising it is one store and the handler runs
 * later, from whichever caller polls CheckBreak.
 */
#include "runtime/break_flag.h"

#include <atomic>

namespace runtime {
namespace {

std::atomic<bool> g_break{false};
BreakHandler g_handler = nullptr;

}  // namespace

void RaiseBreak() { g_break.store(true, std::memory_order_relaxed); }
bool BreakPending() { return g_break.load(std::memory_order_relaxed); }

BreakHandler SetBreakHandler(BreakHandler handler) {
  BreakHandler previous = g_handler;
  g_handler = handler;
  return previous;
}

bool CheckBreak() {
  // The exchange tests and clears in one step, before the handler runs.
  if (!g_break.exchange(false, std::memory_order_relaxed)) return false;
  if (g_handler != nullptr) g_handler();
  return true;
}

bool TakeBreak() { return g_break.exchange(false, std::memory_order_relaxed); }

}  // namespace runtime
