/*
 * Binds the names of the long commands to the functions that carry them out, with the argument
 * summary and the help text beside them. Each row ends in a lambda that builds a fresh CommandIo
 * with CatalogueIo, passes it on with the arguments and hands back the command's int unchanged.
 * The lambdas capture nothing, which lets the table be constexpr, and the functions themselves can
 * still be called with another CommandIo. A new command needs its declaration in app/commands.h
 * and one row here, and the row's place decides its place in --help.
 */
#include "app/commands.h"

#include "runtime/run.h"

namespace app {
namespace {

// A command's input and output: the standard streams and the catalogue's
// folder (--dir, REELKPR_DIR or the current directory).
CommandIo CatalogueIo() {
  // The member defaults already give stdout, stderr and the default file system, so the directory
  // is all that is left to fill in.
  CommandIo io;
  // Asked for when a command runs, not when the table is built, because the lambdas call
  // CatalogueIo in their bodies. A folder chosen while the command line is read therefore still
  // counts.
  io.directory = runtime::CatalogueDirectory();
  return io;
}

// One row per command, in the order --help lists them.
constexpr runtime::LongCommand kCommands[] = {
    {"export", "FILE.csv [--by ORDER] [--where FIELD=VALUE]... [--find TEXT]...",
     "writes every video as a row of a CSV file (UTF-8, a header row with the field names; a number not set "
     "is left blank), in the order of the index number or of ORDER: index, title, mpaa, genre, starring, "
     "costarring, producer or director. --where (a field of the header row: YEAR=1980-1989, GENRE=DR, "
     "DIRECTOR=name) and --find (a text in any field or the comments, case ignored) choose the videos; "
     "each one given must hold. FILE - writes to the standard output.",
     [](const std::vector<std::string>& arguments) { return ExportCommand(arguments, CatalogueIo()); }},
    {"export-types", "FILE.csv", "writes the rows of the four code tables (OWNER, CODE, DESCR) as a CSV file.",
     [](const std::vector<std::string>& arguments) { return ExportTypesCommand(arguments, CatalogueIo()); }},
    {"import", "FILE [--delimiter C] [--encoding E] [--columns MAP] [--skip-existing]",
     "adds the videos of a CSV file (INDEX_NUM and TITLE needed, the other columns of --export as it has "
     "them; the separator found from the header row, or C) or of a GCstar, Tellico, Ant Movie Catalog or "
     "Griffith file, known by its content. E is utf-8 (the default), cp1252 or latin1; MAP "
     "(\"Film=TITLE,Jahr=YEAR,Notes=-\") reads columns of other names, - leaving one out. Every row is "
     "checked first; a file with any problem, or with a row whose index and segment numbers are there "
     "already (--skip-existing leaves those out), is refused with each problem's line, and nothing is added.",
     [](const std::vector<std::string>& arguments) { return ImportCommand(arguments, CatalogueIo()); }},
    {"import-types", "FILE.csv [--delimiter C] [--encoding E] [--columns MAP]",
     "adds the code-table rows of a CSV file as --export-types writes it (OWNER and CODE needed), checked as "
     "--import checks.",
     [](const std::vector<std::string>& arguments) { return ImportTypesCommand(arguments, CatalogueIo()); }},
    {"report", "FILE.html [--by ORDER] [--where F=V]... [--find TEXT]... [--compact]",
     "writes the catalogue as one printable HTML file, in the order of the index number or of ORDER, "
     "with the code tables' descriptions beside the codes and a page of figures: videos by genre, media, "
     "sound, image, rating, MPAA rating and decade, the running time in tape-counter units, possible "
     "duplicates. --where and --find choose the videos as for --export; --compact gives one line to a video.",
     [](const std::vector<std::string>& arguments) { return ReportCommand(arguments, CatalogueIo()); }},
    {"find", "TEXT [--where FIELD=VALUE]... [--by ORDER]",
     "lists the videos that hold TEXT in any field or the comments (case ignored), and meet every --where, "
     "as a table on the standard output; exit code 1 when none does.",
     [](const std::vector<std::string>& arguments) { return FindCommand(arguments, CatalogueIo()); }},
    {"check", "[DIR]",
     "checks the catalogue's files in DIR (default: the catalogue's folder) and reports every "
     "inconsistency in plain words: file, offset, what is wrong, what --repair does. Writes nothing.",
     [](const std::vector<std::string>& arguments) { return CheckCommand(arguments, CatalogueIo()); }},
    {"repair", "[DIR]",
     "copies the files it will change into a dated backup folder in DIR, then mends them with the "
     "data file as the truth: counters and chains from the slots, key files rebuilt. Keeps every "
     "live record.",
     [](const std::vector<std::string>& arguments) { return RepairCommand(arguments, CatalogueIo()); }},
};

}  // namespace

// The span takes its length from the array, so adding a row needs no count elsewhere. It refers to
// the rows without copying them, and they live as long as the program. A const object at namespace
// scope is private to its source file by default; the extern declaration in app/commands.h is what
// lets other files link to it, so that include must stay.
const std::span<const runtime::LongCommand> kLongCommands(kCommands);

}  // namespace app
