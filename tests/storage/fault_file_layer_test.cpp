#include "support/fault_file_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <set>
#include <vector>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/scoped_setting.h"
#include "storage/file/checked_io.h"
#include "temp_dir.h"

namespace storage {
namespace {

using testing::HaltThrown;
using testing::TempDir;
using testing::ThrowOnHalt;

std::span<const uint8_t> Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

int g_asked = 0;
runtime::DeviceAnswer RetryOnce(const runtime::DeviceErrorInfo&) {
  return ++g_asked == 1 ? runtime::DeviceAnswer::kRetry : runtime::DeviceAnswer::kAbort;
}

TEST(FaultFileSystem, InjectsOnTheNthMatchingCallOnly) {
  TempDir d;
  FaultFileSystem fs(DefaultFileSystem());
  fs.AddRule({FaultOp::kWrite, "B.DAT", 2, ENOSPC});
  std::unique_ptr<File> a, b;
  ASSERT_TRUE(fs.Open(d.File("A.DAT"), OpenKind::kCreate, false, &a).ok());
  ASSERT_TRUE(fs.Open(d.File("B.DAT"), OpenKind::kCreate, false, &b).ok());
  EXPECT_TRUE(a->WriteAt(0, Span("aa")).ok());
  EXPECT_TRUE(a->WriteAt(0, Span("aa")).ok());
  EXPECT_TRUE(b->WriteAt(0, Span("b1")).ok());
  IoStatus st = b->WriteAt(0, Span("b2"));
  EXPECT_EQ(st.sys_errno, ENOSPC);
  EXPECT_TRUE(b->WriteAt(0, Span("b3")).ok());  // fires once
  EXPECT_EQ(fs.fired(), 1);
  EXPECT_EQ(testing::ReadAll(d.File("B.DAT")), "b3");
}

TEST(FaultFileSystem, ShortWriteLeavesHalfTheBytes) {
  TempDir d;
  FaultFileSystem fs(DefaultFileSystem());
  fs.AddRule({FaultOp::kWrite, "", 1, EIO, true});
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs.Open(d.File("S.DAT"), OpenKind::kCreate, false, &f).ok());
  EXPECT_FALSE(f->WriteAt(0, Span("abcdef")).ok());
  EXPECT_EQ(testing::ReadAll(d.File("S.DAT")), "abc");
}

TEST(FaultFileSystem, PowerCutDropsEveryLaterWrite) {
  TempDir d;
  FaultFileSystem fs(DefaultFileSystem());
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs.Open(d.File("P.DAT"), OpenKind::kCreate, false, &f).ok());
  ASSERT_TRUE(fs.SyncDirectory(d.path()).ok());
  fs.CutAfterWrites(1);
  EXPECT_FALSE(fs.power_cut());
  EXPECT_TRUE(f->WriteAt(0, Span("1")).ok());
  EXPECT_TRUE(fs.power_cut());  // right after the write: no flush follows it
  EXPECT_TRUE(f->Sync().ok());
  EXPECT_TRUE(f->WriteAt(1, Span("2")).ok());
  EXPECT_EQ(testing::ReadAll(d.File("P.DAT")), "1");
  fs.Crash(CrashModel::kKeepNone, 0);
  EXPECT_EQ(testing::ReadAll(d.File("P.DAT")), "");  // never flushed
}

