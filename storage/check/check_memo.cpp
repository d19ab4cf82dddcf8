#include "storage/check/check_memo.h"

#include <algorithm>
#include <array>
#include <new>

#include "runtime/little_endian.h"
#include "storage/file/scramble.h"
#include "storage/records/memo_file.h"

namespace storage {

namespace le = runtime::le;
namespace {

// Memo blocks read at once.
constexpr uint32_t kBlocksPerRead = 1024;

uint32_t Clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

class MemoCheck {
  // A claimed block whose owner the contents cannot tell, while the claims
  // are weighed.
  static constexpr uint32_t kDisputed = UINT32_MAX;
  struct Chain {
    size_t from = 0;   // in chain_blocks_
    size_t count = 0;  // blocks it holds
    bool agrees = false;
  };
  // A new block past the end of the file: a copy of a block (`source`)
  // that two records claim, linked to `next` (0 for the last).
  struct Copy {
    uint32_t source;
    uint32_t next;
  };

 public:
  MemoCheck(const std::string& memo_path, const FileDeclaration& decl, const MemoPointers& pointers,
            std::vector<uint32_t>& new_link, CheckFindings& findings)
      : memo_path_(memo_path),
        memo_name_(BaseName(memo_path)),
        decl_(decl),
        pointers_(pointers),
        new_link_(new_link),
        findings_(findings) {}

  bool CheckMemoFile(File* memo) {
    if (memo == nullptr) {
      Missing();
      return true;
    }
    if (!ReadHeader(*memo) || !ReadLinks(*memo)) return false;
    new_next_ = next_;
    WalkRecordChains();
    const bool free_broken = WalkFreeChain();
    const uint32_t leaked = CountLeaked(free_broken);
    if (free_broken || leaked > 0) RebuildFreeChain();
    return Plan(*memo);
  }

 private:
  // A missing memo file is made anew, empty; every comment is lost.
  void Missing() {
    findings_.Problem("memo file", memo_name_, -1, memo_name_ + " is missing; ReelKeeperMax will not start without it",
                      "creates an empty " + memo_name_ + "; the records are kept with blank comments");
    findings_.plan().create_memo = true;
    for (uint32_t n = 1; n < pointers_.first_block.size(); ++n) {
      if (pointers_.first_block[n] != 0) {
        new_link_[n - 1] = 0;
        findings_.Note("record " + std::to_string(n) + " keeps its fields; its comment was in the missing " +
                       memo_name_ + " and is blank now");
      }
    }
  }

  bool ReadHeader(File& memo) {
    if (!findings_.SizeOf(memo, &size_)) return false;
    std::array<uint8_t, kMemoHeaderSize> header{};
    size_t got = 0;
    if (!findings_.Read(memo, 0, header, &got)) return false;
    const std::string rewrite = "writes a new header and rebuilds the free chain";
    if (got < kMemoHeaderSize) {
      findings_.Problem("memo header", memo_name_, 0,
                        "the header is cut short (" + std::to_string(got) + " of 6 bytes)", rewrite);
      rewrite_header_ = true;
    } else if (le::Word(header, 0) != kMemoSignature) {
      findings_.Problem("memo header", memo_name_, 0, "the header's signature is wrong", rewrite);
      rewrite_header_ = true;
    } else {
      free_head_ = le::Long(header, 2);
    }
    return true;
  }

  // The link word of every whole block.
  bool ReadLinks(File& memo) {
    blocks_ = Clamp32(size_ >= kMemoHeaderSize ? (size_ - kMemoHeaderSize) / kMemoBlockSize : 0);
    const uint64_t end = MemoBlockOffset(blocks_ + 1);
    if (size_ > end) {
      findings_.Problem("memo length", memo_name_, static_cast<int64_t>(end),
                        "the file holds " + std::to_string(size_ - end) + " byte(s) past its last whole block",
                        "cuts the file back to its last whole block");
      findings_.plan().memo_length = end;
      findings_.plan().needed = true;
    }
    try {
      next_.assign(size_t{blocks_} + 1, 0);
      owner_.assign(size_t{blocks_} + 1, 0);
      text_length_.assign(size_t{blocks_} + 1, 0);
    } catch (const std::bad_alloc&) {
      return findings_.OutOfMemoryFor(memo_path_);
    }
    const bool scrambled = (decl_.attributes & kFileScrambled) != 0;
    const uint16_t word = ScrambleWord(decl_.OwnerPassword());
    std::vector<uint8_t> text(kMemoTextPerBlock);
    std::vector<uint8_t> buffer;
    for (uint32_t first = 1; first <= blocks_; first += kBlocksPerRead) {
      const uint32_t count = std::min(kBlocksPerRead, blocks_ - first + 1);
      buffer.resize(size_t{count} * kMemoBlockSize);
      size_t got = 0;
      if (!findings_.Read(memo, MemoBlockOffset(first), buffer, &got)) return false;
      for (uint32_t i = 0; i < count; ++i) {
        const size_t at = size_t{i} * kMemoBlockSize;
        next_[first + i] = le::Long(buffer, at);
        // The text runs to the zero bytes that fill the last block of a
        // comment; a block within a comment is full.
        std::copy_n(buffer.begin() + static_cast<ptrdiff_t>(at + 4), kMemoTextPerBlock, text.begin());
        if (scrambled) Scramble(text, word);
        size_t length = kMemoTextPerBlock;
        while (length > 0 && text[length - 1] == 0) --length;
        text_length_[first + i] = static_cast<uint16_t>(length);
      }
      findings_.Progress(memo_name_, first + count - 1, blocks_);
      if (first > UINT32_MAX - kBlocksPerRead) break;
    }
    return true;
  }

