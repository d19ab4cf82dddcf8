#!/usr/bin/env python3
"""The application shell in a real terminal (tmux, 80 x 25): the first run
in an empty directory, a second start, a missing types file, a missing memo
file, a damaged data file, the ways out of the main menu, the two submenus
and the about screen, and a terminal that is too small.

Usage: test_shell_tmux.py path/to/reelkpr
"""

import os
import re
import sys

from tmux_harness import Checks, Terminal, file_contents, run_tests

VIDEO_FILES = ["VIDEO.DAT", "VIDEO.MEM", "VIDEO.JNL"] + ["VIDEO.K0%d" % n for n in range(1, 9)]
TYPES_FILES = ["TYPES.DAT", "TYPES.K01", "TYPES.JNL"]
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]

# Colour letters of the art below: attribute bytes.
LEGEND = {"y": 0x0E, "w": 0x1F, "Y": 0x1E, "g": 0x1A, "b": 0x79, "k": 0x00, "h": 0x71}
SHADE = "\u2591"


def ansi(attr):
    """(fg, bg) as the terminal receives them, 16 colours."""
    return PC_TO_ANSI[attr & 7] + (attr & 8), PC_TO_ANSI[(attr >> 4) & 7]


def place(width, items, fill=" "):
    row = [fill] * width
    for column, text in items:
        for i, ch in enumerate(text):
            row[column - 1 + i] = ch
    return "".join(row)


def main_menu(highlight=True):
    """The main menu: 25 rows of text and 25 rows of colour letters."""
    def box_row(items=()):
        return SHADE * 2 + "\u2551" + place(26, [(c - 3, t) for c, t in items]) + "\u2551 " + SHADE * 49

    items = {6: (7, "Video Display Tables"), 7: (9, "Type Code Tables"), 9: (8, "About This Program"),
             12: (11, "Return to DOS")}
    text = [place(80, [(1, "[MAIN]"), (35, "ReelKeeperMax")]), SHADE * 80,
            SHADE * 2 + "\u2554" + "\u2550" * 26 + "\u2557" + SHADE * 50,
            box_row([(13, "Main Menu")]),
            SHADE * 2 + "\u255f" + "\u2500" * 26 + "\u2562 " + SHADE * 49]
    text += [box_row([items[r]] if r in items else []) for r in range(6, 15)]
    text += [SHADE * 2 + "\u255a" + "\u2550" * 26 + "\u255d " + SHADE * 49,
             SHADE * 3 + " " * 28 + SHADE * 49]
    text += [SHADE * 80] * 8
    text += [place(80, [(1, "F1=Help"), (73, "ESC=Quit")])]
    colours = ["y" * 80, "w" * 80, "w" * 80, "w" * 4 + "Y" * 24 + "ww" + "k" + "w" * 49]
    colours += ["w" * 30 + "k" + "w" * 49] * 11
    colours += ["w" * 3 + "k" * 28 + "w" * 49] + ["w" * 80] * 8 + ["y" * 80]
    if highlight:
        colours[5] = colours[5][:6] + "h" * 20 + colours[5][26:]
    return text, colours


def differences(grid, text, colours, top=1, left=1):
    """Cells of the grid that differ from the art, as messages."""
    out = []
    for r, (line, letters) in enumerate(zip(text, colours)):
        for c, (ch, letter) in enumerate(zip(line, letters)):
            cell = grid[top - 1 + r][left - 1 + c]
            want = (ch,) + ansi(LEGEND[letter])
            got = (cell.char, cell.fg, cell.bg)
            if got != want or cell.bold or cell.blink or cell.reverse:
                out.append("row %d, column %d: expected %r, found %r" % (top + r, left + c, want, cell))
    return out


