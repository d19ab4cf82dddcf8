#pragma once
// Build-time descriptions of data files: fields, keys, memo and attributes.
// VideoFile() and TypesFile() are the program's two files.

#include <cstdint>
#include <string>
#include <vector>

namespace storage {

// Field type bytes as written in the field descriptors of a data file.
enum class FieldType : uint8_t {
  kLong = 1,
  kReal = 2,
  kString = 3,
  kShort = 4,
  kByte = 5,
  kDecimal = 8,
};

struct FieldDeclaration {
  std::string name;  // without prefix: "INDEX_NUM"
  FieldType type;
  uint16_t offset;  // in the record
  uint16_t width;   // bytes
  uint8_t digits;   // DECIMAL: d of DECIMAL(d,0); STRING: 0
  uint8_t decimals;
};

// Key attribute byte bits (the key file header carries the same byte).
inline constexpr uint8_t kKeyDuplicates = 0x10;  // equal values allowed
inline constexpr uint8_t kKeyNoCase = 0x20;      // a-z compare as A-Z
inline constexpr uint8_t kKeyKeepBlank = 0x40;   // blank-or-zero records are kept

struct KeyDeclaration {
  std::string name;             // "BYTITLE"
  uint8_t attributes;           // kKey* bits
  uint8_t key_length;           // sum of the component widths
  std::vector<int> components;  // field numbers (1-based), most significant first
};

// Data file attribute word bits (the header carries the same word).
inline constexpr uint16_t kFileOwner = 0x02;      // header scrambled and checksummed
inline constexpr uint16_t kFileScrambled = 0x04;  // records and memo text scrambled
inline constexpr uint16_t kFileMemo = 0x08;
inline constexpr uint16_t kFileReuse = 0x20;   // ADD reuses deleted slots
inline constexpr uint16_t kFileCreate = 0x80;  // the program may create the file

struct FileDeclaration {
  std::string name;            // DOS name as declared: "VIDEO.DAT"
  std::string prefix;          // field-name prefix: "VID"
  std::string record_name;     // "RECORD"
  std::string memo_name;       // "COMMENTS" (in the header even without memo)
  uint16_t memo_length;        // characters; 0 without memo
  uint16_t attributes;         // kFile* bits
  std::string owner_setting;   // environment variable that may override the password
  std::string default_owner;   // the owner password used without the setting
  uint16_t record_length = 0;  // the fields' total width
  std::vector<FieldDeclaration> fields;
  std::vector<KeyDeclaration> keys;

  bool has_memo() const { return (attributes & kFileMemo) != 0; }
  // The owner password: the setting when it is set, else the default.
  std::string OwnerPassword() const;
  const FieldDeclaration& field(int number) const { return fields.at(number - 1); }
};

// Fields and keys as a declaration lists them, for LaidOut to place: a
// STRING of `width` characters, a DECIMAL(`digits`,0), and a key on
// `components` (field numbers from 1, most significant first).
FieldDeclaration StringField(std::string name, uint16_t width);
FieldDeclaration DecimalField(std::string name, uint8_t digits);
KeyDeclaration KeyOn(std::string name, uint8_t attributes, std::vector<int> components);

// `d` with its fields placed one after the other from offset 0, its record
// length their total width, and each key's length the sum of its
// components' widths.
FileDeclaration LaidOut(FileDeclaration d);

// VIDEO.DAT: one record per video or tape segment, memo COMMENTS, 8 keys.
const FileDeclaration& VideoFile();
// TYPES.DAT: the rows of the four code tables, one key on CODE.
const FileDeclaration& TypesFile();

// Field numbers of VIDEO.DAT (1-based, declaration order).
namespace vid {
// clang-format off
enum Field : int {
  INDEX_NUM = 1, SEG_NUM, TITLE, SUBTITLE, MPAA, GENRE, MEDIA, SOUND, IMAGE,
  YEAR, START, STOP, SPEED, STAR, STARRING, COSTARRING, PRODUCER, DIRECTOR, STUDIO,
};
enum Key : int {
  BYINDEX = 1, BYTITLE, BYMPAA, BYGENRE, BYSTARRING, BYCOSTARRING, BYPRODUCER, BYDIRECTOR,
};
// clang-format on
inline constexpr int kRecordLength = 220;
inline constexpr int kMemoLength = 210;
}  // namespace vid

// Field numbers of TYPES.DAT.
namespace typ {
enum Field : int { OWNER = 1, CODE, DESCR };
enum Key : int { CODEK = 1 };
inline constexpr int kRecordLength = 33;
}  // namespace typ

}  // namespace storage
