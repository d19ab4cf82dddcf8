/*
 * Builds a small catalogue through the statements, keeps its bytes in memory, and runs the
 * readers, the check, the repair and statement scripts over files in one working directory.
 * Callers take a copy from Catalogue, damage it, put it on disk with WriteFiles and then call the
 * readers or checks, all of which work on what WorkDir holds at that moment. The first Catalogue
 * call empties that directory, so it has to come before the caller's own WriteFiles. Where a halt
 * is an expected outcome, CatchHalts turns it into a Halted exception, which the function catches
 * and reports through its return value.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/file_check.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "storage/records/data_file.h"
#include "storage/schema/declarations.h"
#include "storage/statements/file_statements.h"
#include "storage/keys/key_value.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// Carries the halt's details by value, so they outlive the call that raised it.
struct Halted {
  runtime::HaltInfo info;
};

// Leaves by throwing, so a halt unwinds out of the statement that raised it instead of ending the
// process.
[[noreturn]] void ThrowHalt(const runtime::HaltInfo& info) { throw Halted{info}; }

// Halts become exceptions while it lives.
class CatchHalts {
 public:
  // Remembers the handler it replaces, so guards can nest and each puts back what it found. The
  // users declare it ahead of their try block, so it is still in force while the exception
  // unwinds.
  CatchHalts() : previous_(runtime::SetHaltHandler(&ThrowHalt)) {}
  ~CatchHalts() { runtime::SetHaltHandler(previous_); }

 private:
  runtime::HaltHandler previous_;
};

// Writes the full declared width: short text is padded with blanks and longer text is cut, so
// nothing of the old value remains and the next field is not touched.
void SetText(storage::FileState& f, int field, const std::string& text) {
  const storage::FieldDeclaration& d = f.decl.field(field);
  for (size_t i = 0; i < d.width; ++i) {
    f.record[d.offset + i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
  }
}

// DECIMAL(d,0) of a small non-negative number.
void SetNumber(storage::FileState& f, int field, int value) {
  const storage::FieldDeclaration& d = f.decl.field(field);
  std::vector<uint8_t> packed(d.width, 0);
  // Digits from the last nibble back; the high nibble of the first byte is the sign.
  for (int nibble = static_cast<int>(d.width) * 2 - 1; nibble >= 1 && value > 0; --nibble) {
    const int digit = value % 10;
    value /= 10;
    uint8_t& b = packed[static_cast<size_t>(nibble / 2)];
    b = static_cast<uint8_t>(nibble % 2 ? (b & 0xF0) | digit : (b & 0x0F) | (digit << 4));
  }
  std::copy(packed.begin(), packed.end(), f.record.begin() + d.offset);
}

// Fills a record from i alone, so runs repeat exactly. The small moduli make duplicate and blank
// values on purpose-sized data: 1, 10 and 19 share "Title 1", and i = 12 gets segment 1, "Title
// 3", a blank COSTARRING and no comment.
void SetVideo(storage::FileState& f, int i) {
  using namespace storage::vid;
  storage::Clear(f);
  SetNumber(f, INDEX_NUM, i);
  SetNumber(f, SEG_NUM, i % 3 + 1);
  SetText(f, TITLE, "Title " + std::to_string(i % 9));
  SetText(f, MPAA, i % 2 ? "PG" : "R");
  SetText(f, GENRE, "DR");
  SetText(f, STARRING, "Star " + std::to_string(i % 5));
  SetText(f, COSTARRING, i % 4 ? "Costar" : "");
  SetText(f, PRODUCER, "Prod " + std::to_string(i % 2));
  SetText(f, DIRECTOR, "Dir");
  // Blanks the whole memo first, as the copy below overwrites only the comment's own length.
  f.memo.assign(f.memo.size(), ' ');
  const std::string comment = i % 3 ? "Comment " + std::to_string(i) : "";
  std::copy(comment.begin(), comment.end(), f.memo.begin());
}

std::string ReadWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

void Fault(const char* what) {
  std::fprintf(stderr, "fuzz fault: %s\n", what);
  std::abort();
}

const std::string& WorkDir() {
  // Never destroyed: the exit handler that removes the directory runs after
  // the statics are gone.
  static const std::string* dir = [] {
    // In memory where there is a tmpfs: a run flushes its files many times.
    char in_memory[] = "/dev/shm/rkfuzzXXXXXX";
    // mkdtemp writes the chosen name into its argument, so each attempt needs its own writable
    // array, and the result is copied to the heap before these arrays go.
    char on_disk[] = "/tmp/rkfuzzXXXXXX";
    char* name = ::mkdtemp(in_memory);
    if (name == nullptr) name = ::mkdtemp(on_disk);
    if (name == nullptr) Fault("mkdtemp");
    auto* d = new std::string(name);
    // Runs on a normal exit only; Fault aborts, which skips exit handlers and leaves the directory
    // behind.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(WorkDir(), ec);
    });
    return d;
  }();
  return *dir;
}

const Files& Catalogue() {
  static const Files files = [] {
    WriteFiles({});
    CatchHalts halts;
    {
      storage::FileState v(storage::VideoFile(), storage::DefaultFileSystem(), WorkDir());
      if (storage::Create(v) != 0) Fault("create VIDEO.DAT");
      for (int i = 1; i <= 24; ++i) {
        SetVideo(v, i);
        storage::Add(v);
      }
      for (int n : {5, 12, 24}) {
        storage::Get(v, n);
        storage::Delete(v);
      }
      storage::FileState t(storage::TypesFile(), storage::DefaultFileSystem(), WorkDir());
      if (storage::Create(t) != 0) Fault("create TYPES.DAT");
      for (const char* row : {"ADRDrama", "ACOComedy", "BVHVHS", "CSTStereo", "DWSWide", "ADOOther"}) {
        storage::Clear(t);
        std::string r(row);
        std::copy(r.begin(), r.end(), t.record.begin());
        storage::Add(t);
      }
      storage::Get(t, 3);
      storage::Delete(t);
    }
    return ReadFiles();
  }();
  return files;
}

void WriteFiles(const Files& files) {
  std::error_code ec;
  // Clears everything first, so a file absent from the map is really absent on disk.
  for (const auto& e : fs::directory_iterator(WorkDir(), ec)) fs::remove_all(e.path(), ec);
  for (const auto& [name, bytes] : files) {
    std::ofstream out(fs::path(WorkDir()) / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

Files ReadFiles() {
  Files files;
  for (const auto& e : fs::directory_iterator(WorkDir())) {
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadWhole(e.path());
  }
  return files;
}

bool ReadCatalogue() {
  CatchHalts halts;
  for (const storage::FileDeclaration* decl : {&storage::VideoFile(), &storage::TypesFile()}) {
    storage::FileState f(*decl, storage::DefaultFileSystem(), WorkDir());
    try {
      // A file that does not open is passed over and does not count as a halt; the other one is
      // still read.
      if (storage::Open(f) != 0) continue;
      const int32_t records = storage::Records(f);
      // Every walk is bounded: a damaged file must not make the reader
      // loop, but the reader's own bound is what is tested.
      const int32_t bound = 200;
      storage::SetFile(f);
      for (int32_t i = 0; i < bound && !storage::Eof(f); ++i) storage::Next(f);
      for (int k = 1; k <= static_cast<int>(decl->keys.size()); ++k) {
        storage::SetKey(f, k);
        for (int32_t i = 0; i < bound && !storage::Eof(f); ++i) storage::Next(f);
        for (int32_t i = 0; i < bound && !storage::Bof(f); ++i) storage::Previous(f);
        // Starts near the front after the backward walk; the later skip of records + 2 asks for
        // more than the record count, to try the far end too.
        storage::Skip(f, -3);
        storage::Next(f);
        storage::Skip(f, records + 2);
        storage::Previous(f);
        storage::GetByKey(f, k);
        storage::SetKeyValue(f, k);
        storage::Next(f);
        (void)storage::RecordsOfKey(f, k);
      }
    } catch (const Halted&) {
      return false;
    }
  }
  return true;
}

int Check() {
  std::FILE* null = std::fopen("/dev/null", "w");
  const int code = app::RunCheck(storage::DefaultFileSystem(), WorkDir(), null, null);
  std::fclose(null);
  return code;
}

int Repair() {
  std::FILE* null = std::fopen("/dev/null", "w");
  const int code = app::RunRepair(storage::DefaultFileSystem(), WorkDir(), null, null);
  std::fclose(null);
  // The backup folders are not part of the catalogue.
  std::error_code ec;
  // Removes them so that they do not pile up from one input to the next.
  for (const auto& e : fs::directory_iterator(WorkDir(), ec)) {
    if (e.is_directory()) fs::remove_all(e.path(), ec);
  }
  return code;
}

bool RunScript(std::span<const uint8_t> script) {
  CatchHalts halts;
  try {
    storage::FileState v(storage::VideoFile(), storage::DefaultFileSystem(), WorkDir());
    // A missing VIDEO.DAT leaves nothing to run and passes; any other failure to open counts as a
    // stop.
    if (storage::Open(v) != 0) return runtime::ErrorCode() == runtime::kFileNotFound;
    for (size_t i = 0; i < script.size(); ++i) {
      const uint8_t b = script[i];
      // The low two bits choose the action and the upper six give n, 0 to 63. Byte 0x16 is action
      // 2 with n = 5, which changes record 5.
      const int32_t n = b >> 2;
      switch (b & 3) {
        case 0:
          SetVideo(v, n + 100);
          storage::Add(v);
          break;
        case 1:
          storage::Get(v, n);
          // Deletes only after a successful GET, since n may name no readable record. Error codes
          // of the statements do not fail the script; only a halt does.
          if (runtime::ErrorCode() == 0) storage::Delete(v);
          break;
        case 2:
          storage::Get(v, n);
          if (runtime::ErrorCode() == 0) {
            SetText(v, storage::vid::TITLE, "Changed " + std::to_string(i));
            v.memo.assign(v.memo.size(), i % 2 ? 'x' : ' ');
            storage::Put(v);
          }
          break;
        case 3:
          storage::SetKey(v, n % 8 + 1);
          for (int j = 0; j < 40 && !storage::Eof(v); ++j) storage::Next(v);
          break;
      }
    }
  } catch (const Halted&) {
    return false;
  }
  return true;
}

// Leaves the directory altered by its ADD and DELETE, so a caller that needs the earlier bytes has
// to write them again.
const char* DisagreementWithStatements() {
  CatchHalts halts;
  try {
    storage::FileState v(storage::VideoFile(), storage::DefaultFileSystem(), WorkDir());
    if (storage::Open(v) != 0) return nullptr;
    struct Live {
      std::vector<uint8_t> record;
      std::string memo;
    };
    std::map<int32_t, Live> live;
    storage::SetFile(v);
    while (!storage::Eof(v)) {
      storage::Next(v);
      if (runtime::ErrorCode() != 0) return "NEXT in record order failed on a sound file";
      live[storage::Pointer(v)] = {v.record, v.memo};
      if (live.size() > 100000) return "record order does not end";
    }
    if (static_cast<int32_t>(live.size()) != storage::Records(v)) return "RECORDS differs from the records read";
    const storage::FileDeclaration& decl = storage::VideoFile();
    for (int k = 1; k <= static_cast<int>(decl.keys.size()); ++k) {
      const storage::KeyDeclaration& key = decl.keys[static_cast<size_t>(k - 1)];
      std::vector<std::pair<std::vector<uint8_t>, int32_t>> want;
      std::vector<uint8_t> value;
      for (const auto& [n, r] : live) {
        storage::BuildKeyValue(decl, key, r.record, &value);
        if ((key.attributes & storage::kKeyKeepBlank) || !storage::IsBlankKeyValue(decl, key, value))
          want.emplace_back(value, n);
      }
      // Pairs sort by key value, then by record number, so records with equal keys are expected in
      // ascending record order: 2 before 7.
      std::sort(want.begin(), want.end());
      std::vector<int32_t> got;
      storage::SetKey(v, k);
      // Allows one read beyond the expected count, enough to expose a surplus entry without
      // following an endless order.
      while (!storage::Eof(v) && got.size() <= want.size()) {
        storage::Next(v);
        if (runtime::ErrorCode() != 0) return "NEXT in key order failed on a sound file";
        got.push_back(storage::Pointer(v));
      }
      if (got.size() != want.size()) return "a key order holds other records than the file";
      for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i].second) return "a key order reads the records out of order";
      }
    }
    SetVideo(v, 777);
    // Fills the memo completely, so an ADD that took space belonging to another comment would show
    // up in the comparison below.
    std::fill(v.memo.begin(), v.memo.end(), 'n');
    storage::Add(v);
    if (runtime::ErrorCode() != 0) return "ADD failed on a sound file";
    const int32_t added = storage::Pointer(v);
    // Round 0 compares the earlier records after the ADD and then deletes the added one; round 1
    // compares them again after that DELETE.
    for (int round = 0; round < 2; ++round) {
      for (const auto& [n, r] : live) {
        storage::Get(v, n);
        if (runtime::ErrorCode() != 0 || v.record != r.record || v.memo != r.memo)
          return round == 0 ? "an ADD changed another record or its comment"
                            : "a DELETE changed another record or its comment";
      }
      if (round == 0) {
        storage::Get(v, added);
        storage::Delete(v);
        if (runtime::ErrorCode() != 0) return "DELETE failed on a sound file";
      }
    }
  } catch (const Halted&) {
    return "a statement stopped on files --check found sound";
  }
  return nullptr;
}

}  // namespace fuzz
