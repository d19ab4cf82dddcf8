#include "storage/check/check.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "runtime/little_endian.h"
#include "runtime/packed_decimal.h"
#include "storage/check/check_memo.h"
#include "storage/check/check_support.h"
#include "storage/check/key_check.h"
#include "storage/file/scramble.h"
#include "storage/keys/key_build.h"
#include "storage/keys/key_file.h"
#include "storage/keys/key_value.h"

namespace storage {

namespace le = runtime::le;
namespace {

// Header offsets (data_file.h has the whole table).
constexpr int64_t kSlotsAt = 5, kDeletedAt = 9, kSlotLengthAt = 19, kSlot1At = 21, kHighestAt = 25, kDeletedHeadAt = 33,
                  kTransactionAt = 71;

std::string Hex2(uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[b >> 4] + kDigits[b & 15];
}

uint32_t Clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

class Checker {
 public:
  Checker(FileSystem& fs, const FileDeclaration& decl, CatalogueFiles& files, File* data, File* memo,
          const CheckProgress& progress, DataFileCheck* out)
      : fs_(fs),
        decl_(decl),
        files_(files),
        data_(data),
        memo_(memo),
        findings_(progress, out),
        out_(*out),
        data_name_(BaseName(files.data_path)),
        word_(ScrambleWord(decl.OwnerPassword())),
        slot_len_(decl.record_length + static_cast<uint32_t>(kSlotPrefixSize)) {}

  void CheckFiles() {
    if (!ReadHeader()) return;
    if (!out_.plan.possible) return;
    if (!ScanSlots()) return;
    if (!JudgeRecords()) return;
    JudgeDataLength();
    CheckDeletedChain();
    if (decl_.has_memo() && !CheckMemo()) return;
    PlanData();
    if (!CheckKeys()) return;
    if (!key_problem_.empty() || out_.plan.needed) {
      // Every key of a data file that needs mending is built anew from the
      // records the repair leaves.
      out_.plan.keys.clear();
      for (int k = 1; k <= static_cast<int>(decl_.keys.size()); ++k) out_.plan.keys.push_back(k);
      out_.plan.needed = true;
    }
    findings_.Summarise();
  }

 private:
  uint64_t SlotOffset(uint32_t n) const { return slot1_ + uint64_t{n - 1} * slot_len_; }
  // Slot n's record, unscrambled, as the scan of the slots read it.
  std::span<uint8_t> Record(uint32_t n) {
    return std::span<uint8_t>(records_).subspan(size_t{n - 1} * decl_.record_length, decl_.record_length);
  }
  std::span<const uint8_t> Record(uint32_t n) const {
    return std::span<const uint8_t>(records_).subspan(size_t{n - 1} * decl_.record_length, decl_.record_length);
  }

  void Problem(const std::string& kind, const std::string& file, int64_t offset, std::string what, std::string repair) {
    findings_.Problem(kind, file, offset, std::move(what), std::move(repair));
  }

  // --- the data file header ------------------------------------------------

  bool ReadHeader() {
    File& data = *data_;
    if (!findings_.SizeOf(data, &data_size_)) return false;
    std::array<uint8_t, kHeaderSize> bytes{};
    size_t got = 0;
    if (!findings_.Read(data, 0, bytes, &got)) return false;
    slot1_ = Slot1Offset(decl_);
    const std::string rebuild = "writes a new header from the declaration and a scan of the slots";
    if (got < kHeaderSize) {
      Problem("header", data_name_, 0, "the header is cut short (" + std::to_string(got) + " of 85 bytes)", rebuild);
      return true;
    }
    if (le::Word(bytes, 0) != kDataSignature) {
      Problem("header", data_name_, 0, "the header's signature is wrong", rebuild);
      return true;
    }
    const std::array<uint8_t, kHeaderSize> sealed = bytes;
    if ((le::Word(bytes, 2) & kFileOwner) && !UnsealHeader(bytes, word_)) {
      // Sealed under another scramble word into a header of this layout:
      // another owner password; into one of the other file's layout: the
      // other file. Mended from the declaration, either would be garbage.
      if (SealedUnderAnotherWord(sealed, decl_)) {
        Refuse(83, data_name_ + " was written under another owner password than the one in use now" +
                       PasswordSettingText());
        return true;
      }
      if (const FileDeclaration* other = OtherDeclaration();
          other != nullptr && SealedUnderAnotherWord(sealed, *other)) {
        Refuse(0, SwappedText(*other));
        return true;
      }
      Problem("header", data_name_, 83, "the header's checksum does not match (damaged)", rebuild);
      JudgeDescriptors();
      return true;
    }
    header_ = DecodeHeader(bytes);
    header_sound_ = true;
    old_header_.assign(bytes.begin(), bytes.end());
    if (!SameLayout()) return true;
    JudgeHeaderFields();
    JudgeDescriptors();
    return true;
  }