// What a cut leaves of unflushed writes, file by file: a flushed write is
// always there, an unflushed one as the model says.
TEST(FaultFileSystem, CrashKeepsWhatTheModelSaysOfTheUnflushedWrites) {
  const std::string sector_a(512, 'a'), sector_b(512, 'b');
  struct Case {
    CrashModel model;
    uint64_t seed;
    std::vector<std::string> allowed;  // of F1 (flushed "xy", then writes)
  };
  // F1: "xy" flushed, then "pq" at 0 and two sectors "a..b.." at 512.
  // F2: "zz" flushed, nothing after: always "zz".
  const std::string base = "xy";
  auto image = [&](bool first, bool a, bool b) {
    std::string s = first ? "pq" : base;
    if (a || b) s += std::string(510, '\0') + (a ? sector_a : std::string(512, '\0'));
    if (b) s += sector_b;
    return s;
  };
  std::vector<std::string> any_write, any_sector;
  for (int m = 0; m < 8; ++m) {
    bool first = m & 1, a = m & 2, b = m & 4;
    any_sector.push_back(image(first, a, b));
    if (a == b) any_write.push_back(image(first, a, b));
  }
  const Case cases[] = {
      {CrashModel::kKeepAll, 0, {image(true, true, true)}},
      {CrashModel::kKeepNone, 0, {base}},
      {CrashModel::kRandomWrites, 1, any_write},
      {CrashModel::kRandomWrites, 2, any_write},
      {CrashModel::kTornSectors, 1, any_sector},
      {CrashModel::kTornSectors, 2, any_sector},
      {CrashModel::kTornSectors, 3, any_sector},
  };
  std::set<std::string> seen_torn;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CrashModelName(c.model)) + " seed " + std::to_string(c.seed));
    TempDir d;
    FaultFileSystem fs(DefaultFileSystem());
    std::unique_ptr<File> f1, f2;
    ASSERT_TRUE(fs.Open(d.File("F1.DAT"), OpenKind::kCreate, false, &f1).ok());
    ASSERT_TRUE(fs.Open(d.File("F2.DAT"), OpenKind::kCreate, false, &f2).ok());
    ASSERT_TRUE(f1->WriteAt(0, Span("xy")).ok());
    ASSERT_TRUE(f1->Sync().ok());
    ASSERT_TRUE(f2->WriteAt(0, Span("zz")).ok());
    ASSERT_TRUE(f2->Sync().ok());
    ASSERT_TRUE(fs.SyncDirectory(d.path()).ok());
    fs.CutAfterWrites(2);
    ASSERT_TRUE(f1->WriteAt(0, Span("pq")).ok());
    ASSERT_TRUE(f1->WriteAt(512, Span(sector_a + sector_b)).ok());
    ASSERT_TRUE(f2->WriteAt(0, Span("lost")).ok());  // after the cut
    ASSERT_TRUE(fs.power_cut());
    fs.Crash(c.model, c.seed);
    const std::string got = testing::ReadAll(d.File("F1.DAT"));
    EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), got), c.allowed.end()) << got.size() << " bytes";
    EXPECT_EQ(testing::ReadAll(d.File("F2.DAT")), "zz");
    if (c.model == CrashModel::kTornSectors) seen_torn.insert(got);
  }
  // The seeds give different subsets: the model is not all or nothing.
  EXPECT_GE(seen_torn.size(), 2u);
}

// A cut-back not flushed is one more write a cut keeps or loses whole, in
// its place among the others: the bytes written after it stand either way.
TEST(FaultFileSystem, ACutBackIsAWriteTheCrashKeepsOrLosesWhole) {
  struct Case {
    CrashModel model;
    uint64_t seed;
    std::vector<std::string> allowed;
  };
  // "abcdefgh" flushed, then cut back to 3 and "XY" written at 1.
  const std::string cut = "aXY", kept = "aXYdefgh";
  const Case cases[] = {
      {CrashModel::kKeepAll, 0, {cut}},
      {CrashModel::kKeepNone, 0, {"abcdefgh"}},
      {CrashModel::kRandomWrites, 1, {cut, kept, "abc", "abcdefgh"}},
      {CrashModel::kRandomWrites, 2, {cut, kept, "abc", "abcdefgh"}},
      {CrashModel::kTornSectors, 4, {cut, kept, "abc", "abcdefgh"}},
  };
  std::set<std::string> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CrashModelName(c.model)) + " seed " + std::to_string(c.seed));
    TempDir d;
    FaultFileSystem fs(DefaultFileSystem());
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs.Open(d.File("T.DAT"), OpenKind::kCreate, false, &f).ok());
    ASSERT_TRUE(f->WriteAt(0, Span("abcdefgh")).ok());
    ASSERT_TRUE(f->Sync().ok());
    ASSERT_TRUE(fs.SyncDirectory(d.path()).ok());
    fs.CutAfterWrites(2);
    ASSERT_TRUE(f->Truncate(3).ok());
    uint64_t size = 0;
    ASSERT_TRUE(f->Size(&size).ok());
    EXPECT_EQ(size, 3u);
    ASSERT_TRUE(f->WriteAt(1, Span("XY")).ok());
    ASSERT_TRUE(fs.power_cut());
    ASSERT_TRUE(f->Truncate(1).ok());  // after the cut: nothing
    fs.Crash(c.model, c.seed);
    const std::string got = testing::ReadAll(d.File("T.DAT"));
    EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), got), c.allowed.end()) << got;
    seen.insert(got);
  }
  EXPECT_GE(seen.size(), 3u);
  // A file no longer than the length is left as it is, and a failed
  // cut-back leaves the file whole.
  TempDir d;
  FaultFileSystem fs(DefaultFileSystem());
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs.Open(d.File("U.DAT"), OpenKind::kCreate, false, &f).ok());
  ASSERT_TRUE(f->WriteAt(0, Span("abc")).ok());
  EXPECT_TRUE(f->Truncate(10).ok());
  EXPECT_EQ(testing::ReadAll(d.File("U.DAT")), "abc");
  fs.AddRule({FaultOp::kWrite, "U.DAT", 1, EIO});
  EXPECT_EQ(f->Truncate(1).sys_errno, EIO);
  EXPECT_EQ(testing::ReadAll(d.File("U.DAT")), "abc");
}

