/*
 * Checks a data file, its memo file and its key files against their declaration, and gathers a
 * list of problems and a plan of byte patches and key rebuilds; the plan is not carried out here.
 * OpenCatalogueFiles opens the files and reads the pending journal, then CheckDataFile lays the
 * journal's writes over them and runs a Checker on the result. The Checker goes from header to
 * slots, deleted chain, memo chains, planned header and keys, and each step relies on members the
 * earlier ones filled, such as slot1_, slots_ and live_. A read that fails ends the run with
 * cannot_read set.
 */
#include "storage/check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <new>

#include "storage/key_build.h"
#include "storage/key_check.h"
#include "storage/key_file.h"
#include "storage/key_value.h"
#include "runtime/little_endian.h"
#include "storage/memo_file.h"
#include "storage/scramble.h"

namespace storage {

namespace le = runtime::le;
namespace {

// Problems of one kind listed one by one; the rest are counted.
constexpr size_t kListedPerKind = 20;
// Slots and memo blocks read at once.
constexpr uint32_t kSlotsPerRead = 4096;
constexpr uint32_t kBlocksPerRead = 1024;

// Header offsets (data_file.h has the whole table).
constexpr int64_t kSlotsAt = 5, kDeletedAt = 9, kSlotLengthAt = 19, kSlot1At = 21, kHighestAt = 25,
                  kDeletedHeadAt = 33, kTransactionAt = 71;

// A path without a slash comes back whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Both digits are written, so 5 gives 0x05.
std::string Hex2(uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[b >> 4] + kDigits[b & 15];
}

// An error that carries no system error number is described as a plain input/output error.
std::string Why(const std::string& path, const IoStatus& st) {
  return "cannot read " + path + ": " + std::strerror(st.sys_errno != 0 ? st.sys_errno : EIO);
}

// Slot and block numbers have 32 bits. A larger count stops at UINT32_MAX, where a bare cast would
// wrap round to a small number.
uint32_t Clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// Checks one data file in one Run. It holds references and raw pointers, so the files, the
// declaration, the progress callback and the result must outlive it. Slots are numbered from 1:
// the member vectors keep slot n at index n - 1, while the local tables with one element more are
// indexed by n itself. The new_ members hold the slot prefixes and chain head as they should be,
// beside the ones read from the file, and PlanData turns the differences into patches.
class Checker {
 public:
  Checker(FileSystem& fs, const FileDeclaration& decl, CatalogueFiles& files, File* data, File* memo,
          const CheckProgress& progress, DataFileCheck* out)
      : fs_(fs), decl_(decl), files_(files), data_(data), memo_(memo), progress_(progress), out_(*out),
        data_name_(BaseName(files.data_path)), memo_name_(BaseName(files.memo_path)),
        word_(ScrambleWord(decl.OwnerPassword())),
        slot_len_(decl.record_length + static_cast<uint32_t>(kSlotPrefixSize)) {}

  // The steps return false when a file cannot be read or memory runs out, and then nothing more is
  // judged. Damage is no reason to return false. CheckMemo has to come before PlanData, because it
  // may clear comment pointers in new_link_ that PlanData then writes out.
  void Run() {
    if (!ReadHeader()) return;
    if (!out_.plan.possible) return;
    if (!ScanSlots()) return;
    CheckDeletedChain();
    if (decl_.has_memo() && !CheckMemo()) return;
    PlanData();
    for (int k = 1; k <= static_cast<int>(decl_.keys.size()); ++k) {
      if (!CheckKey(k)) return;
    }
    // One faulty key is enough to put all of them on the list.
    if (!key_problem_.empty() || out_.plan.needed) {
      // Every key of a data file that needs mending is built anew from the
      // records the repair leaves.
      out_.plan.keys.clear();
      for (int k = 1; k <= static_cast<int>(decl_.keys.size()); ++k) out_.plan.keys.push_back(k);
      out_.plan.needed = true;
    }
    Summarise();
  }

 private:
  // --- reporting ---------------------------------------------------------

  void Problem(const std::string& kind, const std::string& file, int64_t offset, std::string what,
               std::string repair) {
    // Problems are counted by file and kind together, so a flood in one key file does not hide
    // those of another. The newline between the two is where Summarise cuts them apart again.
    size_t& n = per_kind_[file + "\n" + kind];
    ++n;
    if (n <= kListedPerKind) {
      out_.problems.push_back({file, offset, std::move(what), std::move(repair)});
    } else {
      // Overwritten at each further problem, so it ends as the number left out: after 25 problems
      // of a kind it is 5.
      unlisted_[file + "\n" + kind] = n - kListedPerKind;
    }
  }

  // Has to run last, when the counts are final. The offset of -1 makes DescribeProblem leave the
  // offset out.
  void Summarise() {
    for (const auto& [key, count] : unlisted_) {
      const size_t cut = key.find('\n');
      out_.problems.push_back({key.substr(0, cut), -1,
                               std::to_string(count) + " more problems like the ones above (" +
                                   key.substr(cut + 1) + ")",
                               "mends them alike"});
    }
  }

  // The first 100 notes are kept, the 101st is replaced by a closing line, and later ones are
  // dropped.
  void Note(std::string text) {
    if (notes_listed_ < kListedPerKind * 5) {
      out_.plan.notes.push_back(std::move(text));
    } else if (notes_listed_ == kListedPerKind * 5) {
      out_.plan.notes.push_back("... and more records alike");
    }
    ++notes_listed_;
  }

