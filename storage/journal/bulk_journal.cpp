#include "storage/journal/bulk_journal.h"

#include <algorithm>

#include "runtime/little_endian.h"
#include "storage/file/crc32c.h"
#include "storage/keys/key_build.h"

namespace storage {

namespace le = runtime::le;

bool BulkBytesFit(uint64_t mark, size_t size) {
  return (mark == kReplaceMark && size == 12) || (mark == kCutBackMark && size == 8);
}

bool DecodeBulkBytes(std::span<const uint8_t> bytes, BulkStep* step) {
  if (!BulkBytesFit(step->mark, bytes.size())) return false;
  step->length = le::Quad(bytes, 0);
  if (step->mark == kReplaceMark) step->crc = le::Long(bytes, 8);
  return true;
}

std::vector<uint8_t> CutBackBytes(uint64_t length) {
  std::vector<uint8_t> bytes(8);
  runtime::le::PutQuad(bytes, 0, length);
  return bytes;
}

std::vector<uint8_t> ReplaceBytes(uint64_t length, uint32_t crc) {
  std::vector<uint8_t> bytes = CutBackBytes(length);
  bytes.resize(12);
  le::PutLong(bytes, 8, crc);
  return bytes;
}

bool IsBuiltFile(FileSystem& fs, const std::string& path, const BulkStep& replace) {
  if (!fs.IsPlainFile(path)) return false;
  std::unique_ptr<File> file;
  uint64_t size = 0;
  if (!fs.Open(path, OpenKind::kReadOnly, false, &file).ok() || !file->Size(&size).ok() || size != replace.length) {
    return false;
  }
  constexpr size_t kChunk = 1 << 20;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(kChunk, size)));
  uint32_t crc = 0;
  for (uint64_t at = 0; at < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
    size_t got = 0;
    if (!file->ReadAt(at, std::span(buffer).first(want), &got).ok() || got != want) return false;
    crc = Crc32cExtend(crc, std::span<const uint8_t>(buffer).first(got));
    at += got;
  }
  return crc == replace.crc;
}

std::vector<BulkStep> StandingBulkSteps(const std::vector<BulkStep>& steps) {
  std::vector<BulkStep> standing;
  for (const BulkStep& step : steps) {
    // A replace step completes the load: the cut-backs before it lapse.
    if (step.mark == kReplaceMark) {
      standing.erase(
          std::remove_if(standing.begin(), standing.end(), [](const BulkStep& s) { return s.mark == kCutBackMark; }),
          standing.end());
    }
    standing.push_back(step);
  }
  return standing;
}

IoStatus FinishBulkSteps(FileSystem& fs, File& data, const std::vector<BulkStep>& standing, std::string* failed_path,
                         std::string* why) {
  auto fail = [&](const std::string& path, IoStatus st) {
    *failed_path = path;
    return st;
  };
  std::string dir;
  for (const BulkStep& step : standing) {
    const std::string built = KeyBuildTempPath(step.path);
    dir = DirectoryOf(step.path);
    if (step.mark == kReplaceMark) {
      if (!fs.Exists(built)) {
        // Renamed already, before a cut that came before the checkpoint:
        // the file in its place is the one the journal names.
        if (IsBuiltFile(fs, step.path, step)) continue;
        *why = "the journal completes a bulk load with " + built + ", which is not there, and " + step.path +
               " is not the file built for it";
        return {};
      }
      // Only a file the load built takes the key file's place, never a
      // symbolic link or anything else put at its name.
      if (!fs.IsPlainFile(built)) {
        *why = "the journal completes a bulk load with " + built + ", which is not a regular file";
        return {};
      }
      IoStatus st = fs.Rename(built, step.path);
      if (!st.ok()) return fail(step.path, st);
      continue;
    }
    // Only a file the load built is removed: anything else at its name (a
    // symbolic link) was never the load's, and is left as it is.
    if (fs.IsPlainFile(built)) {
      IoStatus st = fs.Remove(built);
      if (!st.ok()) return fail(built, st);
    }
    if (step.path == data.path()) {
      IoStatus st = data.Truncate(step.length);
      if (st.ok()) st = data.Sync();
      if (!st.ok()) return fail(step.path, st);
      continue;
    }
    // A file of the set that is gone (a key file removed by hand) has
    // nothing to cut back; the open that follows reports it.
    if (!fs.Exists(step.path)) continue;
    std::unique_ptr<File> file;
    IoStatus st = fs.Open(step.path, OpenKind::kExisting, false, &file);
    if (st.ok()) st = file->Truncate(step.length);
    if (st.ok()) st = file->Sync();
    if (!st.ok()) return fail(step.path, st);
  }
  if (dir.empty()) return {};
  IoStatus st = fs.SyncDirectory(dir);
  if (!st.ok()) return fail(dir, st);
  return {};
}

}  // namespace storage
