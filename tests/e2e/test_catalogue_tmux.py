#!/usr/bin/env python3
"""The video catalogue in a real terminal (tmux, 80 x 25), on a fresh
directory: 30 videos typed in through the form (some with three lines of
comments, some with accented titles), each of the eight lists showing them
in its order and paging through them, a search in every list that has one,
a change and a delete. After the program has ended, the files must hold
exactly the records typed and every key must agree with them (checked by
the app tests' VideoFilesCheck, run on the directory).

Usage: test_catalogue_tmux.py path/to/reelkpr
"""

import os
import shutil
import subprocess
import sys
import tempfile

from tmux_harness import Checks, Terminal

P = 14
FIELDS = ["index", "seg", "title", "subtitle", "mpaa", "genre", "media", "sound", "image", "year", "start",
          "stop", "speed", "star", "starring", "costarring", "producer", "director", "studio"]
# The form's order of fields (the star rating comes right after MPAA).
FORM_ORDER = ["index", "seg", "title", "subtitle", "mpaa", "star", "genre", "media", "sound", "image", "year",
              "start", "stop", "speed", "starring", "costarring", "producer", "director", "studio"]
UPPER = {"mpaa", "star", "genre", "media", "sound", "image", "speed"}
NUMBERS = {"index": 4, "seg": 2, "year": 4, "start": 4, "stop": 4}

TITLES = ["Amélie", "Brazil", "Casablanca", "Dune", "Élite Squad", "Fargo", "Gattaca", "Heat", "Ikiru",
          "Jaws", "Kes", "Léon", "Metropolis", "Nosferatu", "Oldboy", "Psycho", "Quiz Show", "Ran",
          "Solaris", "Tampopo", "Umberto D.", "Vertigo", "Wall-E", "Xanadu", "Yojimbo", "Zelig",
          "alien", "brief encounter", "Chinatown", "Das Boot"]
ACTORS = ["Tautou", "Pryce", "Bogart", "MacLachlan", "Moura", "McDormand", "Hawke", "Pacino", "Shimura",
          "Scheider"]
MPAA = ["G", "PG", "PG-13", "R", "NR"]
GENRES = ["DR", "CO", "SF", "TH", "HO"]


def videos():
    out = []
    for i, title in enumerate(TITLES):
        v = {
            "index": (i * 37) % 97 + 1, "seg": i % 3 + 1, "title": title, "subtitle": "Part %d" % (i % 4),
            "mpaa": MPAA[i % 5], "star": "*" * (i % 5 + 1), "genre": GENRES[(i * 3) % 5], "media": "VH",
            "sound": "ST" if i % 2 else "MO", "image": "CO", "year": 1930 + i * 3, "start": i * 100,
            "stop": i * 100 + 95, "speed": "SP", "starring": ACTORS[i % 10] + " " + chr(65 + i % 26),
            "costarring": "" if i % 7 == 0 else ACTORS[(i * 3) % 10], "producer": "Producer %02d" % (i % 6),
            "director": "Director %s" % chr(90 - i % 9), "studio": "Studio %d" % (i % 4),
            "comments": [],
        }
        if i % 5 == 0:
            v["comments"] = ["Comment line one of %s" % title, "and a second line", "Éclair third line"]
        elif i % 5 == 2:
            v["comments"] = ["Short remark"]
        out.append(v)
    return out


def cp437(text):
    return text.encode("cp437")


def fold(text):
    """Key bytes of a string component: a-z compare as A-Z."""
    return bytes(b - 32 if 97 <= b <= 122 else b for b in cp437(text))


KEY_OF = {
    "BYINDEX": lambda v: (v["index"], v["seg"]),
    "BYTITLE": lambda v: (fold(v["title"].ljust(30)), v["index"], v["seg"]),
    "BYMPAA": lambda v: (fold(v["mpaa"].ljust(5)), fold(v["title"].ljust(30)), v["index"], v["seg"]),
    "BYGENRE": lambda v: (fold(v["genre"].ljust(2)), fold(v["title"].ljust(30)), v["index"], v["seg"]),
    "BYSTARRING": lambda v: (fold(v["starring"].ljust(25)), fold(v["title"].ljust(30)), v["index"], v["seg"]),
    "BYCOSTAR": lambda v: (fold(v["costarring"].ljust(25)), fold(v["title"].ljust(30)), v["index"], v["seg"]),
    "BYPRODUCER": lambda v: (fold(v["producer"].ljust(25)), fold(v["title"].ljust(30)), v["index"], v["seg"]),
    "BYDIRECTOR": lambda v: (fold(v["director"].ljust(25)), fold(v["title"].ljust(30)), v["index"], v["seg"]),
}
# The lists in menu order: procedure, page rows, title column, search field
# (None for BYMPAA) and the menu text.
LISTS = [
    ("BYINDEX", 14, 11, "index"), ("BYTITLE", 14, 3, "title"), ("BYMPAA", 16, 9, None),
    ("BYGENRE", 14, 6, "genre"), ("BYSTARRING", 14, 29, "starring"), ("BYCOSTAR", 14, 29, "costarring"),
    ("BYPRODUCER", 14, 29, "producer"), ("BYDIRECTOR", 14, 29, "director"),
]