  // A read that ends early at the end of the file is not a failure; *got tells how much arrived,
  // and the header checks look at it. On a real failure the caller must return false at once.
  bool Read(File& file, uint64_t offset, std::span<uint8_t> out, size_t* got) {
    IoStatus st = file.ReadAt(offset, out, got);
    if (!st.ok()) {
      out_.cannot_read = true;
      out_.why = Why(file.path(), st);
      return false;
    }
    return true;
  }

  bool SizeOf(File& file, uint64_t* size) {
    IoStatus st = file.Size(size);
    if (!st.ok()) {
      out_.cannot_read = true;
      out_.why = Why(file.path(), st);
      return false;
    }
    return true;
  }

  void Progress(const std::string& what, uint64_t done, uint64_t total) {
    if (progress_) progress_(what, done, total);
  }

  // n must be at least 1, since 0 would wrap round. The product is taken in 64 bits because a
  // large file passes 4 GB: with slot 1 at 200 and slots of 50 bytes, slot 3 starts at 300.
  uint64_t SlotOffset(uint32_t n) const { return slot1_ + uint64_t{n - 1} * slot_len_; }

  // --- the data file header ------------------------------------------------

  bool ReadHeader() {
    // A damaged header still returns true and leaves header_sound_ false: the slots are then
    // scanned without it, and PlanData makes a new one. False is kept for a read that failed.
    File& data = *data_;
    if (!SizeOf(data, &data_size_)) return false;
    std::array<uint8_t, kHeaderSize> bytes{};
    size_t got = 0;
    if (!Read(data, 0, bytes, &got)) return false;
    // The declared offset stands until a sound header gives another, so the slots can be found
    // even when the header is lost.
    slot1_ = Slot1Offset(decl_);
    const std::string rebuild = "writes a new header from the declaration and a scan of the slots";
    if (got < kHeaderSize) {
      Problem("header", data_name_, 0,
              "the header is cut short (" + std::to_string(got) + " of 85 bytes)", rebuild);
      return true;
    }
    if (le::Word(bytes, 0) != kDataSignature) {
      Problem("header", data_name_, 0, "the header's signature is wrong", rebuild);
      return true;
    }
    // The checksum is tested only when the file's own attribute word has the owner bit. It must be
    // undone before DecodeHeader reads the fields.
    if ((le::Word(bytes, 2) & kFileOwner) && !UnsealHeader(bytes, word_)) {
      Problem("header", data_name_, 83,
              "the header's checksum does not match (damaged, or written under another owner "
              "password than the one in use now)",
              rebuild);
      return true;
    }
    header_ = DecodeHeader(bytes);
    header_sound_ = true;
    // Kept in its unsealed form, because PlanData compares it with a header that is not sealed
    // yet.
    old_header_.assign(bytes.begin(), bytes.end());
    // Another slot length would cut the records in the wrong places, and another number of keys or
    // memo length means a different layout. The plan is marked impossible and Run stops before the
    // slots are read.
    const DataHeader& h = header_;
    if (h.slot_length != slot_len_ || h.key_count != decl_.keys.size() ||
        (decl_.has_memo() && h.memo_length != decl_.memo_length)) {
      out_.plan.possible = false;
      out_.plan.refusal = data_name_ + " was written for another record layout (slot length " +
                          std::to_string(h.slot_length) + ", " + std::to_string(h.key_count) +
                          " keys, memo of " + std::to_string(h.memo_length) +
                          "); this program's needs slot length " + std::to_string(slot_len_) + ", " +
                          std::to_string(decl_.keys.size()) + " keys, memo of " +
                          std::to_string(decl_.has_memo() ? decl_.memo_length : 0);
      Problem("layout", data_name_, kSlotLengthAt,
              "the file does not match this program's declaration: " + out_.plan.refusal,
              "cannot mend this: the file belongs to another program or version; it is left alone");
      return true;
    }
    // No patch is made here or for the header problems below. PlanData encodes a whole header from
    // the declaration and the scan, and the bytes that differ cause it to be written.
    if (h.attributes != decl_.attributes) {
      Problem("header", data_name_, 2,
              "the attribute word is " + std::to_string(h.attributes) + ", the declaration's is " +
                  std::to_string(decl_.attributes),
              "writes the declaration's");
    }
    // The planned header takes its attributes from the declaration and copies no transaction mark,
    // which is how the marks are cleared.
    if (h.transaction != 0 || (h.attributes & (kFileInUse | kFileForeign))) {
      Problem("header", data_name_, kTransactionAt,
              "the header marks the file in use or inside an unfinished transaction of another "
              "program; ReelKeeperMax refuses to open it",
              "clears the marks");
    }
    if (h.field_count != decl_.fields.size() || h.picture_count != 0 || h.array_count != 0 ||
        h.record_name != decl_.record_name || h.memo_name != decl_.memo_name ||
        h.prefix != decl_.prefix) {
      Problem("header", data_name_, 13,
              "the header's field, picture or array count or its names differ from the declaration",
              "writes the declaration's");
    }
    if (h.slot1_offset < kHeaderSize) {
      Problem("header", data_name_, kSlot1At,
              "the offset of slot 1 (" + std::to_string(h.slot1_offset) + ") lies inside the header",
              "writes the declared offset " + std::to_string(slot1_));
    } else {
      // An offset outside the header is believed even where it differs from the declared one,
      // because this is where the file says its slots lie. PlanData writes the same offset back.
      slot1_ = h.slot1_offset;
    }
    return true;
  }

  // --- the slots -----------------------------------------------------------

