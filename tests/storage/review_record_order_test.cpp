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
#include "storage/file_statements.h"
#include "storage/sync_policy.h"
#include "temp_dir.h"

namespace storage {
namespace {

using namespace storage::testing;

void PutCode(FileState& f, const std::string& code) {
  f.record[1] = static_cast<uint8_t>(code[0]);
  f.record[2] = static_cast<uint8_t>(code[1]);
}
std::string CodeIn(const FileState& f) { return std::string(f.record.begin() + 1, f.record.begin() + 3); }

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
    std::map<uint32_t, std::string> live;
    auto code = [&] { return std::string(1, char('A' + rng() % 26)) + char('A' + rng() % 26); };
    auto expected = [&] { return std::vector<Row>(live.begin(), live.end()); };
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      for (int i = 0; i < 40; ++i) {
        const unsigned op = rng() % 4;
        if (live.empty() || op < 2) {
          const std::string c = code();
          PutCode(f, c);
          Add(f);
          ASSERT_EQ(runtime::ErrorCode(), 0);
          live[static_cast<uint32_t>(Pointer(f))] = c;
        } else {
          auto it = live.begin();
          std::advance(it, rng() % live.size());
          Get(f, static_cast<int32_t>(it->first));
          ASSERT_EQ(runtime::ErrorCode(), 0);
          ASSERT_EQ(CodeIn(f), it->second);
          if (op == 2) {
            Delete(f);
            ASSERT_EQ(runtime::ErrorCode(), 0);
            live.erase(it);
          } else {
            it->second = code();
            PutCode(f, it->second);
            Put(f);
            ASSERT_EQ(runtime::ErrorCode(), 0);
          }
        }
      }
      const double amounts[] = {0, 0.3, 1.0, 5, 64, 2000};
      Buffer(f, amounts[rng() % 6]);
      ASSERT_EQ(Records(f), static_cast<int32_t>(live.size()));

      std::vector<Row> forward;
      SetFile(f);
      while (Eof(f) == 0 && forward.size() <= live.size()) {
        Next(f);
        ASSERT_EQ(runtime::ErrorCode(), 0);
        forward.emplace_back(Pointer(f), CodeIn(f));
      }
      EXPECT_EQ(forward, expected());

      std::vector<Row> backward;
      SetFile(f);
      while (Bof(f) == 0 && backward.size() <= live.size()) {
        Previous(f);
        ASSERT_EQ(runtime::ErrorCode(), 0);
        backward.emplace_back(Pointer(f), CodeIn(f));
      }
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
        ASSERT_EQ(CodeIn(f), live.at(n)) << "record " << n;
        read.emplace_back(n, CodeIn(f));
        const unsigned op = rng() % 5;
        if (op == 0) {
          Delete(f);
          ASSERT_EQ(runtime::ErrorCode(), 0);
          live.erase(n);
        } else if (op == 1) {
          live[n] = code();
          PutCode(f, live[n]);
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
      EXPECT_EQ(CodeIn(f), c) << "record " << n;
    }
  }
  SyncDeferred();
}

}  // namespace
}  // namespace storage
