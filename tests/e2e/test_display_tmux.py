#!/usr/bin/env python3
"""The terminal display in a real terminal (tmux): the test screen of
display_demo (built beside reelkpr) in 16 colours, 8 colours and black and
white, checked cell by cell through `capture-pane -e`; the terminal given
back at the end, on SIGTERM and on a crash signal; the refusal of a
terminal below 80 x 24; the notice while shrunk; Ctrl-Z and fg.

Usage: test_display_tmux.py path/to/reelkpr
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from tmux_harness import Cell, Terminal

CP437_GLYPHS = {0x01: "\u263a", 0x7F: "\u2302", 0xB0: "\u2591", 0xB1: "\u2592", 0xB2: "\u2593",
                0xDB: "\u2588", 0x82: "\u00e9", 0xA4: "\u00f1", 0xC9: "\u2554", 0xBB: "\u2557",
                0xC8: "\u255a", 0xBC: "\u255d", 0xCD: "\u2550", 0xBA: "\u2551"}
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def test_screen():
    """display_demo's test screen as (char byte, attribute) per cell."""
    g = [[(0xB0, 0x17)] * 81 for _ in range(26)]
    for c in range(1, 81):
        g[1][c] = (0x20, 0x1F)
    for i, ch in enumerate("DISPLAY TEST"):
        g[1][2 + i] = (ord(ch), 0x1F)
    g[3][5], g[3][40], g[8][5], g[8][40] = (0xC9, 0x1E), (0xBB, 0x1E), (0xC8, 0x1E), (0xBC, 0x1E)
    for c in range(6, 40):
        g[3][c] = g[8][c] = (0xCD, 0x1E)
    for r in range(4, 8):
        g[r][5] = g[r][40] = (0xBA, 0x1E)
        for c in range(6, 40):
            g[r][c] = (0x20, 0x1F)
    for i, b in enumerate([0x01, 0x20, 0xB0, 0xB1, 0xB2, 0xDB, 0x20, 0x82, 0xA4, 0x20, 0x7F]):
        g[5][7 + i] = (b, 0x1F)
    hexdigits = "0123456789ABCDEF"
    for i in range(16):
        g[10][1 + i] = (ord(hexdigits[i]), i)
    for i in range(8):
        g[11][1 + i] = (ord(hexdigits[i]), (i << 4) | 0x0F)
    g[12][1] = (ord("B"), 0x8E)
    g[25][80] = (ord("Z"), 0x4F)
    return g


def mono(a):
    fg, bg = a & 7, (a >> 4) & 7
    if a & 0x77 == 0x01:
        m = 0x01
    elif a & 8:
        m = 0x70 if bg == 7 else 0x07
    elif bg == fg:
        m = 0x00
    elif bg == 7:
        m = 0x70
    elif fg != 0:
        m = 0x07
    else:
        m = 0x70
    return m | (a & 0x88)


def expected_cell(byte, attr, mode):
    ch = CP437_GLYPHS.get(byte, chr(byte))
    if mode == "16":
        fg = PC_TO_ANSI[attr & 7] + (attr & 8)
        return Cell(ch, fg, PC_TO_ANSI[(attr >> 4) & 7], blink=bool(attr & 0x80))
    if mode == "8":
        return Cell(ch, PC_TO_ANSI[attr & 7], PC_TO_ANSI[(attr >> 4) & 7], bold=bool(attr & 8),
                    blink=bool(attr & 0x80))
    m = mono(attr)
    base = m & 0x77
    if base == 0:
        ch = " "
    return Cell(ch, None, None, bold=bool(m & 8), underline=base == 0x01, blink=bool(m & 0x80),
                reverse=base == 0x70)


def grid_faults(screen, mode):
    want = test_screen()
    rows = screen.grid()
    faults = []
    for r in range(1, 26):
        for c in range(1, 81):
            want_cell = expected_cell(*want[r][c], mode)
            got = rows[r - 1][c - 1]
            if got != want_cell:
                faults.append("row %d column %d: shows %r, wants %r" % (r, c, got, want_cell))
    return faults


def check_grid(term, mode):
    """Waits for the test screen in `mode`, every cell as it should be."""
    try:
        term.wait_screen(lambda s: not grid_faults(s, mode), "the test screen in %s mode" % mode)
    except TimeoutError:
        faults = grid_faults(term.screen(), mode)
        raise AssertionError("%s mode: %d cells differ, first: %s" % (mode, len(faults), faults[:1]))


def shown(text):
    return "DISPLAY TEST" in text


def run_demo(demo, env="TERM=xterm-256color", width=80, height=25):
    """display_demo in a terminal of its own, with `env` set for it."""
    return Terminal("%s %s" % (env, shlex.quote(demo)), cwd=os.getcwd(), width=width, height=height)


def wait_state(term, format, want, what):
    """Waits for the tmux format `format` of the pane to read `want`: what
    the program wrote last may still be on its way when it has ended."""
    try:
        term.wait_screen(lambda s: term.show(format) == want, what)
    except TimeoutError:
        raise AssertionError("%s: %s is %r" % (what, format, term.show(format)))


