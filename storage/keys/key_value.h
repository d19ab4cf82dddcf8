#pragma once
// Key values: the bytes a key file compares. A key value is the key's
// components in declaration order, each converted so that comparing the
// bytes as unsigned numbers, first to last, gives the order of the values:
//
//   STRING   the characters as stored; with letter folding 'a'-'z' -> 'A'-'Z'
//   DECIMAL  the packed bytes; negative: every byte inverted; else bit 7 of
//            the first byte set
//   SHORT    big-endian with the sign bit inverted          (2 bytes)
//   LONG     big-endian with the sign bit inverted          (4 bytes)
//   REAL     IEEE double big-endian; negative: every byte inverted; else the
//            sign bit set                                   (8 bytes)
//   others   the bytes as stored
//
// Entries with equal values are ordered by record number (key_file.h).

#include <cstdint>
#include <span>
#include <vector>

#include "storage/schema/declarations.h"

namespace storage {

// Converts one stored field into its key bytes; `out` has the field's width.
void EncodeKeyComponent(FieldType type, bool fold_case, std::span<const uint8_t> field, std::span<uint8_t> out);

// Builds the key value of `key` from a record of `file`: exactly
// key.key_length bytes (components beyond that length are cut, a shorter sum
// of widths is padded with zero bytes). `fold_case` is the declaration's
// letter rule (kKeyNoCase).
// REQUIRES: record.size() >= file.record_length.
void BuildKeyValue(const FileDeclaration& file, const KeyDeclaration& key, std::span<const uint8_t> record,
                   std::vector<uint8_t>* value);

// True when every STRING component of the key value is all blanks and every
// numeric component is zero (DECIMAL: all bytes zero, bit 7 of the first byte
// allowed; SHORT, LONG and REAL: the value zero, for REAL also -0.0; BYTE and
// others: all bytes zero).
bool IsBlankKeyValue(const FileDeclaration& file, const KeyDeclaration& key, std::span<const uint8_t> value);

// Unsigned byte-by-byte comparison of two values of the same length:
// negative, zero or positive.
int CompareKeyValues(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace storage
