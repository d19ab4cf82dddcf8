#include "storage/file/block_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "key_test_support.h"
#include "runtime/scoped_setting.h"
#include "storage/file/counting_file_layer.h"
#include "storage/schema/declarations.h"
#include "storage/keys/key_file.h"
#include "storage/file/memory_pressure.h"
#include "storage/file/sync_policy.h"
#include "temp_dir.h"

namespace storage {
namespace {

using Bytes = std::vector<uint8_t>;
using keytest::IndexValue;

Bytes NodeOf(uint8_t fill) { return Bytes(BlockCache::kNodeSize, fill); }

TEST(BlockCache, HoldsWhatWasPutLastForEachNode) {
  BlockCache cache(BlockCache::kNodeSize, 4);
  EXPECT_EQ(cache.Find(7), nullptr);
  cache.Put(7, NodeOf(1));
  cache.Put(9, NodeOf(2));
  cache.Put(7, NodeOf(3));
  ASSERT_NE(cache.Find(7), nullptr);
  EXPECT_EQ(cache.Find(7)[0], 3);
  EXPECT_EQ(cache.Find(7)[BlockCache::kNodeSize - 1], 3);
  EXPECT_EQ(cache.Find(9)[0], 2);
  EXPECT_EQ(cache.held(), 2u);
}

TEST(BlockCache, AFullCacheForgetsANodeNotUsedSinceTheLastSweep) {
  BlockCache cache(BlockCache::kNodeSize, 3);
  for (uint32_t n = 1; n <= 3; ++n) cache.Put(n, NodeOf(static_cast<uint8_t>(n)));
  cache.Put(4, NodeOf(4));  // the sweep clears every mark and takes node 1's slot
  EXPECT_EQ(cache.held(), 3u);
  EXPECT_EQ(cache.Find(1), nullptr);
  ASSERT_NE(cache.Find(4), nullptr);
  EXPECT_EQ(cache.Find(4)[0], 4);
  // Node 3 is used again; node 2 has not been since the sweep, so it goes.
  ASSERT_NE(cache.Find(3), nullptr);
  cache.Put(5, NodeOf(5));
  EXPECT_EQ(cache.Find(2), nullptr);
  EXPECT_EQ(cache.Find(3)[0], 3);
  EXPECT_EQ(cache.Find(4)[0], 4);
  EXPECT_EQ(cache.Find(5)[0], 5);
  for (uint32_t n = 10; n < 100; ++n) cache.Put(n, NodeOf(static_cast<uint8_t>(n)));
  EXPECT_EQ(cache.held(), 3u);
  EXPECT_EQ(cache.Find(99)[0], 99);
}

TEST(BlockCache, GivesBackItsNodesWhenMemoryRunsShort) {
  BlockCache cache(BlockCache::kNodeSize, 8);
  cache.Put(1, NodeOf(1));
  cache.Put(2, NodeOf(2));
  EXPECT_TRUE(ReleaseCacheMemory());
  EXPECT_EQ(cache.held(), 0u);
  EXPECT_EQ(cache.Find(1), nullptr);
  EXPECT_FALSE(cache.GiveBack());
  cache.Put(3, NodeOf(3));  // and fills again afterwards
  EXPECT_EQ(cache.Find(3)[0], 3);
}

// Blocks written at random, whole or in part, and looked for at random,
// many of them falling on the same places of the table: every block found
// holds what was last written to it, a block just put is always found, and
// the cache never holds more than its capacity.
TEST(BlockCache, EveryBlockFoundHoldsWhatWasLastWrittenToIt) {
  for (const size_t capacity : {1u, 7u, 64u}) {
    SCOPED_TRACE(capacity);
    BlockCache cache(24, capacity);
    std::map<uint32_t, Bytes> file;  // what each block holds on disk
    std::mt19937 rng(static_cast<uint32_t>(capacity));
    for (int step = 0; step < 20000; ++step) {
      // Small numbers, and numbers that differ by a multiple of the table's size.
      const uint32_t n = rng() % 2 ? 1 + rng() % 150 : (1 + rng() % 40) * 1024;
      const int op = static_cast<int>(rng() % 4);
      if (op == 0) {
        Bytes bytes(24);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        cache.Put(n, bytes);
        file[n] = bytes;
        ASSERT_NE(cache.Find(n), nullptr);
      } else if (op == 1 && file.count(n)) {
        const size_t offset = rng() % 24;
        Bytes part(1 + rng() % (24 - offset), static_cast<uint8_t>(rng()));
        cache.Update(n, offset, part);
        std::copy(part.begin(), part.end(), file[n].begin() + static_cast<std::ptrdiff_t>(offset));
      } else if (const uint8_t* held = cache.Find(n)) {
        ASSERT_TRUE(file.count(n)) << n;
        ASSERT_EQ(Bytes(held, held + 24), file[n]) << "block " << n << " at step " << step;
      }
      ASSERT_LE(cache.held(), capacity);
    }
    size_t found = 0;
    for (const auto& [n, bytes] : file) {
      if (const uint8_t* held = cache.Find(n)) {
        ++found;
        EXPECT_EQ(Bytes(held, held + 24), bytes);
      }
    }
    EXPECT_EQ(found, cache.held());
  }
}

class KeyFileCacheTest : public ::testing::Test {
 protected:
  std::unique_ptr<KeyFile> Open(FileSystem& fs) {
    std::unique_ptr<KeyFile> k;
    EXPECT_EQ(KeyFile::Open(fs, path_, VideoFile(), vid::BYINDEX, &k), 0);
    return k;
  }
  std::vector<uint32_t> Walk(KeyFile& k) {
    std::vector<uint32_t> out;
    KeyCursor c;
    for (bool ok = k.First(&c); ok; ok = k.Next(&c)) out.push_back(c.record);
    return out;
  }
  uint64_t Reads(const CountingFileSystem& fs) const { return fs.counts(path_).reads; }
  // A new key file holding IndexValue(i) for records 1 to `entries`,
  // written with the flushes deferred and opened again, so that nothing of
  // it is cached; null, with the test failed, when a step fails.
  std::unique_ptr<KeyFile> Filled(FileSystem& fs, uint32_t entries) {
    if (!KeyFile::Create(fs, path_, VideoFile(), vid::BYINDEX).ok()) {
      ADD_FAILURE() << "cannot create " << path_;
      return nullptr;
    }
    {
      const runtime::ScopedSetting<SetDeferredSync> deferred(true);
      std::unique_ptr<KeyFile> k = Open(fs);
      if (k == nullptr) return nullptr;
      for (uint32_t i = 1; i <= entries; ++i) k->Insert(IndexValue(i), i);
      if (!k->Close().ok() || !SyncDeferred().ok()) {
        ADD_FAILURE() << "cannot write " << path_;
        return nullptr;
      }
    }
    return Open(fs);
  }

