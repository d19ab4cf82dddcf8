#!/usr/bin/env python3
"""The mouse in a real terminal (tmux): the program asks for SGR mouse
reports (and leaves the mouse to the terminal with REELKPR_MOUSE=0), a click
on a menu item, a list row, a code row or a help link moves the highlight
there and a second click acts as Enter, the wheel moves it as Up and Down
do, a click on Retry in the device error window chooses it, and in an
80 x 24 terminal a click lands on the display row the view shows there.
The reports are sent as the bytes a terminal sends (CSI < b ; x ; y M and
m), a press and its release each time.

Usage: test_mouse_tmux.py path/to/reelkpr
"""

import os
import shutil
import sys
import tempfile

from tmux_harness import Checks, Terminal, run_tests
from walks import import_catalogue, leave_list, open_add_form, type_video, video

LEFT, WHEEL_UP, WHEEL_DOWN = 0, 64, 65


def make_catalogue(binary, directory):
    codes = [[owner, owner + chr(64 + k), "Code %s %d" % (owner, k)] for owner in "ABCD" for k in range(1, 6)]
    import_catalogue(binary, directory, [video(i, "Title %02d" % i) for i in range(1, 21)], codes)


def press(term, button, row, column):
    """A press and its release at the terminal's cell (row, column), from 1."""
    term.send_hex(("\x1b[<%d;%d;%dM" % (button, column, row)).encode())
    if button == LEFT:
        term.send_hex(("\x1b[<%d;%d;%dm" % (button, column, row)).encode())


def click(term, row, column):
    press(term, LEFT, row, column)


def highlighted(screen, row, column, colour):
    """Whether the cell at (row, column), from 1, has the background `colour`."""
    return screen.grid()[row - 1][column - 1].bg == colour


def row_of(screen, text):
    """The row (from 1) on which `text` shows, 0 when none."""
    for r, line in enumerate(screen.text_rows()):
        if text in line:
            return r + 1
    return 0


def test_clicks_and_the_wheel(binary, checks, directory):
    make_catalogue(binary, directory)
    with Terminal([binary], cwd=directory) as term:
        screen = term.wait_for_text("Main Menu")
        checks.check(term.show("#{mouse_any_flag} #{mouse_sgr_flag}") == "1 1", "the mouse modes are not on")
        bar = screen.grid()[5][10].bg  # "Video Display Tables", highlighted
        # A click on "Type Code Tables" moves the highlight there; a second opens it.
        click(term, 7, 12)
        checks.expect(term, lambda s: highlighted(s, 7, 12, bar) and not highlighted(s, 6, 12, bar),
                      "main menu: a click moves the highlight")
        click(term, 7, 12)
        term.wait_for_text("Table To Modify:")
        # The code lists: the wheel down to the media types, and a click on
        # the highlighted item opens it (without the wheel it would only move).
        screen = term.wait_for_text("Image Type")
        media = row_of(screen, "Media Type")
        column = screen.text_rows()[media - 1].index("Media Type") + 2
        press(term, WHEEL_DOWN, 1, 1)
        click(term, media, column)
        term.wait_for_text("List Media Types")
        screen = term.wait_for_text("Code B 3")
        code_row = row_of(screen, "Code B 3")
        click(term, code_row, screen.text_rows()[code_row - 1].index("Code B 3") + 1)
        click(term, code_row, screen.text_rows()[code_row - 1].index("Code B 3") + 1)
        screen = term.wait_for_text("Type Code   :")
        checks.check(screen.has("Code B 3"), "code list: the second click opened another row", screen.text())
        term.send_keys("C-]")
        term.wait_gone("Type Code   :")
        term.send_keys("Escape")
        term.wait_gone("List Media Types")
        term.send_keys("Escape")
        term.wait_gone("Table To Modify:")
        # The video list: a click on Title 05 and again opens its form.
        term.send_keys("Home", "Enter")
        screen = term.wait_for_text("Display Video Database By:")
        index_row = row_of(screen, "Index Number")
        click(term, index_row, screen.text_rows()[index_row - 1].index("Index Number") + 1)
        click(term, index_row, screen.text_rows()[index_row - 1].index("Index Number") + 1)
        screen = term.wait_for_text("List Video Database By Index Number")
        title_row = row_of(term.wait_for_text("Title 05"), "Title 05")
        click(term, title_row, 12)
        click(term, title_row, 12)
        screen = term.wait_for_text("Record will be Changed")
        checks.check(screen.has("Title 05"), "list: the form of another row", screen.text())
        term.send_keys("C-]")
        term.wait_for_text("List Video Database By Index Number")
        # The wheel moves the bar as Down does; Enter opens the row under it.
        press(term, WHEEL_DOWN, 10, 10)
        press(term, WHEEL_DOWN, 10, 10)
        term.send_keys("Enter")
        screen = term.wait_for_text("Record will be Changed")
        checks.check(screen.has("Title 07"), "list: the wheel moved the bar two rows", screen.text())
        term.send_keys("C-]")
        term.wait_for_text("List Video Database By Index Number")
        term.send_keys("Escape")
        term.wait_for_text("Display Video Database By:")
        term.send_keys("Escape")
        term.wait_gone("Display Video Database By:")
        # Help: a click on the "Type Code Tables" link, and again, follows it;
        # PgUp comes back, the wheel and a click on the highlight follow the next.
        term.send_keys("F1")
        screen = term.wait_for_text("See also:")
        heading = screen.text_rows()[6]
        link_row = [r for r in range(8, 22) if "Type Code Tables" in screen.text_rows()[r]][0] + 1
        click(term, link_row, screen.text_rows()[link_row - 1].index("Type Code Tables") + 1)
        click(term, link_row, screen.text_rows()[link_row - 1].index("Type Code Tables") + 1)
        screen = checks.expect(term, lambda s: s.has("Tab=Next link") and s.text_rows()[6] != heading,
                               "help: the second click follows the link")
        term.send_keys("Escape")
        term.wait_gone("Tab=Next link")
        term.send_keys("Escape")
        code = term.wait_exit()
        checks.check(code == 0, "exit code %r" % code)


