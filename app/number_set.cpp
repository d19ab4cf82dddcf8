/*
 * Makes the zeroed bit array at the first insertion and finds a number's word: 130 is in word 2.
 */
#include "app/number_set.h"

#include <new>

namespace app {

uint64_t& NumberSet::Word(uint32_t number) {
  if (bits_ == nullptr) {
    bits_.reset(static_cast<uint64_t*>(std::calloc(kNumbers / 64 + 1, sizeof(uint64_t))));
    if (bits_ == nullptr) throw std::bad_alloc();
  }
  return bits_[number / 64];
}

}  // namespace app
