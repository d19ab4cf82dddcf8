#pragma once
// One member of a zip archive (a Tellico .tc file is a zip that holds
// tellico.xml), found through the archive's central directory and read
// stored or inflated (zlib), its length and CRC-32 checked against the
// directory.

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// True when `bytes` begin as a zip archive does.
bool IsZipArchive(std::string_view bytes);

// The member named `name` of the archive `bytes` in *out. False with the
// reason in *why: not a zip archive, no such member, a method other than
// stored or deflate, damage, or a member larger than `largest` bytes.
bool ReadZipMember(std::string_view bytes, std::string_view name, uint64_t largest, std::string* out, std::string* why);

}  // namespace app
