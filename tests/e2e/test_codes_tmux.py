#!/usr/bin/env python3
"""The code tables in a real terminal (tmux, 80 x 25), on a fresh directory:
rows added, changed and deleted in each of the four code tables through the
type-tables menu, each list checked on the screen after every step; then a
video added with its genre, media, sound and image codes chosen with F5 from
the lookup. After the program has ended, TYPES.DAT must hold exactly the rows
left and TYPES.K01 must agree with them, and the video must hold the chosen
codes (checked by the app tests' TypesFilesCheck and VideoFilesCheck, run on
the directory).

Usage: test_codes_tmux.py path/to/reelkpr
"""

import shutil
import sys
import tempfile

from test_catalogue_tmux import read_files
from tmux_harness import Checks, Terminal

# Menu position, table letter, list title, page rows, form title.
TABLES = [
    (0, "A", "List Genre Type Table", 11, "Modify Genre Type File"),
    (1, "B", "List Media Types", 10, "Modify Media Type Codes"),
    (2, "C", "List Sound Type Codes", 11, "Modify Sound Type Codes Record"),
    (3, "D", "List Image Type Codes", 11, "Modify Image Type Coes"),
]

# Per table: the rows added (in this order; the code typed as given, so
# lower case and a leading blank are put right by the form), then one change
# (the row's code, the new code or None, the new description or None) and
# one delete (the code). Genre and media share the code WE.
STEPS = {
    "A": {"add": [("dr", "Drama"), ("AC", "Action"), ("sf", "Science fiction"), ("WE", "Western"),
                  (" x", "Experimental")],
          "change": ("AC", "ZZ", None), "delete": "SF"},
    "B": {"add": [("VH", "VHS"), ("DV", "DVD"), ("LD", "Laserdisc"), ("we", "Web download")],
          "change": ("DV", None, "Digital video disc"), "delete": "LD"},
    "C": {"add": [("ST", "Stereo"), ("MO", "Mono"), ("DS", "Dolby surround")],
          "change": ("ST", "S2", None), "delete": "DS"},
    "D": {"add": [("CO", "Colour"), ("BW", "Black and white"), ("WS", "Widescreen")],
          "change": ("WS", "LB", "Letterbox"), "delete": "BW"},
}
# The code chosen with F5 in each code field of the video form.
CHOSEN = {"A": "WE", "B": "VH", "C": "S2", "D": "LB"}


class Table:
    """What a list should show: rows in code order, equal codes in the order
    they were added; a changed row is added again after its equals."""

    def __init__(self):
        self.rows = []  # [code, description], in list order

    def add(self, code, description):
        at = len(self.rows)
        while at > 0 and self.rows[at - 1][0].ljust(2).encode("cp437") > code.ljust(2).encode("cp437"):
            at -= 1
        self.rows.insert(at, [code, description])
        return at

    def index(self, code):
        return [r[0] for r in self.rows].index(code)

    def lines(self, gap=5):
        """As a list shows them; the lookup puts one more blank between."""
        return [c.ljust(2) + " " * gap + d for c, d in self.rows]


def find_window(screen, heading):
    """The top row and left column (0-based) of the window whose row 5 (list)
    shows `heading` at its column 3."""
    for r, line in enumerate(screen.text_rows()):
        at = line.find(heading)
        if at >= 0:
            return r - 4, at - 2
    return None


def shown(screen, heading, first_list_row, page_rows, code_column):
    place = find_window(screen, heading)
    if place is None:
        return None
    top, left = place
    lines = screen.text_rows()
    out = []
    for r in range(page_rows):
        line = lines[top + first_list_row - 1 + r][left + code_column - 1:left + code_column - 1 + 38].rstrip()
        if line:
            out.append(line)
    return out


def list_rows(screen, page_rows):
    return shown(screen, "Code    Description", 7, page_rows, 4)


def lookup_rows(screen):
    return shown(screen, "Code     Description", 9 - 2, 9, 4)  # the lookup's heading is on row 7


def list_bar_row(screen, page_rows):
    return bar_row(screen, "Code    Description", 7, page_rows)


def bar_row(screen, heading, first_list_row, page_rows):
    place = find_window(screen, heading)
    if place is None:
        return 0
    top, left = place
    grid = screen.grid()
    for r in range(page_rows):
        cell = grid[top + first_list_row - 1 + r][left + 2]
        if cell.fg == 4 and cell.bg == 7:  # 0x71: blue on light grey
            return r + 1
    return 0


def type_row(term, code, description):
    """Fills the add form, which must be showing: the row is written when
    the description is completed."""
    term.send_text(code)
    term.send_keys("Enter")
    term.send_text(description)
    term.send_keys("Enter")


def to_row(term, index, page_rows):
    term.send_keys("C-PageUp", *(["Down"] * index))
    term.wait_screen(lambda s: list_bar_row(s, page_rows) == index + 1, "the bar on row %d" % (index + 1))