  // Each live record's chain as its links give it, cut where it goes wrong
  // on its own (out of range, a loop, longer than a comment); then the
  // blocks two records claim are given out (ClaimBlocks).
  void WalkRecordChains() {
    const uint32_t needed = static_cast<uint32_t>((decl_.memo_length + kMemoTextPerBlock - 1) / kMemoTextPerBlock);
    chains_.assign(pointers_.first_block.size(), Chain{});
    std::vector<uint32_t> walked_by(size_t{blocks_} + 1, 0);
    for (uint32_t n = 1; n < pointers_.first_block.size(); ++n) {
      if (pointers_.first_block[n] == 0) continue;
      const std::string rec = "record " + std::to_string(n);
      Chain& chain = chains_[n];
      chain.from = chain_blocks_.size();
      uint32_t previous = 0;
      for (uint32_t b = pointers_.first_block[n]; b != 0; b = next_[b]) {
        std::string fault;
        if (b > blocks_) {
          fault = rec + "'s comment " + (previous == 0 ? "starts" : "goes on") + " in block " + std::to_string(b) +
                  ", beyond the " + std::to_string(blocks_) + " blocks of " + memo_name_;
        } else if (walked_by[b] == n) {
          fault = rec + "'s comment chain loops back to block " + std::to_string(b);
        } else if (chain.count == needed) {
          fault = rec + "'s comment chain runs on into block " + std::to_string(b) + ", past the " +
                  std::to_string(needed) + " block(s) a comment fills";
        }
        if (!fault.empty()) {
          CutChain(n, previous, fault);
          break;
        }
        walked_by[b] = n;
        chain_blocks_.push_back(b);
        ++chain.count;
        previous = b;
      }
      chain.agrees = AgreesWithContents(chain);
    }
    for (uint32_t n = 1; n < chains_.size(); ++n) ClaimBlocks(n);
    // A block no claim could be proven for belongs to no one now.
    for (uint32_t b = 1; b <= blocks_; ++b) {
      if (owner_[b] == kDisputed) owner_[b] = 0;
    }
  }

  // A chain agrees with the blocks' contents when every block but the last
  // is full, the last holds text, and the whole fits the memo's length.
  bool AgreesWithContents(const Chain& chain) const {
    if (chain.count == 0) return false;
    for (size_t i = 0; i + 1 < chain.count; ++i) {
      if (text_length_[chain_blocks_[chain.from + i]] != kMemoTextPerBlock) return false;
    }
    const size_t last = text_length_[chain_blocks_[chain.from + chain.count - 1]];
    return last > 0 && (chain.count - 1) * kMemoTextPerBlock + last <= decl_.memo_length;
  }