  testing::TempDir dir_;
  std::string path_ = dir_.File("VIDEO.K01");
};

// A walk through the leaves and a search read each node from the file once;
// doing them again reads nothing.
TEST_F(KeyFileCacheTest, NodesReadOnceAreNotReadAgain) {
  CountingFileSystem fs;
  std::unique_ptr<KeyFile> k = Filled(fs, 3000);
  ASSERT_NE(k, nullptr);
  ASSERT_GE(k->depth(), 2);
  const uint64_t before = Reads(fs);
  EXPECT_EQ(Walk(*k).size(), 3000u);
  const uint64_t walked = Reads(fs) - before;
  EXPECT_GT(walked, 0u);
  EXPECT_LE(walked, k->node_count());  // every node at most once, however often a step reads it
  KeyCursor c;
  EXPECT_EQ(k->SeekFirstAtOrAbove(IndexValue(1234), &c), SeekResult::kExact);
  const uint64_t searched = Reads(fs);
  EXPECT_EQ(Walk(*k).size(), 3000u);
  EXPECT_EQ(k->SeekFirstAtOrAbove(IndexValue(1234), &c), SeekResult::kExact);
  EXPECT_EQ(c.record, 1234u);
  EXPECT_EQ(Reads(fs), searched);
}

// The cache holds what this process wrote: after inserts and deletes that
// split and empty nodes, the cached file reads what a fresh open reads.
TEST_F(KeyFileCacheTest, WritesKeepTheCachedNodesEqualToTheFile) {
  CountingFileSystem fs;
  ASSERT_TRUE(KeyFile::Create(fs, path_, VideoFile(), vid::BYINDEX).ok());
  const runtime::ScopedSetting<SetDeferredSync> deferred(true);
  std::unique_ptr<KeyFile> k = Open(fs);
  std::mt19937 rng(20261220);
  std::vector<uint32_t> held;
  for (int step = 0; step < 4000; ++step) {
    if (held.empty() || rng() % 3 != 0) {
      const uint32_t r = 1 + rng() % 100000;
      if (std::find(held.begin(), held.end(), r) != held.end()) continue;
      k->Insert(IndexValue(r), r);
      held.push_back(r);
    } else {
      const size_t i = rng() % held.size();
      k->Delete(IndexValue(held[i]), held[i]);
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (step % 500 == 0) Walk(*k);  // fills the cache between the changes
  }
  std::sort(held.begin(), held.end());
  EXPECT_EQ(Walk(*k), held);
  std::unique_ptr<KeyFile> fresh = Open(fs);
  EXPECT_EQ(Walk(*fresh), held);
}

// The cache is bounded: a walk through more leaves than it holds reads
// them from the file again the next time.
TEST_F(KeyFileCacheTest, ATreeLargerThanTheCacheIsReadAgain) {
  CountingFileSystem fs;
  const uint32_t entries = static_cast<uint32_t>(MaxKeyEntries(5) * (BlockCache::kDefaultCapacity + 100));
  std::unique_ptr<KeyFile> k = Filled(fs, entries);
  ASSERT_NE(k, nullptr);
  ASSERT_GT(k->node_count(), BlockCache::kDefaultCapacity);
  const std::vector<uint32_t> walked = Walk(*k);
  EXPECT_EQ(walked.size(), k->entries());
  const uint64_t first = Reads(fs);
  EXPECT_EQ(Walk(*k), walked);
  EXPECT_GT(Reads(fs) - first, 100u);
}

// The nodes above the leaves are kept apart from the leaves: after a walk
// through more leaves than the cache holds, a search still finds every
// node above its leaf in memory and reads only the leaf.
TEST_F(KeyFileCacheTest, AWalkThroughTheLeavesKeepsTheNodesAboveThem) {
  CountingFileSystem fs;
  const uint32_t entries = static_cast<uint32_t>(MaxKeyEntries(5) * 2 * BlockCache::kDefaultCapacity);
  std::unique_ptr<KeyFile> k = Filled(fs, entries);
  ASSERT_NE(k, nullptr);
  ASSERT_GE(k->depth(), 3);
  KeyCursor c;
  std::mt19937 rng(7);
  for (int i = 0; i < 400; ++i) k->SeekFirstAtOrAbove(IndexValue(1 + rng() % entries), &c);
  // Round the leaves until every one kept before has been pushed out.
  for (int round = 0; round < 3; ++round) EXPECT_EQ(Walk(*k).size(), k->entries());
  for (const uint32_t sought : {1u, entries / 3, entries / 2, entries - 1}) {
    const uint64_t before = Reads(fs);
    EXPECT_EQ(k->SeekFirstAtOrAbove(IndexValue(sought), &c), SeekResult::kExact);
    EXPECT_EQ(c.record, sought);
    EXPECT_LE(Reads(fs) - before, 1u) << sought;
  }
}

}  // namespace
}  // namespace storage
