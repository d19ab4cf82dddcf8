#!/usr/bin/env python3
"""Every kind of screen in an 80 x 24 terminal, twice: in tmux as it is,
which ignores the program's request for a 25th row, so that the display is
shown through a 24-row view (rows 2-25 unless the cursor, the place worked
on or the topmost window needs row 1), and in tmux behind
growing_terminal.py, which grows the window to 25 rows when asked and back
to 24 when the program gives it back. The walk: the main menu, the
display-tables menu, the eight video lists, the video form with its help
window and its code lookup, the type-tables menu, the four code lists and
their forms, the program stop window, the device error window and the
program halt report.

Usage: test_small_terminal_tmux.py path/to/reelkpr
"""

import os
import shutil
import sys
import tempfile

from tmux_harness import Checks, Terminal, run_tests
from walks import damage_header, import_catalogue, leave_list, open_add_form, type_video, video

HERE = os.path.dirname(os.path.abspath(__file__))
GROWING = os.path.join(HERE, "growing_terminal.py")

LISTS = ["Index Number", "Video Title", "MPAA Rating", "Genre", "Starring Actor", "Costarring Actor", "Producer",
         "Director"]
CODE_LISTS = ["List Genre Type Table", "List Media Types", "List Sound Type Codes", "List Image Type Codes"]


def make_catalogue(binary, directory):
    videos = [video(i, "Title %02d" % i, MPAA="PG", GENRE="AA", YEAR="1990", STARRING="Star %02d" % i,
                    COSTARRING="Co %02d" % i, PRODUCER="Producer %02d" % i, DIRECTOR="Director %02d" % i)
              for i in range(1, 31)]
    codes = [[owner, owner + chr(64 + k), "Code %s %d" % (owner, k)] for owner in "ABCD" for k in range(1, 13)]
    import_catalogue(binary, directory, videos, codes)


class Run:
    """One program in an 80 x 24 pane, growing or not."""

    def __init__(self, binary, directory, grows, env=None):
        command = [sys.executable, GROWING, binary] if grows else [binary]
        self.grows = grows
        self.term = Terminal(command, cwd=directory, env=env, height=24)
        self.rows = 24

    def start(self, failures, name, text):
        """Waits for `text`; a growing terminal must have grown by then."""
        if self.grows:
            self.term.wait_for(lambda _: self.term.show("#{window_height}") == "25", "the window to grow")
            self.rows = self.term.height = 25
        else:
            failures.check(self.term.show("#{window_height}") == "24", "%s: tmux grew the window" % name)
        return self.term.wait_for_text(text)

    def display_row(self, row):
        """The pane row (from 0) that shows display row `row` (from 1): the
        view is rows 2-25 on 24 rows for the screens walked here."""
        return row - 1 if self.rows == 25 else row - 2

    def expect_cursor(self, failures, name, row, column):
        want = (self.display_row(row), column - 1, True)
        try:
            self.term.wait_for(lambda _: self.term.cursor() == want, "the cursor")
        except TimeoutError as e:
            failures.fail("%s: the cursor at %r, wants %r" % (name, self.term.cursor(), want), str(e))

    def expect_title_row(self, failures, name):
        """Row 1 of the display shows only in a grown terminal."""
        rows = self.term.text_rows()
        failures.check(("ReelKeeperMax" in rows[0]) == self.grows, "%s: row 1 of the display" % name,
                       self.term.text())

    def finish(self, failures, name):
        code = self.term.wait_exit()
        failures.check(code == 0, "%s: exit code %r" % (name, code), self.term.text())
        failures.check(self.term.show("#{window_height}") == "24", "%s: the window was not given its 24 rows back"
                       % name)
        self.term.close()