// With the power off a program that goes on creating files creates none
// and empties none.
TEST(FaultFileSystem, AfterTheCutNoFileIsCreatedOrEmptied) {
  TempDir d;
  FaultFileSystem fs(DefaultFileSystem());
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs.Open(d.File("OLD.DAT"), OpenKind::kCreate, false, &f).ok());
  ASSERT_TRUE(f->WriteAt(0, Span("kept")).ok());
  ASSERT_TRUE(f->Sync().ok());
  fs.CutAfterWrites(0);
  std::unique_ptr<File> made, emptied, again;
  ASSERT_TRUE(fs.Open(d.File("NEW.DAT"), OpenKind::kCreate, false, &made).ok());
  EXPECT_TRUE(made->WriteAt(0, Span("x")).ok());
  EXPECT_TRUE(made->Sync().ok());
  EXPECT_FALSE(DefaultFileSystem().Exists(d.File("NEW.DAT")));
  ASSERT_TRUE(fs.Open(d.File("OLD.DAT"), OpenKind::kCreate, false, &emptied).ok());
  EXPECT_EQ(fs.Open(d.File("OLD.DAT"), OpenKind::kCreateNew, false, &again).sys_errno, EEXIST);
  fs.Crash(CrashModel::kKeepAll, 0);
  EXPECT_EQ(testing::ReadAll(d.File("OLD.DAT")), "kept");
}

// A write-through is durable on its own: the file's other unflushed writes
// stay unflushed outside its bytes, and under them count for nothing.
TEST(FaultFileSystem, AWriteThroughIsDurableAloneAndCoversTheUnflushedBytesUnderIt) {
  const std::string flushed(8192, 'o');
  struct Case {
    CrashModel model;
    int cut_after;  // writes that reach the disk from the cut's planting on
    std::string expected;
  };
  auto image = [](char head, char straddle, char through, bool after = false) {
    std::string s(8192, 'o');
    std::fill(s.begin(), s.begin() + 100, head);
    if (after) s.replace(200, 5, "after");
    std::fill(s.begin() + 4000, s.begin() + 4096, straddle);
    std::fill(s.begin() + 4096, s.end(), through);
    return s;
  };
  const Case cases[] = {
      {CrashModel::kKeepNone, 4, image('o', 'o', 'w')},
      {CrashModel::kKeepAll, 4, image('u', 'v', 'w', true)},
      // The cut comes between the write-through's write and its flush.
      {CrashModel::kKeepNone, 3, image('o', 'o', 'o')},
      {CrashModel::kKeepAll, 3, image('u', 'v', 'w')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CrashModelName(c.model)) + ", cut after " + std::to_string(c.cut_after));
    TempDir d;
    FaultFileSystem fs(DefaultFileSystem());
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs.Open(d.File("T.DAT"), OpenKind::kCreate, false, &f).ok());
    ASSERT_TRUE(f->WriteAt(0, Span(flushed)).ok());
    ASSERT_TRUE(f->Sync().ok());
    ASSERT_TRUE(fs.SyncDirectory(d.path()).ok());
    fs.CutAfterWrites(c.cut_after);
    ASSERT_TRUE(f->WriteAt(0, Span(std::string(100, 'u'))).ok());
    ASSERT_TRUE(f->WriteAt(4000, Span(std::string(200, 'v'))).ok());
    const int writes = fs.calls(FaultOp::kWrite), syncs = fs.calls(FaultOp::kSync);
    ASSERT_TRUE(f->WriteThrough(4096, Span(std::string(4096, 'w'))).ok());
    EXPECT_EQ(fs.calls(FaultOp::kWrite), writes + 1);
    EXPECT_EQ(fs.calls(FaultOp::kSync), syncs + (c.cut_after == 3 ? 0 : 1));
    ASSERT_TRUE(f->WriteAt(200, Span("after")).ok());  // the cut's write, or lost
    EXPECT_TRUE(fs.power_cut());
    fs.Crash(c.model, 1);
    const std::string got = testing::ReadAll(d.File("T.DAT"));
    EXPECT_TRUE(got == c.expected) << "bytes 0, 4000 and 4096 hold " << got.substr(0, 1) << got.substr(4000, 1)
                                   << got.substr(4096, 1) << " of " << got.size();
  }
}