  // Takes record n's blocks in order. A block an earlier record m holds
  // already goes to the one whose chain agrees with the contents, the
  // other's chain ending before it. When the contents tell neither (both
  // agree, or neither does), m keeps the blocks from there on and n gets a
  // copy of them in new blocks: both records keep the text, and the user
  // is told to look.
  void ClaimBlocks(uint32_t n) {
    Chain& chain = chains_[n];
    for (size_t i = 0; i < chain.count; ++i) {
      const uint32_t b = chain_blocks_[chain.from + i];
      const uint32_t previous = i == 0 ? 0 : chain_blocks_[chain.from + i - 1];
      if (owner_[b] == 0) {
        owner_[b] = n;
        continue;
      }
      const uint32_t m = owner_[b];
      Chain& theirs = chains_[m];
      const std::string two = "block " + std::to_string(b) + " of " + memo_name_ + " has two owners: records " +
                              std::to_string(m) + " and " + std::to_string(n);
      if (theirs.agrees == chain.agrees) {
        CopyFor(n, previous, m, b, two + ", and its contents agree with " + (chain.agrees ? "both" : "neither"));
      } else {
        const uint32_t winner = chain.agrees ? n : m;
        const std::string fault =
            two + "; its contents agree with record " + std::to_string(winner) + "'s comment (chain and length)";
        if (winner == m) {
          CutChain(n, previous, fault);
        } else {
          // m gives up b and what follows it in its chain.
          size_t j = 0;
          while (chain_blocks_[theirs.from + j] != b) ++j;
          for (size_t k = j; k < theirs.count; ++k) owner_[chain_blocks_[theirs.from + k]] = 0;
          CutChain(m, j == 0 ? 0 : chain_blocks_[theirs.from + j - 1], fault);
          theirs.count = j;
          owner_[b] = n;
          continue;
        }
      }
      chain.count = i;
      return;
    }
  }

  // Record n reaches block b of record m's chain after `previous` (0: at
  // its pointer): n gets new blocks past the end of the file holding what m's
  // chain holds from b on.
  void CopyFor(uint32_t n, uint32_t previous, uint32_t m, uint32_t b, const std::string& fault) {
    const Chain& theirs = chains_[m];
    size_t j = 0;
    while (chain_blocks_[theirs.from + j] != b) ++j;
    const uint32_t first = blocks_ + 1 + static_cast<uint32_t>(copies_.size());
    for (size_t k = j; k < theirs.count; ++k) {
      const bool last = k + 1 == theirs.count;
      copies_.push_back({chain_blocks_[theirs.from + k], last ? 0 : first + static_cast<uint32_t>(k - j) + 1});
    }
    const std::string rec = "record " + std::to_string(n);
    if (previous == 0) {
      const auto at = static_cast<int64_t>(pointers_.slot1 + uint64_t{n - 1} * pointers_.slot_length + 1);
      findings_.Problem("memo chain", pointers_.data_name, at, fault,
                        "gives " + rec + " a copy of that comment in new block " + std::to_string(first) +
                            "; both records keep the text");
      new_link_[n - 1] = first;
    } else {
      findings_.Problem("memo chain", memo_name_, static_cast<int64_t>(MemoBlockOffset(previous)), fault,
                        "gives " + rec + " a copy of the rest of that comment from new block " + std::to_string(first) +
                            "; both records keep the text");
      new_next_[previous] = first;
    }
    findings_.Note("records " + std::to_string(m) + " and " + std::to_string(n) + " both showed the comment in block " +
                   std::to_string(b) +
                   ", and nothing tells whose it is: each keeps a copy; remove it from the record it does not "
                   "belong to");
  }

  // Record n's chain goes wrong after block `previous` (0: at its pointer in
  // the data file): the comment ends there, or is lost with its pointer.
  void CutChain(uint32_t n, uint32_t previous, const std::string& fault) {
    const std::string rec = "record " + std::to_string(n);
    if (previous == 0) {
      const auto at = static_cast<int64_t>(pointers_.slot1 + uint64_t{n - 1} * pointers_.slot_length + 1);
      findings_.Problem("memo chain", pointers_.data_name, at, fault,
                        "clears " + rec + "'s comment pointer (the record is kept)");
      new_link_[n - 1] = 0;
      findings_.Note(rec +
                     " keeps its fields; its comment pointer led nowhere of its own and is "
                     "cleared, so its comment is blank");
    } else {
      findings_.Problem("memo chain", memo_name_, static_cast<int64_t>(MemoBlockOffset(previous)), fault,
                        "ends " + rec + "'s chain at block " + std::to_string(previous) + " (its comment is kept)");
      new_next_[previous] = 0;
    }
  }

