#!/usr/bin/env python3
"""Catalogues in deep directories, in a real terminal (tmux): one 200
characters deep, made by the import command and listed on the screens, and
one 4,000 characters deep, made by the program's first start, where a video
is added through the form and read back after a restart. A directory deeper
than the system's limit for a full path is refused at start, before the
terminal is touched, with the path's length and the limit.

Usage: test_deep_directory_tmux.py path/to/reelkpr
"""

import os
import subprocess
import sys

from tmux_harness import DEADLINE, Checks, Terminal, run_tests
from walks import import_catalogue, leave_list, open_add_form, type_video, video


def deep_directory(base, length):
    """Nested folders of at most 200-character names under `base` until the
    path has `length` characters; returns it."""
    path = base
    letter = ord("a")
    while len(path) < length:
        path = os.path.join(path, chr(letter) * min(200, max(length - len(path), 2) - 1))
        os.mkdir(path)
        letter += 1
    return path


def test_imported_200_deep(binary, checks, directory):
    deep = deep_directory(directory, 200)
    import_catalogue(binary, deep, [video(i, "Deep title %d" % i) for i in (1, 2)])
    with Terminal([binary], cwd=deep) as term:
        term.wait_for_text("Main Menu")
        term.send_keys("Enter")
        term.wait_for_text("Display Video Database By:")
        term.send_keys("Enter")
        term.wait_for_text("Deep title 2")
        checks.check("Deep title 1" in term.text(), "200 deep: the list", term.text())
        code = leave_list(term)
        checks.check(code == 0, "200 deep: exit code %r" % code, term.text())


def test_created_4000_deep(binary, checks, directory):
    deep = deep_directory(directory, 4000)
    with Terminal([binary], cwd=deep) as term:
        open_add_form(term)
        type_video(term, 7, "Four thousand deep")
        term.wait_for_text("List Video Database By Index Number")
        term.wait_for_text("Four thousand deep")
        code = leave_list(term)
        checks.check(code == 0, "4000 deep: exit code %r" % code, term.text())
    checks.check("VIDEO.DAT" in os.listdir(deep) and "TYPES.DAT" in os.listdir(deep),
                 "4000 deep: the files %r" % os.listdir(deep))
    with Terminal([binary], cwd=deep) as term:
        term.wait_for_text("Main Menu")
        term.send_keys("Enter")
        term.wait_for_text("Display Video Database By:")
        term.send_keys("Enter")
        term.wait_for_text("Four thousand deep")
        code = leave_list(term)
        checks.check(code == 0, "4000 deep, again: exit code %r" % code, term.text())


def test_beyond_the_limit(binary, checks, directory):
    # A path beyond PATH_MAX is entered one relative step at a time.
    steps = []
    os.chdir(directory)
    try:
        for k in range(22):
            name = chr(ord("a") + k) * 200
            os.mkdir(name)
            os.chdir(name)
            steps.append(name)
    finally:
        os.chdir("/")
    length = len(directory) + sum(1 + len(s) for s in steps)

    def enter():
        os.chdir(directory)
        for s in steps:
            os.chdir(s)

    result = subprocess.run([binary], capture_output=True, text=True, timeout=DEADLINE, preexec_fn=enter,
                            stdin=subprocess.DEVNULL)
    checks.check(result.returncode == 255, "beyond the limit: exit code %r" % result.returncode)
    checks.check("%d characters long" % length in result.stderr and "limit of 4095 characters" in result.stderr,
                 "beyond the limit: the message %r" % result.stderr)
    checks.check("\x1b" not in result.stdout + result.stderr, "beyond the limit: the terminal was written to")
    # run_tests removes the directory with shutil, which cannot go this deep.
    subprocess.run(["rm", "-rf", os.path.join(directory, steps[0])], check=False)


def main():
    run_tests(os.path.abspath(sys.argv[1]), Checks(),
              (test_imported_200_deep, test_created_4000_deep, test_beyond_the_limit))


if __name__ == "__main__":
    main()
