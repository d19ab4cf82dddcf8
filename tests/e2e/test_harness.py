"""The tmux harness itself: size, environment, colours, keys, raw bytes and
the exit code, with a small shell script in place of the program.

Usage: python3 test_harness.py [PATH_TO_REELKPR]   (the path is not used)
"""

import os
import sys
import tempfile
import unittest

from tmux_harness import Cell, Checks, Terminal, parse_sgr_screen

SCRIPT = r"""
printf '\033[31;44mRED\033[0m \033[1;5;92mB\033[0m\033[7mR\033[0m \342\230\272\342\225\224 \033[38;5;200mP\033[48;2;1;2;3mQ\033[0m\n'
stty size
printf 'TERM=%s LANG=%s\n' "$TERM" "$LANG"
pwd
read first
echo "first:$first"
read second
echo "second:$second"
exit 3
"""


class HarnessTest(unittest.TestCase):
    def test_a_script_in_the_terminal(self):
        with tempfile.TemporaryDirectory() as cwd:
            script = os.path.join(cwd, "script.sh")
            with open(script, "w") as f:
                f.write(SCRIPT)
            with Terminal(["sh", script], cwd=cwd) as term:
                rows = term.wait_for_text(os.path.realpath(cwd)).text_rows()
                self.assertEqual(len(rows), 25)
                self.assertTrue(all(len(row) == 80 for row in rows))
                self.assertEqual(rows[1].rstrip(), "25 80")
                self.assertEqual(rows[2].rstrip(), "TERM=xterm-256color LANG=C.UTF-8")

                grid = term.grid()
                expected = [
                    # column, cell
                    (0, Cell("R", fg=1, bg=4)),
                    (2, Cell("D", fg=1, bg=4)),
                    (3, Cell(" ")),
                    (4, Cell("B", fg=10, bold=True, blink=True)),
                    (5, Cell("R", reverse=True)),
                    (7, Cell("\u263a")),
                    (8, Cell("\u2554")),
                    (10, Cell("P", fg=200)),
                    (11, Cell("Q", fg=200, bg=(1, 2, 3))),
                    (12, Cell(" ")),
                    (79, Cell(" ")),
                ]
                for column, cell in expected:
                    self.assertEqual(grid[0][column], cell, "row 0 column %d" % column)
                self.assertIsNone(term.exit_code(), "still running")

                term.send_text("h\u00e9llo")
                term.send_keys("Enter")
                term.wait_for_text("first:h\u00e9llo")
                term.send_hex("68 69 0d")
                term.wait_for_text("second:hi")
                self.assertEqual(term.wait_exit(), 3)
                # The last screen stays readable after the end.
                rows = term.wait_for_text("second:hi").text_rows()
                self.assertEqual(rows[6].rstrip(), "hi", "the echo of the raw bytes")
                self.assertEqual(rows[7].rstrip(), "second:hi")

    def test_the_environment_can_be_changed(self):
        with tempfile.TemporaryDirectory() as cwd:
            command = 'printf "[%s][%s]\\n" "$NO_COLOR" "${HOME-unset}"'
            with Terminal(command, cwd=cwd, env={"NO_COLOR": "1", "HOME": None}) as term:
                self.assertEqual(term.wait_exit(), 0)
                term.wait_for_text("[1][unset]")

    def test_expect_waits_for_the_screen_and_keeps_what_never_came(self):
        with tempfile.TemporaryDirectory() as cwd:
            with Terminal("read line; echo got:$line; read more", cwd=cwd) as term:
                checks = Checks()
                term.send_text("late")
                term.send_keys("Enter")
                screen = checks.expect(term, lambda s: s.has("got:late"), "the echo")
                self.assertTrue(screen is not None and screen.has("got:late"))
                self.assertIsNone(checks.expect_all(term, [(lambda s: s.has("got:late"), "there"),
                                                           (lambda s: s.has("never"), "never shown")], timeout=0.2))
                self.assertEqual(len(checks.failures), 1)
                self.assertTrue(checks.failures[0].startswith("never shown\n"), checks.failures[0])
                with self.assertRaises(TimeoutError):
                    term.wait_screen(lambda s: s.text_rows()[99] == "", "a row the screen has not", timeout=0.2)

    def test_attributes_carry_across_lines(self):
        grid = parse_sgr_screen("\x1b[43mab\ncd\x1b[49m e\n", width=4, height=3)
        self.assertEqual([c.bg for c in grid[0]], [3, 3, None, None])  # padded cells are default
        self.assertEqual([c.bg for c in grid[1]], [3, 3, None, None])
        self.assertEqual(grid[1][3].char, "e")
        self.assertEqual(grid[2], [Cell()] * 4)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
