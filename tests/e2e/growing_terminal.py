#!/usr/bin/env python3
"""A terminal that grows when asked, for the end-to-end tests: runs a command
on a pseudo-terminal of its own inside a tmux pane and passes the bytes both
ways, and when the command writes CSI 8 ; rows ; columns t (resize the text
area), it resizes its tmux window to that size, as xterm with its window
operations allowed does with its own window. The pane's new size reaches the
command as a resize of its pseudo-terminal (SIGWINCH), as it would in a
real terminal. tmux itself ignores the request, so this plays the terminal
that honours it.

Usage (inside a tmux pane): growing_terminal.py COMMAND [ARGUMENTS...]
Exits with the command's exit code (128 + the signal when it was killed).
Python 3 standard library only.
"""

import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import tty

RESIZE = re.compile(rb"\x1b\[8;(\d+);(\d+)t")
LONGEST = len(b"\x1b[8;99999;99999t")


def size_of(fd):
    return fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: growing_terminal.py COMMAND [ARGUMENTS...]")
    # The pane's size is the command's from its first instruction: set by the
    # child on its own terminal before the exec, since a size the parent set
    # after the fork could come after the command had read none.
    size = size_of(sys.stdout.fileno())
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(sys.stdout.fileno(), termios.TIOCSWINSZ, size)
        os.execvp(sys.argv[1], sys.argv[1:])
    # The pane's size is the command's: a resize of the window goes on to it.
    signal.signal(signal.SIGWINCH,
                  lambda *_: fcntl.ioctl(master, termios.TIOCSWINSZ, size_of(sys.stdout.fileno())))
    saved = termios.tcgetattr(sys.stdin.fileno())
    tty.setraw(sys.stdin.fileno())
    tail = b""  # the end of the output so far, for a request cut by a read
    try:
        while True:
            try:
                ready, _, _ = select.select([sys.stdin.fileno(), master], [], [])
            except InterruptedError:
                continue
            if sys.stdin.fileno() in ready:
                data = os.read(sys.stdin.fileno(), 4096)
                if data:
                    os.write(master, data)
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:  # the command's side is closed
                    break
                if not data:
                    break
                os.write(sys.stdout.fileno(), data)
                seen = tail + data
                for match in RESIZE.finditer(seen):
                    if match.end() <= len(tail):
                        continue  # handled with the previous read
                    rows, columns = match.group(1).decode(), match.group(2).decode()
                    subprocess.run(["tmux", "resize-window", "-t", os.environ.get("TMUX_PANE", ""),
                                    "-x", columns, "-y", rows], check=False)
                tail = seen[-LONGEST:]
    finally:
        termios.tcsetattr(sys.stdin.fileno(), termios.TCSADRAIN, saved)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))


if __name__ == "__main__":
    main()
