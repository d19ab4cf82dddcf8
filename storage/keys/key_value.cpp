/*
 * Turns record fields into the bytes that keys are ordered by, and tells whether such bytes stand
 * for blanks and zeros. BuildKeyValue walks the components of a key and has EncodeKeyComponent
 * convert each field by its type. IsBlankKeyValue walks the same components with the same cut
 * widths over the finished value, so a change to an encoding or to the cutting must be made on
 * both sides. No state is kept between calls.
 */
#include "storage/keys/key_value.h"

#include <algorithm>
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "storage/file/run_sorter.h"

namespace storage {
namespace {

// The part must not be empty. A part cut to one byte is judged by that byte alone.
bool IsZeroEncoding(std::span<const uint8_t> part, uint8_t first, uint8_t rest) {
  if (part[0] != first) return false;
  return std::all_of(part.begin() + 1, part.end(), [rest](uint8_t b) { return b == rest; });
}

}  // namespace

void EncodeKeyComponent(FieldType type, bool fold_case, std::span<const uint8_t> field, std::span<uint8_t> out) {
  const size_t n = std::min(field.size(), out.size());
  switch (type) {
    case FieldType::kString:
      if (!fold_case) {
        std::copy_n(field.begin(), n, out.begin());
        break;
      }
      // Without a branch a byte, so that the loop runs many bytes at a time.
      for (size_t i = 0; i < n; ++i) {
        const uint8_t c = field[i];
        // The byte subtraction wraps, so one comparison tests both ends of the range: 'c' gives 2
        // and is folded, 'C' gives 226 and stays.
        out[i] = static_cast<uint8_t>(c - (static_cast<uint8_t>(c - 'a') < 26 ? 0x20 : 0));
      }
      break;
    case FieldType::kDecimal:
      if (n == 0) break;
      // Bit 7 marks a negative number. Inverting clears it and turns the order of magnitudes
      // round: first bytes 0x85 and 0x86 become 0x7A and 0x79, both below a positive 0x05, which
      // becomes 0x85.
      if ((field[0] & 0x80) != 0) {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(~field[i]);
      } else {
        std::copy_n(field.begin(), n, out.begin());
        out[0] |= 0x80;
      }
      break;
    case FieldType::kShort:
    case FieldType::kLong:
      // Stored little-endian: reverse into big-endian, then flip the sign.
      for (size_t i = 0; i < n; ++i) out[i] = field[n - 1 - i];
      // A SHORT of -1 becomes 7F FF and 1 becomes 80 01, so negatives sort first.
      if (n > 0) out[0] ^= 0x80;
      break;
    case FieldType::kReal:
      for (size_t i = 0; i < n; ++i) out[i] = field[n - 1 - i];
      if (n > 0) {
        // The first bytes of -2.0, C0 00, become 3F FF; those of -1.0, BF F0, become 40 0F; those
        // of 1.0, 3F F0, become BF F0.
        if ((out[0] & 0x80) != 0) {
          for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(~out[i]);
        } else {
          out[0] |= 0x80;
        }
      }
      break;
    default: std::copy_n(field.begin(), n, out.begin()); break;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), uint8_t{0});
}

void BuildKeyValue(const FileDeclaration& file, const KeyDeclaration& key, std::span<const uint8_t> record,
                   std::vector<uint8_t>* value) {
  const bool fold = (key.attributes & kKeyNoCase) != 0;
  // The zeros set here remain as padding when the components are shorter than the key.
  value->assign(key.key_length, 0);
  size_t at = 0;
  for (int number : key.components) {
    const FieldDeclaration& f = file.field(number);
    // Checked before subspan, which does not check its range itself.
    if (static_cast<size_t>(f.offset) + f.width > record.size()) {
      runtime::Halt(runtime::kInternalError, "ERROR IN ADDKEY ");
    }
    if (at >= value->size()) break;
    const size_t width = std::min<size_t>(f.width, value->size() - at);
    std::span<const uint8_t> field = record.subspan(f.offset, f.width);
    if (width == f.width) {
      EncodeKeyComponent(f.type, fold, field, std::span<uint8_t>(*value).subspan(at, width));
    } else {
      // A component the key length cuts short: encoded whole (a number's
      // bytes are turned end for end), its first bytes kept.
      std::vector<uint8_t> part(f.width);
      // A LONG of 1 encodes to 80 00 00 01 and a cut to two bytes keeps 80 00. Converting just its
      // first two stored bytes would give 80 01.
      EncodeKeyComponent(f.type, fold, field, part);
      std::copy_n(part.begin(), width, value->begin() + static_cast<std::ptrdiff_t>(at));
    }
    at += width;
  }
}

// Judges only the bytes the key kept: a LONG of 1 cut to two bytes counts as zero. Padding after
// the last component is not looked at.
bool IsBlankKeyValue(const FileDeclaration& file, const KeyDeclaration& key, std::span<const uint8_t> value) {
  size_t at = 0;
  for (int number : key.components) {
    const FieldDeclaration& f = file.field(number);
    if (at >= value.size()) break;
    const size_t width = std::min<size_t>(f.width, value.size() - at);
    std::span<const uint8_t> part = value.subspan(at, width);
    at += width;
    switch (f.type) {
      case FieldType::kString:
        for (uint8_t c : part) {
          if (c != ' ') return false;
        }
        break;
      case FieldType::kDecimal:
        // Zero converts to 0x80 and zero bytes.
        for (size_t i = 0; i < part.size(); ++i) {
          const uint8_t b = i == 0 ? static_cast<uint8_t>(part[i] & 0x7F) : part[i];
          if (b != 0) return false;
        }
        break;
      case FieldType::kShort:
      case FieldType::kLong:
      case FieldType::kReal:
        // Zero converts to 0x80 and zero bytes, a REAL -0.0 to 0x7F and 0xFF
        // bytes; 0x00 and zero bytes is the most negative SHORT or LONG.
        if (!part.empty() && !IsZeroEncoding(part, 0x80, 0x00) &&
            !(f.type == FieldType::kReal && IsZeroEncoding(part, 0x7F, 0xFF))) {
          return false;
        }
        break;
      default:
        for (uint8_t b : part) {
          if (b != 0) return false;
        }
        break;
    }
  }
  return true;
}

int CompareKeyValues(std::span<const uint8_t> a, std::span<const uint8_t> b) { return CompareByteStrings(a, b); }

}  // namespace storage
