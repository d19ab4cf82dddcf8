// The program's key reader and its journals together, as the start joins
// them (the keyboard's idle hook is storage::CheckpointWhenIdle): after a
// save the journal is checkpointed once the user has typed nothing for 30
// seconds, not while keys keep coming, on the fake clock of a key script.

#include <gtest/gtest.h>

#include <string>

#include "../storage/memory_file_system.h"
#include "../storage/temp_dir.h"
#include "../storage/test_files.h"
#include "screen/clock.h"
#include "screen/keyboard/keyboard.h"
#include "screen/keyboard/script_keys.h"
#include "storage/journal/journal.h"
#include "storage/statements/file_statements.h"

namespace app {
namespace {

using namespace storage::testing;

TEST(IdleCheckpoint, TheJournalIsCheckpointedAfterThirtySecondsWithoutAKey) {
  MemoryFileSystem mem;
  ThrowOnHalt halts;
  storage::FileState f(NotesFile(), mem);
  ASSERT_EQ(storage::Create(f), 0);
  screen::FakeClock clock;
  screen::ScriptKeys keys(clock);
  screen::Keyboard keyboard(&keys, &clock, nullptr);
  keyboard.set_idle_hook(&storage::CheckpointWhenIdle);
  const storage::Journal& journal = *f.files.journal;

  SetNote(f, "saved", 1);
  storage::Add(f);
  ASSERT_TRUE(journal.holds_records());
  // Typing, with pauses of thought shorter than the rule's.
  for (int64_t pause : {300, 2500, 12000, 29000}) {
    keys.Idle(pause).Key('a');
    EXPECT_EQ(keyboard.ReadKey(), 'a');
    EXPECT_TRUE(journal.holds_records()) << "checkpointed after " << pause << " ms";
  }
  // A break: the key reader's wait times out at 30 s and checkpoints.
  const uint64_t generation = journal.generation();
  keys.Idle(45000).Key('b');
  EXPECT_EQ(keyboard.ReadKey(), 'b');
  EXPECT_FALSE(journal.holds_records());
  EXPECT_EQ(journal.generation(), generation + 1);
  EXPECT_EQ(f.files.journal->pending_bytes(), 0u);
}

}  // namespace
}  // namespace app