  // The plan is refused, with `why`: nothing is written to the files.
  void Refuse(int64_t offset, std::string why) {
    out_.plan.possible = false;
    out_.plan.refusal = why;
    Problem("refused", data_name_, offset, std::move(why),
            "cannot prove what to mend, and writes nothing to " + data_name_ + " or its files");
  }

  std::string PasswordSettingText() const {
    if (decl_.owner_setting.empty()) return "";
    return " (the setting " + decl_.owner_setting +
           " gives the password: set it as it was when the files were written" +
           (std::getenv(decl_.owner_setting.c_str()) != nullptr ? ", or unset it" : "") + ")";
  }

  // The program's other data file, whose files a swap or a rename may have
  // put in this one's place.
  const FileDeclaration* OtherDeclaration() const {
    if (decl_.name == VideoFile().name) return &TypesFile();
    if (decl_.name == TypesFile().name) return &VideoFile();
    return nullptr;
  }

  std::string SwappedText(const FileDeclaration& other) const {
    return data_name_ + " holds a file of " + other.name + "'s layout (slot length " +
           std::to_string(other.record_length + 5) + "): the two data files may have been swapped or renamed";
  }

  // True when `area` is the descriptor area of `decl` scrambled under a
  // word other than the one in use; the word follows from the first bytes.
  bool ScrambledUnderAnotherWord(const FileDeclaration& decl, const std::vector<uint8_t>& area) const {
    std::vector<size_t> key_ends;
    const std::vector<uint8_t> plain = DescriptorArea(decl, 0, false, &key_ends);
    if (area.size() != plain.size() || area.size() < 2) return false;
    const auto word = static_cast<uint16_t>((area[0] ^ plain[0]) | (area[1] ^ plain[1]) << 8);
    return word != word_ && DescriptorArea(decl, word, true, &key_ends) == area;
  }

  // The descriptor area records the declaration: it is what CREATE writes.
  void JudgeDescriptors() {
    std::vector<size_t> key_ends;
    const std::vector<uint8_t> want = DescriptorArea(decl_, word_, (decl_.attributes & kFileOwner) != 0, &key_ends);
    std::vector<uint8_t> have(want.size());
    size_t got = 0;
    if (!findings_.Read(*data_, kHeaderSize, have, &got)) return;
    have.resize(got);
    if (have == want) return;
    // The declaration's area scrambled under another word: the file was
    // written under another owner password, or is the other file.
    if ((decl_.attributes & kFileOwner) != 0) {
      if (ScrambledUnderAnotherWord(decl_, have)) {
        Refuse(kHeaderSize, data_name_ + " was written under another owner password than the one in use now" +
                                PasswordSettingText());
        return;
      }
      if (const FileDeclaration* other = OtherDeclaration();
          other != nullptr && ScrambledUnderAnotherWord(*other, have)) {
        Refuse(kHeaderSize, SwappedText(*other));
        return;
      }
    }
    size_t at = 0;
    while (at < have.size() && have[at] == want[at]) ++at;
    Problem("descriptors", data_name_, static_cast<int64_t>(kHeaderSize + at),
            "the descriptor area differs from the declaration's from byte " + std::to_string(kHeaderSize + at) +
                (got < want.size() ? " (the file ends inside it)" : ""),
            "writes the declaration's descriptor area");
    descriptors_ = want;
  }

  // A header of another record layout makes the files another program's:
  // the plan is refused.
  bool SameLayout() {
    const DataHeader& h = header_;
    if (h.slot_length == slot_len_ && h.key_count == decl_.keys.size() &&
        (!decl_.has_memo() || h.memo_length == decl_.memo_length)) {
      return true;
    }
    if (const FileDeclaration* other = OtherDeclaration(); other != nullptr && HasLayoutOf(h, *other)) {
      Refuse(kSlotLengthAt, SwappedText(*other));
      return false;
    }
    out_.plan.possible = false;
    out_.plan.refusal = data_name_ + " was written for another record layout (slot length " +
                        std::to_string(h.slot_length) + ", " + std::to_string(h.key_count) + " keys, memo of " +
                        std::to_string(h.memo_length) + "); this program's needs slot length " +
                        std::to_string(slot_len_) + ", " + std::to_string(decl_.keys.size()) + " keys, memo of " +
                        std::to_string(decl_.has_memo() ? decl_.memo_length : 0);
    Problem("layout", data_name_, kSlotLengthAt,
            "the file does not match this program's declaration: " + out_.plan.refusal,
            "cannot mend this: the file belongs to another program or version; it is left alone");
    return false;
  }

