"""The program's command line as a user meets it: long options, refusals and
exit codes, run as a real process (no terminal is needed for any of them).

Usage: python3 test_cli.py PATH_TO_REELKPR
"""

import os
import subprocess
import sys
import tempfile


def run(binary, args, cwd):
    return subprocess.run([binary] + args, cwd=cwd, capture_output=True, text=True,
                          timeout=30, stdin=subprocess.DEVNULL)


def main():
    binary = os.path.abspath(sys.argv[1])
    failures = []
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
            ("over-long value", ["V=" + "1" * 79], 255, lambda out: out == "",
             "The value of option letter V is longer than 78 characters!\n"),
        ]
        for name, args, code, out_ok, err in cases:
            result = run(binary, args, cwd)
            if result.returncode != code:
                failures.append(f"{name}: exit code {result.returncode}, expected {code}")
            if not out_ok(result.stdout):
                failures.append(f"{name}: stdout {result.stdout[:200]!r}")
            if result.stderr != err:
                failures.append(f"{name}: stderr {result.stderr!r}, expected {err!r}")
        if os.listdir(cwd):
            failures.append(f"the refused and informational runs left files: {os.listdir(cwd)}")
    for failure in failures:
        print("FAIL", failure)
    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
