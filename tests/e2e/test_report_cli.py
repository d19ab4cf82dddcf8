#!/usr/bin/env python3
"""The printed catalogue (--report) as a browser and a reader meet it: a
catalogue of 60 videos imported from CSV is reported in title and in
director order; the HTML, parsed, holds every video once in the order that
--export gives for the same key, the code tables' descriptions beside the
codes, and figures that add up to what the videos hold (genre, media type
and decade counts, the running time on the tape counters, the videos that
share a title and a year). The file is self-contained (no script, no
network). Headless Chromium prints it to PDF without error; the PDF and
pictures of its first page and of its figures page (pdftoppm) are kept in
the build tree, in report/ beside the program.

Usage: test_report_cli.py path/to/reelkpr
"""

import csv
import html
import html.parser
import re
import io
import os
import shutil
import subprocess
import sys
import tempfile
from collections import Counter

from catalogue_csv import HEADER, TYPES_HEADER, write_csv
from tmux_harness import DEADLINE, Checks, run_program

GENRES = {"DR": "Drama", "CO": "Comedy", "SF": "Science fiction", "HO": "Horror & <suspense>"}
MEDIA = {"VH": "VHS tape", "BE": "Betamax \"Beta\" l'original"}
TITLES = ["Amélie", "Brazil", "Casablanca", "Dune", "Élite Squad", "Fargo", "Gattaca", "Heat", "Ikiru", "Jaws",
          "Kes", "Léon", "Metropolis", "Nosferatu", "Oldboy", "Psycho", "Quiz Show", "Ran", "Solaris", "Tampopo"]


def videos():
    out = []
    for i in range(60):
        title = TITLES[i % 20] + ("" if i < 20 else " " + "II" * (i // 20))
        row = {name: "" for name in HEADER}
        row.update({
            "INDEX_NUM": str(100 + (i * 37) % 61), "SEG_NUM": str(i % 3), "TITLE": title,
            "SUBTITLE": "Part %d" % (i % 4), "MPAA": ["G", "PG", "R", "NR"][i % 4],
            "GENRE": ["DR", "CO", "SF", "HO", "XX", ""][i % 6], "MEDIA": ["VH", "BE", "VH", ""][i % 4],
            "YEAR": str([0, 1931, 1942, 1968, 1975, 1984, 1999, 2001][i % 8]),
            "START": str(i * 10), "STOP": str(i * 10 + 95 if i % 5 else 0), "SPEED": "SP",
            "STARRING": "Actor %c" % chr(65 + i % 26), "DIRECTOR": "Director %02d" % (i % 7),
            "STUDIO": "Studio, %d" % (i % 3), "COMMENTS": "Comment of <%s>\nsecond line" % title if i % 3 == 0 else "",
        })
        out.append(row)
    # Two copies of one film: the same title and year, another index number.
    copy = dict(out[5])
    copy["INDEX_NUM"], copy["SUBTITLE"] = "500", "second copy"
    out.append(copy)
    # Two segments of one tape, the same title and year: parts of one
    # recording, never duplicates of each other.
    for segment in ("1", "2"):
        part = dict(out[7])
        part.update({"INDEX_NUM": "700", "SEG_NUM": segment, "TITLE": "Shoah", "YEAR": "1985",
                     "SUBTITLE": "Part " + segment, "START": "948", "STOP": "0"})
        out.append(part)
    return out


def counter(video):
    """The counter readings as the report gives them: a number not set is blank."""
    start, stop = int(video["START"] or 0), int(video["STOP"] or 0)
    if stop:
        return f"{start}–{stop}"
    return f"{start}–" if start else ""


class ReportParser(html.parser.HTMLParser):
    """The parts of the report the checks need."""

    def __init__(self):
        super().__init__()
        self.rows = []          # (index, segment, [cell texts]) of each video row
        self.bars = {}          # chart id -> [(label, count)]
        self.totals = {}        # dd id -> attributes
        self.duplicates = []    # [cell texts]
        self.tags = Counter()
        self._chart = None
        self._row = None
        self._cell = None
        self._duplicate = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags[tag] += 1
        for name, value in attrs:
            if name in ("src", "href") or (value and ("http:" in value or "https:" in value)):
                self.tags["external"] += 1
        if tag == "figure":
            self._chart = a.get("id")
            self.bars[self._chart] = []
        elif tag == "g" and a.get("class") == "bar":
            self.bars[self._chart].append((a["data-label"], int(a["data-count"])))
        elif tag == "tr" and a.get("class") == "video":
            self._row = (int(a["data-index"]), int(a["data-segment"]), [])
        elif tag == "tr" and a.get("class") == "duplicate":
            self._duplicate = []
        elif tag == "td" and (self._row is not None or self._duplicate is not None):
            self._cell = []
        elif tag == "br" and self._cell is not None:
            self._cell.append("\n")
        elif tag == "dd":
            self.totals[a.get("id")] = a
        elif tag == "div" and self._cell:
            self._cell.append(" ")

    def handle_endtag(self, tag):
        if tag == "td" and self._cell is not None:
            text = " ".join("".join(self._cell).split(" ")).strip()
            (self._row[2] if self._row is not None else self._duplicate).append(" ".join(text.split()))
            self._cell = None
        elif tag == "tr" and self._row is not None:
            self.rows.append(self._row)
            self._row = None
        elif tag == "tr" and self._duplicate is not None:
            self.duplicates.append(self._duplicate)
            self._duplicate = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell.append(data)


def page_text(pdf, page):
    return subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), pdf, "-"],
                          capture_output=True, timeout=DEADLINE).stdout.decode()


