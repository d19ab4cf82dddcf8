// The key decoder over any bytes a terminal may send, fed in pieces at
// times the input chooses, with the deadlines of held-back input honoured.
#include <cstddef>
#include <cstdint>

#include "screen/keyboard/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  screen::KeyDecoder decoder;
  decoder.set_kitty((data[0] & 1) != 0);
  std::int64_t now = 0;
  for (size_t i = 1; i < size; ++i) {
    // A byte 0xFE followed by n lets n milliseconds pass.
    if (data[i] == 0xFE && i + 1 < size) {
      now += data[++i];
      if (auto d = decoder.Deadline(); d && *d <= now) decoder.Expire(now);
      continue;
    }
    decoder.Feed(data[i], now);
    while (decoder.HasOutput()) decoder.Take();
  }
  if (auto d = decoder.Deadline()) decoder.Expire(*d);
  while (decoder.HasOutput()) decoder.Take();
  return 0;
}
