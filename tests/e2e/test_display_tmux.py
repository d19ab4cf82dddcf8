#!/usr/bin/env python3
"""The terminal display in a real terminal (tmux): the test screen of
display_demo (built beside reelkpr) in 16 colours, 8 colours and black and
white, checked cell by cell through `capture-pane -e`; the terminal given
back at the end, on SIGTERM and on a crash signal; the refusal of a
terminal below 80 x 25; the notice while shrunk; Ctrl-Z and fg.

Usage: test_display_tmux.py path/to/reelkpr
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

CP437_GLYPHS = {0x01: "\u263a", 0x7F: "\u2302", 0xB0: "\u2591", 0xB1: "\u2592", 0xB2: "\u2593",
                0xDB: "\u2588", 0x82: "\u00e9", 0xA4: "\u00f1", 0xC9: "\u2554", 0xBB: "\u2557",
                0xC8: "\u255a", 0xBC: "\u255d", 0xCD: "\u2550", 0xBA: "\u2551"}
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


class Cell:
    __slots__ = ("ch", "fg", "bg", "bold", "underline", "blink", "reverse")

    def __init__(self, ch=" ", fg=None, bg=None, bold=False, underline=False, blink=False, reverse=False):
        self.ch, self.fg, self.bg = ch, fg, bg
        self.bold, self.underline, self.blink, self.reverse = bold, underline, blink, reverse

    def key(self):
        return (self.ch, self.fg, self.bg, self.bold, self.underline, self.blink, self.reverse)

    def __repr__(self):
        return "%r fg=%s bg=%s%s%s%s%s" % (self.ch, self.fg, self.bg, " bold" if self.bold else "",
                                           " underline" if self.underline else "",
                                           " blink" if self.blink else "", " reverse" if self.reverse else "")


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


def parse_capture(text):
    """capture-pane -e -p output -> rows of Cells (tmux writes SGR only)."""
    rows = []
    pen = Cell()
    for line in text.split("\n"):
        row = []
        i = 0
        while i < len(line):
            m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
            if m:
                codes = [int(x) if x else 0 for x in m.group(1).split(";")]
                k = 0
                while k < len(codes):
                    n = codes[k]
                    if n == 0:
                        pen = Cell()
                    elif n == 1:
                        pen.bold = True
                    elif n == 4:
                        pen.underline = True
                    elif n == 5:
                        pen.blink = True
                    elif n == 7:
                        pen.reverse = True
                    elif n == 22:
                        pen.bold = False
                    elif n == 24:
                        pen.underline = False
                    elif n == 25:
                        pen.blink = False
                    elif n == 27:
                        pen.reverse = False
                    elif 30 <= n <= 37:
                        pen.fg = n - 30
                    elif n == 39:
                        pen.fg = None
                    elif 40 <= n <= 47:
                        pen.bg = n - 40
                    elif n == 49:
                        pen.bg = None
                    elif 90 <= n <= 97:
                        pen.fg = n - 90 + 8
                    elif n in (38, 48):
                        raise AssertionError("unexpected extended colour in capture: %r" % m.group(0))
                    k += 1
                i += len(m.group(0))
                continue
            if line[i] == "\x1b":
                raise AssertionError("unexpected escape in capture: %r" % line[i:i + 12])
            row.append(Cell(line[i], pen.fg, pen.bg, pen.bold, pen.underline, pen.blink, pen.reverse))
            i += 1
        rows.append(row)
    return rows


class Tmux:
    def __init__(self, width, height, command, env=None):
        self.socket = "reelkpr-display-%d-%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        self.base = ["tmux", "-L", self.socket, "-f", "/dev/null"]
        full_env = dict(os.environ)
        full_env.pop("TMUX", None)
        full_env["LANG"] = full_env["LC_ALL"] = "C.UTF-8"
        self.env = full_env
        self.run("new-session", "-d", "-x", str(width), "-y", str(height), "-s", "t", command)
        self.run("set-option", "-g", "remain-on-exit", "on")

    def run(self, *args):
        return subprocess.run(self.base + list(args), env=self.env, check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout

    def capture(self, colours=True):
        args = ["capture-pane", "-p", "-N", "-t", "t"] + (["-e"] if colours else [])
        return self.run(*args)

    def fmt(self, f):
        return self.run("display-message", "-p", "-t", "t", f).strip()

    def keys(self, *keys):
        self.run("send-keys", "-t", "t", *keys)

    def resize(self, width, height):
        self.run("resize-window", "-t", "t", "-x", str(width), "-y", str(height))

    def wait_for(self, predicate, what, limit=15.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            text = self.capture(colours=False)
            if predicate(text):
                return text
            time.sleep(0.05)
        raise AssertionError("gave up waiting for %s; the pane shows:\n%s" % (what, self.capture(False)))

    def close(self):
        subprocess.run(self.base + ["kill-server"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def check_grid(tmux, mode):
    want = test_screen()
    rows = parse_capture(tmux.capture())
    faults = []
    for r in range(1, 26):
        got_row = rows[r - 1] if r - 1 < len(rows) else []
        for c in range(1, 81):
            want_cell = expected_cell(*want[r][c], mode)
            got = got_row[c - 1] if c - 1 < len(got_row) else Cell(" ")
            if got.key() != want_cell.key():
                faults.append("row %d column %d: shows %r, wants %r" % (r, c, got, want_cell))
    if faults:
        raise AssertionError("%s mode: %d cells differ, first: %s" % (mode, len(faults), faults[0]))


def shown(text):
    return "DISPLAY TEST" in text


def test_colour_modes(demo):
    cases = [("16", "TERM=xterm-256color"), ("8", "TERM=screen"), ("bw", "TERM=xterm-256color NO_COLOR=1")]
    for mode, env in cases:
        tmux = Tmux(80, 25, "sh -c %s" % shlex.quote("%s %s; echo EXIT=$?; sleep 60" % (env, shlex.quote(demo))))
        try:
            tmux.wait_for(shown, "the test screen (%s)" % mode)
            assert tmux.fmt("#{alternate_on}") == "1", "not on the alternate screen"
            check_grid(tmux, mode)
            assert tmux.fmt("#{cursor_flag} #{cursor_y} #{cursor_x}") == "1 4 19", \
                "cursor: " + tmux.fmt("#{cursor_flag} #{cursor_y} #{cursor_x}")
            tmux.keys("q")
            text = tmux.wait_for(lambda t: "EXIT=" in t, "the program to end")
            assert "EXIT=0" in text, text
            assert not shown(text), "the test screen is still showing after the end:\n" + text
            assert tmux.fmt("#{alternate_on} #{cursor_flag} #{wrap_flag}") == "0 1 1", \
                "terminal not given back: " + tmux.fmt("#{alternate_on} #{cursor_flag} #{wrap_flag}")
        finally:
            tmux.close()
    print("ok colour modes: 16, 8, black-and-white")


def test_too_small_at_start(demo):
    tmux = Tmux(60, 20, "sh -c %s" % shlex.quote("TERM=xterm-256color %s; echo EXIT=$?; sleep 60" % shlex.quote(demo)))
    try:
        tmux.wait_for(lambda t: "EXIT=" in t, "the refusal")
        text = tmux.run("capture-pane", "-p", "-J", "-t", "t")  # the message wraps at 60 columns
        assert "ReelKeeperMax needs a terminal of at least 80 x 25; this one is 60 x 20" in text, text
        assert "EXIT=255" in text, text
        assert tmux.fmt("#{alternate_on}") == "0"
    finally:
        tmux.close()
    print("ok too small at start: refused with 255")


def test_shrink_and_grow(demo):
    tmux = Tmux(80, 25, "sh -c %s" % shlex.quote("TERM=xterm-256color %s; echo EXIT=$?; sleep 60" % shlex.quote(demo)))
    try:
        tmux.wait_for(shown, "the test screen")
        tmux.resize(60, 20)
        text = tmux.wait_for(lambda t: "ReelKeeperMax needs 80 x 25" in t and not shown(t), "the notice")
        lines = text.split("\n")
        assert lines[9].startswith(" " * 16 + "ReelKeeperMax needs 80 x 25"), "notice not centred:\n" + text
        tmux.keys("x")  # held until the terminal is large enough again
        time.sleep(0.3)
        assert "X" not in "".join(tmux.capture(False).split("\n")[13:14]), "a key was acted on while too small"
        tmux.resize(80, 25)
        text = tmux.wait_for(lambda t: shown(t) and t.split("\n")[13].startswith("X"), "the redraw with the held key")
        tmux.keys("q")
        text = tmux.wait_for(lambda t: "EXIT=" in t, "the program to end")
        assert "EXIT=0" in text, text
    finally:
        tmux.close()
    print("ok shrink: notice, keys held, full redraw")


def test_suspend_and_resume(demo):
    shell = shutil.which("bash")
    if shell is None:
        print("skip Ctrl-Z: no bash for job control")
        return
    tmux = Tmux(80, 25, "env PS1='$ ' %s --norc --noprofile -i" % shell)
    try:
        tmux.wait_for(lambda t: t.strip().endswith("$"), "the shell prompt")
        tmux.keys("TERM=xterm-256color %s" % shlex.quote(demo), "Enter")
        tmux.wait_for(shown, "the test screen")
        tmux.keys("C-z")
        text = tmux.wait_for(lambda t: "Stopped" in t and not shown(t), "the stop")
        assert tmux.fmt("#{alternate_on} #{cursor_flag}") == "0 1", "terminal not given back on Ctrl-Z"
        tmux.keys("fg", "Enter")
        tmux.wait_for(shown, "the redraw after fg")
        assert tmux.fmt("#{alternate_on}") == "1"
        check_grid(tmux, "16")
        tmux.keys("q")
        tmux.wait_for(lambda t: not shown(t) and t.strip().endswith("$"), "the prompt after the end")
        assert tmux.fmt("#{alternate_on} #{cursor_flag}") == "0 1"
    finally:
        tmux.close()
    print("ok Ctrl-Z and fg")


def test_signals(demo):
    for sig, status in (("TERM", 143), ("HUP", 129), ("SEGV", 139)):
        with tempfile.TemporaryDirectory() as tmp:
            pidfile = os.path.join(tmp, "pid")
            script = ("exec 3<&0; TERM=xterm-256color %s <&3 3<&- & p=$!; echo $p > %s; wait $p; "
                      "echo EXIT=$?; sleep 60") % (shlex.quote(demo), shlex.quote(pidfile))
            tmux = Tmux(80, 25, "sh -c %s" % shlex.quote(script))
            try:
                tmux.wait_for(shown, "the test screen")
                with open(pidfile) as f:
                    pid = int(f.read().strip())
                subprocess.run(["kill", "-" + sig, str(pid)], check=True)
                text = tmux.wait_for(lambda t: "EXIT=" in t, "the end after SIG" + sig)
                assert "EXIT=%d" % status in text, text
                assert not shown(text), text
                assert tmux.fmt("#{alternate_on} #{cursor_flag} #{wrap_flag}") == "0 1 1", \
                    "SIG%s: terminal not given back" % sig
            finally:
                tmux.close()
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