  void JudgeHeaderFields() {
    const DataHeader& h = header_;
    if (h.attributes != decl_.attributes) {
      Problem("header", data_name_, 2,
              "the attribute word is " + std::to_string(h.attributes) + ", the declaration's is " +
                  std::to_string(decl_.attributes),
              "writes the declaration's");
    }
    if (h.transaction != 0 || (h.attributes & (kFileInUse | kFileForeign))) {
      Problem("header", data_name_, kTransactionAt,
              "the header marks the file in use or inside an unfinished transaction of another "
              "program; ReelKeeperMax refuses to open it",
              "clears the marks");
    }
    if (h.field_count != decl_.fields.size() || h.picture_count != 0 || h.array_count != 0 ||
        h.record_name != decl_.record_name || h.memo_name != decl_.memo_name || h.prefix != decl_.prefix) {
      Problem("header", data_name_, 13,
              "the header's field, picture or array count or its names differ from the declaration",
              "writes the declaration's");
    }
    // The declaration fixes where slot 1 starts: the header's offset is
    // only a copy of it.
    if (h.slot1_offset != slot1_) {
      Problem("header", data_name_, kSlot1At,
              "the offset of slot 1 is " + std::to_string(h.slot1_offset) + ", the declaration's is " +
                  std::to_string(slot1_),
              "writes the declared offset " + std::to_string(slot1_));
    }
  }

  // --- the slots -----------------------------------------------------------

  bool ScanSlots() {
    const uint64_t whole = data_size_ >= slot1_ ? (data_size_ - slot1_) / slot_len_ : 0;
    const uint32_t file_slots = Clamp32(whole);
    try {
      status_.assign(file_slots, 0);
      link_.assign(file_slots, 0);
      zero_.assign(file_slots, false);
      records_.assign(size_t{file_slots} * decl_.record_length, 0);
    } catch (const std::bad_alloc&) {
      return findings_.OutOfMemoryFor(files_.data_path);
    }
    uint32_t last_written = 0;  // the last slot that is not all zero bytes
    const bool scrambled = (decl_.attributes & kFileScrambled) != 0;
    const bool read = findings_.ReadSlots(
        *data_, slot1_, slot_len_, file_slots, data_name_, [&](uint32_t n, std::span<const uint8_t> slot) {
          status_[n - 1] = slot[0];
          link_[n - 1] = le::Long(slot, 1);
          const bool zero = std::all_of(slot.begin(), slot.end(), [](uint8_t b) { return b == 0; });
          zero_[n - 1] = zero;
          if (!zero) last_written = n;
          if (zero || (slot[0] & kSlotDeleted)) return;
          const std::span<uint8_t> record = Record(n);
          std::copy_n(slot.begin() + kSlotPrefixSize, record.size(), record.begin());
          if (scrambled) Scramble(record, word_);
          bool nul = false;
          const int field = BadField(record, &nul);
          if (field != 0) bad_fields_.push_back({n, field, nul});
          if (field != 0 || HasControlBytes(record)) garbled_.push_back(n);
        });
    if (!read) return false;
    CountSlots(file_slots, last_written);
    JudgeStatuses();
    out_.slots = slots_;
    return true;
  }

  // The slots judged: the header's count, within what the file holds and
  // with every written slot past it counted in.
  void CountSlots(uint32_t file_slots, uint32_t last_written) {
    slots_ = header_sound_ ? header_.slots : last_written;
    if (header_sound_ && header_.slots > file_slots) {
      Problem("slots", data_name_, kSlotsAt,
              "the header counts " + std::to_string(header_.slots) + " slots, the file holds " +
                  std::to_string(file_slots) + " whole ones",
              "counts the slots the file holds; the records of slots " + std::to_string(file_slots + 1) + " to " +
                  std::to_string(header_.slots) + " are not in the file and cannot come back");
      slots_ = file_slots;
    } else if (header_sound_ && last_written > header_.slots) {
      Problem("slots", data_name_, kSlotsAt,
              "the file holds " + std::to_string(last_written - header_.slots) + " written slots past the " +
                  std::to_string(header_.slots) + " the header counts",
              "counts them in; the live ones among them are records again");
      slots_ = last_written;
    }
    status_.resize(slots_);
    link_.resize(slots_);
    zero_.resize(slots_);
    records_.resize(size_t{slots_} * decl_.record_length);
  }