def type_video(term, v):
    """Fills the add form, which must be showing, and writes with Ctrl-Enter."""
    for name in FORM_ORDER:
        value = v[name]
        if name in NUMBERS:
            term.send_text("%0*d" % (NUMBERS[name], value))
        elif value:
            term.send_text(value)
        term.send_keys("Enter")
    for n, line in enumerate(v["comments"]):
        if n:
            term.send_keys("Enter")
        term.send_text(line)
    term.send_keys("C-j")  # Ctrl-Enter


def shown_titles(screen, rows, column):
    lines = screen.text_rows()
    return [lines[6 + r][column - 1:column - 1 + 30].rstrip() for r in range(rows)]


def bar_row(screen, rows):
    grid = screen.grid()
    for r in range(rows):
        cell = grid[6 + r][1]
        if cell.fg == 4 and cell.bg == 7:  # 0x71: blue on light grey
            return r + 1
    return 0


def check_pages(failures, term, name, rows, column, ordered):
    """The first page, PgDn to the next, Ctrl-PgDn to the last, Ctrl-PgUp."""
    titles = [v["title"] for v in ordered]
    n = len(titles)
    first = titles[:rows]
    failures.expect(term, lambda s: shown_titles(s, rows, column) == first and bar_row(s, rows) == 1,
                    "%s: first page" % name)
    term.send_keys("PageDown")
    start = min(rows, n - rows)
    failures.expect(term, lambda s: shown_titles(s, rows, column) == titles[start:start + rows], "%s: PgDn" % name)
    term.send_keys("C-PageDown")
    failures.expect(term, lambda s: shown_titles(s, rows, column) == titles[n - rows:] and bar_row(s, rows) == rows,
                    "%s: Ctrl-PgDn, the bar on the last row" % name)
    term.send_keys("C-PageUp")
    failures.expect(term, lambda s: shown_titles(s, rows, column) == first and bar_row(s, rows) == 1,
                    "%s: Ctrl-PgUp, the bar on the first row" % name)


def search_text(v, field):
    if field == "index":
        return str(v["index"])
    return v[field][:3]