def nu_checker():
    """The path of vnu.jar, which the vnu-jar package installs among the
    global node modules; None without it."""
    if shutil.which("npm") is None or shutil.which("java") is None:
        return None
    root = subprocess.run(["npm", "root", "-g"], capture_output=True, text=True, timeout=DEADLINE).stdout.strip()
    jar = os.path.join(root, "vnu-jar", "build", "dist", "vnu.jar")
    return jar if os.path.exists(jar) else None


def chromium(args, profile):
    command = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    return subprocess.run(command + args, capture_output=True, timeout=DEADLINE, stdin=subprocess.DEVNULL)


def main():
    binary = os.path.abspath(sys.argv[1])
    artefacts = os.path.join(os.path.dirname(binary), "report")
    checks = Checks()
    check = checks.check

    rows = videos()
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "videos.csv")
        write_csv(source, HEADER, rows)
        types = os.path.join(work, "types.csv")
        write_csv(types, TYPES_HEADER,
                  [["A", c, d] for c, d in GENRES.items()] + [["B", c, d] for c, d in MEDIA.items()])
        for args in (["--import", source], ["--import-types", types]):
            result = run_program(binary, args, work)
            if result.returncode != 0:
                print("FAIL", args[0], result.stderr.decode())
                sys.exit(1)

        for order, key_column in (("title", "TITLE"), ("director", "DIRECTOR")):
            report = os.path.join(work, order + ".html")
            result = run_program(binary, ["--report", report, "--by", order], work)
            check(result.returncode == 0 and result.stderr == b"", f"--report --by {order}: {result.stderr!r}")
            with open(report, encoding="utf-8") as f:
                text = f.read()
            parser = ReportParser()
            parser.feed(text)

            exported = list(csv.reader(io.StringIO(run_program(binary, ["--export", "-", "--by", order], work)
                                                   .stdout.decode(), newline="")))[1:]
            check([(r[0], r[1]) for r in parser.rows] == [(int(e[0]), int(e[1] or 0)) for e in exported],
                  f"--by {order}: the report's rows are the export's rows in the same order")
            if order == "title":
                title_order = [(int(e[0]), int(e[1] or 0)) for e in exported]
            check(len(parser.rows) == len(rows), f"--by {order}: {len(parser.rows)} rows for {len(rows)} videos")
            check("tape-counter units" in text, "the running time says its unit")
            check(parser.tags["script"] == 0 and parser.tags["link"] == 0 and parser.tags["img"] == 0 and
                  parser.tags["external"] == 0 and "url(" not in text and "@import" not in text,
                  f"--by {order}: the file stands alone: {parser.tags}")

            by_index = {(int(r["INDEX_NUM"]), int(r["SEG_NUM"])): r for r in rows}
            for index, segment, cells in parser.rows:
                video = by_index[(index, segment)]
                genre = video["GENRE"]
                want = genre + (" " + GENRES[genre] if genre in GENRES else "") if genre else ""
                check(cells[4] == want, f"row {index}/{segment}: genre cell {cells[4]!r}, expected {want!r}")
                check(video["TITLE"] in cells[1], f"row {index}/{segment}: title cell {cells[1]!r}")
                year = video["YEAR"] if video["YEAR"] != "0" else ""
                check(cells[2] == year, f"row {index}/{segment}: year cell {cells[2]!r}, expected {year!r}")
                want = (counter(video) + " " + video["SPEED"]).strip()
                check(cells[6] == want, f"row {index}/{segment}: counter cell {cells[6]!r}, expected {want!r}")

            total = len(rows)
            check(parser.totals["videos"]["data-count"] == str(total), "the number of videos")

            def label(code, table, none, name):
                if not code:
                    return none
                if code not in table:
                    return f"{code} (not in the {name} table)"
                return f"{code} {table[code]}"

            want_genres = Counter(label(r["GENRE"], GENRES, "(no genre)", "genre") for r in rows)
            want_media = Counter(label(r["MEDIA"], MEDIA, "(no media type)", "media type") for r in rows)
            want_decades = Counter("(no year)" if r["YEAR"] == "0" else f"{int(r['YEAR']) // 10 * 10}s"
                                   for r in rows)
            for chart, want in (("by-genre", want_genres), ("by-media", want_media), ("by-decade", want_decades)):
                got = parser.bars.get(chart, [])
                check(sum(count for _, count in got) == total, f"{chart}: the bars add up to {total}")
                check(dict(got) == dict(want), f"{chart}: {got} expected {dict(want)}")
            decades = [lbl for lbl, _ in parser.bars.get("by-decade", [])]
            check(decades == sorted(d for d in decades if d != "(no year)") + ["(no year)"],
                  f"decades in time order: {decades}")

            timed = [(int(r["START"]), int(r["STOP"])) for r in rows if int(r["STOP"]) > int(r["START"])]
            running = parser.totals["running-time"]
            check(running["data-total"] == str(sum(stop - start for start, stop in timed)) and
                  running["data-videos"] == str(len(timed)), f"running time {running}")

            tapes = {}
            for r in rows:
                tapes.setdefault((r["TITLE"].upper(), r["YEAR"]), set()).add(r["INDEX_NUM"])
            want_duplicates = sorted(t for t, indexes in tapes.items() if len(indexes) > 1)
            got_duplicates = sorted((d[0].upper(), d[1] or "0") for d in parser.duplicates)
            check(got_duplicates == want_duplicates, f"duplicates {got_duplicates} expected {want_duplicates}")
            check(any("500" in d[2] for d in parser.duplicates), "the second copy is named among the duplicates")
            check(not any("700" in d[2] for d in parser.duplicates), "two segments of one tape are no duplicates")
            # A quote mark and an apostrophe of a description stay escaped
            # inside the attribute, so that it reads back whole.
            raw = re.findall(r'data-label="([^"]*)"', text)
            beta = [label for label in raw if label.startswith("BE ")]
            check(beta == ["BE Betamax &quot;Beta&quot; l&#39;original"], f"the label in its attribute: {beta}")
            check(html.unescape(beta[0] if beta else "") == "BE " + MEDIA["BE"], "the label reads back whole")

        # Printed by a browser: the PDF and two screenshots stay in the build tree.
        if shutil.which("chromium") is None:
            checks.fail("chromium is not installed (./test installs it)")
        else:
            shutil.rmtree(artefacts, ignore_errors=True)
            os.makedirs(artefacts)
            report = os.path.join(work, "title.html")
            shutil.copy(report, os.path.join(artefacts, "report.html"))
            url = "file://" + report
            profile = os.path.join(work, "chromium-profile")
            pdf = os.path.join(artefacts, "report.pdf")
            result = chromium(["--no-pdf-header-footer", "--print-to-pdf=" + pdf, url], profile)
            check(result.returncode == 0, f"chromium --print-to-pdf: exit {result.returncode}: {result.stderr[-500:]!r}")
            data = open(pdf, "rb").read() if os.path.exists(pdf) else b""
            pages = data.count(b"/Type /Page") - data.count(b"/Type /Pages")
            check(data.startswith(b"%PDF-") and pages >= 2, f"the PDF has the catalogue and the figures ({pages} pages)")
            # The printed pages themselves: the first, and the last, which holds the figures.
            if shutil.which("pdftoppm") is None:
                checks.fail("pdftoppm is not installed (./test installs poppler-utils)")
            elif pages >= 2:
                for name, page in (("first-page", 1), ("figures-page", pages)):
                    result = subprocess.run(["pdftoppm", "-png", "-r", "80", "-singlefile", "-f", str(page),
                                             "-l", str(page), pdf, os.path.join(artefacts, name)],
                                            capture_output=True, timeout=DEADLINE)
                    check(result.returncode == 0 and os.path.exists(os.path.join(artefacts, name + ".png")),
                          f"page {page} as {name}.png: {result.stderr!r}")
                text = subprocess.run(["pdftotext", "-f", str(pages), "-l", str(pages), pdf, "-"],
                                      capture_output=True, timeout=DEADLINE).stdout.decode()
                check("Figures" in text and "Videos by genre" in text, "the last page holds the figures")
                first = subprocess.run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"],
                                       capture_output=True, timeout=DEADLINE).stdout.decode()
                check("ReelKeeperMax catalogue" in first and "Title" in first, "the first page starts the catalogue")
                if pages > 2:
                    second = subprocess.run(["pdftotext", "-f", "2", "-l", "2", pdf, "-"],
                                            capture_output=True, timeout=DEADLINE).stdout.decode()
                    check("Cast and crew" in second, "the header row is printed again on the second page")
                for page in range(1, pages + 1):
                    check(f"Page {page} of {pages}" in page_text(pdf, page), f"page {page} is numbered")

            # --compact: one line to a video, so fewer pages.
            compact = os.path.join(work, "compact.html")
            result = run_program(binary, ["--report", compact, "--compact", "--by", "title"], work)
            check(result.returncode == 0 and result.stderr == b"", f"--report --compact: {result.stderr!r}")
            parser = ReportParser()
            parser.feed(open(compact, encoding="utf-8").read())
            check([(r[0], r[1]) for r in parser.rows] == title_order, "--compact: the rows of the export, in its order")
            compact_pdf = os.path.join(artefacts, "compact.pdf")
            result = chromium(["--no-pdf-header-footer", "--print-to-pdf=" + compact_pdf, "file://" + compact],
                              profile)
            check(result.returncode == 0, f"chromium --compact: exit {result.returncode}")
            data = open(compact_pdf, "rb").read() if os.path.exists(compact_pdf) else b""
            compact_pages = data.count(b"/Type /Page") - data.count(b"/Type /Pages")
            check(2 <= compact_pages < pages, f"--compact takes {compact_pages} pages, the full report {pages}")
            lines = []
            for page in range(1, compact_pages):
                lines += subprocess.run(["pdftotext", "-layout", "-f", str(page), "-l", str(page), compact_pdf, "-"],
                                        capture_output=True, timeout=DEADLINE).stdout.decode().splitlines()
            by_number = {}
            for line in lines:
                match = re.match(r"\s*(\d+(?:/\d+)?)\s", line)
                if match:
                    by_number.setdefault(match.group(1), []).append(line)
            for r in rows:
                number = r["INDEX_NUM"] + ("/" + r["SEG_NUM"] if r["SEG_NUM"] != "0" else "")
                found = by_number.get(number, [])
                check(len(found) == 1 and r["TITLE"] in found[0] and (r["YEAR"] == "0" or r["YEAR"] in found[0]),
                      f"--compact: video {number} on one line with its title and year: {found}")
            subprocess.run(["pdftoppm", "-png", "-r", "80", "-singlefile", "-f", "1", "-l", "1", compact_pdf,
                            os.path.join(artefacts, "compact-page")], capture_output=True, timeout=DEADLINE)

        # The Nu HTML Checker finds nothing wrong in any of the reports.
        checker = nu_checker()
        if checker is None:
            checks.fail("the Nu HTML Checker (vnu.jar of the vnu-jar package) is not installed (./test installs it)")
        else:
            pages = [os.path.join(work, name) for name in ("title.html", "director.html", "compact.html")]
            result = subprocess.run(["java", "-jar", checker, "--errors-only", "--also-check-svg"] + pages,
                                    capture_output=True, timeout=DEADLINE)
            check(result.returncode == 0 and result.stderr == b"",
                  f"the Nu HTML Checker: exit {result.returncode}: {result.stderr.decode()[-3000:]}")

    checks.finish()


if __name__ == "__main__":
    main()
