#pragma once
// Mending a data file and its companions by the plan the check worked out
// (check.h): the data file is the truth. The order of the writes keeps a
// cut-off repair repairable again: the slot prefixes, then the data file's
// header, each file flushed; the memo file's block links, then its header;
// then every key file is built anew from the records (key_build.h), each
// renamed over the old one, and the directory flushed last.
//
// Nothing here stops the program: a failed call is reported with the file
// it concerned, and the backup taken first holds the files as they were.

#include <string>
#include <vector>

#include "storage/check/check.h"
#include "storage/file/file_layer.h"

namespace storage {

// Copies each file of `paths` that exists into the new directory
// `backup_dir`, each copy flushed, then the directory and its parent.
// Returns false with `*why` on the first failure.
bool BackUpFiles(FileSystem& fs, const std::vector<std::string>& paths, const std::string& backup_dir,
                 std::string* why);

// The files the plan changes (data, memo and key files), for the backup.
std::vector<std::string> FilesTouchedBy(const FileDeclaration& decl, const CatalogueFiles& files,
                                        const RepairPlan& plan);

// Applies the statements of the journal in `files` (those before any
// damage) to the files, flushes them and removes the journal, which the
// next start makes anew. Nothing when there is no journal.
bool ApplyJournal(FileSystem& fs, CatalogueFiles& files, std::vector<std::string>* changed, std::string* why);

// Carries out `plan` on `files` (opened for writing): the journal first. `changed` receives one
// line per file changed. Returns false with `*why` on a failure.
bool ApplyRepairPlan(FileSystem& fs, const FileDeclaration& decl, CatalogueFiles& files, const RepairPlan& plan,
                     const CheckProgress& progress, std::vector<std::string>* changed, std::string* why);

}  // namespace storage
