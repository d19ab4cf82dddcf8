#pragma once
// A set of the index and segment numbers of videos, for an import that
// must tell a row whose numbers are in the catalogue already or on an
// earlier row. A video's numbers make one number below 10^8 (index * 1000
// + segment), so the set is a bit for each number that can be: at most
// 12.5 MB whatever the number of rows, exact, and only the pages that
// hold a number it was given take memory (the rest are never touched).

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace app {

class NumberSet {
 public:
  // The numbers there can be: INDEX_NUM of five digits, SEG_NUM of three.
  static constexpr uint32_t kNumbers = 100000u * 1000u;

  // True when `number` is new to the set, which holds it from now on.
  // REQUIRES: number < kNumbers.
  bool Insert(uint32_t number) {
    uint64_t& word = Word(number);
    const uint64_t bit = uint64_t{1} << (number % 64);
    if (word & bit) return false;
    word |= bit;
    return true;
  }
  bool Contains(uint32_t number) const { return bits_ != nullptr && (bits_[number / 64] >> (number % 64) & 1) != 0; }

 private:
  struct Free {
    void operator()(uint64_t* bits) const { std::free(bits); }
  };
  uint64_t& Word(uint32_t number);

  // calloc, so that the pages of numbers never met stay untouched.
  std::unique_ptr<uint64_t[], Free> bits_;
};

}  // namespace app