def check_search(failures, term, name, rows, column, ordered, field):
    """Types the start of a value from the middle of the order; the page then
    starts at the first record not below it, with the bar on it."""
    target = ordered[len(ordered) // 2]
    text = search_text(target, field)
    if not text:
        return
    term.send_text(text)
    key = KEY_OF[name]
    # The record buffer is clear after the page fill, so the search value
    # is the text typed with every other component blank or zero.
    probe = {name: 0 if name in NUMBERS else "" for name in FIELDS}
    probe[field] = target["index"] if field == "index" else text
    found = [v for v in ordered if key(v) >= key(probe)]
    want = found[0]["title"] if found else ordered[-1]["title"]

    def highlighted(screen):
        row = bar_row(screen, rows)
        return row > 0 and shown_titles(screen, rows, column)[row - 1] == want

    failures.expect(term, highlighted, "%s: search %r should highlight %r" % (name, text, want))
    term.send_keys("Escape")  # leaves the list: blanks the search, then returns


def open_list(term, position, tag):
    """From the display-tables menu (highlight on its first item)."""
    term.settle("Display Video Database By:")
    term.send_keys(*(["Down"] * position + ["Enter"]))
    term.settle(tag)


def quit_from_list(term):
    """From a video list: Esc to the list menu, Esc to the main menu and Esc
    to end the program; returns its exit code."""
    term.send_keys("Escape")
    term.settle("Display Video Database By:")
    term.send_keys("Escape")
    term.settle("Main Menu")
    term.send_keys("Escape")
    return term.wait_exit()


def read_files(binary, directory, check="VideoFilesCheck"):
    """Runs the file check `check` (files_check, built beside the program) on
    the catalogue in `directory`: returns its run and the lines it wrote,
    one a record."""
    tests = os.path.join(os.path.dirname(os.path.abspath(binary)), "files_check")
    if not os.path.exists(tests):
        raise SystemExit("FAIL: %s is missing: the file check is built beside the program" % tests)
    out = os.path.join(directory, "check.txt")
    env = dict(os.environ, REELKPR_CHECK_DIR=directory, REELKPR_CHECK_OUT=out)
    result = subprocess.run([tests, "--gtest_filter=%s.*" % check], env=env, capture_output=True, text=True,
                            errors="replace")
    with open(out, "rb") as f:
        lines = f.read().decode("cp437").splitlines()
    os.remove(out)
    return result, lines


def expected_line(v):
    values = []
    for name in FIELDS:
        value = v[name]
        values.append(str(value) if name in NUMBERS else (value.upper() if name in UPPER else value))
    comments = "".join(line.ljust(70) for line in v["comments"]).rstrip()
    return "|".join(values) + "|" + comments


def main():
    binary = sys.argv[1]
    directory = tempfile.mkdtemp(prefix="rkcat")
    failures = Checks()
    catalogue = videos()
    try:
        with Terminal([binary], cwd=directory) as term:
            term.settle("Main Menu")
            term.send_keys("Enter")          # Video Display Tables
            open_list(term, 0, "[ADD/CHANGE]")  # an empty file goes to the add form at once
            for n, v in enumerate(catalogue):
                term.settle("Record will be Added")
                type_video(term, v)
                term.settle("[INDEX]")
                if n + 1 < len(catalogue):
                    term.send_keys("Insert")
            term.send_keys("Escape")

            for position, (name, rows, column, field) in enumerate(LISTS):
                tag = {"BYSTARRING": "[STAR]", "BYCOSTAR": "[COSTAR]"}.get(name, "[%s]" % name[2:])
                open_list(term, position, tag)
                ordered = sorted(catalogue, key=KEY_OF[name])
                check_pages(failures, term, name, rows, column, ordered)
                if field:
                    check_search(failures, term, name, rows, column, ordered, field)
                else:
                    # A character key does nothing in BYMPAA: the Down
                    # after it moves the bar one row, and that is all.
                    before = term.text()
                    term.send_text("A")
                    term.send_keys("Down")
                    term.wait_screen(lambda s: bar_row(s, rows) == 2, "the bar on the second row")
                    failures.check(term.text() == before, "BYMPAA: a character key changed the screen", term.text())
                    term.send_keys("Escape")

            # A change in BYTITLE: the second record in title order gets the
            # title "Zulu", which moves it to the end, with the bar on it.
            open_list(term, 1, "[TITLE]")
            term.wait_screen(lambda s: bar_row(s, P) == 1, "the bar on the first row")
            term.send_keys("Down")
            term.wait_screen(lambda s: bar_row(s, P) == 2, "the bar on the second row")
            term.send_keys("Enter")
            term.settle("Record will be Changed")
            term.send_keys("Enter", "Enter", "C-Home")
            term.send_text("Zulu")
            term.send_keys("C-j")
            term.settle("[TITLE]")
            changed = sorted(catalogue, key=KEY_OF["BYTITLE"])[1]
            changed["title"] = "Zulu"
            last_page = [v["title"] for v in sorted(catalogue, key=KEY_OF["BYTITLE"])[-P:]]

            def zulu_highlighted(screen):
                row = bar_row(screen, P)
                return row > 0 and shown_titles(screen, P, 3)[row - 1] == "Zulu"

            failures.expect(term, lambda s: shown_titles(s, P, 3) == last_page and zulu_highlighted(s),
                            "the page around the changed record, the bar on it")
            term.send_keys("Escape")

            # A delete in BYINDEX: the first record.
            open_list(term, 0, "[INDEX]")
            first = sorted(catalogue, key=KEY_OF["BYINDEX"])[0]
            term.send_keys("Delete")
            term.settle("Press Enter to Delete")
            term.send_keys("Enter")
            term.settle("[INDEX]")
            catalogue.remove(first)
            first_page = [v["title"] for v in sorted(catalogue, key=KEY_OF["BYINDEX"])[:P]]
            failures.expect(term, lambda s: shown_titles(s, P, 11) == first_page, "the page after the delete")
            code = quit_from_list(term)
            failures.check(code == 0, "exit code %r" % code)

        result, lines = read_files(binary, directory)
        failures.check(result.returncode == 0, "the file check failed:\n" + result.stdout[-3000:])
        want = sorted(expected_line(v) for v in catalogue)
        got = sorted(lines)
        failures.check(got == want, "the records on disk differ:\n" + "\n".join(
            "want %r\n got %r" % (w, g) for w, g in zip(want, got) if w != g)[:3000] +
            "\n(%d records, %d expected)" % (len(got), len(want)))
    finally:
        shutil.rmtree(directory, ignore_errors=True)

    failures.finish()


if __name__ == "__main__":
    main()