  // The first field of a record (unscrambled) that this program never
  // writes so, from 1; 0 when every field is sound. *nul: a STRING holding
  // a NUL byte; else a DECIMAL that is no packed decimal.
  int BadField(std::span<const uint8_t> record, bool* nul) const {
    for (size_t i = 0; i < decl_.fields.size(); ++i) {
      const FieldDeclaration& field = decl_.fields[i];
      std::span<const uint8_t> bytes = record.subspan(field.offset, field.width);
      if (field.type == FieldType::kDecimal) {
        if (!runtime::IsPackedDecimal(bytes, field.digits)) {
          *nul = false;
          return static_cast<int>(i + 1);
        }
      } else if (std::find(bytes.begin(), bytes.end(), uint8_t{0}) != bytes.end()) {
        *nul = true;
        return static_cast<int>(i + 1);
      }
    }
    return 0;
  }

  // True when a STRING field holds a control byte (below 0x20): what text
  // unscrambled under another word is full of, and typed text never holds.
  bool HasControlBytes(std::span<const uint8_t> record) const {
    for (const FieldDeclaration& field : decl_.fields) {
      if (field.type == FieldType::kDecimal) continue;
      std::span<const uint8_t> bytes = record.subspan(field.offset, field.width);
      if (std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b < 0x20; })) return true;
    }
    return false;
  }

  // Every live record decodes to fields this program writes. When most do
  // not (text full of control bytes counts too), the records were
  // scrambled under another owner password, or are another file's: nothing
  // the repair wrote from them would be sound. Otherwise each record whose
  // fields this program never writes is a problem the repair cannot mend
  // (it never changes a record's fields).
  bool JudgeRecords() {
    std::vector<BadRecord> bad;
    for (const BadRecord& b : bad_fields_) {
      if (b.slot <= slots_ && live_[b.slot - 1]) bad.push_back(b);
    }
    const size_t garbled = static_cast<size_t>(
        std::count_if(garbled_.begin(), garbled_.end(), [&](uint32_t n) { return n <= slots_ && live_[n - 1]; }));
    if (garbled * 2 > out_.live) {
      Refuse(-1, std::to_string(garbled) + " of the " + std::to_string(out_.live) + " live records of " + data_name_ +
                     " decode as garbage under the owner password in use (numbers that are no packed decimal, "
                     "control bytes in text): written under another owner password" +
                     PasswordSettingText() + ", or not this file's records");
      return false;
    }
    for (const BadRecord& b : bad) {
      const FieldDeclaration& field = decl_.field(b.field);
      Problem("record", data_name_, static_cast<int64_t>(SlotOffset(b.slot) + kSlotPrefixSize + field.offset),
              "record " + std::to_string(b.slot) + ": the field " + decl_.prefix + ":" + field.name +
                  (b.nul ? " holds a NUL byte" : " holds bytes that are no packed decimal"),
              "cannot mend a record's fields: leaves it as it is (correct it in the program, or take it from a "
              "backup)");
    }
    return true;
  }

  // Bytes past the last slot counted: a part of a slot, or slots of zero
  // bytes that no header counted, which no reader takes for a record.
  void JudgeDataLength() {
    const uint64_t end = SlotOffset(slots_ + 1);
    if (data_size_ <= end) return;
    Problem("length", data_name_, static_cast<int64_t>(end),
            "the file holds " + std::to_string(data_size_ - end) + " byte(s) past its last slot",
            "cuts the file back to its last slot");
    out_.plan.data_length = end;
  }

