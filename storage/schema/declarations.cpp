#include "storage/schema/declarations.h"

#include <cstdlib>
#include <utility>

namespace storage {

std::string FileDeclaration::OwnerPassword() const {
  if (!owner_setting.empty()) {
    const char* value = std::getenv(owner_setting.c_str());
    if (value != nullptr && *value != '\0') return value;
  }
  return default_owner;
}

FieldDeclaration StringField(std::string name, uint16_t width) {
  return {std::move(name), FieldType::kString, 0, width, 0, 0};
}

FieldDeclaration DecimalField(std::string name, uint8_t digits) {
  return {std::move(name), FieldType::kDecimal, 0, static_cast<uint16_t>((digits + 1) / 2), digits, 0};
}

KeyDeclaration KeyOn(std::string name, uint8_t attributes, std::vector<int> components) {
  return {std::move(name), attributes, 0, std::move(components)};
}

FileDeclaration LaidOut(FileDeclaration d) {
  uint16_t offset = 0;
  for (FieldDeclaration& f : d.fields) {
    f.offset = offset;
    offset = static_cast<uint16_t>(offset + f.width);
  }
  d.record_length = offset;
  for (KeyDeclaration& k : d.keys) {
    unsigned length = 0;
    for (int number : k.components) length += d.field(number).width;
    k.key_length = static_cast<uint8_t>(length);
  }
  return d;
}

namespace {

FileDeclaration MakeVideo() {
  using namespace vid;
  const uint8_t attr = kKeyDuplicates | kKeyNoCase;
  // clang-format off
  return LaidOut({
      .name = "VIDEO.DAT", .prefix = "VID", .record_name = "RECORD", .memo_name = "COMMENTS",
      .memo_length = kMemoLength, .attributes = kFileCreate | kFileReuse | kFileMemo | kFileScrambled | kFileOwner,
      .owner_setting = "REELKPR_VIDEO_OWNER", .default_owner = "QUILTBOX",
      .fields = {DecimalField("INDEX_NUM", 5), DecimalField("SEG_NUM", 3), StringField("TITLE", 30),
                 StringField("SUBTITLE", 30), StringField("MPAA", 5), StringField("GENRE", 2),
                 StringField("MEDIA", 2), StringField("SOUND", 2), StringField("IMAGE", 2),
                 DecimalField("YEAR", 5), DecimalField("START", 5), DecimalField("STOP", 5),
                 StringField("SPEED", 3), StringField("STAR", 5), StringField("STARRING", 25),
                 StringField("COSTARRING", 25), StringField("PRODUCER", 25), StringField("DIRECTOR", 25),
                 StringField("STUDIO", 25)},
      .keys = {KeyOn("BYINDEX", attr, {INDEX_NUM, SEG_NUM}),
               KeyOn("BYTITLE", attr, {TITLE, INDEX_NUM, SEG_NUM}),
               KeyOn("BYMPAA", attr, {MPAA, TITLE, INDEX_NUM, SEG_NUM}),
               KeyOn("BYGENRE", attr, {GENRE, TITLE, INDEX_NUM, SEG_NUM}),
               KeyOn("BYSTARRING", attr, {STARRING, TITLE, INDEX_NUM, SEG_NUM}),
               KeyOn("BYCOSTARRING", attr, {COSTARRING, TITLE, INDEX_NUM, SEG_NUM}),
               KeyOn("BYPRODUCER", attr, {PRODUCER, TITLE, INDEX_NUM, SEG_NUM}),
               KeyOn("BYDIRECTOR", attr, {DIRECTOR, TITLE, INDEX_NUM, SEG_NUM})},
  });
  // clang-format on
}

FileDeclaration MakeTypes() {
  // clang-format off
  return LaidOut({
      .name = "TYPES.DAT", .prefix = "TYP", .record_name = "RECORD", .memo_name = "COMMENTS",
      .memo_length = 0, .attributes = kFileCreate | kFileReuse | kFileScrambled | kFileOwner,
      .owner_setting = "REELKPR_TYPES_OWNER", .default_owner = "quiltbox",
      .fields = {StringField("OWNER", 1), StringField("CODE", 2), StringField("DESCR", 30)},
      .keys = {KeyOn("CODEK", kKeyDuplicates | kKeyNoCase, {typ::CODE})},
  });
  // clang-format on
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
