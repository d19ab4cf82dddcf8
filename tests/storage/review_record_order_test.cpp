// Record order through the read-ahead cache while ADD (reusing deleted
// slots), PUT and DELETE change the slots it holds, checked against a plain
// map of the live records.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/error_codes.h"
#include "runtime/scoped_setting.h"
#include "storage/statements/file_statements.h"
#include "storage/file/sync_policy.h"
#include "temp_dir.h"
#include "test_files.h"

namespace storage {
namespace {

using namespace storage::testing;

using Row = std::pair<uint32_t, std::string>;

TEST(RecordOrderWithCache, WalksReadEveryLiveRecordOnceWhileSlotsChange) {
  const runtime::ScopedSetting<SetDeferredSync> deferred(true);
  for (uint32_t seed : {3u, 11u, 99u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TempDir dir;
    ThrowOnHalt halts;
    FileState f(TypesFile(), DefaultFileSystem(), dir.path());
    ASSERT_EQ(Create(f), 0);
    LiveCodes live;
    auto code = [&] { return std::string(1, char('A' + rng() % 26)) + char('A' + rng() % 26); };
    auto expected = [&] { return std::vector<Row>(live.begin(), live.end()); };
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      for (int i = 0; i < 40; ++i) {
        const unsigned op = rng() % 4;
        if (live.empty() || op < 2) {
          ASSERT_EQ(AddRemembered(f, code(), &live), 0);
        } else {
          const auto it = GetOneOf(f, rng, &live);
          ASSERT_FALSE(HasFailure());
          if (op == 2) {
            ASSERT_EQ(DeleteRemembered(f, it, &live), 0);
          } else {
            it->second = code();
            SetTypeCode(f, it->second);
            Put(f);
            ASSERT_EQ(runtime::ErrorCode(), 0);
          }
        }
      }
      const double amounts[] = {0, 0.3, 1.0, 5, 64, 2000};
      Buffer(f, amounts[rng() % 6]);
      ASSERT_EQ(Records(f), static_cast<int32_t>(live.size()));

      SetFile(f);
      EXPECT_EQ(WalkCodes(f, true, live.size()), expected());
      SetFile(f);
      const std::vector<Row> backward = WalkCodes(f, false, live.size());
      EXPECT_EQ(std::vector<Row>(backward.rbegin(), backward.rend()), expected());

      // A forward walk that deletes or rewrites the record it just read:
      // every record live when the walk started is read once, in order.
      std::vector<Row> start = expected();
      std::vector<Row> read;
      SetFile(f);
      size_t guard = 0;
      while (Eof(f) == 0 && guard++ < 4 * start.size() + 4) {
        Next(f);
        ASSERT_EQ(runtime::ErrorCode(), 0);
        const uint32_t n = static_cast<uint32_t>(Pointer(f));
        ASSERT_EQ(TypeCode(f), live.at(n)) << "record " << n;
        read.emplace_back(n, TypeCode(f));
        const unsigned op = rng() % 5;
        if (op == 0) {
          Delete(f);
          ASSERT_EQ(runtime::ErrorCode(), 0);
          live.erase(n);
        } else if (op == 1) {
          live[n] = code();
          SetTypeCode(f, live[n]);
          Put(f);
          ASSERT_EQ(runtime::ErrorCode(), 0);
        }
      }
      std::vector<uint32_t> read_numbers, start_numbers;
      for (const Row& r : read) read_numbers.push_back(r.first);
      for (const Row& r : start) start_numbers.push_back(r.first);
      EXPECT_EQ(read_numbers, start_numbers);
      // The walk ended at EOF: no live record lies beyond the last one read.
      if (!read.empty()) {
        EXPECT_EQ(live.upper_bound(read.back().first), live.end());
      }
    }
    for (const auto& [n, c] : live) {
      Get(f, static_cast<int32_t>(n));
      ASSERT_EQ(runtime::ErrorCode(), 0);
      EXPECT_EQ(TypeCode(f), c) << "record " << n;
    }
  }
  SyncDeferred();
}

}  // namespace
}  // namespace storage