  void JudgeStatuses() {
    live_.assign(slots_, false);
    new_status_.assign(slots_, 0);
    new_link_ = link_;
    for (uint32_t n = 1; n <= slots_; ++n) {
      const uint8_t s = status_[n - 1];
      const int64_t at = static_cast<int64_t>(SlotOffset(n));
      if (s == 0 && zero_[n - 1]) {
        Problem("status", data_name_, at, "slot " + std::to_string(n) + " is all zero bytes: it was never written",
                "makes it a deleted slot");
        new_status_[n - 1] = kSlotAdded | kSlotDeleted;
        continue;
      }
      const bool deleted = (s & kSlotDeleted) != 0;
      live_[n - 1] = !deleted;
      const uint8_t known = static_cast<uint8_t>(kSlotAdded | (s & kSlotRewritten) | (deleted ? kSlotDeleted : 0));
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
  }

  // --- the deleted chain ---------------------------------------------------

  void CheckDeletedChain() {
    deleted_ = static_cast<uint32_t>(std::count(live_.begin(), live_.end(), false));
    const bool broken = !header_sound_ || !DeletedChainSound();
    if (header_sound_ && header_.deleted != deleted_) {
      Problem("counters", data_name_, kDeletedAt,
              "the header counts " + std::to_string(header_.deleted) + " deleted records, the slots hold " +
                  std::to_string(deleted_),
              "writes the count from the slots");
    }
    chain_broken_ = broken;
    if (!broken) {
      new_head_ = header_.deleted_head;
      return;
    }
    // Highest slot first, as if they had been deleted in slot order.
    uint32_t next = 0;
    for (uint32_t n = 1; n <= slots_; ++n) {
      if (!live_[n - 1]) {
        new_link_[n - 1] = next;
        next = n;
      }
    }
    new_head_ = next;
  }

  // The chain from the header's head: through deleted slots only, in range,
  // no loop, and every deleted slot on it.
  bool DeletedChainSound() {
    const std::string rebuild = "rebuilds the chain from the deleted slots";
    std::vector<bool> on_chain(slots_ + 1, false);
    uint32_t length = 0;
    uint32_t previous = 0;
    auto where = [&]() -> int64_t {
      return previous == 0 ? kDeletedHeadAt : static_cast<int64_t>(SlotOffset(previous) + 1);
    };
    auto from = [&]() {
      return previous == 0 ? std::string("the header's deleted-chain head")
                           : "deleted slot " + std::to_string(previous);
    };
    for (uint32_t n = header_.deleted_head; n != 0; n = link_[n - 1]) {
      std::string fault;
      if (n > slots_) {
        fault = from() + " names slot " + std::to_string(n) + ", beyond the " + std::to_string(slots_) + " slots";
      } else if (live_[n - 1]) {
        fault = from() + " names slot " + std::to_string(n) +
                ", which holds a live record (the next ADD would overwrite it)";
      } else if (on_chain[n]) {
        fault = "the chain of deleted slots loops: " + from() + " leads back to slot " + std::to_string(n);
      }
      if (!fault.empty()) {
        Problem("deleted chain", data_name_, where(), fault, rebuild);
        return false;
      }
      on_chain[n] = true;
      ++length;
      previous = n;
    }
    if (length == deleted_) return true;
    uint32_t missing = 0;
    for (uint32_t n = 1; n <= slots_; ++n) {
      if (!live_[n - 1] && !on_chain[n] && ++missing <= 3) {
        Problem(
            "deleted chain", data_name_, static_cast<int64_t>(SlotOffset(n)),
            "deleted slot " + std::to_string(n) + " is not on the chain of deleted slots (it would never be reused)",
            rebuild);
      }
    }
    return false;
  }

  // --- the memo file -------------------------------------------------------

  bool CheckMemo() {
    MemoPointers pointers{data_name_, slot1_, slot_len_, std::vector<uint32_t>(slots_ + 1, 0)};
    for (uint32_t n = 1; n <= slots_; ++n) {
      if (live_[n - 1]) pointers.first_block[n] = link_[n - 1];
    }
    return CheckMemoFile(memo_, files_.memo_path, decl_, pointers, &new_link_, findings_);
  }

  // --- what the repair writes into the data file --------------------------

  void PlanData() {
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
      if (h.lowest == 0) h.lowest = n;
      h.highest = n;
    }
    h.deleted_head = new_head_;
    h.record_name = decl_.record_name;
    h.memo_name = decl_.memo_name;
    h.prefix = decl_.prefix;
    h.memo_length = decl_.has_memo() ? decl_.memo_length : 0;
    if (header_sound_) {
      h.time = header_.time;
      h.date = header_.date;
      if (header_.highest != h.highest || header_.lowest != h.lowest) {
        Problem("counters", data_name_, kHighestAt,
                "the header names " + std::to_string(header_.highest) + " and " + std::to_string(header_.lowest) +
                    " as the highest and lowest live records, the slots say " + std::to_string(h.highest) + " and " +
                    std::to_string(h.lowest),
                "writes them from the slots");
      }
    } else {
      Stamp s = StampNow();
      h.time = s.time;
      h.date = s.date;
    }
    for (uint32_t n = 1; n <= slots_; ++n) {
      if (new_status_[n - 1] == status_[n - 1] && new_link_[n - 1] == link_[n - 1]) continue;
      FilePatch p{SlotOffset(n), std::vector<uint8_t>(kSlotPrefixSize)};
      p.bytes[0] = new_status_[n - 1];
      le::PutLong(p.bytes, 1, new_link_[n - 1]);
      out_.plan.data.push_back(std::move(p));
    }
    if (!descriptors_.empty()) out_.plan.data.push_back({kHeaderSize, descriptors_});
    std::vector<uint8_t> plain(kHeaderSize);
    EncodeHeader(h, plain);
    if (!header_sound_ || !std::equal(plain.begin(), plain.begin() + 83, old_header_.begin())) {
      if (h.attributes & kFileOwner) SealHeader(plain, word_);
      out_.plan.data.push_back({0, std::move(plain)});
    }
    if (!out_.plan.data.empty() || out_.plan.data_length != 0) out_.plan.needed = true;
  }