class ShellChecks(Checks):
    def art(self, term, name, arts, cursor_shown=False):
        """Waits until the screen shows every piece of art, each a (name,
        text, colours, top, left), with the cursor shown or not; else each
        piece that differs fails with the cells that differ."""
        def cursor(screen):
            return screen.cursor()[2] == cursor_shown

        expectations = [(lambda s, a=a: not differences(s.grid(), *a[1:]), a[0]) for a in arts]
        if self.expect_all(term, expectations + [(cursor, "%s: the cursor shows or hides" % name)]) is None:
            screen = term.screen()
            for piece, text, colours, top, left in arts:
                diff = differences(screen.grid(), text, colours, top, left)
                if diff:
                    self.fail("%s: %d cells differ: %s" % (piece, len(diff), "; ".join(diff[:5])))


def pane_text(screen):
    """What the pane shows as one line: the rows are joined as the terminal
    wrapped them, and runs of blanks become one."""
    return re.sub(r"\s+", " ", "".join(screen.text_rows())).strip()


def start(binary, directory, args=()):
    term = Terminal([binary] + list(args), cwd=directory)
    term.wait_for_text("Main Menu")
    return term


def main_waiting(checks, name, term):
    """The main menu shows with the highlight on its first item and no cursor."""
    text, colours = main_menu()
    checks.art(term, name, [(name, text, colours, 1, 1)])


def leave(checks, name, term, *keys, hex_bytes=None):
    if hex_bytes:
        term.send_hex(hex_bytes)
    else:
        term.send_keys(*keys)
    code = term.wait_exit()
    checks.check(code == 0, "%s: exit code %s" % (name, code))
    # The terminal is given back: the menu is gone with the alternate screen
    # and the cursor shows again (what the program wrote last may still be
    # on its way to the terminal when it has ended).
    checks.expect_all(term, [(lambda s: not s.has("Main Menu"), "%s: the menu is still on the terminal" % name),
                             (lambda s: s.cursor()[2], "%s: the cursor is still hidden" % name)])


def test_first_run_and_restarts(binary, checks, directory):
    term = start(binary, directory)
    main_waiting(checks, "first run", term)
    checks.check(sorted(os.listdir(directory)) == sorted(VIDEO_FILES + TYPES_FILES),
                 "first run created %s" % sorted(os.listdir(directory)))
    leave(checks, "first run, Esc", term, "Escape")
    term.close()

    first = file_contents(directory)
    term = start(binary, directory)
    main_waiting(checks, "second start", term)
    leave(checks, "second start, Ctrl-Esc (Ctrl-])", term, hex_bytes="1d")
    term.close()
    checks.check(file_contents(directory) == first, "a second start changed the files")

    for name in TYPES_FILES:
        os.remove(os.path.join(directory, name))
    term = start(binary, directory)
    main_waiting(checks, "types missing", term)
    leave(checks, "types missing, Return to DOS", term, "Up", "Enter")
    term.close()
    after = file_contents(directory)
    checks.check(sorted(after) == sorted(VIDEO_FILES + TYPES_FILES), "types missing: files %s" % sorted(after))
    for name in VIDEO_FILES:
        checks.check(after.get(name) == first[name], "types missing: %s changed" % name)


def test_submenus_and_about(binary, checks, directory):
    term = start(binary, directory)
    main_waiting(checks, "menus", term)
    cases = [
        ("LISTTABLES", ["Enter"], "Display Video Database By:", ["Escape"]),
        ("TYPETABLES", ["Down", "Enter"], "Table To Modify:", ["End", "Enter"]),
        ("ABOUT", ["Down", "Down", "Enter"], "Press ENTER to continue or ESC to return", ["Enter"]),
    ]
    for name, open_keys, shows, close_keys in cases:
        term.send_keys(*open_keys)
        term.wait_for_text(shows)
        arts = []
        if name == "LISTTABLES":
            # The shadow corners keep the shade beneath and turn black; the
            # highlight is on the first order.
            arts = [(name + " corner above", [SHADE * 2], ["kw"], 3, 79),
                    (name + " corner below", [SHADE], ["k"], 23, 41),
                    (name + " highlight", ["Index Number"], ["h" * 12], 8, 54)]
        checks.art(term, name, arts)
        term.send_keys(*close_keys)
        main_waiting(checks, name + " closed", term)
    leave(checks, "menus, Esc", term, "Escape")


