#include "storage/records/data_header.h"

#include <time.h>

#include <algorithm>
#include <array>

#include "runtime/little_endian.h"
#include "storage/file/scramble.h"

namespace storage {

namespace le = runtime::le;
namespace {

// Header offsets (data_header.h has the whole table).
constexpr size_t kKeyCountAt = 4, kSlotsAt = 5, kDeletedAt = 9, kFieldCountAt = 13, kPictureCountAt = 15,
                 kArrayCountAt = 17, kSlotLengthAt = 19, kSlot1At = 21, kHighestAt = 25, kLowestAt = 29,
                 kDeletedHeadAt = 33, kRecordNameAt = 37, kMemoNameAt = 49, kPrefixAt = 61, kBlanksAt = 64,
                 kMemoLengthAt = 67, kTransactionAt = 71, kTimeAt = 75, kDateAt = 79;

StampSource g_stamp_source = nullptr;

void PutText(std::span<uint8_t> out, size_t at, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) out[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

std::string GetText(std::span<const uint8_t> in, size_t at, size_t width) {
  std::string s(reinterpret_cast<const char*>(in.data() + at), width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

std::vector<uint8_t> DescriptorArea(const FileDeclaration& decl, uint16_t word, bool scramble,
                                    std::vector<size_t>* key_ends) {
  std::vector<uint8_t> area;
  auto append = [&](std::vector<uint8_t> item) {
    if (scramble) Scramble(item, word);
    area.insert(area.end(), item.begin(), item.end());
  };
  for (const FieldDeclaration& fd : decl.fields) {
    std::vector<uint8_t> d(kFieldDescriptorSize, 0);
    d[0] = static_cast<uint8_t>(fd.type);
    PutText(d, 1, 16, decl.prefix + ":" + fd.name);
    le::PutWord(d, 17, fd.offset);
    le::PutWord(d, 19, fd.width);
    d[21] = fd.digits;
    d[22] = fd.decimals;
    append(std::move(d));
  }
  for (const KeyDeclaration& kd : decl.keys) {
    std::vector<uint8_t> head(kKeyDescriptorHeadSize, 0);
    head[0] = static_cast<uint8_t>(kd.components.size());
    PutText(head, 1, 16, kd.name);
    head[17] = kd.attributes;
    head[18] = kd.key_length;
    append(std::move(head));
    for (int field : kd.components) {
      const FieldDeclaration& fd = decl.field(field);
      std::vector<uint8_t> c(kComponentDescriptorSize, 0);
      c[0] = static_cast<uint8_t>(fd.type);
      le::PutWord(c, 1, static_cast<uint16_t>(field));
      le::PutWord(c, 3, fd.offset);
      c[5] = static_cast<uint8_t>(fd.width);
      append(std::move(c));
    }
    key_ends->push_back(area.size());
  }
  return area;
}

void EncodeHeader(const DataHeader& h, std::span<uint8_t> out) {
  std::fill(out.begin(), out.begin() + kHeaderSize, 0);
  le::PutWord(out, 0, kDataSignature);
  le::PutWord(out, kHeaderAttributesAt, h.attributes);
  out[kKeyCountAt] = h.key_count;
  le::PutLong(out, kSlotsAt, h.slots);
  le::PutLong(out, kDeletedAt, h.deleted);
  le::PutWord(out, kFieldCountAt, h.field_count);
  le::PutWord(out, kPictureCountAt, h.picture_count);
  le::PutWord(out, kArrayCountAt, h.array_count);
  le::PutWord(out, kSlotLengthAt, h.slot_length);
  le::PutLong(out, kSlot1At, h.slot1_offset);
  le::PutLong(out, kHighestAt, h.highest);
  le::PutLong(out, kLowestAt, h.lowest);
  le::PutLong(out, kDeletedHeadAt, h.deleted_head);
  PutText(out, kRecordNameAt, 12, h.record_name);
  PutText(out, kMemoNameAt, 12, h.memo_name);
  PutText(out, kPrefixAt, 3, h.prefix);
  PutText(out, kBlanksAt, 3, "");
  le::PutWord(out, kMemoLengthAt, h.memo_length);
  le::PutLong(out, kTransactionAt, h.transaction);
  le::PutLong(out, kTimeAt, h.time);
  le::PutLong(out, kDateAt, h.date);
}

DataHeader DecodeHeader(std::span<const uint8_t> in) {
  DataHeader h;
  h.attributes = le::Word(in, kHeaderAttributesAt);
  h.key_count = in[kKeyCountAt];
  h.slots = le::Long(in, kSlotsAt);
  h.deleted = le::Long(in, kDeletedAt);
  h.field_count = le::Word(in, kFieldCountAt);
  h.picture_count = le::Word(in, kPictureCountAt);
  h.array_count = le::Word(in, kArrayCountAt);
  h.slot_length = le::Word(in, kSlotLengthAt);
  h.slot1_offset = le::Long(in, kSlot1At);
  h.highest = le::Long(in, kHighestAt);
  h.lowest = le::Long(in, kLowestAt);
  h.deleted_head = le::Long(in, kDeletedHeadAt);
  h.record_name = GetText(in, kRecordNameAt, 12);
  h.memo_name = GetText(in, kMemoNameAt, 12);
  h.prefix = GetText(in, kPrefixAt, 3);
  h.memo_length = le::Word(in, kMemoLengthAt);
  h.transaction = le::Long(in, kTransactionAt);
  h.time = le::Long(in, kTimeAt);
  h.date = le::Long(in, kDateAt);
  return h;
}

uint32_t DescriptorAreaSize(const FileDeclaration& decl) {
  uint32_t size = static_cast<uint32_t>(decl.fields.size() * kFieldDescriptorSize);
  for (const KeyDeclaration& k : decl.keys) {
    size += static_cast<uint32_t>(kKeyDescriptorHeadSize + k.components.size() * kComponentDescriptorSize);
  }
  return size;
}

bool HasLayoutOf(const DataHeader& h, const FileDeclaration& decl) {
  return h.slot_length == decl.record_length + 5u && h.key_count == decl.keys.size() &&
         h.slot1_offset == Slot1Offset(decl) && h.memo_length == (decl.has_memo() ? decl.memo_length : 0);
}

bool SealedUnderAnotherWord(std::span<const uint8_t> sealed, const FileDeclaration& decl) {
  if (sealed.size() < kHeaderSize) return false;
  std::array<uint8_t, kHeaderSize> plain;
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    std::copy_n(sealed.begin(), kHeaderSize, plain.begin());
    if (UnsealHeader(plain, static_cast<uint16_t>(word)) && HasLayoutOf(DecodeHeader(plain), decl)) return true;
  }
  return false;
}

uint32_t Slot1Offset(const FileDeclaration& decl) {
  return static_cast<uint32_t>(kHeaderSize) + DescriptorAreaSize(decl);
}

uint32_t DayNumber(int year, int month, int day) {
  // Days from the civil date (proleptic Gregorian), shifted so that
  // 1 January 1801 is day 4.
  auto days = [](int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
  };
  return static_cast<uint32_t>(days(year, month, day) - days(1801, 1, 1) + 4);
}

Stamp StampNow() {
  if (g_stamp_source != nullptr) return g_stamp_source();
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  Stamp s;
  s.time = static_cast<uint32_t>(((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 100 + ts.tv_nsec / 10000000) + 1;
  s.date = DayNumber(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return s;
}

StampSource SetStampSource(StampSource source) {
  StampSource previous = g_stamp_source;
  g_stamp_source = source;
  return previous;
}

}  // namespace storage