def maintain(failures, term, position, letter, title, page_rows, form_title):
    steps = STEPS[letter]
    model = Table()
    term.send_keys(*(["Down"] * position + ["Enter"]))
    # An empty table goes straight to the add form.
    term.settle(form_title)
    for n, (code, description) in enumerate(steps["add"]):
        if n:
            term.send_keys("Insert")
            term.settle(form_title)
        term.settle("Record will be Added")
        type_row(term, code, description)
        at = model.add(code.strip().upper(), description)
        term.settle(title, gone=form_title)
        failures.expect(term, lambda s: list_rows(s, page_rows) == model.lines()
                        and list_bar_row(s, page_rows) == at + 1, "%s: after adding %r, the bar on it" % (letter, code))

    old, new_code, new_description = steps["change"]
    at = model.index(old)
    to_row(term, at, page_rows)
    term.send_keys("Enter")
    term.settle("Record will be Changed")
    if new_code:
        term.send_text(new_code)
    term.send_keys("Enter")
    if new_description:
        term.send_keys("C-Home")
        term.send_text(new_description)
    term.send_keys("C-j")  # Ctrl-Enter
    term.settle(title, gone=form_title)
    row = model.rows.pop(at)
    model.add(new_code or row[0], new_description or row[1])
    failures.expect(term, lambda s: list_rows(s, page_rows) == model.lines(), "%s: after changing %r" % (letter, old))

    at = model.index(steps["delete"])
    to_row(term, at, page_rows)
    term.send_keys("Delete")
    term.settle("Press Enter to Delete")
    term.send_keys("x")  # beeps; the confirmation is asked again
    term.send_keys("Enter")
    term.settle(title, gone=form_title)
    model.rows.pop(at)
    failures.expect(term, lambda s: list_rows(s, page_rows) == model.lines(),
                    "%s: after deleting %r" % (letter, steps["delete"]))
    term.send_keys("Escape")
    term.settle("Table To Modify:", gone=title)
    return model


def choose_code(failures, term, letter, model):
    """F5 in the code field the form is in; picks CHOSEN[letter]."""
    term.send_keys("F5")
    term.settle("Codes Lookup Table")
    failures.expect(term, lambda s: lookup_rows(s) == model.lines(6), "lookup %s: its rows" % letter)
    term.send_keys(*(["Down"] * model.index(CHOSEN[letter]) + ["Enter"]))
    term.settle("Maintain Video Database Record", gone="Codes Lookup Table")


def main():
    binary = sys.argv[1]
    directory = tempfile.mkdtemp(prefix="rkcodes")
    failures = Checks()
    models = {}
    try:
        with Terminal([binary], cwd=directory) as term:
            term.settle("Main Menu")
            term.send_keys("Down", "Enter")  # Type Code Tables
            for position, letter, title, page_rows, form_title in TABLES:
                term.settle("Table To Modify:")
                models[letter] = maintain(failures, term, position, letter, title, page_rows, form_title)
            term.send_keys("Escape")
            term.settle("Main Menu", gone="Table To Modify:")

            term.send_keys("Enter")  # Video Display Tables
            term.settle("Display Video Database By:")
            term.send_keys("Enter")  # Index Number: an empty file goes to the add form
            term.settle("Record will be Added")
            term.send_text("0007")
            term.send_keys("Enter", "Enter")
            term.send_text("Red River")
            term.send_keys("Enter", "Enter", "Enter", "Enter")  # subtitle, MPAA, star rating
            for letter in "ABCD":
                choose_code(failures, term, letter, models[letter])
            term.send_keys("C-j")  # Ctrl-Enter writes
            term.settle("[INDEX]")
            failures.expect(term, lambda s: s.has("Red River"), "the video is listed")
            term.send_keys("Escape")
            term.settle("Display Video Database By:")
            term.send_keys("Escape")
            term.settle("Main Menu", gone="Display Video Database By:")
            term.send_keys("Escape")
            code = term.wait_exit()
            failures.check(code == 0, "exit code %r" % code)

        result, lines = read_files(binary, directory, "TypesFilesCheck")
        failures.check(result.returncode == 0, "the types file check failed:\n" + result.stdout[-3000:])
        want = sorted("%s|%s|%s" % (letter, c, d) for letter, m in models.items() for c, d in m.rows)
        failures.check(sorted(lines) == want, "the rows on disk differ:\nwant %r\n got %r" % (want, sorted(lines)))

        result, lines = read_files(binary, directory, "VideoFilesCheck")
        failures.check(result.returncode == 0, "the video file check failed:\n" + result.stdout[-3000:])
        fields = lines[0].split("|") if len(lines) == 1 else []
        failures.check(fields[5:9] == [CHOSEN[t] for t in "ABCD"],
                       "the video's codes: %r" % (fields[5:9] if fields else lines))
    finally:
        shutil.rmtree(directory, ignore_errors=True)

    failures.finish()


if __name__ == "__main__":
    main()