  // True when the free chain is broken: out of range, through a record's
  // block, or looping (or the header it starts in is rewritten).
  bool WalkFreeChain() {
    const std::string rebuild = "rebuilds the free chain from the blocks no record owns";
    on_free_.assign(size_t{blocks_} + 1, false);
    if (rewrite_header_) return true;
    uint32_t previous = 0;
    for (uint32_t b = free_head_; b != 0;) {
      const int64_t at = previous == 0 ? 2 : static_cast<int64_t>(MemoBlockOffset(previous));
      const std::string from =
          previous == 0 ? std::string("the header's free-chain head") : "free block " + std::to_string(previous);
      if (b > blocks_) {
        findings_.Problem(
            "free chain", memo_name_, at,
            from + " names block " + std::to_string(b) + ", beyond the " + std::to_string(blocks_) + " blocks",
            rebuild);
        return true;
      }
      if (owner_[b] != 0) {
        findings_.Problem("free chain", memo_name_, at,
                          from + " names block " + std::to_string(b) + ", which holds record " +
                              std::to_string(owner_[b]) + "'s comment (the next ADD with a comment would overwrite it)",
                          rebuild);
        return true;
      }
      if (on_free_[b]) {
        findings_.Problem("free chain", memo_name_, at,
                          "the free chain loops: " + from + " leads back to block " + std::to_string(b), rebuild);
        return true;
      }
      on_free_[b] = true;
      previous = b;
      b = next_[b];
    }
    return false;
  }

  // The blocks that belong to no record and are not on the free chain
  // (a problem of their own only while the chain is sound).
  uint32_t CountLeaked(bool free_broken) {
    uint32_t leaked = 0, first_leaked = 0;
    for (uint32_t b = 1; b <= blocks_; ++b) {
      if (owner_[b] == 0 && !on_free_[b]) {
        if (++leaked == 1) first_leaked = b;
      }
    }
    if (leaked > 0 && !free_broken) {
      findings_.Problem("free chain", memo_name_, static_cast<int64_t>(MemoBlockOffset(first_leaked)),
                        std::to_string(leaked) + " block(s) from block " + std::to_string(first_leaked) +
                            " on belong to no record and are not on the free chain (never reused)",
                        "rebuilds the free chain from the blocks no record owns");
    }
    return leaked;
  }

  // Every block no record owns, lowest first.
  void RebuildFreeChain() {
    uint32_t head = 0;
    for (uint32_t b = blocks_; b >= 1; --b) {
      if (owner_[b] == 0) {
        new_next_[b] = head;
        head = b;
      }
    }
    free_head_ = head;
    rewrite_header_ = true;
  }

  bool Plan(File& memo) {
    RepairPlan& plan = findings_.plan();
    for (uint32_t b = 1; b <= blocks_; ++b) {
      if (new_next_[b] != next_[b]) {
        FilePatch p{MemoBlockOffset(b), std::vector<uint8_t>(4)};
        le::PutLong(p.bytes, 0, new_next_[b]);
        plan.memo.push_back(std::move(p));
      }
    }
    // The copies, each a block as it is with the link of its new chain.
    for (size_t i = 0; i < copies_.size(); ++i) {
      FilePatch p{MemoBlockOffset(blocks_ + 1 + static_cast<uint32_t>(i)), std::vector<uint8_t>(kMemoBlockSize)};
      size_t got = 0;
      if (!findings_.Read(memo, MemoBlockOffset(copies_[i].source), p.bytes, &got)) return false;
      le::PutLong(p.bytes, 0, copies_[i].next);
      plan.memo.push_back(std::move(p));
    }
    if (rewrite_header_) {
      FilePatch p{0, std::vector<uint8_t>(kMemoHeaderSize)};
      le::PutWord(p.bytes, 0, kMemoSignature);
      le::PutLong(p.bytes, 2, free_head_);
      plan.memo.push_back(std::move(p));
    }
    if (!plan.memo.empty()) plan.needed = true;
    return true;
  }

  const std::string& memo_path_;
  const std::string memo_name_;
  const FileDeclaration& decl_;
  const MemoPointers& pointers_;
  std::vector<uint32_t>& new_link_;
  CheckFindings& findings_;

  uint64_t size_ = 0;
  uint32_t blocks_ = 0;
  uint32_t free_head_ = 0;
  bool rewrite_header_ = false;
  std::vector<uint32_t> next_;         // [b]: block b's link as the file holds it
  std::vector<uint32_t> new_next_;     // [b]: the link the repair writes
  std::vector<uint32_t> owner_;        // [b]: the record whose comment holds block b, 0 for none
  std::vector<bool> on_free_;          // [b]: block b is on the free chain
  std::vector<uint16_t> text_length_;  // [b]: the characters of block b up to the zero bytes that end a comment

  std::vector<Chain> chains_;  // [n]: live record n's comment chain
  std::vector<uint32_t> chain_blocks_;
  std::vector<Copy> copies_;
};

}  // namespace

bool CheckMemoFile(File* memo, const std::string& memo_path, const FileDeclaration& decl, const MemoPointers& pointers,
                   std::vector<uint32_t>* new_link, CheckFindings& findings) {
  return MemoCheck(memo_path, decl, pointers, *new_link, findings).CheckMemoFile(memo);
}

}  // namespace storage