  bool ScanSlots() {
    File& data = *data_;
    // A partial slot at the end is not counted. With slot 1 at 200, slots of 50 bytes and a file
    // of 430, there are 230 / 50 = 4 slots and 30 bytes over.
    const uint64_t whole = data_size_ >= slot1_ ? (data_size_ - slot1_) / slot_len_ : 0;
    const uint32_t file_slots = Clamp32(whole);
    // The tables grow with the file's size, not with what it contains, so a huge file can ask for
    // more memory than there is. This is reported as a file that cannot be read.
    try {
      status_.assign(file_slots, 0);
      link_.assign(file_slots, 0);
      zero_.assign(file_slots, false);
    } catch (const std::bad_alloc&) {
      out_.cannot_read = true;
      out_.why = "not enough memory to check " + files_.data_path;
      return false;
    }
    std::vector<uint8_t> buffer;
    uint32_t last_written = 0;  // the last slot that is not all zero bytes
    for (uint32_t first = 1; first <= file_slots; first += kSlotsPerRead) {
      const uint32_t count = std::min(kSlotsPerRead, file_slots - first + 1);
      buffer.resize(size_t{count} * slot_len_);
      size_t got = 0;
      if (!Read(data, SlotOffset(first), buffer, &got)) return false;
      for (uint32_t i = 0; i < count; ++i) {
        std::span<const uint8_t> slot(buffer.data() + size_t{i} * slot_len_, slot_len_);
        status_[first + i - 1] = slot[0];
        // The four bytes after the status byte have two uses: in a live record they point to the
        // first memo block, in a deleted slot they name the next deleted slot.
        link_[first + i - 1] = le::Long(slot, 1);
        const bool zero = std::all_of(slot.begin(), slot.end(), [](uint8_t b) { return b == 0; });
        zero_[first + i - 1] = zero;
        if (!zero) last_written = first + i;
      }
      Progress(data_name_, first + count - 1, file_slots);
      // Adding another batch would wrap first round to a small number, and the loop would start
      // over.
      if (first > UINT32_MAX - kSlotsPerRead) break;
    }

    // Without a sound header the last slot holding a byte other than zero sets the count, so a
    // tail of unused zero slots is not taken in.
    slots_ = header_sound_ ? header_.slots : last_written;
    if (header_sound_ && header_.slots > file_slots) {
      Problem("slots", data_name_, kSlotsAt,
              "the header counts " + std::to_string(header_.slots) + " slots, the file holds " +
                  std::to_string(file_slots) + " whole ones",
              "counts the slots the file holds; the records of slots " +
                  std::to_string(file_slots + 1) + " to " + std::to_string(header_.slots) +
                  " are not in the file and cannot come back");
      slots_ = file_slots;
    } else if (header_sound_ && last_written > header_.slots) {
      // Zero slots past the header's count are no reason to raise it. If the header says 10, the
      // file has room for 14 and slot 12 is the last one written, the count becomes 12; were 11 to
      // 14 all zero, it would stay 10.
      Problem("slots", data_name_, kSlotsAt,
              "the file holds " + std::to_string(last_written - header_.slots) +
                  " written slots past the " + std::to_string(header_.slots) + " the header counts",
              "counts them in; the live ones among them are records again");
      slots_ = last_written;
    }
    // slots_ is at most the number of whole slots in the file by now, so these calls can only
    // shorten the tables.
    status_.resize(slots_);
    link_.resize(slots_);
    zero_.resize(slots_);
    live_.assign(slots_, false);
    new_status_.assign(slots_, 0);
    // Starts as a copy, so a link that no later step touches causes no patch.
    new_link_ = link_;
    for (uint32_t n = 1; n <= slots_; ++n) {
      const uint8_t s = status_[n - 1];
      const int64_t at = static_cast<int64_t>(SlotOffset(n));
      // The slot stays out of live_, and CheckDeletedChain counts it among the deleted ones. A
      // zero status byte in a slot with other contents is handled below, as a live record.
      if (s == 0 && zero_[n - 1]) {
        Problem("status", data_name_, at,
                "slot " + std::to_string(n) + " is all zero bytes: it was never written",
                "makes it a deleted slot");
        new_status_[n - 1] = kSlotAdded | kSlotDeleted;
        continue;
      }
      const bool deleted = (s & kSlotDeleted) != 0;
      live_[n - 1] = !deleted;
      // Keeps the rewritten and deleted bits and forces the added bit on. Any other bit is
      // dropped, and the byte is reported if that changes it.
      const uint8_t known = static_cast<uint8_t>(kSlotAdded | (s & kSlotRewritten) |
                                                 (deleted ? kSlotDeleted : 0));
      new_status_[n - 1] = known;
      if (s != known) {
        Problem("status", data_name_, at,
                "slot " + std::to_string(n) + " has the status byte " + Hex2(s) +
                    ", which this program never writes; it reads the slot as " +
                    (deleted ? "deleted" : "a live record"),
                "writes " + Hex2(known));
      }
      if (!deleted) ++out_.live;
    }
    out_.slots = slots_;
    return true;
  }

