#include "storage/file/run_sorter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace storage {
namespace {

using testing::TempDir;

using Bytes = std::vector<uint8_t>;

struct Item {
  Bytes key;
  Bytes rest;
};

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

class RunSorterTest : public ::testing::Test {
 protected:
  RunSorter::RunName Names() {
    return [this](size_t n) { return dir_.File("SORT.RUN" + std::to_string(n)); };
  }

  // Adds `items` to a sorter of `memory` bytes and reads them back.
  std::vector<Item> Sorted(const std::vector<Item>& items, size_t memory, size_t* runs) {
    RunSorter sorter(DefaultFileSystem(), Names(), memory);
    for (const Item& item : items) EXPECT_TRUE(sorter.Add(item.key, item.rest)) << sorter.failure().what;
    *runs = sorter.runs();
    // The runs' names are gone as soon as they are made.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    std::vector<Item> out;
    std::span<const uint8_t> key, rest;
    while (sorter.Next(&key, &rest)) out.push_back({Bytes(key.begin(), key.end()), Bytes(rest.begin(), rest.end())});
    EXPECT_FALSE(sorter.failed()) << sorter.failure().what << " " << sorter.failure().path;
    EXPECT_FALSE(sorter.Next(&key, &rest));
    return out;
  }

  // What the sorter must give: by key, equal keys in the order added.
  static std::vector<Item> Model(std::vector<Item> items) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    return items;
  }

  static void ExpectSame(const std::vector<Item>& want, const std::vector<Item>& got, const std::string& label) {
    ASSERT_EQ(want.size(), got.size()) << label;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(want[i].key, got[i].key) << label << ": item " << i;
      EXPECT_EQ(want[i].rest, got[i].rest) << label << ": item " << i;
    }
  }

  TempDir dir_;
};

// Keys that catch a merge or a prefix compare gone wrong: many equal keys
// (the rest tells which was added first), keys that begin others, keys
// alike in their first eight bytes and apart after them, bytes 0 and 0xFF.
std::vector<Item> HardItems(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  const std::vector<Bytes> stems = {Of(""), Of("A"), Of("AB"), Of("ABCDEFGH"), Of("ABCDEFGHI"), Of("ABCDEFGHJ"),
                                    Bytes{0}, Bytes{0, 0}, Bytes{0xFF}, Bytes{0xFF, 0}, Of("ABCDEFG\xFF")};
  std::vector<Item> items;
  for (size_t i = 0; i < count; ++i) {
    Bytes key = stems[rng() % stems.size()];
    if (rng() % 3 == 0) key.push_back(static_cast<uint8_t>(rng() % 4));
    Bytes rest = Of(std::to_string(i));
    rest.resize(rest.size() + rng() % 40, 'r');
    items.push_back({std::move(key), std::move(rest)});
  }
  return items;
}

TEST_F(RunSorterTest, GivesTheItemsInKeyOrderAndEqualKeysInTheOrderAdded) {
  struct Case {
    const char* label;
    size_t count;
    size_t memory;
    bool spills;
  };
  const Case cases[] = {
      {"nothing", 0, 1 << 20, false},
      {"all in memory", 2000, 1 << 20, false},
      {"an item to a run", 50, 1, true},
      {"a few runs", 2000, 8 << 10, true},
      {"many small runs", 3000, 600, true},
  };
  for (const Case& c : cases) {
    const std::vector<Item> items = HardItems(c.count, 7 + static_cast<uint32_t>(c.count));
    size_t runs = 0;
    const std::vector<Item> got = Sorted(items, c.memory, &runs);
    EXPECT_EQ(runs > 0, c.spills) << c.label << ": " << runs << " runs";
    ExpectSame(Model(items), got, c.label);
  }
}

// Equal keys on each side of a run's boundary, at the first, a middle and
// the last item of a run, and in what stays in memory: with runs of
// exactly `per_run` items, each equal key is split across runs at a chosen
// place.
TEST_F(RunSorterTest, EqualKeysAcrossRunBoundariesKeepTheOrderAdded) {
  constexpr size_t kPerRun = 5;
  // The least memory that holds kPerRun items of this size: the next one
  // then writes those out as a run of exactly kPerRun.
  const Item probe{Of("K0"), Of("r00000")};
  size_t one = 0;
  for (size_t memory = 1; memory < 4096 && one == 0; ++memory) {
    RunSorter sorter(DefaultFileSystem(), Names(), memory);
    for (size_t i = 0; i < kPerRun; ++i) sorter.Add(probe.key, probe.rest);
    if (sorter.runs() == 0) one = memory;
  }
  ASSERT_NE(one, 0u);
  // Runs: [B A A C D] [A E C B B] [D C A A B] and in memory [B D C].
  const char* const keys[] = {"K2", "K1", "K1", "K3", "K4", "K1", "K5", "K3", "K2", "K2",
                              "K4", "K3", "K1", "K1", "K2", "K2", "K4", "K3"};
  std::vector<Item> items;
  for (size_t i = 0; i < std::size(keys); ++i) {
    char rest[8];
    std::snprintf(rest, sizeof rest, "r%05zu", i);
    items.push_back({Of(keys[i]), Of(rest)});
  }
  size_t runs = 0;
  const std::vector<Item> got = Sorted(items, one, &runs);
  EXPECT_EQ(runs, 3u);
  ExpectSame(Model(items), got, "runs of five");
}

TEST_F(RunSorterTest, ASymbolicLinkAtARunsNameIsRefusedAndNeverWrittenThrough) {
  const std::string target = dir_.File("TARGET");
  { std::FILE* f = std::fopen(target.c_str(), "w"); ASSERT_NE(f, nullptr); std::fputs("kept", f); std::fclose(f); }
  ASSERT_EQ(::symlink(target.c_str(), dir_.File("SORT.RUN0").c_str()), 0);
  RunSorter sorter(DefaultFileSystem(), Names(), 1);
  EXPECT_TRUE(sorter.Add(Of("A"), Of("1")));  // held in memory
  EXPECT_FALSE(sorter.Add(Of("B"), Of("2")));  // the first run cannot be made
  EXPECT_TRUE(sorter.failed());
  EXPECT_EQ(sorter.failure().what, "create");
  EXPECT_EQ(sorter.failure().path, dir_.File("SORT.RUN0"));
  std::span<const uint8_t> key, rest;
  EXPECT_FALSE(sorter.Next(&key, &rest));
  EXPECT_EQ(std::filesystem::file_size(target), 4u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("SORT.RUN0")));
}

}  // namespace
}  // namespace storage
