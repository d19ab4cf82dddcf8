#pragma once
// What the fuzz targets share: a small sound catalogue to damage, a working
// directory of this process, the readers of the program over whatever the
// files hold, and --check and --repair with their reports thrown away.
//
// A target that finds the system at fault (a repair that leaves problems,
// a statement that stops on files a repair called sound) calls Fault(),
// which aborts, so that the fuzzer keeps the input.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

using Files = std::map<std::string, std::string>;  // file name -> bytes

// The working directory of this process, created on first use.
const std::string& WorkDir();

// VIDEO.DAT (records 1 to 24 with comments, 5, 12 and 24 deleted), its
// memo and key files, TYPES.DAT and TYPES.K01 (six rows, one deleted),
// made once through the statements.
const Files& Catalogue();

// Empties the working directory and writes `files` into it.
void WriteFiles(const Files& files);
// The files now in the working directory.
Files ReadFiles();

// Reads the catalogue through the statements as the screens do: record
// order, each key's order both ways, SKIP, GET by key. A halt ends the
// reading (its report is not shown); returns true when it read without one.
bool ReadCatalogue();

// --check and --repair on the working directory; their exit codes.
int Check();
int Repair();

// A statement script for a repaired catalogue: each byte of `script` adds,
// changes, deletes or reads a record. Returns false when a statement
// stopped the program.
bool RunScript(std::span<const uint8_t> script);

// For files --check found sound: what the program does with them agrees
// with them. Every key's order reads exactly the live records that the key
// holds, in order of their key values; an ADD with a comment and the
// DELETE of it leave every other record and comment as it was; no
// statement stops. Returns the first disagreement, or nullptr.
const char* DisagreementWithStatements();

[[noreturn]] void Fault(const char* what);

}  // namespace fuzz