  // --- the key files -------------------------------------------------------

  // What the check of one key found, told afterwards in key order.
  struct KeyFindings {
    struct Found {
      std::string kind, file;
      int64_t offset;
      std::string what, repair;
    };
    std::vector<Found> problems;
    bool needs_rebuild = false;
    std::string cannot_read;  // the check cannot go on, for this reason
  };

  // Every key file, the keys side by side on threads: each reads its key
  // file and the records the scan of the slots holds, and writes nothing
  // shared; what each finds is told in key order once all are done, so that
  // the lines are those of one key after another whatever the threads'
  // timing.
  bool CheckKeys() {
    const size_t keys = decl_.keys.size();
    std::vector<KeyFindings> found(keys);
    std::mutex progress_lock;
    uint64_t keys_done = 0;
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t k; (k = next.fetch_add(1)) < keys;) {
        CheckKey(static_cast<int>(k + 1), &found[k]);
        const std::lock_guard<std::mutex> hold(progress_lock);
        findings_.Progress("the key files", ++keys_done, keys);
      }
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < KeyBuildThreads(keys); ++t) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      }
    }
    if (threads.empty()) work();
    for (std::thread& t : threads) t.join();
    for (size_t k = 0; k < keys; ++k) {
      for (KeyFindings::Found& p : found[k].problems) {
        Problem(p.kind, p.file, p.offset, std::move(p.what), std::move(p.repair));
      }
      if (!found[k].cannot_read.empty()) return findings_.CannotRead(found[k].cannot_read);
      if (found[k].needs_rebuild) key_problem_.push_back(static_cast<int>(k + 1));
    }
    return true;
  }

  void CheckKey(int k, KeyFindings* out) {
    const KeyDeclaration& key = decl_.keys[static_cast<size_t>(k - 1)];
    const std::string path = KeyFilePath(files_.data_path, k);
    const std::string name = BaseName(path);
    const std::string rebuild = "rebuilds " + name + " from the records";
    auto problem = [&](const std::string& kind, std::string what) {
      out->problems.push_back({kind, name, -1, std::move(what), rebuild});
    };
    if (!fs_.Exists(path)) {
      problem("key file", name + " (the " + key.name + " order) is missing; the program stops with error 46");
      out->needs_rebuild = true;
      return;
    }
    std::unique_ptr<EntryMatch> match;
    try {
      match = std::make_unique<EntryMatch>(*this, key);
    } catch (const std::bad_alloc&) {
      out->cannot_read = "not enough memory to check " + path;
      return;
    }
    const LeafVisitor visit = [&](std::span<const uint8_t> entries, int count) { match->Leaf(entries, count); };
    KeyCheckReport report = CheckKeyFile(fs_, path, decl_, k, nullptr, 50, nullptr, &visit);
    for (const std::string& p : report.problems) {
      if (p.rfind("cannot ", 0) == 0) {
        out->cannot_read = p;
        return;
      }
      problem("key structure", p);
    }
    match->Finish();
    for (std::string& fault : match->faults) problem("key entries", std::move(fault));
    out->needs_rebuild = !report.ok() || !match->sound;
  }

  // Each entry of a key's leaves, as the walk hands them out, against the
  // value the record it names gives the key; then the records left
  // without one. Each record has exactly one entry unless the key leaves
  // it out (blank).
  class EntryMatch {
   public:
    EntryMatch(const Checker& checker, const KeyDeclaration& key)
        : checker_(checker),
          key_(key),
          slots_(checker.slots_),
          keep_blank_((key.attributes & kKeyKeepBlank) != 0),
          seen_(size_t{checker.slots_} + 1, 0) {}
    std::vector<std::string> faults;
    bool sound = true;

    void Leaf(std::span<const uint8_t> entries, int count) {
      const size_t entry_length = static_cast<size_t>(key_.key_length) + 4;
      // The leaf's records lie all over the file: ask for them all first,
      // so that the reads from memory overlap instead of waiting one after
      // the other.
      for (int e = 0; e < count; ++e) {
        const uint32_t r = le::Long(entries, static_cast<size_t>(e) * entry_length);
        if (r != 0 && r <= slots_) {
          const std::span<const uint8_t> record = checker_.Record(r);
          for (size_t at = 0; at < record.size(); at += 64) __builtin_prefetch(record.data() + at);
          __builtin_prefetch(&seen_[r]);
        }
      }
      for (int e = 0; e < count; ++e, ++i_) {
        const std::span<const uint8_t> at = entries.subspan(static_cast<size_t>(e) * entry_length, entry_length);
        Entry(le::Long(at, 0), at.subspan(4));
      }
    }

    // The live records whose value the key holds that no entry named.
    void Finish() {
      for (uint32_t n = 1; n <= slots_; ++n) {
        if (seen_[n] || !checker_.live_[n - 1] || !Due(n)) continue;
        Fault("record " + std::to_string(n) + " is missing from the " + key_.name + " order");
      }
    }

   private:
    void Fault(std::string what) {
      faults.push_back(std::move(what));
      sound = false;
    }

    // Record n's value into value_; false when the key leaves it out.
    bool Due(uint32_t n) {
      BuildKeyValue(checker_.decl_, key_, checker_.Record(n), &value_);
      return keep_blank_ || !IsBlankKeyValue(checker_.decl_, key_, value_);
    }

    void Entry(uint32_t r, std::span<const uint8_t> have) {
      const auto entry = [this] { return "entry " + std::to_string(i_ + 1) + " "; };
      if (r == 0 || r > slots_) {
        Fault(entry() + "names record " + std::to_string(r) + ", beyond the " + std::to_string(slots_) + " slots of " +
              checker_.data_name_);
      } else if (!checker_.live_[r - 1]) {
        Fault(entry() + "names slot " + std::to_string(r) + ", which is deleted");
      } else if (seen_[r]) {
        Fault("record " + std::to_string(r) + " has two entries");
      } else if (!Due(r)) {
        sound = false;  // a blank value: the structural check reported it
      } else {
        if (!std::equal(have.begin(), have.end(), value_.begin(), value_.end())) {
          Fault(entry() + "for record " + std::to_string(r) +
                " carries a value other than the record's (the record was changed without its key)");
        }
        seen_[r] = 1;
      }
    }

    const Checker& checker_;
    const KeyDeclaration& key_;
    uint32_t slots_;
    bool keep_blank_;
    std::vector<uint8_t> seen_;  // by record number
    std::vector<uint8_t> value_;
    size_t i_ = 0;
  };

  FileSystem& fs_;
  const FileDeclaration& decl_;
  CatalogueFiles& files_;
  File* data_;
  File* memo_;
  CheckFindings findings_;
  DataFileCheck& out_;
  std::string data_name_;
  uint16_t word_;
  uint32_t slot_len_;

  uint64_t data_size_ = 0;
  bool header_sound_ = false;
  DataHeader header_;
  std::vector<uint8_t> old_header_;
  uint32_t slot1_ = 0;
  uint32_t slots_ = 0;
  uint32_t deleted_ = 0;
  std::vector<uint8_t> status_;
  std::vector<uint32_t> link_;
  std::vector<bool> zero_;
  std::vector<bool> live_;
  std::vector<uint8_t> records_;  // slot n's record, unscrambled, at (n - 1) * record length
  std::vector<uint8_t> new_status_;
  std::vector<uint32_t> new_link_;
  uint32_t new_head_ = 0;
  bool chain_broken_ = false;
  std::vector<int> key_problem_;
  struct BadRecord {
    uint32_t slot;
    int field;  // from 1
    bool nul;
  };
  std::vector<BadRecord> bad_fields_;  // slots not deleted whose fields are not sound
  std::vector<uint32_t> garbled_;      // slots not deleted that read as garbage
  std::vector<uint8_t> descriptors_;   // the declaration's descriptor area, when the file's differs
};

}  // namespace

