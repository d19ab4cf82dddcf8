/*
 * Pulls one named member out of a zip archive held whole in memory. ReadZipMember finds the end
 * record by searching backwards, walks the central directory from there to the name, then goes
 * through the local header to the data, which it copies or hands to Inflate. Each offset or length
 * taken from the archive is tested against the bounds before the data it leads to is read. Sizes
 * and CRC come from the central directory, and the CRC is checked last, over the unpacked bytes.
 */
#include "app/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <span>

#include "runtime/little_endian.h"

namespace app {
namespace {

namespace le = runtime::le;

// The records of a zip archive that a reader of one member needs.
constexpr uint32_t kLocalSignature = 0x04034b50;    // local file header, 30 bytes + name + extra
constexpr uint32_t kCentralSignature = 0x02014b50;  // central directory header, 46 bytes + name + extra + comment
constexpr uint32_t kEndSignature = 0x06054b50;      // end of central directory, 22 bytes + comment
constexpr size_t kLocalSize = 30;
constexpr size_t kCentralSize = 46;
constexpr size_t kEndSize = 22;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kEncrypted = 1;  // bit 0 of the flags

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Unpacks in a single call, so `out` gets its full size beforehand. The caller has already limited
// `expected` and the input to 32-bit values, which the casts to uInt rely on.
bool Inflate(std::span<const uint8_t> in, uint64_t expected, std::string* out, std::string* why) {
  z_stream z{};
  // Negative window bits tell zlib to expect raw deflate data, as zip members have no zlib header
  // or trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
    *why = "cannot start inflating";
    return false;
  }
  out->resize(expected);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out->data());
  z.avail_out = static_cast<uInt>(expected);
  const int result = inflate(&z, Z_FINISH);
  const uint64_t produced = z.total_out;
  inflateEnd(&z);
  // A stream longer than `expected` runs out of room and never reaches Z_STREAM_END; a shorter one
  // ends early and fails the count.
  if (result != Z_STREAM_END || produced != expected) {
    *why = "its compressed data is damaged";
    return false;
  }
  return true;
}

}  // namespace

bool IsZipArchive(std::string_view bytes) { return bytes.size() >= 4 && le::Long(Bytes(bytes), 0) == kLocalSignature; }

bool ReadZipMember(std::string_view bytes, std::string_view name, uint64_t largest, std::string* out,
                   std::string* why) {
  const std::span<const uint8_t> b = Bytes(bytes);
  if (b.size() < kEndSize) {
    *why = "not a zip archive (it is too short)";
    return false;
  }
  // The end record is the last thing in the file but for its comment.
  size_t end = b.size() - kEndSize + 1;
  // The comment's length is a 16-bit field, so the record starts at most 22 + 65535 = 65557 bytes
  // before the end; a smaller file is searched down to 0.
  const size_t lowest = b.size() > kEndSize + 0xFFFF ? b.size() - kEndSize - 0xFFFF : 0;
  do {
    --end;
  } while (end > lowest && le::Long(b, end) != kEndSignature);
  if (le::Long(b, end) != kEndSignature) {
    *why = "not a zip archive (it has no central directory)";
    return false;
  }
  const uint16_t entries = le::Word(b, end + 10);
  const uint64_t directory = le::Long(b, end + 16);
  const uint64_t directory_size = le::Long(b, end + 12);
  // The sums are made in 64 bits, so two large 32-bit fields cannot wrap round and pass.
  if (directory + directory_size > end) {
    *why = "the zip archive's central directory lies outside it";
    return false;
  }
  size_t at = directory;
  for (uint16_t i = 0; i < entries; ++i) {
    if (at + kCentralSize > end || le::Long(b, at) != kCentralSignature) {
      *why = "the zip archive's central directory is damaged";
      return false;
    }
    const uint16_t flags = le::Word(b, at + 8);
    const uint16_t method = le::Word(b, at + 10);
    const uint32_t crc = le::Long(b, at + 16);
    const uint64_t packed = le::Long(b, at + 20);
    const uint64_t size = le::Long(b, at + 24);
    const size_t name_length = le::Word(b, at + 28);
    const size_t extra_length = le::Word(b, at + 30);
    const size_t comment_length = le::Word(b, at + 32);
    const uint64_t local = le::Long(b, at + 42);
    if (at + kCentralSize + name_length > end) {
      *why = "the zip archive's central directory is damaged";
      return false;
    }
    const std::string_view entry_name = bytes.substr(at + kCentralSize, name_length);
    // Moves on before the name is compared, so that `continue` finds the next header; a step past
    // `end` is caught at the top of the loop.
    at += kCentralSize + name_length + extra_length + comment_length;
    if (entry_name != name) continue;

    if (flags & kEncrypted) {
      *why = std::string(name) + " is encrypted";
      return false;
    }
    // Tested before any output is allocated. 0xFFFFFFFF in a size field is the zip64 mark for a
    // size kept elsewhere.
    if (size > largest || packed == 0xFFFFFFFF || size == 0xFFFFFFFF) {
      *why = std::string(name) + " is too large to read (" + std::to_string(size) + " bytes)";
      return false;
    }
    if (local + kLocalSize > b.size() || le::Long(b, local) != kLocalSignature) {
      *why = "the zip archive's entry for " + std::string(name) + " is damaged";
      return false;
    }
    // The local header's own name and extra lengths count here, since its extra field may differ
    // from the directory's.
    const uint64_t data = local + kLocalSize + le::Word(b, local + 26) + le::Word(b, local + 28);
    if (data + packed > b.size()) {
      *why = std::string(name) + " runs past the end of the zip archive";
      return false;
    }
    const std::span<const uint8_t> in = b.subspan(data, packed);
    if (method == kStored) {
      // Only `size` was held to `largest`, so equality keeps the copy within it too.
      if (packed != size) {
        *why = "the zip archive's entry for " + std::string(name) + " is damaged";
        return false;
      }
      out->assign(reinterpret_cast<const char*>(in.data()), in.size());
    } else if (method == kDeflated) {
      std::string reason;
      if (!Inflate(in, size, out, &reason)) {
        *why = std::string(name) + " in the zip archive: " + reason;
        return false;
      }
    } else {
      *why = std::string(name) + " is compressed by method " + std::to_string(method) +
             "; only stored and deflated members are read";
      return false;
    }
    uLong check = crc32(0L, Z_NULL, 0);
    for (size_t done = 0; done < out->size();) {
      // crc32 takes a uInt length, hence pieces of at most 1 GiB: 2.5 GiB takes three rounds.
      const size_t piece = std::min<size_t>(out->size() - done, 1u << 30);
      check = crc32(check, reinterpret_cast<const Bytef*>(out->data() + done), static_cast<uInt>(piece));
      done += piece;
    }
    // *out is already filled here, so its contents count only when the result is true.
    if (check != crc) {
      *why = std::string(name) + " in the zip archive fails its CRC check";
      return false;
    }
    return true;
  }
  *why = "the zip archive holds no " + std::string(name);
  return false;
}

}  // namespace app