  // Follows the chain from the header's head and stops at the first fault, since links after it
  // cannot be relied on. The walk always ends: each step marks a new slot, and a marked one counts
  // as a loop. Whatever the fault, the cure is one new chain through all the deleted slots.
  void CheckDeletedChain() {
    uint32_t deleted = 0;
    for (uint32_t n = 1; n <= slots_; ++n) {
      if (!live_[n - 1]) ++deleted;
    }
    deleted_ = deleted;
    const std::string rebuild = "rebuilds the chain from the deleted slots";
    std::vector<bool> on_chain(slots_ + 1, false);
    uint32_t length = 0;
    // Without a sound header there is no head to start from, so the chain is rebuilt and no chain
    // problem is listed.
    bool broken = !header_sound_;
    if (header_sound_) {
      // 0 means that the header's head is being followed; otherwise this is the slot whose link
      // is.
      uint32_t previous = 0;
      auto where = [&]() -> int64_t {
        // Points at the link itself, which starts one byte into the slot, after the status byte.
        return previous == 0 ? kDeletedHeadAt : static_cast<int64_t>(SlotOffset(previous) + 1);
      };
      auto from = [&]() {
        return previous == 0 ? std::string("the header's deleted-chain head")
                             : "deleted slot " + std::to_string(previous);
      };
      for (uint32_t n = header_.deleted_head; n != 0;) {
        // The range test must come first, because the tests below use n as an index.
        if (n > slots_) {
          Problem("deleted chain", data_name_, where(),
                  from() + " names slot " + std::to_string(n) + ", beyond the " +
                      std::to_string(slots_) + " slots",
                  rebuild);
          broken = true;
          break;
        }
        if (live_[n - 1]) {
          Problem("deleted chain", data_name_, where(),
                  from() + " names slot " + std::to_string(n) +
                      ", which holds a live record (the next ADD would overwrite it)",
                  rebuild);
          broken = true;
          break;
        }
        if (on_chain[n]) {
          Problem("deleted chain", data_name_, where(),
                  "the chain of deleted slots loops: " + from() + " leads back to slot " +
                      std::to_string(n),
                  rebuild);
          broken = true;
          break;
        }
        on_chain[n] = true;
        ++length;
        previous = n;
        n = link_[n - 1];
      }
      // The slots on the chain are deleted and all different, so the length can only fall short,
      // and a difference means that some deleted slots were left off.
      if (!broken && length != deleted) {
        uint32_t missing = 0;
        for (uint32_t n = 1; n <= slots_; ++n) {
          if (!live_[n - 1] && !on_chain[n]) {
            // At most three are listed, but the rebuild takes in all of them.
            if (++missing <= 3) {
              Problem("deleted chain", data_name_, static_cast<int64_t>(SlotOffset(n)),
                      "deleted slot " + std::to_string(n) +
                          " is not on the chain of deleted slots (it would never be reused)",
                      rebuild);
            }
          }
        }
        broken = true;
      }
      if (header_.deleted != deleted) {
        Problem("counters", data_name_, kDeletedAt,
                "the header counts " + std::to_string(header_.deleted) +
                    " deleted records, the slots hold " + std::to_string(deleted),
                "writes the count from the slots");
      }
    }
    chain_broken_ = broken;
    if (broken) {
      // Highest slot first, as if they had been deleted in slot order.
      uint32_t next = 0;
      // With slots 2, 5 and 9 deleted, 2 gets link 0, 5 gets 2, 9 gets 5, and the head becomes 9.
      for (uint32_t n = 1; n <= slots_; ++n) {
        if (!live_[n - 1]) {
          new_link_[n - 1] = next;
          next = n;
        }
      }
      new_head_ = next;
    } else {
      new_head_ = header_.deleted_head;
    }
  }

  // --- the memo file -------------------------------------------------------

