#pragma once
// The file statements: the only way the procedures reach their files.
// Each sets the shared error code (runtime/error_codes.h) to 0 first and
// then to the code of a condition the caller may handle; damaged files, a
// declaration that does not match its file and failed writes end in the halt
// report. Keys are named by their number in the declaration (from 1); a key
// number outside the declaration is an operand of the wrong kind and halts
// with error 47.
//
// Reading position (reading_position.h). SET chooses the sequence (record
// order, or key order through one key) and where it starts; NEXT, PREVIOUS
// and SKIP move along it. The position's state says whether a start is
// pending (the first NEXT reads the first entry, the first PREVIOUS the last
// one) and which of NEXT and PREVIOUS reads the entry at the position
// instead of moving first. A change to the key of the sequence never loses
// the position: the next move finds it again by its value and record
// number.
//
// GET, ADD, SET, BUFFER and RECORDS open a closed file themselves; an error
// of that open halts. NEXT, PREVIOUS, PUT and DELETE on a closed file give
// error 33; SKIP does nothing; EOF and BOF return 1; POINTER returns 0.

#include <cstdint>

#include "storage/records/data_file.h"

namespace storage {

// OPEN: data_file.h OpenDataFile. Afterwards no sequence, no current record,
// EOF and BOF true.
int Open(FileState& f);
// CREATE: a new empty file (and its memo and key files), then OPEN.
int Create(FileState& f);

// GET(file, number): reads record `number` into the record and memo buffers
// and makes it current. Error 35 (buffer unchanged, no current record) for a
// number outside 1..slots, a deleted slot, or a file without live records.
// The sequence, position, EOF and BOF stay as they were.
void Get(FileState& f, int32_t number);
// GET(file, key): the record of the first entry whose value equals the key
// value built from the record buffer; error 35 when there is none.
void GetByKey(FileState& f, int key);

// PUT: rewrites the current record (error 33 without one); the record stays
// current and the position does not move. Error 40, nothing written, when a
// key without duplicates would get a value it already holds.
void Put(FileState& f);
// ADD: adds the record buffer as a new record, which becomes current.
void Add(FileState& f);
// DELETE: deletes the current record (error 33 without one); afterwards
// there is no current record. A position in key order on or after the
// deleted entry moves so that NEXT reads the record that followed it and
// PREVIOUS the one before it.
void Delete(FileState& f);

// SET(key): key order from the start. Afterwards: start-pending (EOF and
// BOF true, no position, when the key is empty).
void SetKey(FileState& f, int key);
// SET(key, key): key order from the first entry >= the key value of the
// record buffer. Afterwards NEXT reads that entry; PREVIOUS reads it on an
// exact match, else the entry before it. Beyond every entry: EOF true, NEXT
// fails, PREVIOUS reads the last record.
void SetKeyValue(FileState& f, int key);
// SET(file): record order from record 1 (EOF and BOF true, position 0, for
// a file without live records).
void SetFile(FileState& f);

// NEXT: reads the next record of the sequence into the buffers. At the end:
// error 33, EOF true, the position and buffers unchanged, and the following
// PREVIOUS reads the record at the position again. EOF becomes true on the
// last record of the sequence.
void Next(FileState& f);
// PREVIOUS: the mirror image of NEXT (BOF, the first record).
void Previous(FileState& f);
// SKIP(count): moves the position `count` entries in key order without
// reading. Past the last (before the first) entry it stops on it with EOF
// (BOF) true and start-pending set, so that NEXT then reads the first entry
// and PREVIOUS the last.
void Skip(FileState& f, int32_t count);

int32_t Eof(FileState& f);
int32_t Bof(FileState& f);
// The current record number, 0 without one.
int32_t Pointer(FileState& f);
// Live records of the file: slots - deleted.
int32_t Records(FileState& f);
// Entries of a key (records left out for blank values are not counted).
int32_t RecordsOfKey(FileState& f, int key);

// BUFFER(amount): the read-ahead cache for reading in record order.
// amount <= 0: nothing; up to 1: that fraction of the slots; up to 1000:
// that many records; more: that many bytes. Limited by the memory the
// caches may take (read_cache.h) and by the number of slots.
void Buffer(FileState& f, double amount = 1.0);
// FLUSH: releases the read-ahead cache.
void Flush(FileState& f);
// CLEAR: STRING fields blank, numeric fields zero, memo blank. Nothing else
// changes.
void Clear(FileState& f);

}  // namespace storage
