"""Steps that several end-to-end scripts take through the program: a
catalogue made with the import commands, the way into the add form, a
video typed and written there, the way out of a list, a damaged header.
Each waits for what the screen must show, never for quiet."""

import os
import subprocess

from catalogue_csv import HEADER, TYPES_HEADER, write_csv
from tmux_harness import DEADLINE


def video(index, title, **fields):
    """A row of the videos CSV: index and title, the numbers 0, the rest
    blank unless given."""
    row = {name: "" for name in HEADER}
    row.update(INDEX_NUM=str(index), SEG_NUM="1", TITLE=title, START="0", STOP="0", YEAR="0")
    row.update(fields)
    return row


def import_catalogue(binary, directory, videos, codes=()):
    """Makes the catalogue in `directory` with --import-types and --import."""
    write_csv(os.path.join(directory, "videos.csv"), HEADER, videos)
    write_csv(os.path.join(directory, "codes.csv"), TYPES_HEADER, list(codes))
    for command in (["--import-types", "codes.csv"], ["--import", "videos.csv"]):
        result = subprocess.run([binary] + command, cwd=directory, capture_output=True, text=True, timeout=DEADLINE)
        if result.returncode != 0:
            raise RuntimeError("%s: %s" % (command, result.stderr))


def open_add_form(term):
    """From the start of an empty catalogue to its add form."""
    term.wait_for_text("Main Menu")
    term.send_keys("Enter")
    term.wait_for_text("Display Video Database By:")
    term.send_keys("Enter")  # an empty catalogue opens the add form
    term.wait_for_text("Record will be Added")


def type_video(term, index, title):
    """Types index and title into the add form, which must be showing, and
    accepts it (Ctrl-J, the stand-in for Ctrl-Enter)."""
    term.send_text("%04d" % index)
    term.send_keys("Enter", "Enter")
    term.send_text(title)
    term.send_keys("C-j")


def leave_list(term):
    """From a video list back through the two menus to the end; returns the
    exit code."""
    term.send_keys("Escape")
    term.wait_for_text("Display Video Database By:")
    term.send_keys("Escape")
    term.wait_gone("Display Video Database By:")
    term.send_keys("Escape")
    return term.wait_exit()


def damage_header(directory):
    """Flips a byte inside VIDEO.DAT's header: its checksum no longer
    matches. Returns the damaged file's bytes."""
    path = os.path.join(directory, "VIDEO.DAT")
    with open(path, "r+b") as f:
        f.seek(40)
        byte = f.read(1)
        f.seek(40)
        f.write(bytes([byte[0] ^ 0x55]))
    with open(path, "rb") as f:
        return f.read()
