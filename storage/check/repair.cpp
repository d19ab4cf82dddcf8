/*
 * Carries out a repair that was worked out beforehand, and copies files aside before one. Data,
 * memo and key files are changed in a fixed order: the journal's writes, the patches to the data
 * and memo files, then key files built from the patched records. Each step depends on the one
 * before it having been flushed, and the first failure ends the run with its reason in `why`,
 * while `changed` keeps a line for each step already completed. The open files are shared through
 * `CatalogueFiles`, so later steps go through the same handles as earlier ones.
 */
#include "storage/check/repair.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>

#include "runtime/little_endian.h"
#include "storage/check/check_support.h"
#include "storage/file/scramble.h"
#include "storage/journal/bulk_journal.h"
#include "storage/keys/key_build.h"
#include "storage/keys/key_file.h"
#include "storage/records/data_file.h"
#include "storage/records/memo_file.h"

namespace storage {

namespace le = runtime::le;
namespace {

constexpr size_t kCopyChunk = 1 << 20;

// The result is false in every case, so a caller can set the reason and leave in one statement.
bool Failed(std::string* why, const std::string& doing, const std::string& path, const IoStatus& st) {
  *why = CannotText(doing, path, st);
  return false;
}

bool CopyFile(FileSystem& fs, const std::string& from, const std::string& to, std::string* why) {
  std::unique_ptr<File> in, out;
  IoStatus st = fs.Open(from, OpenKind::kReadOnly, false, &in);
  if (!st.ok()) return Failed(why, "read", from, st);
  // The backup folder is new: nothing of its own can be there.
  st = fs.Open(to, OpenKind::kCreateNew, false, &out);
  if (!st.ok()) return Failed(why, "create", to, st);
  std::vector<uint8_t> buffer(kCopyChunk);
  // A short read marks the end: a file of 2.5 MiB takes reads of 1, 1 and 0.5 MiB and stops at the
  // third. One of exactly 2 MiB needs a third read that gets 0 bytes, and an empty file leaves an
  // empty copy.
  for (uint64_t at = 0;; at += buffer.size()) {
    size_t got = 0;
    st = in->ReadAt(at, buffer, &got);
    if (!st.ok()) return Failed(why, "read", from, st);
    if (got == 0) break;
    st = out->WriteAt(at, std::span<const uint8_t>(buffer).first(got));
    if (!st.ok()) return Failed(why, "write", to, st);
    if (got < buffer.size()) break;
  }
  st = out->Sync();
  if (!st.ok()) return Failed(why, "flush", to, st);
  return true;
}

// Cuts the file back to `length` unless it is 0, writes `patches` and
// flushes it.
bool Patch(File& file, const std::vector<FilePatch>& patches, std::string* why, uint64_t length = 0) {
  // Cut back first: a patch may add blocks past the length.
  if (length != 0) {
    IoStatus st = file.Truncate(length);
    if (!st.ok()) return Failed(why, "cut back", file.path(), st);
  }
  for (const FilePatch& p : patches) {
    IoStatus st = file.WriteAt(p.offset, p.bytes);
    if (!st.ok()) return Failed(why, "write", file.path(), st);
  }
  IoStatus st = file.Sync();
  if (!st.ok()) return Failed(why, "flush", file.path(), st);
  return true;
}

}  // namespace

bool BackUpFiles(FileSystem& fs, const std::vector<std::string>& paths, const std::string& backup_dir,
                 std::string* why) {
  IoStatus st = fs.CreateDirectory(backup_dir);
  if (!st.ok()) return Failed(why, "create the directory", backup_dir, st);
  for (const std::string& p : paths) {
    // A list from FilesTouchedBy can name key files that do not exist, so a missing path is no
    // failure.
    if (!fs.Exists(p)) continue;
    // The copies lie side by side under their base names alone, so the paths given must differ in
    // those.
    if (!CopyFile(fs, p, backup_dir + "/" + BaseName(p), why)) return false;
  }
  // Two flushes are needed: this one keeps the names of the copies, the next, on the parent, keeps
  // the name of the backup folder itself.
  st = fs.SyncDirectory(backup_dir);
  if (!st.ok()) return Failed(why, "flush the directory", backup_dir, st);
  st = fs.SyncDirectory(DirectoryOf(backup_dir));
  if (!st.ok()) return Failed(why, "flush the directory", DirectoryOf(backup_dir), st);
  return true;
}

std::vector<std::string> FilesTouchedBy(const FileDeclaration& decl, const CatalogueFiles& files,
                                        const RepairPlan& plan) {
  (void)decl;
  std::vector<std::string> paths;
  // The journal and the plan may both name the data file. Only the first mention is kept, since
  // BackUpFiles creates each copy as a new file and a second copy of the same path would fail.
  auto add = [&](const std::string& p) {
    if (std::find(paths.begin(), paths.end(), p) == paths.end()) paths.push_back(p);
  };
  if (files.journal.present) {
    add(files.journal.path);
    for (const JournalWrite& w : files.journal.writes) add(w.path);
  }
  if (!plan.data.empty() || plan.data_length != 0) add(files.data_path);
  // A memo file that the plan is to create has no old contents to save, so `create_memo` plays no
  // part here.
  if ((!plan.memo.empty() || plan.memo_length != 0) && files.memo != nullptr) add(files.memo_path);
  for (int k : plan.keys) add(KeyFilePath(files.data_path, k));
  return paths;
}

// Each journalled write has a fixed offset and fixed bytes, so writing it again after an
// interrupted run gives the same result. That holds only while the journal exists, which is why it
// is removed last.
bool ApplyJournal(FileSystem& fs, CatalogueFiles& files, std::vector<std::string>* changed, std::string* why) {
  PendingJournal& journal = files.journal;
  if (!journal.present) return true;
  std::vector<std::unique_ptr<File>> opened;
  std::vector<File*> touched;
  std::vector<BulkStep> bulk;
  for (const JournalWrite& w : journal.writes) {
    // A nonzero mark denotes a bulk step, not bytes to write here. These are gathered in journal
    // order and finished together after the plain writes.
    if (w.mark != 0) {
      bulk.push_back({w.path, w.mark, w.offset, w.crc});
      continue;
    }
    File* target = nullptr;
    if (w.path == files.data_path) {
      target = files.data.get();
    } else if (w.path == files.memo_path) {
      target = files.memo.get();
    } else {
      for (auto& f : opened) {
        if (f->path() == w.path) target = f.get();
      }
      if (target == nullptr && fs.Exists(w.path)) {
        std::unique_ptr<File> f;
        IoStatus st = fs.Open(w.path, OpenKind::kExisting, false, &f);
        if (!st.ok()) return Failed(why, "open", w.path, st);
        target = f.get();
        // `touched` keeps bare pointers to these files, so `opened` must own them until the
        // flushes are done. Growth of the vector moves the owners, not the files they point to.
        opened.push_back(std::move(f));
      }
    }
    // A file that is not there is made anew by the repair (a key file) or
    // was lost with what the journal held for it.
    if (target == nullptr) continue;
    IoStatus st = target->WriteAt(w.offset, w.bytes);
    if (!st.ok()) return Failed(why, "write", w.path, st);
    if (std::find(touched.begin(), touched.end(), target) == touched.end()) touched.push_back(target);
  }
  // Every file written above is flushed before the journal goes; otherwise a crash could lose both
  // the writes and the record of them.
  for (File* f : touched) {
    IoStatus st = f->Sync();
    if (!st.ok()) return Failed(why, "flush", f->path(), st);
  }
  if (!bulk.empty()) {
    std::string failed, refused;
    IoStatus st = FinishBulkSteps(fs, *files.data, bulk, &failed, &refused);
    // A refusal comes with its own full text, so it is looked at before the status.
    if (!refused.empty()) {
      *why = refused;
      return false;
    }
    if (!st.ok()) return Failed(why, "finish the bulk load on", failed, st);
  }
  // The next start makes a new, empty journal.
  IoStatus st = fs.Remove(journal.path);
  if (!st.ok()) return Failed(why, "remove", journal.path, st);
  // The removal must last before the patches begin: a journal that came back after a crash could
  // be replayed over the repaired files.
  st = fs.SyncDirectory(DirectoryOf(journal.path));
  if (!st.ok()) return Failed(why, "flush the directory", DirectoryOf(journal.path), st);
  std::string line = BaseName(journal.path) + ": its " + std::to_string(journal.records) +
                     " statement(s) applied to the files, then removed";
  if (journal.damaged) {
    line += " (it was damaged: " + journal.damage;
    if (journal.lost_after_damage > 0)
      line += "; the " + std::to_string(journal.lost_after_damage) + " statement(s) after the damage are lost";
    line += ")";
  }
  changed->push_back(line);
  // Cleared only after the line above has used its counts. With `present` false, a second call
  // returns at once.
  journal = PendingJournal{};
  return true;
}

namespace {

// The slot prefixes and header of the data file, then the memo file's
// block links and header (or a new empty memo file), as the plan has them.
bool PatchDataAndMemo(FileSystem& fs, CatalogueFiles& files, const RepairPlan& plan, std::vector<std::string>* changed,
                      std::string* why) {
  if (!plan.data.empty() || plan.data_length != 0) {
    if (!Patch(*files.data, plan.data, why, plan.data_length)) return false;
    std::string line = BaseName(files.data_path) + ": " + std::to_string(plan.data.size()) +
                       " change(s) to its header and slot prefixes (no record's fields touched)";
    if (plan.data_length != 0) line += ", cut back to " + std::to_string(plan.data_length) + " bytes";
    changed->push_back(line);
  }
  if (plan.create_memo) {
    // Missing as the check found it: a name there now (a symbolic link
    // that leads nowhere, say) is not this program's and is left alone.
    IoStatus st = fs.Open(files.memo_path, OpenKind::kCreateNew, true, &files.memo);
    if (!st.ok()) return Failed(why, "create", files.memo_path, st);
    // The new header is all zeros except for the signature word at offset 0.
    std::array<uint8_t, kMemoHeaderSize> header{};
    le::PutWord(header, 0, kMemoSignature);
    if (!Patch(*files.memo, {{0, std::vector<uint8_t>(header.begin(), header.end())}}, why)) return false;
    files.memo_missing = false;
    changed->push_back(BaseName(files.memo_path) + ": created empty");
  } else if (!plan.memo.empty() || plan.memo_length != 0) {
    if (!Patch(*files.memo, plan.memo, why, plan.memo_length)) return false;
    std::string line = BaseName(files.memo_path) + ": " + std::to_string(plan.memo.size()) +
                       " change(s) to block links and its header (no comment's text touched)";
    if (plan.memo_length != 0) line += ", cut back to " + std::to_string(plan.memo_length) + " bytes";
    changed->push_back(line);
  }
  return true;
}

// Each key of `keys` built anew from the records as the repaired data file
// holds them, the keys side by side on threads (key_build.h), each from its
// own pass over the slots, in bounded memory whatever the number of
// records. One that cannot be built leaves every old key file in place;
// once all are written, each is renamed over the old one and the directory
// flushed.
bool RebuildKeys(FileSystem& fs, const FileDeclaration& decl, CatalogueFiles& files, const std::vector<int>& keys,
                 const CheckProgress& progress, std::vector<std::string>* changed, std::string* why) {
  // The header is read again from the file because the journal and the patches may have changed
  // it, the slot count included.
  std::array<uint8_t, kHeaderSize> hb{};
  size_t got = 0;
  IoStatus st = files.data->ReadAt(0, hb, &got);
  if (!st.ok()) return Failed(why, "read", files.data_path, st);
  const uint16_t word = ScrambleWord(decl.OwnerPassword());
  // Must come before DecodeHeader, which would otherwise read sealed bytes as counts and offsets.
  if (decl.attributes & kFileOwner) UnsealHeader(hb, word);
  const DataHeader h = DecodeHeader(hb);
  const uint32_t len = decl.record_length + static_cast<uint32_t>(kSlotPrefixSize);
  const bool scrambled = (decl.attributes & kFileScrambled) != 0;
  File& data = *files.data;
  // The progress of all the passes together, shown by whichever is at it.
  std::mutex progress_lock;
  uint64_t slots_done = 0;
  // Each key makes its own pass, so 1,000 slots and 3 keys make 3,000 steps. The product is taken
  // in 64 bits so that it does not overflow.
  const uint64_t slots_total = uint64_t{h.slots} * keys.size();
  std::vector<KeyEntries> entries;
  // The jobs hold pointers into `entries`; without this room, adding a later key could move the
  // elements and leave those pointers dangling.
  entries.reserve(keys.size());
  std::vector<KeyBuildJob> jobs;
  for (int k : keys) {
    const std::string path = KeyFilePath(files.data_path, k);
    entries.emplace_back(decl.keys[static_cast<size_t>(k - 1)].key_length);
    entries.back().SpillBeside(fs, path);
    // `k` is captured by value because it changes with each turn, and the rest by reference
    // because it outlives the build. Nothing declared inside the loop body may be used here by
    // reference.
    auto gather = [&, k](KeyEntries& into, KeyBuildFailure* failure) {
      // Passes run at the same time, so each needs a buffer of its own. The copy also lets
      // Scramble work in place without altering the slot that was read.
      std::vector<uint8_t> record(decl.record_length);
      uint32_t reported = 0;
      bool cut_short = false;
      const IoStatus read = ForEachSlot(
          data, h.slot1_offset, len, h.slots,
          [&](uint32_t n, std::span<const uint8_t> slot) {
            if (slot[0] & kSlotDeleted) return;
            std::copy_n(slot.begin() + kSlotPrefixSize, decl.record_length, record.begin());
            if (scrambled) Scramble(record, word);
            into.AddRecord(decl, k, record, n);
          },
          [&](uint32_t done) {
            if (!progress) return;
            const std::lock_guard<std::mutex> hold(progress_lock);
            // `done` counts from the start of this pass, so only the growth is added: after 400, a
            // report of 1,000 adds 600 to the shared total.
            slots_done += done - reported;
            reported = done;
            progress("the key files", slots_done, slots_total);
          },
          &cut_short);
      if (!read.ok()) {
        *failure = {read, files.data_path, "read"};
        return false;
      }
      // This failure carries an ok status, which tells the code after the build to use the text as
      // it stands instead of a DOS error.
      if (cut_short) {
        *failure = {IoStatus{}, "", files.data_path + " is shorter than its repaired header says"};
        return false;
      }
      return true;
    };
    jobs.push_back({path, k, &entries.back(), gather, {}});
  }
  KeyBuildFailure failure;
  if (!WriteKeyFilesBeside(fs, decl, jobs, &failure)) {
    if (failure.status.ok()) {
      *why = failure.path.empty() ? failure.what : "cannot build " + failure.path + ": " + failure.what;
      return false;
    }
    return Failed(why, failure.what, failure.path, failure.status);
  }
  for (size_t j = 0; j < jobs.size(); ++j) {
    st = fs.Rename(KeyBuildTempPath(jobs[j].path), jobs[j].path);
    if (!st.ok()) {
      // Keys before `j` already have their new files and keep them; the rest keep their old ones,
      // and their temporary files are removed. With three keys and a failure on the second, the
      // first stays rebuilt.
      for (size_t rest = j; rest < jobs.size(); ++rest) fs.Remove(KeyBuildTempPath(jobs[rest].path));
      return Failed(why, "rename", jobs[j].path, st);
    }
    changed->push_back(BaseName(jobs[j].path) + ": rebuilt from the records, " + std::to_string(entries[j].size()) +
                       " entries");
  }
  return true;
}

bool Apply(FileSystem& fs, const FileDeclaration& decl, CatalogueFiles& files, const RepairPlan& plan,
           const CheckProgress& progress, std::vector<std::string>* changed, std::string* why) {
  // A plan that needs nothing succeeds without touching the journal or any file.
  if (!plan.needed) return true;
  if (!plan.possible) {
    *why = plan.refusal;
    return false;
  }
  // The journal's statements first: the plan was worked out on the files
  // as they are once those are applied.
  if (!ApplyJournal(fs, files, changed, why)) return false;
  // The data file must be patched before the keys are rebuilt, since RebuildKeys takes its slot
  // count and records from it.
  if (!PatchDataAndMemo(fs, files, plan, changed, why)) return false;
  if (!plan.keys.empty() && !RebuildKeys(fs, decl, files, plan.keys, progress, changed, why)) return false;
  IoStatus st = fs.SyncDirectory(DirectoryOf(files.data_path));
  if (!st.ok()) return Failed(why, "flush the directory", DirectoryOf(files.data_path), st);
  return true;
}

}  // namespace

bool ApplyRepairPlan(FileSystem& fs, const FileDeclaration& decl, CatalogueFiles& files, const RepairPlan& plan,
                     const CheckProgress& progress, std::vector<std::string>* changed, std::string* why) {
  try {
    // Running out of memory becomes an ordinary failure. Steps finished before it are not undone,
    // and `changed` still lists them.
    return Apply(fs, decl, files, plan, progress, changed, why);
  } catch (const std::bad_alloc&) {
    *why = "not enough memory to rebuild the key files of " + files.data_path;
    return false;
  }
}

}  // namespace storage
