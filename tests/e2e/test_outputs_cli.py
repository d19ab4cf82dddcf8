#!/usr/bin/env python3
"""Where --export, --export-types and --report write, for every kind of
target, in a folder of the test's own (FIFOs, links, a pty, device nodes
made with mknod when run as root; never the machine's own /dev files):

- a new file, or an existing one, is replaced whole and keeps its mode (and,
  as root, its owner and group);
- a symbolic link (a chain of them, relative, or dangling) is followed: the
  file it leads to is replaced and the links stay links;
- a FIFO, a character device and /dev/stdout are written straight through
  and stay what they are;
- a directory, a link to one, a socket, a loop of links and a link to a file
  of the catalogue are refused by name and nothing changes;
- a final flush or rename that fails (made to fail with strace's fault
  injection) exits non-zero, names the file, leaves the old file as it was
  and leaves no new file behind.

Usage: test_outputs_cli.py path/to/reelkpr
"""

import os
import pty
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import tty

from catalogue_csv import HEADER, TYPES_HEADER, write_csv
from tmux_harness import DEADLINE, Checks, run_program

COMMANDS = ("--export", "--export-types", "--report")
DATE = re.compile(rb"\d{4}-\d{2}-\d{2}</p>")


def same_output(a, b):
    """The two outputs are the same but for the report's date."""
    return DATE.sub(b"", a) == DATE.sub(b"", b)


def read_all(fd, into):
    """Reads `fd` until end of file (or EIO: a pty whose other side closed)."""
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:
            return
        if not data:
            return
        into.append(data)


