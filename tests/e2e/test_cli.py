"""The program's command line as a user meets it: long options, refusals and
exit codes, run as a real process (no terminal is needed for any of them).

Usage: python3 test_cli.py PATH_TO_REELKPR
"""

import os
import sys
import tempfile

from tmux_harness import Checks, run_program


def main():
    binary = os.path.abspath(sys.argv[1])
    checks = Checks()
    with tempfile.TemporaryDirectory() as cwd:
        cases = [
            # name, arguments, exit code, stdout test, stderr expected
            ("--version", ["--version"], 0,
             lambda out: out == "ReelKeeperMax Version 1.01\n", ""),
            ("--help", ["--help"], 0,
             lambda out: out.startswith("Usage: reelkpr") and "Ctrl-J = Ctrl-Enter" in out, ""),
            ("--bogus", ["--bogus"], 2, lambda out: out == "",
             "reelkpr: unknown option --bogus\nTry 'reelkpr --help' for the options.\n"),
            ("19 arguments", [str(n) for n in range(19)], 255, lambda out: out == "",
             "Too many arguments on the command line!\n"),
            ("19 arguments in one comma list", [",".join(["a"] * 19)], 255, lambda out: out == "",
             "Too many arguments on the command line!\n"),
        ]
        for name, args, code, out_ok, err in cases:
            result = run_program(binary, args, cwd, text=True)
            if result.returncode != code:
                checks.fail(f"{name}: exit code {result.returncode}, expected {code}")
            if not out_ok(result.stdout):
                checks.fail(f"{name}: stdout {result.stdout[:200]!r}")
            if result.stderr != err:
                checks.fail(f"{name}: stderr {result.stderr!r}, expected {err!r}")
        # What the command line cannot take is named before anything else;
        # here the start then stops at the missing terminal.
        result = run_program(binary, ["V=" + "1" * 79, "/Q", "1", "2", "3", "4", "5", "6", "7", "8", "9"], cwd,
                             text=True)
        warnings = result.stderr.splitlines()[:3]
        expected = ["reelkpr: warning: the value of option letter V is longer than 78 characters; it is cut to 78",
                    "reelkpr: warning: Q in \"/Q\" is not an option letter; it is ignored",
                    "reelkpr: warning: every option letter has a value; the argument \"9\" is ignored"]
        if warnings != expected:
            checks.fail(f"lenient command line: stderr {result.stderr!r}")
        if os.listdir(cwd):
            checks.fail(f"the refused and informational runs left files: {os.listdir(cwd)}")
    checks.finish()


if __name__ == "__main__":
    main()
