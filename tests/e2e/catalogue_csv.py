"""The catalogue's CSV files as --export writes them and --import reads
them, for the end-to-end scripts that make such files: the header rows and
a writer that writes them as a spreadsheet would (UTF-8, RFC 4180)."""

import csv

HEADER = ["INDEX_NUM", "SEG_NUM", "TITLE", "SUBTITLE", "MPAA", "GENRE", "MEDIA", "SOUND", "IMAGE", "YEAR",
          "START", "STOP", "SPEED", "STAR", "STARRING", "COSTARRING", "PRODUCER", "DIRECTOR", "STUDIO",
          "COMMENTS"]
TYPES_HEADER = ["OWNER", "CODE", "DESCR"]


def write_csv(path, header, rows):
    """Writes `header`, then each of `rows`: a list of cells in the order of
    the header, or a dict of cells by column name."""
    with open(path, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        writer.writerow(header)
        for row in rows:
            writer.writerow([row[name] for name in header] if isinstance(row, dict) else row)
