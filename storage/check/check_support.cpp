/*
 * Words the messages of a check and collects its findings in the DataFileCheck, with limits so
 * that a badly damaged file does not flood the report. Problem counts what it leaves out, and
 * Summarise turns those counts into lines; it does not clear them, so it belongs once, after the
 * last Problem. Read and SizeOf pass failures through CannotRead, whose false callers can return
 * directly.
 */
#include "storage/check/check_support.h"

#include <cerrno>
#include <cstring>

namespace storage {
namespace {

// Problems of one kind listed one by one; the rest are counted.
constexpr size_t kListedPerKind = 20;

}  // namespace

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CannotText(const std::string& doing, const std::string& path, const IoStatus& st) {
  return "cannot " + doing + " " + path + ": " + std::strerror(st.sys_errno != 0 ? st.sys_errno : EIO);
}

void CheckFindings::Problem(const std::string& kind, const std::string& file, int64_t offset, std::string what,
                            std::string repair) {
  // The newline separates file from kind, and Summarise splits the key there again. With 23
  // problems under one key, 20 are listed and `unlisted_` ends at 3.
  size_t& n = per_kind_[file + "\n" + kind];
  ++n;
  if (n <= kListedPerKind) {
    out_.problems.push_back({file, offset, std::move(what), std::move(repair)});
  } else {
    unlisted_[file + "\n" + kind] = n - kListedPerKind;
  }
}

void CheckFindings::Summarise() {
  for (const auto& [key, count] : unlisted_) {
    const size_t cut = key.find('\n');
    out_.problems.push_back({key.substr(0, cut), -1,
                             std::to_string(count) + " more problems like the ones above (" + key.substr(cut + 1) + ")",
                             "mends them alike"});
  }
}

void CheckFindings::Note(std::string text) {
  if (notes_listed_ < kListedPerKind * 5) {
    out_.plan.notes.push_back(std::move(text));
  } else if (notes_listed_ == kListedPerKind * 5) {
    out_.plan.notes.push_back("... and more records alike");
  }
  ++notes_listed_;
}

bool CheckFindings::Read(File& file, uint64_t offset, std::span<uint8_t> out, size_t* got) {
  IoStatus st = file.ReadAt(offset, out, got);
  return st.ok() || CannotRead(CannotText("read", file.path(), st));
}

bool CheckFindings::SizeOf(File& file, uint64_t* size) {
  IoStatus st = file.Size(size);
  return st.ok() || CannotRead(CannotText("read", file.path(), st));
}

bool CheckFindings::CannotRead(std::string why) {
  out_.cannot_read = true;
  out_.why = std::move(why);
  return false;
}

}  // namespace storage