def test_retry_with_a_click(binary, checks, directory):
    marker = os.path.join(tempfile.mkdtemp(prefix="rkfull"), "FULL")
    try:
        with Terminal([binary], cwd=directory, env={"REELKPR_TEST_DISK_FULL": marker}) as term:
            open_add_form(term)
            open(marker, "w").close()
            type_video(term, 1, "Clicked")
            term.wait_for_text("Error on disk during write")
            os.unlink(marker)
            click(term, 13, 35)  # beside the choices: nothing
            click(term, 13, 43)  # on Retry
            term.wait_for_text("List Video Database By Index Number")
            term.wait_for_text("Clicked")
            code = leave_list(term)
            checks.check(code == 0, "retry: exit code %r" % code)
    finally:
        shutil.rmtree(os.path.dirname(marker), ignore_errors=True)


def test_a_24_row_view(binary, checks, directory):
    """Rows 2-25 shown on 24: the terminal's row 6 is the display's row 7."""
    with Terminal([binary], cwd=directory, height=24) as term:
        screen = term.wait_for_text("Main Menu")
        checks.check("Type Code Tables" in screen.text_rows()[5], "24 rows: not the view of rows 2-25",
                     screen.text())
        click(term, 6, 12)
        click(term, 6, 12)
        term.wait_for_text("Table To Modify:")
        term.send_keys("Escape")
        term.wait_gone("Table To Modify:")
        term.send_keys("Escape")
        code = term.wait_exit()
        checks.check(code == 0, "24 rows: exit code %r" % code)


def test_the_mouse_left_to_the_terminal(binary, checks, directory):
    with Terminal([binary], cwd=directory, env={"REELKPR_MOUSE": "0"}) as term:
        term.wait_for_text("Main Menu")
        checks.check(term.show("#{mouse_any_flag} #{mouse_sgr_flag}") == "0 0",
                     "REELKPR_MOUSE=0: the mouse modes are on")
        term.send_keys("Escape")
        term.wait_exit()
    with Terminal([binary], cwd=directory) as term:
        term.wait_for_text("Main Menu")
        term.send_keys("Escape")
        term.wait_exit()
        checks.check(term.show("#{mouse_any_flag} #{mouse_sgr_flag}") == "0 0", "the mouse modes stay on at the exit")


def main():
    run_tests(os.path.abspath(sys.argv[1]), Checks(),
              (test_clicks_and_the_wheel, test_retry_with_a_click, test_a_24_row_view,
               test_the_mouse_left_to_the_terminal))


if __name__ == "__main__":
    main()