  bool CheckMemo() {
    // Deleted slots keep 0 here, as their link belongs to the deleted chain and is no comment
    // pointer.
    std::vector<uint32_t> pointers(slots_ + 1, 0);
    for (uint32_t n = 1; n <= slots_; ++n) {
      if (live_[n - 1]) pointers[n] = link_[n - 1];
    }
    if (memo_ == nullptr) {
      Problem("memo file", memo_name_, -1,
              memo_name_ + " is missing; ReelKeeperMax will not start without it",
              "creates an empty " + memo_name_ + "; the records are kept with blank comments");
      out_.plan.create_memo = true;
      // Pointers into a file that is gone would lead nowhere in the new, empty one, so they are
      // cleared; PlanData makes the patches from new_link_.
      for (uint32_t n = 1; n <= slots_; ++n) {
        if (pointers[n] != 0) {
          new_link_[n - 1] = 0;
          Note("record " + std::to_string(n) + " keeps its fields; its comment was in the missing " +
               memo_name_ + " and is blank now");
        }
      }
      return true;
    }
    File& memo = *memo_;
    uint64_t size = 0;
    if (!SizeOf(memo, &size)) return false;
    std::array<uint8_t, kMemoHeaderSize> header{};
    size_t got = 0;
    if (!Read(memo, 0, header, &got)) return false;
    // Set when the header has to be written anew, either because it is damaged or because the free
    // chain gets another head.
    bool rewrite_header = false;
    uint32_t free_head = 0;
    if (got < kMemoHeaderSize) {
      Problem("memo header", memo_name_, 0,
              "the header is cut short (" + std::to_string(got) + " of 6 bytes)",
              "writes a new header and rebuilds the free chain");
      rewrite_header = true;
    } else if (le::Word(header, 0) != kMemoSignature) {
      Problem("memo header", memo_name_, 0, "the header's signature is wrong",
              "writes a new header and rebuilds the free chain");
      rewrite_header = true;
    } else {
      free_head = le::Long(header, 2);
    }
    const uint32_t blocks = Clamp32(size >= kMemoHeaderSize ? (size - kMemoHeaderSize) / kMemoBlockSize : 0);
    std::vector<uint32_t> next;
    std::vector<uint32_t> owner;
    try {
      // Index 0 stays unused, as block number 0 marks the end of a chain. The sum is taken in
      // size_t so that the largest block count does not wrap to 0.
      next.assign(size_t{blocks} + 1, 0);
      owner.assign(size_t{blocks} + 1, 0);
    } catch (const std::bad_alloc&) {
      out_.cannot_read = true;
      out_.why = "not enough memory to check " + files_.memo_path;
      return false;
    }
    std::vector<uint8_t> buffer;
    for (uint32_t first = 1; first <= blocks; first += kBlocksPerRead) {
      const uint32_t count = std::min(kBlocksPerRead, blocks - first + 1);
      buffer.resize(size_t{count} * kMemoBlockSize);
      if (!Read(memo, BlockOffset(first), buffer, &got)) return false;
      // Only the link at the start of each block is kept; the comment text is not judged.
      for (uint32_t i = 0; i < count; ++i) next[first + i] = le::Long(buffer, size_t{i} * kMemoBlockSize);
      Progress(memo_name_, first + count - 1, blocks);
      if (first > UINT32_MAX - kBlocksPerRead) break;
    }
    // Mended links go into this copy. The walks below go on reading next, the links as the file
    // has them, and the two are compared at the end.
    std::vector<uint32_t> new_next = next;
    // Rounded up: a comment one byte longer than a block's text needs two blocks.
    const uint32_t needed =
        static_cast<uint32_t>((decl_.memo_length + kMemoTextPerBlock - 1) / kMemoTextPerBlock);

    // Each live record's chain, in slot order: a block already taken is the
    // earlier record's.
    for (uint32_t n = 1; n <= slots_; ++n) {
      if (pointers[n] == 0) continue;
      const std::string rec = "record " + std::to_string(n);
      uint32_t previous = 0, count = 0;
      // Claims block after block for record n until the chain ends or a fault is met. Each step
      // takes a block that had no owner, so even a looping chain comes to an end.
      for (uint32_t b = pointers[n]; b != 0; b = next[b]) {
        const int64_t at = previous == 0 ? static_cast<int64_t>(SlotOffset(n) + 1)
                                         : static_cast<int64_t>(BlockOffset(previous));
        const std::string file = previous == 0 ? data_name_ : memo_name_;
        std::string fault;
        // Tested first, because owner and next may be indexed only up to blocks.
        if (b > blocks) {
          fault = rec + "'s comment " + (previous == 0 ? "starts" : "goes on") + " in block " +
                  std::to_string(b) + ", beyond the " + std::to_string(blocks) + " blocks of " +
                  memo_name_;
        } else if (owner[b] == n) {
          fault = rec + "'s comment chain loops back to block " + std::to_string(b);
        } else if (owner[b] != 0) {
          fault = "block " + std::to_string(b) + " of " + memo_name_ + " has two owners: records " +
                  std::to_string(owner[b]) + " and " + std::to_string(n);
        } else if (count == needed) {
          fault = rec + "'s comment chain runs on into block " + std::to_string(b) + ", past the " +
                  std::to_string(needed) + " block(s) a comment fills";
        }
        if (!fault.empty()) {
          // A fault at the very first block leaves nothing of the comment, so the pointer is
          // cleared. Later on, the chain is cut after the last good block and the text up to there
          // stays.
          if (previous == 0) {
            Problem("memo chain", file, at, fault,
                    "clears " + rec + "'s comment pointer (the record is kept)");
            new_link_[n - 1] = 0;
            Note(rec + " keeps its fields; its comment pointer led nowhere of its own and is "
                       "cleared, so its comment is blank");
          } else {
            Problem("memo chain", file, at, fault,
                    "ends " + rec + "'s chain at block " + std::to_string(previous) +
                        " (its comment is kept)");
            // If record 3 owns blocks 4 and 5, and record 7's chain runs from 6 to 5, record 7
            // ends at block 6 and block 5 stays with record 3.
            new_next[previous] = 0;
          }
          break;
        }
        // Claimed only after every test has passed, so a disputed block keeps its first owner.
        // Blocks beyond a cut that no other record claims end up without an owner and join the
        // free chain below.
        owner[b] = n;
        ++count;
        previous = b;
      }
    }

    // The free chain.
    const std::string rebuild = "rebuilds the free chain from the blocks no record owns";
    std::vector<bool> on_free(size_t{blocks} + 1, false);
    // With a new header due there is no usable head, so the walk is skipped and the chain is
    // rebuilt.
    bool free_broken = rewrite_header;
    {
      uint32_t previous = 0;
      for (uint32_t b = free_head; b != 0 && !free_broken;) {
        // The head follows the two-byte signature in the header; a block's link is at the block's
        // start.
        const int64_t at = previous == 0 ? 2 : static_cast<int64_t>(BlockOffset(previous));
        const std::string from = previous == 0 ? std::string("the header's free-chain head")
                                               : "free block " + std::to_string(previous);
        if (b > blocks) {
          Problem("free chain", memo_name_, at,
                  from + " names block " + std::to_string(b) + ", beyond the " +
                      std::to_string(blocks) + " blocks",
                  rebuild);
          // Setting this also ends the loop, as b does not move on after a fault.
          free_broken = true;
        } else if (owner[b] != 0) {
          Problem("free chain", memo_name_, at,
                  from + " names block " + std::to_string(b) + ", which holds record " +
                      std::to_string(owner[b]) +
                      "'s comment (the next ADD with a comment would overwrite it)",
                  rebuild);
          free_broken = true;
        } else if (on_free[b]) {
          Problem("free chain", memo_name_, at,
                  "the free chain loops: " + from + " leads back to block " + std::to_string(b),
                  rebuild);
          free_broken = true;
        } else {
          on_free[b] = true;
          previous = b;
          b = next[b];
        }
      }
    }
    // Counts the blocks in neither kind of chain. They can come from the file itself or from a
    // chain that was cut above.
    uint32_t leaked = 0, first_leaked = 0;
    for (uint32_t b = 1; b <= blocks; ++b) {
      if (owner[b] == 0 && !on_free[b]) {
        if (++leaked == 1) first_leaked = b;
      }
    }
    // When the free chain is broken anyway, blocks missing from it are a result of that and are
    // not reported on their own.
    if (leaked > 0 && !free_broken) {
      Problem("free chain", memo_name_, static_cast<int64_t>(BlockOffset(first_leaked)),
              std::to_string(leaked) + " block(s) from block " + std::to_string(first_leaked) +
                  " on belong to no record and are not on the free chain (never reused)",
              rebuild);
    }
    if (free_broken || leaked > 0) {
      uint32_t head = 0;
      // Going down from the last block makes the chain run upwards: with 3, 6 and 8 free, 8 gets
      // 0, 6 gets 8, 3 gets 6, and the head becomes 3. Owned blocks keep their links.
      for (uint32_t b = blocks; b >= 1; --b) {
        if (owner[b] == 0) {
          new_next[b] = head;
          head = b;
        }
      }
      free_head = head;
      rewrite_header = true;
    }
    // One patch of four bytes for each link that changed, so no comment text is written over.
    for (uint32_t b = 1; b <= blocks; ++b) {
      if (new_next[b] != next[b]) {
        FilePatch p{BlockOffset(b), std::vector<uint8_t>(4)};
        le::PutLong(p.bytes, 0, new_next[b]);
        out_.plan.memo.push_back(std::move(p));
      }
    }
    if (rewrite_header) {
      FilePatch p{0, std::vector<uint8_t>(kMemoHeaderSize)};
      le::PutWord(p.bytes, 0, kMemoSignature);
      // When the free chain was sound, free_head is still the one read from the file; otherwise it
      // is the new head.
      le::PutLong(p.bytes, 2, free_head);
      out_.plan.memo.push_back(std::move(p));
    }
    if (!out_.plan.memo.empty()) out_.plan.needed = true;
    return true;
  }