TEST(FaultFileSystem, AWriteThroughMeetsTheRulesOfWritesAndOfFlushes) {
  struct Case {
    const char* name;
    FaultRule rule;
    std::string on_disk;  // what the layer below holds afterwards
  };
  const Case cases[] = {
      {"failed write", {FaultOp::kWrite, "", 1, EIO}, "old!"},
      {"short write", {FaultOp::kWrite, "", 1, ENOSPC, true}, "ned!"},
      {"failed flush", {FaultOp::kSync, "", 1, EIO}, "new!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    FaultFileSystem fs(DefaultFileSystem());
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs.Open(d.File("W.DAT"), OpenKind::kCreate, false, &f).ok());
    ASSERT_TRUE(fs.SyncDirectory(d.path()).ok());
    ASSERT_TRUE(f->WriteAt(0, Span("old!")).ok());
    fs.AddRule(c.rule);
    const IoStatus st = f->WriteThrough(0, Span("new!"));
    EXPECT_EQ(st.sys_errno, c.rule.sys_errno);
    EXPECT_EQ(fs.fired(), 1);
    EXPECT_EQ(testing::ReadAll(d.File("W.DAT")), c.on_disk);
    // A failed flush leaves the bytes unflushed: a cut may lose them.
    fs.CutAfterWrites(0);
    fs.Crash(CrashModel::kKeepNone, 0);
    EXPECT_EQ(testing::ReadAll(d.File("W.DAT")), "");
  }
}

// A new file `name` holding `bytes`, flushed (its name is not).
void MakeFlushed(FaultFileSystem& fs, const TempDir& d, const char* name, const char* bytes) {
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs.Open(d.File(name), OpenKind::kCreateNew, false, &f).ok());
  ASSERT_TRUE(f->WriteAt(0, Span(bytes)).ok());
  ASSERT_TRUE(f->Sync().ok());
}

// Names created, renamed and removed since their directory's last flush
// are kept or lost by the cut, each change whole (a rename never loses
// both names, nor keeps both for the same file); a flushed directory keeps
// them all. Each case starts from OLD.DAT ("old", flushed, its name
// flushed) and lists every set of names the cut may leave.
TEST(FaultFileSystem, ACutKeepsOrLosesTheNamesChangedSinceTheirDirectoryWasFlushed) {
  using Names = std::map<std::string, std::string>;  // name: bytes
  struct Case {
    const char* name;
    // What the program does after OLD.DAT is in place.
    void (*changes)(FaultFileSystem&, const TempDir&);
    Names all_kept, none_kept;
    std::set<Names> allowed;  // all_kept and none_kept among them
  };
  const Names old_only = {{"OLD.DAT", "old"}};
  const Case cases[] = {
      {"a new file",
       [](FaultFileSystem& fs, const TempDir& d) { MakeFlushed(fs, d, "NEW.DAT", "new"); },
       {{"OLD.DAT", "old"}, {"NEW.DAT", "new"}},
       old_only,
       {}},
      {"a new file renamed over the old",
       [](FaultFileSystem& fs, const TempDir& d) {
         MakeFlushed(fs, d, "OLD.DAT.NEW", "new");
         ASSERT_TRUE(fs.Rename(d.File("OLD.DAT.NEW"), d.File("OLD.DAT")).ok());
       },
       {{"OLD.DAT", "new"}},
       old_only,
       {{{"OLD.DAT", "old"}, {"OLD.DAT.NEW", "new"}}}},
      {"the old file removed",
       [](FaultFileSystem& fs, const TempDir& d) { ASSERT_TRUE(fs.Remove(d.File("OLD.DAT")).ok()); },
       {},
       old_only,
       {}},
      {"a new file, its directory flushed",
       [](FaultFileSystem& fs, const TempDir& d) {
         MakeFlushed(fs, d, "NEW.DAT", "new");
         ASSERT_TRUE(fs.SyncDirectory(d.path()).ok());
       },
       {{"OLD.DAT", "old"}, {"NEW.DAT", "new"}},
       {{"OLD.DAT", "old"}, {"NEW.DAT", "new"}},
       {}},
  };
  auto names_in = [](const TempDir& d) {
    Names names;
    for (const char* n : {"OLD.DAT", "NEW.DAT", "OLD.DAT.NEW"}) {
      if (DefaultFileSystem().Exists(d.File(n))) names[n] = testing::ReadAll(d.File(n));
    }
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<Names> allowed = c.allowed;
    allowed.insert(c.all_kept);
    allowed.insert(c.none_kept);
    std::set<Names> seen;
    for (CrashModel model : kCrashModels) {
      for (uint64_t seed = 1; seed <= 8; ++seed) {
        TempDir d;
        FaultFileSystem fs(DefaultFileSystem());
        MakeFlushed(fs, d, "OLD.DAT", "old");
        ASSERT_TRUE(fs.SyncDirectory(d.path()).ok());
        EXPECT_EQ(fs.unflushed_names(d.path()), 0u);
        c.changes(fs, d);
        fs.CutAfterWrites(0);
        fs.Crash(model, seed);
        const Names got = names_in(d);
        if (model == CrashModel::kKeepAll) {
          EXPECT_EQ(got, c.all_kept);
        } else if (model == CrashModel::kKeepNone) {
          EXPECT_EQ(got, c.none_kept);
        }
        EXPECT_TRUE(allowed.count(got)) << CrashModelName(model) << " " << seed;
        seen.insert(got);
      }
    }
    // The random models reach every state the case allows.
    EXPECT_EQ(seen, allowed);
  }
}