bool OpenCatalogueFiles(FileSystem& fs, const FileDeclaration& decl, const std::string& directory, bool for_writing,
                        CatalogueFiles* files, std::string* why) {
  FileState probe(decl, fs, directory);
  std::string path;
  if (!FullDataPath(probe, &path)) {
    *why = decl.name + " is not a valid file name";
    return false;
  }
  if (const std::string too_long = DirectoryTooLong(path.rfind('/')); !too_long.empty()) {
    *why = directory + ": " + too_long;
    return false;
  }
  files->data_path = path;
  files->memo_path = decl.has_memo() ? WithExtension(path, "MEM") : std::string();
  const OpenKind kind = for_writing ? OpenKind::kExisting : OpenKind::kReadOnly;
  auto open = [&](const std::string& p, std::unique_ptr<File>* f, bool* missing) {
    IoStatus st = fs.Open(p, kind, true, f);
    if (st.ok()) return true;
    if (st.dos_error == kDosFileNotFound) {
      *missing = true;
      return true;
    }
    if (st.dos_error == kDosSharingViolation) {
      *why = p + " is in use by another program (is ReelKeeperMax running on these files?)";
    } else {
      *why = CannotText("open", p, st);
    }
    return false;
  };
  if (!open(path, &files->data, &files->data_missing)) return false;
  if (files->data_missing) return true;
  if (!ReadPendingJournal(fs, path, &files->journal, why)) return false;
  if (!decl.has_memo()) return true;
  return open(files->memo_path, &files->memo, &files->memo_missing);
}