  // Blocks are numbered from 1, and block 1 follows the memo header directly. As with slots, b
  // must not be 0.
  static uint64_t BlockOffset(uint32_t b) { return kMemoHeaderSize + uint64_t{b - 1} * kMemoBlockSize; }

  // --- what the repair writes into the data file --------------------------

  void PlanData() {
    // Filled from the declaration and the scan rather than by correcting the old header, so a
    // wrong value in a field set here does not survive.
    DataHeader h;
    h.attributes = decl_.attributes;
    h.key_count = static_cast<uint8_t>(decl_.keys.size());
    h.slots = slots_;
    h.deleted = deleted_;
    h.field_count = static_cast<uint16_t>(decl_.fields.size());
    h.slot_length = static_cast<uint16_t>(slot_len_);
    h.slot1_offset = slot1_;
    for (uint32_t n = 1; n <= slots_; ++n) {
      if (!live_[n - 1]) continue;
      // 0 means that no live record has been met yet; a file without any keeps 0 for both lowest
      // and highest.
      if (h.lowest == 0) h.lowest = n;
      h.highest = n;
    }
    h.deleted_head = new_head_;
    h.record_name = decl_.record_name;
    h.memo_name = decl_.memo_name;
    h.prefix = decl_.prefix;
    h.memo_length = decl_.has_memo() ? decl_.memo_length : 0;
    if (header_sound_) {
      // The old stamp is carried over, as a new one would make the header differ and a sound file
      // would seem to need a repair.
      h.time = header_.time;
      h.date = header_.date;
      if (header_.highest != h.highest || header_.lowest != h.lowest) {
        Problem("counters", data_name_, kHighestAt,
                "the header names " + std::to_string(header_.highest) + " and " +
                    std::to_string(header_.lowest) +
                    " as the highest and lowest live records, the slots say " +
                    std::to_string(h.highest) + " and " + std::to_string(h.lowest),
                "writes them from the slots");
      }
    } else {
      Stamp s = StampNow();
      h.time = s.time;
      h.date = s.date;
    }
    for (uint32_t n = 1; n <= slots_; ++n) {
      // The patch covers the status byte and the link together, so a change in either writes both;
      // the record's own bytes are left out of it.
      if (new_status_[n - 1] == status_[n - 1] && new_link_[n - 1] == link_[n - 1]) continue;
      FilePatch p{SlotOffset(n), std::vector<uint8_t>(kSlotPrefixSize)};
      p.bytes[0] = new_status_[n - 1];
      le::PutLong(p.bytes, 1, new_link_[n - 1]);
      out_.plan.data.push_back(std::move(p));
    }
    std::vector<uint8_t> plain(kHeaderSize);
    EncodeHeader(h, plain);
    // Compares the bytes before the checksum, which starts at offset 83. Neither side is sealed
    // here, so the two checksum bytes would tell nothing.
    if (!header_sound_ || !std::equal(plain.begin(), plain.begin() + 83, old_header_.begin())) {
      // Sealing comes after the comparison and before the patch is stored, so what gets written
      // carries its checksum.
      if (h.attributes & kFileOwner) SealHeader(plain, word_);
      out_.plan.data.push_back({0, std::move(plain)});
    }
    if (!out_.plan.data.empty()) out_.plan.needed = true;
  }

  // --- the key files -------------------------------------------------------