// A file created and removed again before its directory was flushed may
// come back from a cut with what the disk held of it; a file created and
// renamed before the flush may come back under either name, never both
// gone.
TEST(FaultFileSystem, ACutMayBringBackATemporaryFileItsDirectoryNeverHeardOfBeingRemoved) {
  std::set<std::string> seen;
  for (uint64_t seed = 1; seed <= 16; ++seed) {
    TempDir d;
    FaultFileSystem fs(DefaultFileSystem());
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs.Open(d.File("TMP.NEW"), OpenKind::kCreateNew, false, &f).ok());
    ASSERT_TRUE(f->WriteAt(0, Span("temp")).ok());
    ASSERT_TRUE(f->Sync().ok());
    f.reset();
    ASSERT_TRUE(fs.Remove(d.File("TMP.NEW")).ok());
    fs.CutAfterWrites(0);
    fs.Crash(CrashModel::kRandomWrites, seed);
    const bool back = DefaultFileSystem().Exists(d.File("TMP.NEW"));
    if (back) {
      EXPECT_EQ(testing::ReadAll(d.File("TMP.NEW")), "temp");
    }
    seen.insert(back ? "back" : "gone");
  }
  EXPECT_EQ(seen.size(), 2u);
}

// A read rule with short_read hands back half of what was asked, with
// success, as a file cut short under the reader would.
TEST(FaultFileSystem, AShortReadGivesHalfTheBytesAskedForAndSuccess) {
  TempDir d;
  FaultFileSystem fs(DefaultFileSystem());
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs.Open(d.File("R.DAT"), OpenKind::kCreate, false, &f).ok());
  ASSERT_TRUE(f->WriteAt(0, Span("abcdefgh")).ok());
  FaultRule rule{FaultOp::kRead, "R.DAT", 1, 0};
  rule.short_read = true;
  fs.AddRule(rule);
  std::array<uint8_t, 8> out{};
  size_t got = 99;
  EXPECT_TRUE(f->ReadAt(0, out, &got).ok());
  EXPECT_EQ(got, 4u);
  EXPECT_TRUE(f->ReadAt(0, out, &got).ok());  // fires once
  EXPECT_EQ(got, 8u);
}

