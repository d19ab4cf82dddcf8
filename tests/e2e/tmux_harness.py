"""Drives a program in a real terminal: a detached tmux session of exactly
80 x 25 cells, for the end-to-end tests. Python 3 standard library only.

Each Terminal starts its own tmux server (``tmux -L <unique socket>``) with
no status line, TERM=xterm-256color and LANG=C.UTF-8, runs the command in
the given directory and keeps the pane open after the command ends, so that
its last screen can still be read. The exit code is written by the shell
around the command (``command; echo EXIT:$? > file``).

    from tmux_harness import Terminal

    with Terminal([binary], cwd=workdir) as term:
        term.wait_for_text("Main Menu")
        term.send_keys("Down", "Enter")      # tmux key names
        term.send_text("TITLE")              # literal characters
        term.send_hex("1b 5b 32 37 3b 35 75")  # raw bytes (kitty Ctrl-Esc)
        screen = term.wait_screen(lambda s: s.grid()[0][0].bg == 4, "a blue corner")
        grid = screen.grid()                 # 25 rows of 80 Cells
        code = term.wait_exit()

Rows and columns of the grid count from 0. A Cell's colours are ANSI colour
numbers as the terminal received them: 0-7 for SGR 30-37 / 40-47, 8-15 for
SGR 90-97 / 100-107, 0-255 for 38;5;n, an (r, g, b) tuple for 38;2, None
for the terminal's default colour. (The program's PC colour numbers have
bits 0 and 2 swapped against these.)

Waiting polls the pane for the screen the test expects, never for the
screen to stop changing, and never sleeps for a set time: a test that needs
to see that a key did nothing sends a later key whose effect shows, waits
for that effect, and then looks. Every wait, and every program a script
runs to its end outside a terminal, has one deadline, DEADLINE seconds
(REELKPR_E2E_DEADLINE, 30 unless set), long enough that only a hang
reaches it on a loaded or slowed machine; a wait that runs out raises
TimeoutError with the screen as it was, so a failing test shows what the
user would have seen. Checks.expect() waits in the same way but keeps the
failure and goes on.

The program the scripts are given is what they run; a script such as
tools/e2e_slow gives them a wrapper in its place (a program slowed down) to
show that no test depends on the speed of the program.

Every server the harness starts is ended on every path: close() (and the
with block) ends it; the ones still open when the test process exits are
closed then, also on SIGTERM and SIGHUP; and a watchdog window inside each
server removes its files and ends the server within a second once the test
process is gone, even when it was killed outright (a test that ran out of
time).
"""

import atexit
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata
import uuid
from dataclasses import dataclass, replace

# The user's own settings never reach a test's program: REELKPR_DIR would
# point it at the user's real catalogue, REELKPR_NUMBERS change how numbers
# are typed. A test that wants one gives it itself.
for _setting in ("REELKPR_DIR", "REELKPR_NUMBERS"):
    os.environ.pop(_setting, None)

WIDTH = 80
HEIGHT = 25
DEADLINE = float(os.environ.get("REELKPR_E2E_DEADLINE", "30"))
_POLL = 0.02

_CONFIG = """\
set -g status off
set -g remain-on-exit on
set -g default-terminal xterm-256color
set -g escape-time 0
set -g history-limit 0
"""


@dataclass(frozen=True)
class Cell:
    char: str = " "
    fg: object = None
    bg: object = None
    bold: bool = False
    dim: bool = False
    underline: bool = False
    blink: bool = False
    reverse: bool = False


def parse_sgr_screen(text, width=WIDTH, height=HEIGHT):
    """Turns `capture-pane -p -e -N` output into `height` rows of `width`
    Cells. Attributes carry over from one line to the next, as tmux writes
    them; escape sequences other than SGR are skipped."""
    rows = []
    style = Cell()
    token = re.compile(r"\x1b\[([0-9;:]*)([A-Za-z])|\x1b.|([^\x1b])", re.S)
    for line in text.split("\n")[:height]:
        row = []
        for match in token.finditer(line):
            params, final, char = match.group(1), match.group(2), match.group(3)
            if char is not None:
                if char == "\r":
                    continue
                if unicodedata.combining(char) and row:
                    row[-1] = replace(row[-1], char=row[-1].char + char)
                    continue
                row.append(replace(style, char=char))
                if unicodedata.east_asian_width(char) in ("W", "F"):
                    row.append(replace(style, char=""))
            elif final == "m":
                style = _apply_sgr(style, params)
        row = row[:width]
        row += [Cell()] * (width - len(row))
        rows.append(row)
    while len(rows) < height:
        rows.append([Cell()] * width)
    return rows


