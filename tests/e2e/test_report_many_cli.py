#!/usr/bin/env python3
"""The possible duplicates of a catalogue too large for the report to sort
in memory: 200,000 videos imported from CSV, their titles in several cases
of the letters, so that the report's sort of the videos by title and year
goes to runs on disk and every title's group is split across them. Each
group of the report's table is the one worked out here from the CSV: the
same title (case aside) and year, two index numbers or more, its videos in
the report's order (index number), the first one's title as shown, the
groups by title, then year. The report's temporary folder ($TMPDIR) is
empty afterwards.

Usage: test_report_many_cli.py path/to/reelkpr
"""

import html
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

from catalogue_csv import HEADER, write_csv
from tmux_harness import DEADLINE, Checks, run_program

COUNT = 200_000
WORDS = ["Silver", "Harbor", "Night", "River", "Storm", "Garden", "Road", "Winter", "Kingdom", "Island", "Dream"]


def title_of(j, rng):
    words = [WORDS[(j * 7 + k * 3) % len(WORDS)] for k in range(1 + j % 3)]
    title = " ".join(words) + " " + str(j)
    return rng.choice([title, title.upper(), title.lower()])


def main():
    binary = os.path.abspath(sys.argv[1])
    checks = Checks()
    work = tempfile.mkdtemp(prefix="rkmany")
    try:
        rng = random.Random(20270104)
        rows = []
        for i in range(COUNT):
            row = {name: "" for name in HEADER}
            row.update({"INDEX_NUM": str(i // 3 + 1), "SEG_NUM": str(i % 3 + 1),
                        "TITLE": title_of(rng.randrange(4000), rng), "YEAR": str(rng.choice([0, 1950, 1984, 2001]))})
            rows.append(row)
        rng.shuffle(rows)  # the records in another order than the report's
        write_csv(os.path.join(work, "videos.csv"), HEADER, rows)
        catalogue = os.path.join(work, "catalogue")
        os.mkdir(catalogue)
        done = run_program(binary, ["--import", "../videos.csv"], catalogue, text=True)
        checks.check(done.returncode == 0, f"--import: {done.stderr}")

        temporary = os.path.join(work, "tmp")
        os.mkdir(temporary)
        env = dict(os.environ, TMPDIR=temporary)
        done = subprocess.run([binary, "--report", "../report.html"], cwd=catalogue, env=env, capture_output=True,
                              text=True, timeout=DEADLINE, stdin=subprocess.DEVNULL)
        checks.check(done.returncode == 0, f"--report: {done.stderr}")
        checks.check(os.listdir(temporary) == [], f"left in $TMPDIR: {os.listdir(temporary)}")

        # What the table must hold: groups in the order of the index.
        groups = {}
        for row in sorted(rows, key=lambda r: (int(r["INDEX_NUM"]), int(r["SEG_NUM"]))):
            groups.setdefault((row["TITLE"].upper(), int(row["YEAR"])), []).append(row)
        want = []
        for (upper, year), members in sorted(groups.items(), key=lambda g: (g[0][0].encode(), g[0][1])):
            if len({m["INDEX_NUM"] for m in members}) < 2:
                continue
            want.append((len(members), members[0]["TITLE"], str(year) if year else "",
                         ", ".join(m["INDEX_NUM"] + "/" + m["SEG_NUM"] for m in members)))
        with open(os.path.join(work, "report.html"), encoding="utf-8") as f:
            page = f.read()
        got = [(int(n), html.unescape(t), y, html.unescape(v)) for n, t, y, v in re.findall(
            r'<tr class="duplicate" data-count="(\d+)"><td>(.*?)</td><td class="number">(.*?)</td><td>(.*?)</td></tr>',
            page)]
        checks.check(len(want) > 1000, f"the catalogue has {len(want)} groups of duplicates")
        checks.check(len(got) == len(want), f"{len(got)} groups of duplicates, expected {len(want)}")
        for i, (g, w) in enumerate(zip(got, want)):
            if not checks.check(g == w, f"group {i + 1}: {g[:3]} ... expected {w[:3]} ..."):
                break
    finally:
        shutil.rmtree(work, ignore_errors=True)
    checks.finish()


if __name__ == "__main__":
    main()
