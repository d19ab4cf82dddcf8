#!/usr/bin/env python3
"""Export and import as a user meets them, against Python's csv module: a
file written by csv.writer is imported into an empty directory, exported
again and read back by csv.reader, which must give the same values (with
the spreadsheet guard in front of formula-like text); the export imported
once more gives the same file byte for byte; a bad file is refused with its
line and column and nothing is written; an input too large for the memory
there is ends with its name and size; a catalogue locked by another program
is refused.

Usage: test_csv_cli.py path/to/reelkpr
"""

import csv
import fcntl
import io
import os
import resource
import subprocess
import sys
import tempfile

from catalogue_csv import HEADER, TYPES_HEADER, write_csv
from tmux_harness import DEADLINE, Checks, run_program

NUMBERS = {"INDEX_NUM", "SEG_NUM", "YEAR", "START", "STOP"}
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def guard(cell):
    """The export's spreadsheet guard: a quote mark before a cell that starts
    with a formula character, or with quote marks and then one."""
    stripped = cell.lstrip("'")
    if cell.startswith(FORMULA_STARTS) or (stripped != cell and stripped.startswith(FORMULA_STARTS)):
        return "'" + cell
    return cell


def unguard(cell):
    stripped = cell.lstrip("'")
    if stripped != cell and stripped.startswith(FORMULA_STARTS):
        return cell[1:]
    return cell


def video(index, segment=0, **fields):
    row = {name: "" for name in HEADER}
    row["INDEX_NUM"], row["SEG_NUM"] = str(index), str(segment)
    row.update(fields)
    return row


VIDEOS = [
    video(1, 1, TITLE="Amélie", SUBTITLE="Le fabuleux destin, d'Amélie", MPAA="R", GENRE="DR", MEDIA="VH",
          SOUND="ST", IMAGE="CO", YEAR="2001", START="0", STOP="122", SPEED="SP", STAR="*****",
          STARRING="Audrey Tautou", COSTARRING='Mathieu "Kass" Kassovitz', DIRECTOR="Jean-Pierre Jeunet",
          STUDIO="UGC, Paris", COMMENTS="First line, with a comma\r\nsecond \"quoted\" line\nthird line"),
    video(2, 0, TITLE="=HYPERLINK(\"http://x.y\",\"z\")", SUBTITLE="+1 555 0100", MPAA="-",
          STAR="@", STARRING="'Til Death", COSTARRING="'=already guarded", PRODUCER="Niño ½ £ ß",
          DIRECTOR="  two leading blanks", COMMENTS="=cmd|' /C calc'!A0"),
    video(3),
    video(99999, 999, TITLE="T" * 30, SUBTITLE="Ü" * 30, MPAA="NC-17", GENRE="ZZ", MEDIA="ZZ", SOUND="ZZ",
          IMAGE="ZZ", YEAR="99999", START="99999", STOP="99999", SPEED="SLP", STAR="*****",
          STARRING="s" * 25, COSTARRING="c" * 25, PRODUCER="p" * 25, DIRECTOR="d" * 25, STUDIO="u" * 25,
          COMMENTS=("x" * 70) + "\n" + ("y" * 70) + "\n" + ("z" * 70)),
    video(5, TITLE="Trailing blanks   ", COMMENTS="\nthe first line is blank"),
    video(6, YEAR="0", START="0", STOP="0", TITLE="Zero values"),
]


def read_csv(data):
    return list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))


def expected_cell(name, value):
    if name in NUMBERS:  # a number not set (zero) is left blank
        return str(int(value)) if int(value or "0") else ""
    value = unguard(value)
    if name == "COMMENTS":
        lines = [line.rstrip(" ") for line in value.replace("\r\n", "\n").replace("\r", "\n").split("\n")]
        while lines and not lines[-1]:
            lines.pop()
        value = "\n".join(lines)
    else:
        value = value.rstrip(" ")
    return guard(value)


def catalogue_files(directory):
    """The catalogue's files but the journals, which a refused import may
    leave restarted (they hold nothing of the catalogue's then)."""
    return sorted(name for name in os.listdir(directory) if name.isupper() and not name.endswith(".JNL"))


