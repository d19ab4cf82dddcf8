#!/usr/bin/env python3
"""The bash completion (tools/completion.bash, installed as
share/bash-completion/completions/reelkpr), run in bash itself: sourced, it
registers itself with `complete`, and what it offers for a line (through
compgen) is the commands and options, the orders after --by, folders after
--dir, --check and --repair, file names after the other commands and each
command's own options. The
commands and orders it offers are the ones reelkpr --help lists.

Usage: test_completion.py path/to/reelkpr
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

from tmux_harness import DEADLINE, Checks

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "completion.bash")


def offered(line, cwd):
    """What the completion offers for `line`, the cursor at its end."""
    words = shlex.split(line) + ([""] if line.endswith(" ") else [])
    script = ". %s\nCOMP_WORDS=(%s)\nCOMP_CWORD=%d\n_reelkpr\nprintf '%%s\\n' \"${COMPREPLY[@]}\"\n" % (
        shlex.quote(SOURCE), " ".join(shlex.quote(w) for w in words), len(words) - 1)
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], cwd=cwd, capture_output=True,
                            text=True, timeout=DEADLINE)
    if result.returncode != 0 or result.stderr:
        raise RuntimeError("bash: %d %r" % (result.returncode, result.stderr))
    return sorted(w for w in result.stdout.split("\n") if w)


def main():
    binary = os.path.abspath(sys.argv[1])
    checks = Checks()
    help_text = subprocess.run([binary, "--help"], capture_output=True, text=True, timeout=DEADLINE).stdout
    commands = sorted(set(re.findall(r"^  (--[a-z-]+)", help_text, re.M)) - {"--dir", "--help", "--version"})
    joined = " ".join(help_text.split())
    named = re.search(r"of ORDER: ([a-z, ]+) or ([a-z]+)\.", joined)
    checks.check(named is not None, "--help names no orders: %r" % joined)
    orders = sorted(named.group(1).split(", ") + [named.group(2)]) if named else []

    registered = subprocess.run(["bash", "--norc", "--noprofile", "-c", ". %s; complete -p reelkpr" %
                                 shlex.quote(SOURCE)], capture_output=True, text=True, timeout=DEADLINE)
    checks.check(registered.returncode == 0 and "-F _reelkpr" in registered.stdout and
                 registered.stdout.strip().endswith(" reelkpr"), "complete -p reelkpr: %r" % registered.stdout)

    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "Tapes"))
        open(os.path.join(work, "videos.csv"), "w").close()
        cases = [
            ("reelkpr --", sorted(commands + ["--dir", "--help", "--version"])),
            ("reelkpr --ex", ["--export", "--export-types"]),
            ("reelkpr --export videos.csv --by ", orders),
            ("reelkpr --export videos.csv --by co", ["costarring"]),
            ("reelkpr --report r.html --by=d", ["--by=director"]),
            ("reelkpr --report r.html --", ["--by", "--compact", "--dir", "--find", "--where"]),
            ("reelkpr --export - --", ["--by", "--dir", "--find", "--where"]),
            ("reelkpr --export - --find drama --", ["--by", "--dir", "--find", "--where"]),
            ("reelkpr --export - --where ", []),
            ("reelkpr --find ", []),
            ("reelkpr --find drama --", ["--by", "--dir", "--where"]),
            ("reelkpr --find drama --by d", ["director"]),
            ("reelkpr --import videos.csv --", ["--columns", "--delimiter", "--dir", "--encoding", "--skip-existing"]),
            ("reelkpr --import-types types.csv --", ["--columns", "--delimiter", "--dir", "--encoding"]),
            ("reelkpr --import videos.csv --encoding ", ["cp1252", "latin1", "utf-8"]),
            ("reelkpr --import videos.csv --encoding c", ["cp1252"]),
            ("reelkpr --import videos.csv --delimiter ", ["tab"]),
            ("reelkpr --import videos.csv --columns ", []),
            ("reelkpr --dir ", ["Tapes"]),
            ("reelkpr --dir Tapes --ch", ["--check"]),
            ("reelkpr --check ", ["Tapes"]),
            ("reelkpr --repair T", ["Tapes"]),
            ("reelkpr --import ", ["Tapes", "videos.csv"]),
            ("reelkpr --export v", ["videos.csv"]),
            ("reelkpr /B ", []),
        ]
        for line, want in cases:
            got = offered(line, work)
            checks.check(got == want, "%r offers %r, not %r" % (line, got, want))
    checks.finish()


if __name__ == "__main__":
    main()