  bool CheckKey(int k) {
    // k counts from 1. Faults in the key are listed and still return true, so the keys after it
    // are checked as well; false means that something could not be read or held in memory.
    const KeyDeclaration& key = decl_.keys[static_cast<size_t>(k - 1)];
    const std::string path = KeyFilePath(files_.data_path, k);
    const std::string name = BaseName(path);
    const std::string rebuild = "rebuilds " + name + " from the records";
    if (!fs_.Exists(path)) {
      Problem("key file", name, -1,
              name + " (the " + key.name + " order) is missing; the program stops with error 46",
              rebuild);
      key_problem_.push_back(k);
      return true;
    }
    KeyEntries leaves(key.key_length);
    // Besides its report on the structure, this gives the key's entries in leaves, which are
    // compared with the records further down.
    KeyCheckReport report = CheckKeyFile(fs_, path, decl_, k, nullptr, 50, &leaves);
    for (const std::string& p : report.problems) {
      // A problem text that starts with "cannot " is taken as a failed read, not as damage. The
      // wording is therefore part of the agreement with CheckKeyFile.
      if (p.rfind("cannot ", 0) == 0) {
        out_.cannot_read = true;
        out_.why = p;
        return false;
      }
      Problem("key structure", name, -1, p, rebuild);
    }
    bool faulty = !report.ok();

    // The entries the live records give, slot by slot.
    const size_t len = key.key_length;
    std::vector<uint8_t> values;
    std::vector<uint8_t> state;  // 0 no entry, 1 an entry is due, 2 seen
    try {
      // Holds the value each live record should have in this key, at (n - 1) * len. It takes slots
      // times key length in bytes, so it can be large.
      values.assign(size_t{slots_} * len, 0);
      state.assign(size_t{slots_} + 1, 0);
    } catch (const std::bad_alloc&) {
      out_.cannot_read = true;
      out_.why = "not enough memory to check " + path;
      return false;
    }
    std::vector<uint8_t> buffer, record(decl_.record_length), value;
    const bool scrambled = (decl_.attributes & kFileScrambled) != 0;
    const bool keep_blank = (key.attributes & kKeyKeepBlank) != 0;
    for (uint32_t first = 1; first <= slots_; first += kSlotsPerRead) {
      const uint32_t count = std::min(kSlotsPerRead, slots_ - first + 1);
      buffer.resize(size_t{count} * slot_len_);
      size_t got = 0;
      if (!Read(*data_, SlotOffset(first), buffer, &got)) return false;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = first + i;
        if (!live_[n - 1]) continue;
        // The record is copied out without its slot prefix, so that it can be unscrambled by
        // itself.
        std::copy_n(buffer.begin() + static_cast<long>(size_t{i} * slot_len_ + kSlotPrefixSize),
                    decl_.record_length, record.begin());
        if (scrambled) Scramble(record, word_);
        BuildKeyValue(decl_, key, record, &value);
        // Unless the key keeps blank values, a blank one has no entry. The state stays 0, and the
        // record is not reported as missing later.
        if (!keep_blank && IsBlankKeyValue(decl_, key, value)) continue;
        std::copy(value.begin(), value.end(), values.begin() + static_cast<long>(size_t{n - 1} * len));
        state[n] = 1;
      }
      Progress(name, first + count - 1, slots_);
      if (first > UINT32_MAX - kSlotsPerRead) break;
    }
    // Ticks off the entries against the records. With records 1, 2 and 3 due and entries for 1, 3
    // and 3, the second 3 is reported as a duplicate and record 2 is left at state 1, to be found
    // by the last loop.
    for (size_t i = 0; i < leaves.size(); ++i) {
      const uint32_t r = leaves.record(i);
      const std::string entry = "entry " + std::to_string(i + 1) + " ";
      // Must come first, since r is used as an index from here on.
      if (r == 0 || r > slots_) {
        Problem("key entries", name, -1,
                entry + "names record " + std::to_string(r) + ", beyond the " +
                    std::to_string(slots_) + " slots of " + data_name_,
                rebuild);
        faulty = true;
      } else if (!live_[r - 1]) {
        Problem("key entries", name, -1, entry + "names slot " + std::to_string(r) + ", which is deleted",
                rebuild);
        faulty = true;
      } else if (state[r] == 2) {
        Problem("key entries", name, -1, "record " + std::to_string(r) + " has two entries", rebuild);
        faulty = true;
      } else if (state[r] == 0) {
        faulty = true;  // a blank value: the structural check reported it
      } else {
        std::span<const uint8_t> want(values.data() + size_t{r - 1} * len, len);
        std::span<const uint8_t> have = leaves.value(i);
        if (!std::equal(have.begin(), have.end(), want.begin(), want.end())) {
          Problem("key entries", name, -1,
                  entry + "for record " + std::to_string(r) +
                      " carries a value other than the record's (the record was changed without "
                      "its key)",
                  rebuild);
          faulty = true;
        }
        // Marked as seen even when the value was wrong, so the record is not also called missing.
        state[r] = 2;
      }
    }
    for (uint32_t n = 1; n <= slots_; ++n) {
      if (state[n] == 1) {
        Problem("key entries", name, -1,
                "record " + std::to_string(n) + " is missing from the " + key.name + " order",
                rebuild);
        faulty = true;
      }
    }
    // k is added once however many faults it has, and Run only asks whether the list is empty.
    if (faulty) key_problem_.push_back(k);
    return true;
  }

  FileSystem& fs_;
  const FileDeclaration& decl_;
  CatalogueFiles& files_;
  File* data_;
  // Null when the memo file is missing, or when the declaration has none.
  File* memo_;
  const CheckProgress& progress_;
  DataFileCheck& out_;
  std::string data_name_;
  std::string memo_name_;
  // Made from the owner password; it serves both the header's seal and the scrambled records.
  uint16_t word_;
  uint32_t slot_len_;