def test_missing_memo(binary, checks, directory):
    term = start(binary, directory)
    leave(checks, "before removing the memo", term, "Escape")
    term.close()
    os.remove(os.path.join(directory, "VIDEO.MEM"))
    before = file_contents(directory)
    term = Terminal([binary], cwd=directory)
    code = term.wait_exit()
    checks.check(code == 255, "missing memo: exit code %s" % code)
    memo = os.path.join(os.path.realpath(directory), "VIDEO.MEM")
    checks.expect_all(term, [
        (lambda s: ("the memo file %s is missing" % memo) in pane_text(s), "missing memo: the message"),
        (lambda s: "untouched" in pane_text(s), "missing memo: the message does not say the records are untouched")])
    # The terminal's answers to the start-up queries must not arrive in the
    # shell after the terminal was given back. The terminal echoes what it is
    # sent again: a mark typed now shows after any answer sent before it.
    term.send_text("MARK")
    late = pane_text(term.wait_for_text("MARK"))
    checks.check("[?" not in late and "\x1b" not in late, "missing memo: stray terminal answers: %r" % late)
    checks.check(file_contents(directory) == before, "missing memo: the files changed")
    term.close()


def test_damaged_data_file(binary, checks, directory):
    term = start(binary, directory)
    leave(checks, "before damaging the data file", term, "Escape")
    term.close()
    path = os.path.join(directory, "VIDEO.DAT")
    with open(path, "r+b") as f:
        f.write(b"XX")  # the signature
    with open(path, "rb") as f:
        damaged = f.read()
    term = Terminal([binary], cwd=directory)
    term.wait_for_text("Press any key to continue")
    checks.expect(term, lambda s: s.has("Program Halt") and s.has("ERROR CODE:36 INVALID DATA FILE"),
                  "damaged data file: the halt report")
    term.send_keys("Enter")
    code = term.wait_exit()
    checks.check(code == 255, "damaged data file: exit code %s" % code)
    checks.expect_all(term, [
        (lambda s: "ERROR CODE:36 INVALID DATA FILE" in pane_text(s) and "REELKPR.DMP" in pane_text(s),
         "damaged data file: the report left on the terminal"),
        (lambda s: s.cursor()[2], "damaged data file: the cursor is still hidden")])
    with open(os.path.join(directory, "REELKPR.DMP"), "rb") as f:
        dump = f.read().decode("latin-1")
    checks.check("\r\nERROR IN OPEN\r\nERROR CODE:36 INVALID DATA FILE\r\n" in dump
                 and dump.endswith("-------------------\r\n"), "damaged data file: the dump: %r" % dump)
    os.unlink(os.path.join(directory, "REELKPR.DMP"))
    with open(path, "rb") as f:
        checks.check(f.read() == damaged, "damaged data file: VIDEO.DAT was written")
    term.close()


def test_small_terminal(binary, checks, directory):
    term = Terminal([binary], cwd=directory, width=60, height=20)
    code = term.wait_exit()
    checks.check(code == 255, "small terminal: exit code %s" % code)
    checks.expect(term, lambda s: "80 x 24" in pane_text(s) and "60 x 20" in pane_text(s)
                  and "make the window larger" in pane_text(s), "small terminal: the message")
    checks.check(os.listdir(directory) == [], "small terminal: files %s" % os.listdir(directory))
    term.close()


def main():
    run_tests(os.path.abspath(sys.argv[1]), ShellChecks(),
              (test_first_run_and_restarts, test_submenus_and_about, test_missing_memo, test_damaged_data_file,
               test_small_terminal))


if __name__ == "__main__":
    main()