# The SGR codes that set or clear attributes, and what each sets.
_SGR_ATTRIBUTES = {
    1: {"bold": True}, 2: {"dim": True}, 4: {"underline": True}, 5: {"blink": True}, 6: {"blink": True},
    7: {"reverse": True}, 22: {"bold": False, "dim": False}, 24: {"underline": False}, 25: {"blink": False},
    27: {"reverse": False}, 39: {"fg": None}, 49: {"bg": None},
}


def _apply_sgr(style, params):
    codes = [int(p) if p.isdigit() else 0 for p in re.split(r"[;:]", params)] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            style = Cell()
        elif c in _SGR_ATTRIBUTES:
            style = replace(style, **_SGR_ATTRIBUTES[c])
        elif 30 <= c <= 37:
            style = replace(style, fg=c - 30)
        elif 40 <= c <= 47:
            style = replace(style, bg=c - 40)
        elif 90 <= c <= 97:
            style = replace(style, fg=c - 90 + 8)
        elif 100 <= c <= 107:
            style = replace(style, bg=c - 100 + 8)
        elif c in (38, 48):
            colour = None
            if i + 2 < len(codes) and codes[i + 1] == 5:
                colour = codes[i + 2]
                i += 2
            elif i + 4 < len(codes) and codes[i + 1] == 2:
                colour = tuple(codes[i + 2:i + 5])
                i += 4
            style = replace(style, fg=colour) if c == 38 else replace(style, bg=colour)
        i += 1
    return style


class Checks:
    """The checks of one test script: every failed check is printed when it
    fails and kept, so that one run shows them all; finish() ends the script
    with exit code 1 when any failed and prints "ok" otherwise."""

    def __init__(self):
        self.failures = []

    def check(self, ok, message, screen=None):
        if not ok:
            self.fail(message, screen)
        return ok

    def fail(self, message, screen=None):
        text = message + ("\n" + screen if screen else "")
        self.failures.append(text)
        print("FAIL", text)

    def expect(self, term, holds, message, timeout=None):
        """Waits until `holds(screen)` is true for the screen (a Screen) and
        returns that screen; when the deadline passes first, the check fails
        with the screen as it was, and None is returned."""
        return self.expect_all(term, [(holds, message)], timeout)

    def expect_all(self, term, expectations, timeout=None):
        """Waits until every `holds(screen)` of the (holds, message) pairs is
        true for one screen, and returns that screen. When the deadline
        passes first, each that does not hold on the screen as it was fails
        with its message, and None is returned."""
        try:
            return term.wait_screen(lambda s: all(holds(s) for holds, _ in expectations),
                                    "; ".join(message for _, message in expectations), timeout)
        except TimeoutError:
            screen = term.screen()
            failed = [message for holds, message in expectations if not _holds(holds, screen)]
            for message in failed or [expectations[-1][1]]:
                self.fail(message, screen.text())
            return None

    def finish(self):
        if self.failures:
            sys.exit(1)
        print("ok")


def _holds(holds, screen):
    """Whether `holds(screen)` is true. A screen on its way may lack what
    the test looks for (a window not yet drawn): an error is a no."""
    try:
        return bool(holds(screen))
    except (IndexError, KeyError, TypeError, ValueError, AttributeError):
        return False


def run_tests(binary, checks, tests, prefix="rk"):
    """Runs each test(binary, checks, directory) in a fresh directory of its
    own, then ends the script with checks.finish(). A test that raises (a
    wait that ran out shows the screen) is one failed check, and whatever
    terminal it left open is closed before the next test starts."""
    for test in tests:
        directory = tempfile.mkdtemp(prefix=prefix)
        try:
            test(binary, checks, directory)
        except Exception as e:
            checks.fail("%s: %s" % (test.__name__, e))
        finally:
            close_all()
            shutil.rmtree(directory, ignore_errors=True)
    checks.finish()


def run_program(binary, args, cwd, stdin=None, text=False):
    """Runs `binary` with `args` in `cwd` outside a terminal, standard input
    `stdin` (or empty), until it ends (DEADLINE); returns the
    CompletedProcess with both outputs."""
    return subprocess.run([binary] + list(args), cwd=cwd, capture_output=True, text=text, timeout=DEADLINE,
                          input=stdin, stdin=None if stdin is not None else subprocess.DEVNULL)


def file_contents(directory):
    """The bytes of each file directly in `directory`, by name (folders, such
    as a repair's backup, are left out)."""
    out = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


_open_terminals = set()


def close_all():
    """Closes every Terminal still open."""
    for term in list(_open_terminals):
        term.close()


def _close_all_and_die(signum, frame):
    close_all()
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)