// The disk's own file: whole pages go straight to the device, anything else
// is a write and a flush; either way the same file object and a new one
// read the new bytes.
TEST(DiskFile, WritesThroughWholePagesAndAnyOtherShapeAlike) {
  struct Case {
    const char* name;
    uint64_t offset;
    size_t size;
  };
  const Case cases[] = {
      // clang-format off
      {"two whole pages", 4096, 8192},
      {"the first page", 0, 4096},
      {"a few bytes inside a page", 100, 10},
      {"a page's worth off the page boundary", 2048, 4096},
      {"whole pages past the end", 12288, 8192},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    std::unique_ptr<File> f;
    ASSERT_TRUE(DefaultFileSystem().Open(d.File("D.JNL"), OpenKind::kCreate, false, &f).ok());
    std::string expected(12288, 'a');
    ASSERT_TRUE(f->WriteAt(0, Span(expected)).ok());
    ASSERT_TRUE(f->Sync().ok());
    // Cached on the way in: a direct write must not leave old pages to read.
    std::vector<uint8_t> warm(12288);
    size_t got = 0;
    ASSERT_TRUE(f->ReadAt(0, warm, &got).ok());
    std::string bytes(c.size, 0);
    for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>('b' + i % 23);
    ASSERT_TRUE(f->WriteThrough(c.offset, Span(bytes)).ok());
    if (expected.size() < c.offset + c.size) expected.resize(c.offset + c.size, 0);
    std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<ptrdiff_t>(c.offset));
    std::vector<uint8_t> back(expected.size() + 10);
    ASSERT_TRUE(f->ReadAt(0, back, &got).ok());
    EXPECT_EQ(std::string(back.begin(), back.begin() + static_cast<ptrdiff_t>(got)), expected);
    uint64_t size = 0;
    ASSERT_TRUE(f->Size(&size).ok());
    EXPECT_EQ(size, expected.size());
    EXPECT_EQ(testing::ReadAll(d.File("D.JNL")), expected);
    // Buffered writes after it land where they should too.
    ASSERT_TRUE(f->WriteAt(4090, Span("zzzzzzzzzzzz")).ok());
    std::copy_n("zzzzzzzzzzzz", 12, expected.begin() + 4090);
    EXPECT_EQ(testing::ReadAll(d.File("D.JNL")), expected);
  }
}

TEST(CheckedIo, FailedWriteOrSyncHaltsNamingTheFileAndDosError) {
  struct Case {
    const char* name;
    FaultOp op;
    int sys_errno;
    int dos;
    int code;
  };
  const Case cases[] = {
      // The statement set no error code: the halt names one, never 0.
      {"write EBADF", FaultOp::kWrite, EBADF, 6, 6},
      {"sync EINVAL", FaultOp::kSync, EINVAL, 31, 14},
      {"write locked", FaultOp::kWrite, EWOULDBLOCK, 32, runtime::kSharingViolation},
      {"write ENOSPC, Abort", FaultOp::kWrite, ENOSPC, 29, 14},
      {"sync EIO, Abort", FaultOp::kSync, EIO, 31, 14},
  };
  for (const auto& c : cases) {
    TempDir d;
    ThrowOnHalt halts;
    runtime::SetErrorCode(0);
    FaultFileSystem fs(DefaultFileSystem());
    fs.AddRule({c.op, "", 1, c.sys_errno});
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs.Open(d.File("H.DAT"), OpenKind::kCreate, false, &f).ok());
    try {
      WriteOrHalt(*f, 0, Span("x"));
      SyncOrHalt(*f);
      ADD_FAILURE() << c.name << ": returned as if written";
    } catch (const HaltThrown& h) {
      EXPECT_EQ(h.halt.place, d.File("H.DAT") + " :" + std::to_string(c.dos)) << c.name;
      EXPECT_EQ(h.halt.dos_error, c.dos) << c.name;
      EXPECT_EQ(h.halt.error_code, c.code) << c.name;
      EXPECT_EQ(h.halt.sys_errno, c.sys_errno) << c.name;
    }
  }
}

TEST(CheckedIo, DeviceErrorRetryRepeatsTheCall) {
  TempDir d;
  ThrowOnHalt halts;
  g_asked = 0;
  const runtime::ScopedSetting<runtime::SetDeviceErrorHandler> retry(&RetryOnce);
  FaultFileSystem fs(DefaultFileSystem());
  fs.AddRule({FaultOp::kWrite, "", 1, ENOSPC});
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs.Open(d.File("R.DAT"), OpenKind::kCreate, false, &f).ok());
  WriteOrHalt(*f, 0, Span("ok"));
  EXPECT_EQ(g_asked, 1);
  EXPECT_EQ(testing::ReadAll(d.File("R.DAT")), "ok");
  // A second device error is answered with Abort: the program stops.
  fs.AddRule({FaultOp::kSync, "", 1, EIO});
  EXPECT_THROW(SyncOrHalt(*f), HaltThrown);
  EXPECT_EQ(g_asked, 2);
}

}  // namespace
}  // namespace storage
