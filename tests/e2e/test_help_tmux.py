#!/usr/bin/env python3
"""Help in a real terminal (tmux, 80 x 25), on a fresh directory: F1 on the
main menu, in the video form's title field, in a video list and in a code
form shows the page of its topic from REELKPR.HLP (found beside the
program); links are followed with Enter and PgUp comes back; Esc closes the
window and leaves the screen, the cursor and the text being typed as they
were.

Usage: test_help_tmux.py path/to/reelkpr
"""

import os
import shutil
import sys

from screens import main_menu_on, typed_before_cursor
from tmux_harness import Checks, Terminal, run_tests


def help_shows(checks, name, term, title, text):
    """F1 has opened the page `title` and it holds `text`."""
    checks.expect_all(term, [(lambda s: s.has(text), "%s: %r not shown" % (name, text)),
                             (lambda s: s.has(title), "%s: the page %r is not shown" % (name, title)),
                             (lambda s: not s.cursor()[2], "%s: the cursor shows over the help window" % name)])


def help_walk(checks, term, steps):
    """Each step: (name, keys, title, text): the keys are sent and the help
    window then shows the page `title` holding `text`."""
    for name, keys, title, text in steps:
        term.send_keys(*keys)
        help_shows(checks, name, term, title, text)


def closes_unchanged(checks, name, term, before):
    """Esc closes the help and the screen (a Screen) is as it was before F1."""
    term.send_keys("Escape")

    def same_cursor(screen):
        # A hidden cursor has no place the user can see.
        return screen.cursor() == before.cursor() if before.cursor()[2] else not screen.cursor()[2]

    checks.expect_all(term, [
        (lambda s: s.grid() == before.grid(), "%s: the screen differs after the help closed" % name),
        (same_cursor, "%s: the cursor is not where it was, %s" % (name, before.cursor()))])


def help_and_back(checks, name, term, drawn, title, text):
    """F1 on the screen as it stands, once `drawn(screen)` says that it is
    whole, shows the page `title` holding `text`, and Esc gives the screen
    back as it was."""
    before = term.wait_screen(drawn, "%s: the screen before F1" % name)
    term.send_keys("F1")
    help_shows(checks, name, term, title, text)
    closes_unchanged(checks, name, term, before)