DataFileCheck CheckDataFile(FileSystem& fs, const FileDeclaration& decl, CatalogueFiles& files,
                            const CheckProgress& progress, bool with_journal) {
  DataFileCheck out;
  if (files.data == nullptr) {
    // The start creates a missing data file, but never beside other files
    // of its set: it refuses to start instead.
    if (!files.data_missing) return out;
    FileState probe(decl, fs);
    const std::vector<std::string> found = FilesOfTheSetPresent(probe, files.data_path);
    if (found.empty()) return out;
    std::string names;
    for (const std::string& p : found) names += (names.empty() ? "" : ", ") + BaseName(p);
    const std::string name = BaseName(files.data_path);
    out.plan.possible = false;
    out.plan.refusal =
        name + " is missing, but other files of its set are there: " + names + "; ReelKeeperMax refuses to start";
    out.problems.push_back({name, -1, out.plan.refusal,
                            "cannot make " + name +
                                " again from them: put it back, or move those files away (the "
                                "next start then makes a new, empty catalogue)"});
    return out;
  }
  const PendingJournal& journal = files.journal;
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
  JournalOverlay overlay(fs, writes);
  Checker checker(overlay, decl, files, data.get(), memo.get(), progress, &out);
  try {
    checker.CheckFiles();
  } catch (const std::bad_alloc&) {
    // A file far larger than its contents need (a sparse one, say) asks
    // for more memory than there is: that is a file it cannot read.
    out = DataFileCheck{};
    out.cannot_read = true;
    out.why = "not enough memory to check the files of " + files.data_path;
  }
  if (with_journal && journal.damaged && !out.cannot_read) {
    std::string lost;
    if (journal.lost_after_damage > 0) {
      lost = "; the " + std::to_string(journal.lost_after_damage) + " statement(s) recorded after the damage are lost";
    }
    out.problems.insert(
        out.problems.begin(),
        {BaseName(journal.path), journal.damage_offset, journal.damage + "; ReelKeeperMax refuses to start",
         "applies the " + std::to_string(journal.records) +
             " statement(s) before the damage, keeps the journal in the backup and "
             "removes it" +
             lost});
    out.plan.needed = true;
  }
  if (out.cannot_read) out.plan.needed = false;
  return out;
}

std::string DescribeProblem(const CheckProblem& p) {
  std::string line = p.file;
  if (p.offset >= 0) line += ", offset " + std::to_string(p.offset);
  line += ": " + p.what + ".";
  if (!p.repair.empty()) line += " --repair " + p.repair + ".";
  return line;
}

}  // namespace storage