def given_back(term, what):
    """The terminal is given back: the test screen gone, off the alternate
    screen, the cursor shown and line wrap on."""
    term.wait_for(lambda t: not shown(t), "%s: the test screen gone" % what)
    wait_state(term, "#{alternate_on} #{cursor_flag} #{wrap_flag}", "0 1 1", "%s: terminal not given back" % what)


def test_colour_modes(demo):
    cases = [("16", "TERM=xterm-256color"), ("8", "TERM=screen"), ("bw", "TERM=xterm-256color NO_COLOR=1")]
    for mode, env in cases:
        with run_demo(demo, env) as term:
            term.wait_for(shown, "the test screen (%s)" % mode)
            assert term.show("#{alternate_on}") == "1", "not on the alternate screen"
            check_grid(term, mode)
            wait_state(term, "#{cursor_flag} #{cursor_y} #{cursor_x}", "1 4 19", "the cursor")
            term.send_keys("q")
            assert term.wait_exit() == 0
            given_back(term, mode)
    print("ok colour modes: 16, 8, black-and-white")


def test_too_small_at_start(demo):
    with run_demo(demo, width=60, height=20) as term:
        assert term.wait_exit() == 255
        message = ("ReelKeeperMax needs a terminal of at least 80 x 24; this one is 60 x 20: make the window larger"
                   " (drag its corner, or set 80 x 25 in the terminal's settings) and start ReelKeeperMax again")
        term.wait_for(lambda t: message in term.capture(joined=True), "the refusal")  # it wraps at 60 columns
        assert term.show("#{alternate_on}") == "0"
    print("ok too small at start: refused with 255")


def test_shrink_and_grow(demo):
    with run_demo(demo) as term:
        term.wait_for(shown, "the test screen")
        term.resize(60, 20)
        text = term.wait_for(lambda t: "ReelKeeperMax needs 80 x 25" in t and not shown(t), "the notice")
        lines = text.split("\n")
        assert lines[9].startswith(" " * 16 + "ReelKeeperMax needs 80 x 25"), "notice not centred:\n" + text
        # A key is held until the terminal is large enough again. The resize
        # after it shows: the notice moves to the middle of 70 x 22.
        term.send_keys("x")
        term.resize(70, 22)
        text = term.wait_for(lambda t: t.split("\n")[10].startswith(" " * 21 + "ReelKeeperMax needs 80 x 25"),
                             "the notice in the middle of 70 x 22")
        assert "X" not in "".join(text.split("\n")[13:14]), "a key was acted on while too small"
        term.resize(80, 25)
        term.wait_for(lambda t: shown(t) and t.split("\n")[13].startswith("X"), "the redraw with the held key")
        term.send_keys("q")
        assert term.wait_exit() == 0
    print("ok shrink: notice, keys held, full redraw")


def test_suspend_and_resume(demo):
    shell = shutil.which("bash")
    if shell is None:
        print("skip Ctrl-Z: no bash for job control")
        return
    with Terminal("env PS1='$ ' %s --norc --noprofile -i" % shell, cwd=os.getcwd()) as term:
        term.wait_for(lambda t: t.strip().endswith("$"), "the shell prompt")
        term.send_keys("TERM=xterm-256color %s" % shlex.quote(demo), "Enter")
        term.wait_for(shown, "the test screen")
        term.send_keys("C-z")
        term.wait_for(lambda t: "Stopped" in t and not shown(t), "the stop")
        assert term.show("#{alternate_on} #{cursor_flag}") == "0 1", "terminal not given back on Ctrl-Z"
        term.send_keys("fg", "Enter")
        term.wait_for(shown, "the redraw after fg")
        assert term.show("#{alternate_on}") == "1"
        check_grid(term, "16")
        term.send_keys("q")
        term.wait_for(lambda t: not shown(t) and t.strip().endswith("$"), "the prompt after the end")
        assert term.show("#{alternate_on} #{cursor_flag}") == "0 1"
    print("ok Ctrl-Z and fg")


def test_signals(demo):
    for sig, status in (("TERM", 143), ("HUP", 129), ("SEGV", 139)):
        with tempfile.TemporaryDirectory() as tmp:
            pidfile = os.path.join(tmp, "pid")
            script = "exec 3<&0; TERM=xterm-256color %s <&3 3<&- & p=$!; echo $p > %s; wait $p" % (
                shlex.quote(demo), shlex.quote(pidfile))
            with Terminal(script, cwd=tmp) as term:
                term.wait_for(shown, "the test screen")
                with open(pidfile) as f:
                    pid = int(f.read().strip())
                subprocess.run(["kill", "-" + sig, str(pid)], check=True)
                code = term.wait_exit()
                assert code == status, "SIG%s: exit code %s" % (sig, code)
                text = term.capture()
                assert not shown(text), text
                given_back(term, "SIG" + sig)
    print("ok signals: TERM, HUP, SEGV give the terminal back")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    demo = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "display_demo")
    if not os.access(demo, os.X_OK):
        print("display_demo not built beside reelkpr: " + demo)
        return 1
    test_colour_modes(demo)
    test_too_small_at_start(demo)
    test_shrink_and_grow(demo)
    test_suspend_and_resume(demo)
    test_signals(demo)
    return 0


if __name__ == "__main__":
    sys.exit(main())