atexit.register(close_all)
for _signal in (signal.SIGTERM, signal.SIGHUP):
    if signal.getsignal(_signal) is signal.SIG_DFL:
        signal.signal(_signal, _close_all_and_die)


class Screen:
    """One reading of the pane: its cells and its cursor. It answers the
    same questions as a Terminal (text_rows, text, grid, cursor), so that
    what a test looks for can be asked of either."""

    def __init__(self, grid, cursor):
        self._grid = grid
        self._rows = ["".join(cell.char for cell in row) for row in grid]
        self._cursor = cursor

    def grid(self):
        return self._grid

    def text_rows(self):
        return self._rows

    def text(self):
        return "\n".join(self._rows)

    def cursor(self):
        return self._cursor

    def has(self, text):
        """Whether `text` shows on one row."""
        return any(text in row for row in self._rows)


class Terminal:
    """One program in one detached 80 x 25 tmux session (see the module
    docstring). `command` is a list of arguments or a shell command string;
    `env` adds to (or, with a None value, removes from) the environment."""

    def __init__(self, command, cwd, env=None, width=WIDTH, height=HEIGHT):
        if shutil.which("tmux") is None:
            raise RuntimeError("tmux is not installed")
        if not os.path.isdir(cwd):
            raise FileNotFoundError("no such directory: %s" % cwd)
        self.width, self.height = width, height
        self.socket = "reelkpr-test-%d-%s" % (os.getpid(), uuid.uuid4().hex[:12])
        self._dir = tempfile.mkdtemp(prefix="tmux-harness-")
        self._exit_file = os.path.join(self._dir, "exit")
        config = os.path.join(self._dir, "tmux.conf")
        with open(config, "w") as f:
            f.write(_CONFIG)
        if not isinstance(command, str):
            command = shlex.join(command)
        exit_tmp = shlex.quote(self._exit_file + ".tmp")
        script = (
            "%s\necho \"EXIT:$?\" > %s && mv %s %s\nwhile :; do sleep 3600; done"
            % (command, exit_tmp, exit_tmp, shlex.quote(self._exit_file))
        )
        self._env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        self._env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8"})
        self._env.pop("LC_ALL", None)
        for key, value in (env or {}).items():
            if value is None:
                self._env.pop(key, None)
            else:
                self._env[key] = value
        session_env = []
        for key in ("TERM", "LANG") + tuple((env or {}).keys()):
            if key in self._env:
                session_env += ["-e", "%s=%s" % (key, self._env[key])]
        self._exit_code = None
        self._socket_path = ""
        _open_terminals.add(self)
        watchdog = "while kill -0 %d 2>/dev/null; do sleep 1; done; rm -rf %s; tmux -L %s kill-server" % (
            os.getpid(), shlex.quote(self._dir), shlex.quote(self.socket))
        try:
            self._tmux("-f", config, "new-session", "-d", "-s", "main", "-x", str(width),
                       "-y", str(height), "-c", cwd, *session_env, "--", "sh", "-c", script)
            self._socket_path = self._tmux("display-message", "-p", "#{socket_path}").strip()
            self._tmux("new-window", "-d", "-t", "main:9", "--", "sh", "-c", watchdog)
        except Exception:
            self.close()
            raise

    # -- life cycle -------------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Ends the session, the tmux server and the program if it still runs.
        Safe to call more than once."""
        _open_terminals.discard(self)
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self._env,
                       capture_output=True)
        if self._socket_path:
            try:
                os.unlink(self._socket_path)
            except OSError:
                pass
        shutil.rmtree(self._dir, ignore_errors=True)

    def _tmux(self, *args):
        result = subprocess.run(["tmux", "-u", "-L", self.socket] + list(args), env=self._env,
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (args[0], result.stderr.strip()))
        return result.stdout

    # -- input ------------------------------------------------------------

    def send_keys(self, *keys):
        """Sends tmux key names: "Enter", "Escape", "C-c", "F1", "Up", "BSpace".
        An Esc with more keys right behind it may reach the program in one
        read and be taken for an Alt key: after an Esc, wait for its effect
        before sending the next key."""
        self._tmux("send-keys", "-t", "main", *keys)

    def send_text(self, text):
        """Sends the characters of `text` as typed (UTF-8)."""
        self._tmux("send-keys", "-t", "main", "-l", "--", text)

    def send_hex(self, data):
        """Sends raw bytes: a bytes object or a string of hex pairs ("1b 5b 41")."""
        if isinstance(data, (bytes, bytearray)):
            pairs = ["%02x" % b for b in data]
        else:
            pairs = data.split()
        self._tmux("send-keys", "-t", "main", "-H", *pairs)

    def record_output(self, path):
        """From now on copies every byte the program writes to the terminal
        into the file `path` (tmux pipe-pane), for what the screen shows too
        briefly to be seen, such as a line drawn and then cleared."""
        self._tmux("pipe-pane", "-t", "main", "cat > %s" % shlex.quote(path))

    def resize(self, width, height):
        """Changes the window's size (for the too-small terminal notices)."""
        self._tmux("resize-window", "-t", "main", "-x", str(width), "-y", str(height))
        self.width, self.height = width, height

    # -- output -----------------------------------------------------------

    def capture(self, colours=False, joined=False):
        """The visible pane as text: `height` lines without colours, or the
        raw capture-pane -e output with colours; `joined` joins the lines the
        terminal wrapped."""
        args = ["capture-pane", "-p", "-N", "-t", "main"]
        if colours:
            args.insert(2, "-e")
        if joined:
            args.append("-J")
        return self._tmux(*args)

    def show(self, format):
        """A tmux format of the pane: "#{alternate_on}", "#{cursor_flag}"."""
        return self._tmux("display-message", "-p", "-t", "main", format).strip()

    def text_rows(self):
        """The screen as `height` strings of exactly `width` characters."""
        return ["".join(cell.char for cell in row) for row in self.grid()]

    def text(self):
        return "\n".join(self.text_rows())

    def grid(self):
        """The screen as `height` rows of `width` Cells."""
        return parse_sgr_screen(self.capture(colours=True), self.width, self.height)

    def cursor(self):
        """(row, column) of the cursor, from 0, and whether it is shown."""
        out = self.show("#{cursor_y} #{cursor_x} #{cursor_flag}").split()
        return int(out[0]), int(out[1]), out[2] == "1"

    def screen(self):
        """The screen now, as a Screen."""
        return Screen(self.grid(), self.cursor())

    # -- waiting ----------------------------------------------------------

    def _poll(self, read, done, failure, timeout):
        """Reads the screen with `read` until `done` holds for what it read;
        returns that. Past the deadline raises TimeoutError with `failure`
        and the screen as it was last read."""
        deadline = time.monotonic() + (DEADLINE if timeout is None else timeout)
        while True:
            seen = read()
            if _holds(done, seen):
                return seen
            if time.monotonic() > deadline:
                if isinstance(seen, Screen):
                    shown = seen.text()
                else:
                    shown = seen if isinstance(seen, str) else "\n".join(seen)
                raise TimeoutError("%s; the screen:\n%s" % (failure, shown))
            time.sleep(_POLL)

    def wait_screen(self, holds, what, timeout=None):
        """Waits until `holds(screen)` is true for the screen (a Screen, with
        colours and cursor); returns that screen."""
        return self._poll(self.screen, holds, "gave up waiting for %s" % what, timeout)

    def wait_for_text(self, text, timeout=None):
        """Waits until `text` shows anywhere on the screen; returns the screen."""
        return self._poll(self.screen, lambda s: s.has(text), "%r did not appear" % text, timeout)

    def wait_gone(self, text, timeout=None):
        """Waits until `text` shows nowhere on the screen; returns the screen."""
        return self._poll(self.screen, lambda s: not s.has(text), "%r did not go" % text, timeout)

    def settle(self, text, gone=None):
        """Waits for `gone` (when given) to leave the screen, then for `text`
        to show; returns the screen. A window that closes may uncover a text
        that showed beside it all along: `gone` makes sure that the window
        has gone first. The rest of the screen may still be on its way:
        what a test checks on it, it waits for (wait_screen, Checks.expect)."""
        if gone is not None:
            self.wait_gone(gone)
        return self.wait_for_text(text)

    def wait_for(self, predicate, what, timeout=None):
        """Waits until `predicate` holds for the pane's text (capture without
        colours); returns the text."""
        return self._poll(self.capture, predicate, "gave up waiting for %s" % what, timeout)

    def exit_code(self):
        """The program's exit code, or None while it runs."""
        if self._exit_code is None and os.path.exists(self._exit_file):
            with open(self._exit_file) as f:
                content = f.read().strip()
            if content.startswith("EXIT:"):
                self._exit_code = int(content[5:])
        return self._exit_code

    def wait_exit(self, timeout=None):
        """Waits for the program to end; returns its exit code."""
        deadline = time.monotonic() + (DEADLINE if timeout is None else timeout)
        while self.exit_code() is None:
            if time.monotonic() > deadline:
                raise TimeoutError("the program did not end; the screen:\n%s" % self.text())
            time.sleep(_POLL)
        return self._exit_code