def walk_catalogue(failures, run, name):
    term = run.term
    run.start(failures, name, "Main Menu")
    term.wait_for_text("F1=Help")
    run.expect_title_row(failures, name + ", main menu")
    term.send_keys("Enter")
    term.wait_for_text("Display Video Database By:")
    for position, heading in enumerate(LISTS):
        term.send_keys(*(["Down"] * position + ["Enter"]))
        term.wait_for_text("List Video Database By " + heading)
        # Both legend rows (24 and 25) and the search line are in sight.
        term.wait_for_text("INS=Add  DEL=Remove")
        if heading != "MPAA Rating":  # the one list without a search
            term.wait_for_text("Search For")
        term.send_keys("Escape")
        term.wait_for_text("Display Video Database By:")
        term.send_keys("Home")
    term.send_keys("Enter")
    term.wait_for_text("List Video Database By Index Number")
    term.send_keys("End")  # the bar to the page's last row (display row 20)
    rows = term.wait_for_text("Title 14").text_rows()
    failures.check("Title 14" in rows[run.display_row(20)], "%s: the bar's row" % name, term.text())
    term.send_keys("Enter")
    term.wait_for_text("Record will be Changed")
    run.expect_cursor(failures, name + ", form", 6, 26)  # Index Number
    term.send_keys("F1")
    term.wait_for_text("Tab=Next link")
    term.send_keys("Escape")
    term.wait_gone("Tab=Next link")
    term.send_keys(*["Enter"] * 6)  # segment, title, subtitle, MPAA, stars, genre
    run.expect_cursor(failures, name + ", genre", 10, 26)
    term.send_keys("F5")
    term.wait_for_text("Codes Lookup Table")
    term.wait_for_text("Code A 1")
    term.send_keys("Escape")
    term.wait_gone("Codes Lookup Table")
    term.send_keys("C-]")  # Ctrl-Esc: leave the form without writing
    term.wait_for_text("List Video Database By Index Number")
    term.send_keys("C-c")
    term.wait_for_text("Program Stop")
    term.wait_for_text("Press Esc to quit program, Enter to continue")
    term.send_keys("Enter")
    term.wait_gone("Program Stop")
    term.send_keys("Escape")
    term.wait_for_text("Display Video Database By:")
    term.send_keys("Escape")
    term.wait_gone("Display Video Database By:")
    term.send_keys("Down", "Enter")
    term.wait_for_text("Table To Modify:")
    for position, title in enumerate(CODE_LISTS):
        term.send_keys(*(["Down"] * position + ["Enter"]))
        term.wait_for_text(title)
        term.wait_for_text("Code    Description")
        term.send_keys("Insert")
        term.wait_for_text("Type Code   :")
        term.send_keys("C-]")
        term.wait_gone("Type Code   :")
        term.send_keys("Escape")
        term.wait_for_text("Table To Modify:")
        term.wait_gone(title)
        term.send_keys("Home")
    term.send_keys("Escape")
    term.wait_gone("Table To Modify:")
    term.send_keys("Escape")
    run.finish(failures, name)


def test_catalogue_still(binary, failures, directory):
    make_catalogue(binary, directory)
    walk_catalogue(failures, Run(binary, directory, grows=False), "24 rows")


def test_catalogue_grows(binary, failures, directory):
    make_catalogue(binary, directory)
    walk_catalogue(failures, Run(binary, directory, grows=True), "grows")


def device_window(binary, failures, directory, grows):
    name = "device window, %s" % ("grows" if grows else "24 rows")
    marker = os.path.join(tempfile.mkdtemp(prefix="rkfull"), "FULL")
    try:
        run = Run(binary, directory, grows, env={"REELKPR_TEST_DISK_FULL": marker})
        term = run.term
        run.start(failures, name, "Main Menu")
        open_add_form(term)
        run.expect_cursor(failures, name, 6, 26)
        open(marker, "w").close()
        type_video(term, 1, "Full disk")
        term.wait_for_text("Error on disk during write")
        term.wait_for_text("Retry")
        os.unlink(marker)
        term.send_keys("r")
        term.wait_for_text("List Video Database By Index Number")
        term.wait_for_text("Full disk")
        leave_list(term)
        run.finish(failures, name)
    finally:
        shutil.rmtree(os.path.dirname(marker), ignore_errors=True)


def test_device_window(binary, failures, directory):
    for grows in (False, True):
        here = tempfile.mkdtemp(dir=directory)
        device_window(binary, failures, here, grows)


def test_halt_report(binary, failures, directory):
    for grows in (False, True):
        name = "halt report, %s" % ("grows" if grows else "24 rows")
        here = tempfile.mkdtemp(dir=directory)
        make_catalogue(binary, here)
        damage_header(here)
        run = Run(binary, here, grows)
        run.start(failures, name, "Program Halt")
        run.term.wait_for_text("Press any key to continue")
        run.term.wait_for_text("ERROR CODE:36")
        run.term.send_keys("Enter")
        code = run.term.wait_exit()
        failures.check(code == 255, "%s: exit code %r" % (name, code))
        failures.check(run.term.show("#{window_height}") == "24", "%s: the window kept 25 rows" % name)
        run.term.close()


def main():
    run_tests(os.path.abspath(sys.argv[1]), Checks(),
              (test_catalogue_still, test_catalogue_grows, test_device_window, test_halt_report))


if __name__ == "__main__":
    main()