  uint64_t data_size_ = 0;
  // True once the header is complete, its signature fits and, for a file with an owner, its
  // checksum too. Single fields may still be wrong.
  bool header_sound_ = false;
  DataHeader header_;
  std::vector<uint8_t> old_header_;
  uint32_t slot1_ = 0;
  uint32_t slots_ = 0;
  uint32_t deleted_ = 0;
  // As read from the file; new_status_ has what it should be.
  std::vector<uint8_t> status_;
  std::vector<uint32_t> link_;
  std::vector<bool> zero_;
  // True for a record in use. Settled by ScanSlots and only read by the later steps.
  std::vector<bool> live_;
  std::vector<uint8_t> new_status_;
  std::vector<uint32_t> new_link_;
  uint32_t new_head_ = 0;
  bool chain_broken_ = false;
  std::vector<int> key_problem_;
  std::map<std::string, size_t> per_kind_;
  std::map<std::string, size_t> unlisted_;
  size_t notes_listed_ = 0;
};

}  // namespace

// Returns false, with the reason in *why, when a file cannot be opened or the journal cannot be
// read. A missing data or memo file is no failure: it sets the matching flag and the call still
// succeeds.
bool OpenCatalogueFiles(FileSystem& fs, const FileDeclaration& decl, const std::string& directory,
                        bool for_writing, CatalogueFiles* files, std::string* why) {
  FileState probe(decl, fs, directory);
  std::string path;
  if (!FullDataPath(probe, &path)) {
    *why = "the full path of " + decl.name + " in " + directory + " is longer than 79 characters";
    return false;
  }
  files->data_path = path;
  files->memo_path = decl.has_memo() ? WithExtension(path, "MEM") : std::string();
  const OpenKind kind = for_writing ? OpenKind::kExisting : OpenKind::kReadOnly;
  auto open = [&](const std::string& p, std::unique_ptr<File>* f, bool* missing) {
    IoStatus st = fs.Open(p, kind, true, f);
    if (st.ok()) return true;
    // Counts as success, so that the caller can report the missing file as a problem and not as an
    // error.
    if (st.dos_error == kDosFileNotFound) {
      *missing = true;
      return true;
    }
    if (st.dos_error == kDosSharingViolation) {
      *why = p + " is in use by another program (is ReelKeeperMax running on these files?)";
    } else {
      *why = "cannot open " + p + ": " + std::strerror(st.sys_errno != 0 ? st.sys_errno : EIO);
    }
    return false;
  };
  if (!open(path, &files->data, &files->data_missing)) return false;
  // Without a data file neither the journal nor the memo file is looked at.
  if (files->data_missing) return true;
  if (!ReadPendingJournal(fs, path, &files->journal, why)) return false;
  if (!decl.has_memo()) return true;
  return open(files->memo_path, &files->memo, &files->memo_missing);
}

// Gives an empty result when there is no data file. With with_journal the files are judged as they
// will be once the journal's writes are applied, and otherwise as they are on disk.
DataFileCheck CheckDataFile(FileSystem& fs, const FileDeclaration& decl, CatalogueFiles& files,
                            const CheckProgress& progress, bool with_journal) {
  DataFileCheck out;
  if (files.data == nullptr) return out;
  const PendingJournal& journal = files.journal;
  // A lasting empty list, so that the reference below has something to bind to when the journal is
  // left out.
  static const std::vector<JournalWrite> kNone;
  const std::vector<JournalWrite>& writes = with_journal ? journal.writes : kNone;
  if (with_journal && journal.records > 0) {
    out.notes.push_back(BaseName(journal.path) + " holds " + std::to_string(journal.records) +
                        " statement(s) not yet written to the files; the next start applies them, "
                        "and the files are judged as they will be then");
    out.plan.needed = true;
  }
  // The files as the journal leaves them; the key files are opened
  // through the overlay.
  std::unique_ptr<File> data = OverlayFile(*files.data, writes);
  std::unique_ptr<File> memo = files.memo ? OverlayFile(*files.memo, writes) : nullptr;
  // Created before the Checker and so destroyed after it, as the Checker keeps a reference to it.
  // The same goes for the two files above.
  JournalOverlay overlay(fs, writes);
  Checker checker(overlay, decl, files, data.get(), memo.get(), progress, &out);
  // The Checker catches failures of its largest tables itself; this one is for the rest, such as
  // the read buffers and the key entries.
  try {
    checker.Run();
  } catch (const std::bad_alloc&) {
    // A file far larger than its contents need (a sparse one, say) asks
    // for more memory than there is: that is a file it cannot read.
    out = DataFileCheck{};
    out.cannot_read = true;
    out.why = "not enough memory to check the files of " + files.data_path;
  }
  // Put in front of the other problems, so it is read first.
  if (with_journal && journal.damaged && !out.cannot_read) {
    std::string lost;
    if (journal.lost_after_damage > 0) {
      lost = "; the " + std::to_string(journal.lost_after_damage) +
             " statement(s) recorded after the damage are lost";
    }
    out.problems.insert(out.problems.begin(),
                        {BaseName(journal.path), journal.damage_offset,
                         journal.damage + "; ReelKeeperMax refuses to start",
                         "applies the " + std::to_string(journal.records) +
                             " statement(s) before the damage, keeps the journal in the backup and "
                             "removes it" + lost});
    out.plan.needed = true;
  }
  // Comes last, since the journal or an earlier step may already have asked for a repair. A plan
  // drawn from files that were only partly read must not be started.
  if (out.cannot_read) out.plan.needed = false;
  return out;
}

// A count problem at offset 9 reads as the file name, ", offset 9: ", what is wrong and then
// "--repair writes the count from the slots." A negative offset or an empty repair text is left
// out.
std::string DescribeProblem(const CheckProblem& p) {
  std::string line = p.file;
  if (p.offset >= 0) line += ", offset " + std::to_string(p.offset);
  line += ": " + p.what + ".";
  if (!p.repair.empty()) line += " --repair " + p.repair + ".";
  return line;
}

}  // namespace storage
