/*
 * Builds the layouts of the two data files, fields with their offsets and widths and the keys over
 * them, and picks the owner password of a file. Each layout is made on the first call of its
 * accessor and kept as one const object, so the references handed out stay good while the program
 * runs. The offsets are written by hand, not worked out from the widths.
 */
#include "storage/declarations.h"

#include <cstdlib>

namespace storage {

std::string FileDeclaration::OwnerPassword() const {
  if (!owner_setting.empty()) {
    const char* value = std::getenv(owner_setting.c_str());
    // A variable that is set but empty counts as unset and gives default_owner.
    if (value != nullptr && *value != '\0') return value;
  }
  return default_owner;
}

namespace {

FieldDeclaration Str(const char* name, uint16_t offset, uint16_t width) {
  return {name, FieldType::kString, offset, width, 0, 0};
}
// Two digits share a byte, rounded up: 5 digits take 3 bytes, 3 digits take 2.
FieldDeclaration Dec(const char* name, uint16_t offset, uint8_t digits) {
  return {name, FieldType::kDecimal, offset, static_cast<uint16_t>((digits + 1) / 2), digits, 0};
}

FileDeclaration MakeVideo() {
  FileDeclaration d;
  d.name = "VIDEO.DAT";
  d.prefix = "VID";
  d.record_name = "RECORD";
  d.memo_name = "COMMENTS";
  d.memo_length = vid::kMemoLength;
  d.attributes = kFileCreate | kFileReuse | kFileMemo | kFileScrambled | kFileOwner;
  d.owner_setting = "REELKPR_VIDEO_OWNER";
  d.default_owner = "QUILTBOX";
  d.record_length = vid::kRecordLength;
  // Fields lie back to back: INDEX_NUM fills bytes 0 to 2, SEG_NUM 3 and 4, TITLE starts at 5. A
  // wider field moves the offsets of those after it.
  d.fields = {
      // clang-format off
      Dec("INDEX_NUM", 0, 5),   Dec("SEG_NUM", 3, 3),     Str("TITLE", 5, 30),
      Str("SUBTITLE", 35, 30),  Str("MPAA", 65, 5),       Str("GENRE", 70, 2),
      Str("MEDIA", 72, 2),      Str("SOUND", 74, 2),      Str("IMAGE", 76, 2),
      Dec("YEAR", 78, 5),       Dec("START", 81, 5),      Dec("STOP", 84, 5),
      Str("SPEED", 87, 3),      Str("STAR", 90, 5),       Str("STARRING", 95, 25),
      Str("COSTARRING", 120, 25), Str("PRODUCER", 145, 25), Str("DIRECTOR", 170, 25),
      Str("STUDIO", 195, 25),
      // clang-format on
  };
  const uint8_t attr = kKeyDuplicates | kKeyNoCase;
  using namespace vid;
  // The number in each key is the sum of its field widths: BYMPAA is 5 + 30 + 3 + 2 = 40.
  d.keys = {
      {"BYINDEX", attr, 5, {INDEX_NUM, SEG_NUM}},
      {"BYTITLE", attr, 35, {TITLE, INDEX_NUM, SEG_NUM}},
      {"BYMPAA", attr, 40, {MPAA, TITLE, INDEX_NUM, SEG_NUM}},
      {"BYGENRE", attr, 37, {GENRE, TITLE, INDEX_NUM, SEG_NUM}},
      {"BYSTARRING", attr, 60, {STARRING, TITLE, INDEX_NUM, SEG_NUM}},
      {"BYCOSTARRING", attr, 60, {COSTARRING, TITLE, INDEX_NUM, SEG_NUM}},
      {"BYPRODUCER", attr, 60, {PRODUCER, TITLE, INDEX_NUM, SEG_NUM}},
      {"BYDIRECTOR", attr, 60, {DIRECTOR, TITLE, INDEX_NUM, SEG_NUM}},
  };
  return d;
}

FileDeclaration MakeTypes() {
  FileDeclaration d;
  d.name = "TYPES.DAT";
  d.prefix = "TYP";
  d.record_name = "RECORD";
  d.memo_name = "COMMENTS";
  d.memo_length = 0;
  d.attributes = kFileCreate | kFileReuse | kFileScrambled | kFileOwner;
  d.owner_setting = "REELKPR_TYPES_OWNER";
  d.default_owner = "quiltbox";
  d.record_length = typ::kRecordLength;
  d.fields = {Str("OWNER", 0, 1), Str("CODE", 1, 2), Str("DESCR", 3, 30)};
  d.keys = {{"CODEK", kKeyDuplicates | kKeyNoCase, 2, {typ::CODE}}};
  return d;
}

}  // namespace

const FileDeclaration& VideoFile() {
  static const FileDeclaration d = MakeVideo();
  return d;
}

const FileDeclaration& TypesFile() {
  static const FileDeclaration d = MakeTypes();
  return d;
}

}  // namespace storage