def main():
    binary = os.path.abspath(sys.argv[1])
    checks = Checks()
    check = checks.check

    with tempfile.TemporaryDirectory() as work:
        first, second = os.path.join(work, "first"), os.path.join(work, "second")
        os.mkdir(first)
        os.mkdir(second)
        source = os.path.join(work, "videos.csv")
        write_csv(source, HEADER, VIDEOS)

        result = run_program(binary, ["--import", source], first)
        check(result.returncode == 0, f"import: exit {result.returncode}, {result.stderr!r}")
        check(result.stderr.decode() == f"reelkpr: {len(VIDEOS)} videos added to {first}/VIDEO.DAT\n",
              f"import message {result.stderr!r}")

        exported = os.path.join(work, "exported.csv")
        result = run_program(binary, ["--export", exported], first)
        if result.returncode != 0 or not os.path.exists(exported):
            checks.fail(f"export: exit {result.returncode}, {result.stderr!r}")
            checks.finish()
        check(result.stdout == b"" and result.stderr == b"", f"export says nothing: {result.stderr!r}")
        with open(exported, "rb") as f:
            data = f.read()
        rows = read_csv(data)
        check(rows[0] == HEADER, f"header {rows[0]}")
        in_index_order = sorted(VIDEOS, key=lambda v: (int(v["INDEX_NUM"]), int(v["SEG_NUM"])))
        expected = [[expected_cell(name, v[name]) for name in HEADER] for v in in_index_order]
        check(len(rows) - 1 == len(expected), f"{len(rows) - 1} rows exported, {len(expected)} imported")
        for got, want in zip(rows[1:], expected):
            for name, g, w in zip(HEADER, got, want):
                check(g == w, f"index {want[0]} {name}: exported {g!r}, expected {w!r}")
        check(data.endswith(b"\r\n") and b"\r\n" in data, "rows end in CR LF")

        stdout = run_program(binary, ["--export", "-"], first)
        check(stdout.returncode == 0 and stdout.stdout == data, "--export - writes the same bytes to stdout")

        result = run_program(binary, ["--import", exported], second)
        check(result.returncode == 0, f"second import: {result.stderr!r}")
        again = run_program(binary, ["--export", "-"], second)
        check(again.stdout == data, "the export imported again exports the same bytes")
        for order in ["title", "BYDIRECTOR", "genre"]:
            a = run_program(binary, ["--export", "-", "--by", order], first).stdout
            b = run_program(binary, ["--export", "-", "--by", order], second).stdout
            check(a == b and len(read_csv(a)) == len(VIDEOS) + 1, f"--by {order} agrees between the catalogues")

        # Code tables.
        types = os.path.join(work, "types.csv")
        type_rows = [["A", "DR", "Drama"], ["B", "VH", "VHS, ½ inch"], ["A", "CO", ""], ["B", "DR", "=same code"]]
        write_csv(types, TYPES_HEADER, type_rows)
        result = run_program(binary, ["--import-types", types], first)
        check(result.returncode == 0, f"import-types: {result.stderr!r}")
        result = run_program(binary, ["--export-types", "-"], first)
        check(read_csv(result.stdout) == [TYPES_HEADER] + [[o, c, guard(d)] for o, c, d in type_rows],
              f"types read back {read_csv(result.stdout)}")

        # A bad file: every problem by line and column, nothing written.
        bad = os.path.join(work, "bad.csv")
        rows = [dict(v) for v in VIDEOS[:3]]
        rows[1]["TITLE"] = "x" * 31
        rows[2]["YEAR"] = "19x9"
        rows[2]["PRODUCER"] = "price in ☃"
        write_csv(bad, HEADER, rows)
        before = {name: open(os.path.join(first, name), "rb").read() for name in catalogue_files(first)}
        result = run_program(binary, ["--import", bad], first)
        # The first row's comments span three lines, so its rows start on lines 2, 5 and 6.
        want = (f"{bad}:5:3: TITLE: 31 characters; the field holds 30\n"
                f"{bad}:6:10: YEAR: \"19x9\" is not a whole number from 0 to 99999\n"
                f"{bad}:6:17: PRODUCER: the character U+2603 ☃ at character 10 is not in code page 437\n"
                f"reelkpr: {bad}: 3 problems; nothing was added\n")
        check(result.returncode == 1, f"bad file: exit {result.returncode}")
        check(result.stderr.decode() == want, f"bad file: {result.stderr.decode()!r}")
        after = {name: open(os.path.join(first, name), "rb").read() for name in catalogue_files(first)}
        check(before == after, "a refused import changes no file")
        empty = os.path.join(work, "empty")
        os.mkdir(empty)
        result = run_program(binary, ["--import", bad], empty)
        check(result.returncode == 1 and os.listdir(empty) == [], "a refused import makes no catalogue")

        # A spreadsheet's semicolons in Windows-1252, with only some columns, and a
        # GCstar collection: each known by its content.
        foreign = os.path.join(work, "foreign")
        os.mkdir(foreign)
        sheet = os.path.join(work, "sheet.csv")
        with open(sheet, "wb") as f:
            f.write("Index_Num;Title;Year\r\n700;\u201cCaf\u00e9\u201d;1999\r\n".encode("cp1252"))
        result = run_program(binary, ["--import", sheet], foreign)
        check(result.returncode == 1 and b"--encoding cp1252" in result.stderr, f"cp1252 as UTF-8: {result.stderr!r}")
        result = run_program(binary, ["--import", sheet, "--encoding", "cp1252"], foreign)
        check(result.returncode == 0 and result.stderr.decode() ==
              f"reelkpr: 1 videos added to {foreign}/VIDEO.DAT; 2 characters that code page 437 lacks written as "
              "the nearest it holds\n", f"cp1252: {result.stderr!r}")
        gcs = os.path.join(work, "films.gcs")
        with open(gcs, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<collection type="GCfilms" items="1">\n'
                    ' <item id="701" title="Playtime" date="1967" director="Jacques Tati"><comment>70 mm</comment>'
                    '</item>\n</collection>\n')
        result = run_program(binary, ["--import", gcs], foreign)
        check(result.returncode == 0 and result.stderr.decode() ==
              f"reelkpr: 1 videos from a GCstar collection added to {foreign}/VIDEO.DAT\n", f"gcs: {result.stderr!r}")
        result = run_program(binary, ["--import", gcs], foreign)
        check(result.returncode == 1 and b"INDEX_NUM 701, SEG_NUM 0 are in the catalogue already" in result.stderr,
              f"gcs twice: {result.stderr!r}")
        rows = {row[0]: row for row in read_csv(run_program(binary, ["--export", "-"], foreign).stdout)[1:]}
        check(rows["700"][2] == '"Café"' and rows["700"][9] == "1999", f"the sheet's video: {rows['700']}")
        check(rows["701"][2] == "Playtime" and rows["701"][17] == "Jacques Tati" and rows["701"][19] == "70 mm",
              f"the collection's video: {rows['701']}")

        # An input larger than the memory the program may have: a line of 2 GiB
        # (a sparse file of zeros) under an address-space limit of 1 GiB, as the
        # header, and after 2,000 good rows, which the import has begun to write.
        huge = os.path.join(work, "huge.csv")
        rows_first = b"INDEX_NUM,TITLE\r\n" + b"".join(b"%d,Written first\r\n" % i for i in range(1, 2001))
        for start in (b"", rows_first + b"2001,"):
            with open(huge, "wb") as f:
                f.write(start)
                f.truncate(2 << 30)
            limited = os.path.join(work, "limited")
            os.mkdir(limited)
            result = subprocess.run([binary, "--import", huge], cwd=limited, capture_output=True, timeout=DEADLINE,
                                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30)))
            want = f"reelkpr: {huge} ({2 << 30} bytes) is too large to import in the memory there is; nothing was added\n"
            after = f"after {len(start)} bytes"
            check(result.returncode == 2, f"too large {after}: exit {result.returncode}")
            check(result.stderr.decode() == want, f"too large {after}: {result.stderr[:300]!r}")
            check(os.listdir(limited) == [], f"an import too large makes no catalogue, {after}: {os.listdir(limited)}")
            os.rmdir(limited)
            os.remove(huge)

        # Another program holds the catalogue's lock.
        with open(os.path.join(first, "VIDEO.DAT"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            for args in (["--import", source], ["--export", os.path.join(work, "locked.csv")],
                         ["--report", os.path.join(work, "locked.html")]):
                result = run_program(binary, args, first)
                check(result.returncode == 2, f"{args[0]} while locked: exit {result.returncode}")
                check(b"is open in another ReelKeeperMax" in result.stderr, f"{args[0]}: {result.stderr!r}")
            check(not os.path.exists(os.path.join(work, "locked.csv")), "nothing exported while locked")
            check(not os.path.exists(os.path.join(work, "locked.html")), "no report while locked")
        after = {name: open(os.path.join(first, name), "rb").read() for name in catalogue_files(first)}
        check(before == after, "a refused command changes no file")

    checks.finish()


if __name__ == "__main__":
    main()