def main():
    binary = os.path.abspath(sys.argv[1])
    checks = Checks()
    check = checks.check
    mask = os.umask(0o022)
    os.umask(mask)

    with tempfile.TemporaryDirectory() as work:
        catalogue = os.path.join(work, "catalogue")
        os.mkdir(catalogue)
        videos = os.path.join(work, "videos.csv")
        rows = []
        for i in range(1, 400):  # more than a pipe holds, so that a FIFO's writer waits for its reader
            row = {name: "" for name in HEADER}
            row.update({"INDEX_NUM": str(i), "TITLE": "Video %d" % i, "GENRE": "DR", "YEAR": str(1950 + i % 50),
                        "COMMENTS": ("A comment of video %d. " % i * 20)[:200]})
            rows.append(row)
        write_csv(videos, HEADER, rows)
        types = os.path.join(work, "types.csv")
        write_csv(types, TYPES_HEADER, [["A", "DR", "Drama"]])
        for args in (["--import", videos], ["--import-types", types]):
            result = run_program(binary, args, catalogue)
            if result.returncode != 0:
                print("FAIL", args[0], result.stderr.decode())
                sys.exit(1)
        files_before = {name: open(os.path.join(catalogue, name), "rb").read() for name in os.listdir(catalogue)}
        expected = {}
        for command in COMMANDS:
            result = run_program(binary, [command, "-"], catalogue)
            check(result.returncode == 0 and len(result.stdout) > 65536 or command == "--export-types",
                  f"{command} -: {result.stderr!r}")
            expected[command] = result.stdout

        def run(command, target, **kwargs):
            return run_program(binary, [command, target], catalogue, **kwargs)

        def leftovers(directory, name):
            return [n for n in os.listdir(directory) if n.startswith(name + ".")]

        for command in COMMANDS:
            place = os.path.join(work, command.strip("-"))
            os.mkdir(place)

            # A new file: the mode any new file of the user's gets.
            new = os.path.join(place, "new.out")
            result = run(command, new)
            check(result.returncode == 0 and result.stderr == b"", f"{command} new file: {result.stderr!r}")
            check(same_output(open(new, "rb").read(), expected[command]), f"{command} new file: its bytes")
            check(stat.S_IMODE(os.stat(new).st_mode) == 0o666 & ~mask,
                  f"{command} new file: mode {oct(os.stat(new).st_mode)}")

            # An existing file of mode 0600 is replaced whole and stays 0600.
            private = os.path.join(place, "private.out")
            with open(private, "wb") as f:
                f.write(b"old " * 100000)
            os.chmod(private, 0o600)
            if os.geteuid() == 0:  # another user's file keeps its owner
                os.chown(private, 4321, 4322)
            inode = os.stat(private).st_ino
            result = run(command, private)
            check(result.returncode == 0, f"{command} 0600 file: {result.stderr!r}")
            check(same_output(open(private, "rb").read(), expected[command]), f"{command} 0600 file: its bytes")
            check(stat.S_IMODE(os.stat(private).st_mode) == 0o600,
                  f"{command} 0600 file: mode {oct(os.stat(private).st_mode)}")
            check(os.stat(private).st_ino != inode, f"{command}: the file was replaced, not written over")
            if os.geteuid() == 0:
                check((os.stat(private).st_uid, os.stat(private).st_gid) == (4321, 4322),
                      f"{command}: the file keeps its owner and group")
            check(leftovers(place, "private.out") == [], f"{command}: no new file left beside it")

            # A chain of relative links: link -> sub/inner -> ../real.out. The
            # real file is replaced, both links stay links.
            sub = os.path.join(place, "sub")
            os.mkdir(sub)
            real = os.path.join(place, "real.out")
            with open(real, "wb") as f:
                f.write(b"old")
            os.chmod(real, 0o640)
            os.symlink("../real.out", os.path.join(sub, "inner"))
            link = os.path.join(place, "link.out")
            os.symlink("sub/inner", link)
            result = run(command, link)
            check(result.returncode == 0, f"{command} link: {result.stderr!r}")
            check(os.path.islink(link) and os.path.islink(os.path.join(sub, "inner")),
                  f"{command}: the links stay links")
            check(os.readlink(link) == "sub/inner", f"{command}: the link names what it named")
            check(same_output(open(real, "rb").read(), expected[command]), f"{command} link: the real file's bytes")
            check(stat.S_IMODE(os.stat(real).st_mode) == 0o640, f"{command} link: the real file keeps its mode")
            check(leftovers(place, "real.out") == [] and leftovers(place, "link.out") == [],
                  f"{command} link: no new file left: {os.listdir(place)}")

            # A dangling link: the file it names is made.
            dangling = os.path.join(place, "dangling.out")
            os.symlink("made.out", dangling)
            result = run(command, dangling)
            check(result.returncode == 0, f"{command} dangling link: {result.stderr!r}")
            check(os.path.islink(dangling) and os.path.isfile(os.path.join(place, "made.out")),
                  f"{command} dangling link: the link stays and made.out is made")

            # A FIFO is written straight through and stays a FIFO.
            fifo = os.path.join(place, "fifo")
            os.mkfifo(fifo)
            chunks = []
            reader = threading.Thread(target=lambda: read_all(os.open(fifo, os.O_RDONLY), chunks))
            reader.start()
            result = run(command, fifo)
            reader.join(timeout=DEADLINE)
            check(result.returncode == 0, f"{command} FIFO: {result.stderr!r}")
            check(same_output(b"".join(chunks), expected[command]), f"{command} FIFO: the bytes read from it")
            check(stat.S_ISFIFO(os.lstat(fifo).st_mode), f"{command}: the FIFO is still a FIFO")

            # A character device: a pty of the test's own, in raw mode.
            master, slave = pty.openpty()
            tty.setraw(slave)
            name = os.ttyname(slave)
            got = []
            reader = threading.Thread(target=read_all, args=(master, got))
            reader.start()
            result = run(command, name)
            os.close(slave)
            reader.join(timeout=DEADLINE)
            os.close(master)
            check(result.returncode == 0, f"{command} pty: {result.stderr!r}")
            check(same_output(b"".join(got), expected[command]), f"{command} pty: the bytes read from it")

            # /dev/stdout is the standard output, whatever it is.
            result = run(command, "/dev/stdout")
            check(result.returncode == 0 and same_output(result.stdout, expected[command]),
                  f"{command} /dev/stdout: {result.stderr!r}")

            # Device nodes of the test's own, as root: a null device takes
            # everything, a full one refuses and the command says so.
            if os.geteuid() == 0:
                null, full = os.path.join(place, "null"), os.path.join(place, "full")
                os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
                os.mknod(full, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
                result = run(command, null)
                check(result.returncode == 0 and result.stderr == b"", f"{command} null: {result.stderr!r}")
                result = run(command, full)
                check(result.returncode == 2 and
                      result.stderr.decode() == f"reelkpr: cannot write {full}: No space left on device\n",
                      f"{command} full: exit {result.returncode}, {result.stderr!r}")
                for device in (null, full):
                    check(stat.S_ISCHR(os.lstat(device).st_mode), f"{command}: {device} is still a device")

            # Refused by name, and nothing changes.
            directory = os.path.join(place, "folder")
            os.mkdir(directory)
            with open(os.path.join(directory, "inside"), "w") as f:
                f.write("kept")
            to_directory = os.path.join(place, "to-folder")
            os.symlink("folder", to_directory)
            sock = os.path.join(place, "sock")
            server = socket.socket(socket.AF_UNIX)
            server.bind(sock)
            loop = os.path.join(place, "loop")
            os.symlink("loop2", loop)
            os.symlink("loop", os.path.join(place, "loop2"))
            to_catalogue = os.path.join(place, "to-catalogue")
            os.symlink(os.path.join(catalogue, "VIDEO.DAT"), to_catalogue)
            refusals = [
                (directory, "it is a directory"),
                (to_directory, "it is a directory"),
                (sock, "it is a socket"),
                (loop, "Too many levels of symbolic links"),
                (to_catalogue, f"it leads to {catalogue}/VIDEO.DAT, a file of the catalogue itself"),
            ]
            if os.geteuid() == 0:  # a block device node of the test's own, never opened
                block = os.path.join(place, "block")
                os.mknod(block, 0o600 | stat.S_IFBLK, os.makedev(7, 200))
                refusals.append((block, "it is a block device"))
            for target, why in refusals:
                result = run(command, target)
                check(result.returncode == 2 and result.stderr.decode() == f"reelkpr: cannot write {target}: {why}\n",
                      f"{command} {os.path.basename(target)}: exit {result.returncode}, {result.stderr!r}")
            server.close()
            check(os.listdir(directory) == ["inside"] and os.path.isdir(directory), f"{command}: the folder is kept")
            check(stat.S_ISSOCK(os.lstat(sock).st_mode), f"{command}: the socket is kept")
            check(leftovers(place, "folder") == [] and leftovers(place, "sock") == [], f"{command}: no new files")
            if os.geteuid() == 0:
                check(stat.S_ISBLK(os.lstat(block).st_mode), f"{command}: the block device is kept")

            # The final flush or rename fails: a non-zero exit naming the
            # file, the old file as it was, no new file left behind.
            if shutil.which("strace") is None:
                checks.fail("strace is not installed (./test installs it)")
                continue
            kept = os.path.join(place, "kept.out")
            for call in ("fsync", "rename"):
                with open(kept, "wb") as f:
                    f.write(b"the old contents")
                result = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                                         "-e", "inject=%s:error=EIO" % call, binary, command, kept],
                                        cwd=catalogue, capture_output=True, timeout=DEADLINE, stdin=subprocess.DEVNULL)
                check(result.returncode == 2 and
                      result.stderr.decode() == f"reelkpr: cannot write {kept}: Input/output error\n",
                      f"{command} with a failing {call}: exit {result.returncode}, {result.stderr!r}")
                check(open(kept, "rb").read() == b"the old contents", f"{command} failing {call}: the old file kept")
                check(leftovers(place, "kept.out") == [], f"{command} failing {call}: no new file left")

        files_after = {name: open(os.path.join(catalogue, name), "rb").read() for name in os.listdir(catalogue)}
        check(files_before == files_after, "the catalogue is as it was")

    checks.finish()


if __name__ == "__main__":
    main()
