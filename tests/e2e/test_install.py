#!/usr/bin/env python3
"""Installing like a Linux program: cmake --install into a temporary prefix
puts the program in bin/, the help file in share/reelkpr/, the manual
page in share/man/man1/ and the bash completion in
share/bash-completion/completions/; the installed program, started from an empty
directory with nothing of the build tree around it, shows its help page on
F1; the manual page renders without a warning (groff -man -ww) and names
every option and command that --help lists.

Usage: test_install.py path/to/reelkpr   (in the build tree to install from)
"""

import os
import re
import subprocess
import sys
import tempfile

from tmux_harness import DEADLINE, Checks, Terminal


def main():
    binary = os.path.abspath(sys.argv[1])
    build = os.path.dirname(binary)
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    source = os.path.dirname(source)
    manual = os.path.join(source, "reelkpr.1")
    checks = Checks()
    check = checks.check

    # The manual page: no warnings, and everything --help names.
    result = subprocess.run(["groff", "-man", "-ww", "-z", manual], capture_output=True, timeout=DEADLINE)
    check(result.returncode == 0 and result.stderr == b"", f"groff -man -ww: {result.stderr.decode()!r}")
    with open(manual, encoding="utf-8") as f:
        page = f.read().replace("\\-", "-")
    help_text = subprocess.run([binary, "--help"], capture_output=True, text=True, timeout=DEADLINE).stdout
    long_options = set(re.findall(r"^  (--[a-z-]+)", help_text, re.M))
    check({"--help", "--version", "--export", "--import", "--report"} <= long_options,
          f"--help lists {sorted(long_options)}")
    for option in sorted(long_options):
        check(option in page, f"the manual page does not name {option}")
    for letter in re.findall(r"^  ([A-Z])=", help_text, re.M):
        check(re.search(r"\.B[IR]? %s=" % letter, page) or re.search(r"\b%s=Y" % letter, page),
              f"the manual page does not name the letter {letter}")
    for variable in re.findall(r"^  ([A-Z_]{4,}) ", help_text, re.M):
        check(variable in page, f"the manual page does not name {variable}")

    with tempfile.TemporaryDirectory() as work:
        prefix = os.path.join(work, "prefix")
        result = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, timeout=DEADLINE)
        check(result.returncode == 0, f"cmake --install: {result.stderr.decode()!r}")
        for path in ("bin/reelkpr", "share/reelkpr/REELKPR.HLP", "share/man/man1/reelkpr.1",
                     "share/bash-completion/completions/reelkpr"):
            check(os.path.isfile(os.path.join(prefix, path)), f"not installed: {path}")
        installed = os.path.join(prefix, "bin", "reelkpr")
        if not os.access(installed, os.X_OK):
            checks.fail("the installed program cannot be run")
        else:
            elsewhere = os.path.join(work, "catalogue")
            os.mkdir(elsewhere)
            env = {"PATH": "/usr/bin:/bin"}
            with Terminal([installed], cwd=elsewhere, env=env) as term:
                term.wait_for_text("Video Display Tables")
                term.send_keys("F1")
                try:
                    term.wait_for_text("The main menu is where the catalogue starts")
                except Exception:
                    checks.fail("F1 on the installed program shows no help page:\n" + term.text())
                term.send_keys("Escape")
                term.wait_gone("The main menu is where the catalogue starts")
                term.send_keys("Escape")
                code = term.wait_exit()
                check(code == 0, f"the installed program ended with {code}")
            check(not os.path.exists(os.path.join(elsewhere, "REELKPR.HLP")), "the help file was not copied over")

    checks.finish()


if __name__ == "__main__":
    main()