def test_help_on_every_kind_of_screen(binary, checks, directory):
    term = Terminal([binary], cwd=directory)
    try:
        before = term.wait_screen(main_menu_on, "the main menu")

        # The main menu: its page, a link followed, PgUp back, Esc.
        help_walk(checks, term, [
            ("main menu", ["F1"], "Main Menu", "The main menu is where the catalogue starts"),
            ("main menu, first link", ["Enter"], "Video Display Tables",
             "Choose the order in which the catalogue is listed"),
            # TABLES' second link: the title list
            ("main menu, second link", ["Tab", "Enter"], "List by Title", "alphabetical order of its title"),
            ("main menu, PgUp", ["PgUp"], "Video Display Tables", "Choose the order"),
            ("main menu, PgUp twice", ["PgUp"], "Main Menu", "The main menu is where"),
        ])
        closes_unchanged(checks, "main menu", term, before)

        # The first list on an empty catalogue opens the form at once: the
        # index number, then the title field.
        term.send_keys("Enter")
        term.wait_for_text("Index Number")
        term.send_keys("Enter")
        term.wait_for_text("Record will be Added")
        term.send_keys("F1")
        help_shows(checks, "index field", term, "Index Number", "1 to 9999")
        # An Esc and the keys right behind it would read as one Alt key:
        # the next keys wait for the Esc to have closed the help.
        term.send_keys("Escape")
        term.wait_gone("1 to 9999")
        term.send_text("7")
        term.send_keys("Enter", "Enter")  # index 7000, segment 0
        term.send_text("Casab")
        help_and_back(checks, "title field", term, lambda s: typed_before_cursor(s, "Casab"), "Title",
                      "The title of the video, up to 30 characters")
        term.send_text("lanca")
        term.send_keys("C-j")  # Ctrl-Enter: the video is written
        term.wait_gone("Maintain Video Database Record")
        term.wait_for_text("Casablanca")
        # The list by index number, whole: the video on its first row, with
        # the bar on it, and the footer.
        before = checks.expect(term, lambda s: "7000" in s.text_rows()[6] and "Casablanca" in s.text_rows()[6]
                               and s.grid()[6][1].bg == 7 and s.has("INS=Add  DEL=Remove"),
                               "the video was not written as typed (7 in place mode is 7000, the title Casablanca)")
        if before is None:
            return
        help_walk(checks, term, [
            ("list", ["F1"], "List by Index Number", "in the order of its index number"),
            ("list, last link", ["End", "Enter"], "Index Number", "1 to 9999"),  # the index number field
            ("list, PgUp", ["PgUp"], "List by Index Number", "in the order of its index number"),
        ])
        closes_unchanged(checks, "list", term, before)

        # Back to the main menu, then the genre table: empty, it opens its
        # form at once, in the code field.
        term.send_keys("Escape")
        term.wait_for_text("Display Video Database By:")
        term.send_keys("Escape")
        term.wait_screen(main_menu_on, "the main menu")
        term.send_keys("Down", "Enter")
        term.wait_for_text("Table To Modify:")
        term.send_keys("Enter")
        term.wait_for_text("Modify Genre Type File")
        term.send_text("w")
        help_and_back(checks, "code field", term, lambda s: typed_before_cursor(s, "w"), "Type Code",
                      "The code itself, 2 characters")
        term.send_text("e")
        term.send_keys("Enter")
        term.send_keys("F1")
        help_shows(checks, "description field", term, "Description", "What the code stands for")
        term.send_keys("Escape")
        term.wait_gone("What the code stands for")
        term.send_text("Western")
        term.send_keys("Enter")
        term.wait_gone("Modify Genre Type File")
        checks.expect(term, lambda s: any("WE" in row and "Western" in row for row in s.text_rows()),
                      "the genre row was not written")
        term.send_keys("F1")
        help_shows(checks, "genre list", term, "Genre codes", "The genre table")
        term.send_keys("Escape")
        term.wait_gone("The genre table")
        term.send_keys("C-]")  # Ctrl-Esc: back to the type tables menu
        term.wait_for_text("Table To Modify:")
        term.send_keys("C-]")
        term.wait_screen(main_menu_on, "the main menu")
        term.send_keys("Escape")
        code = term.wait_exit()
        checks.check(code == 0, "exit code %s" % code)
    finally:
        term.close()


def test_without_a_help_file(binary, checks, directory):
    """A copy of the program without the help file beside it: F1 says so in
    its box, and the next Esc takes the box away. With the help file in
    share/reelkpr beside its bin/, F1 finds it."""
    own = os.path.join(directory, "bin")
    os.mkdir(own)
    program = os.path.join(own, "reelkpr")
    shutil.copy(binary, program)
    with Terminal([program], cwd=directory, env={"PATH": "/usr/bin:/bin"}) as term:
        before = term.wait_screen(main_menu_on, "the main menu")
        term.send_keys("F1")
        term.wait_for_text("No help is available")
        term.send_keys("Escape")
        checks.expect(term, lambda s: s.grid() == before.grid(), "no help file: the screen differs after the message")
        term.send_keys("Escape")
        checks.check(term.wait_exit() == 0, "no help file: the program did not end on Esc")
    # Installed under another prefix: bin/reelkpr finds share/reelkpr/REELKPR.HLP.
    data = os.path.join(directory, "share", "reelkpr")
    os.makedirs(data)
    shutil.copy(os.path.join(os.path.dirname(binary), "REELKPR.HLP"), data)
    with Terminal([program], cwd=directory, env={"PATH": "/usr/bin:/bin"}) as term:
        term.wait_for_text("Main Menu")
        term.send_keys("F1")
        term.wait_for_text("The main menu is where the catalogue starts")
        term.send_keys("Escape")
        term.wait_gone("The main menu is where the catalogue starts")
        term.send_keys("Escape")
        checks.check(term.wait_exit() == 0, "installed help: the program did not end on Esc")


def main():
    run_tests(os.path.abspath(sys.argv[1]), Checks(),
              (test_help_on_every_kind_of_screen, test_without_a_help_file))


if __name__ == "__main__":
    main()
