"""Every key the procedures compare with reaches the key reader as its key
code in a real terminal (tmux): the key echo demo shows each code it reads.

Usage: python3 test_keys_tmux.py PATH_TO_REELKPR
(the key echo program is built beside it)
"""

import os
import sys
import tempfile

from tmux_harness import Checks, Terminal

# (what to send, how, expected key code). "keys" are tmux key names, "text"
# literal characters (UTF-8), "hex" raw bytes as a terminal would send them.
CASES = [
    ("Escape", "keys", 256),
    ("Enter", "keys", 257),
    ("BSpace", "keys", 258),
    ("Tab", "keys", 259),
    ("BTab", "keys", 276),
    ("Up", "keys", 262),
    ("Down", "keys", 269),
    ("Left", "keys", 265),
    ("Right", "keys", 266),
    ("Home", "keys", 261),
    ("End", "keys", 268),
    ("PPage", "keys", 263),
    ("NPage", "keys", 270),
    ("IC", "keys", 271),
    ("DC", "keys", 272),
    ("C-]", "keys", 279),        # the stand-in for Ctrl-Esc
    ("C-j", "keys", 280),        # the stand-in for Ctrl-Enter (line feed)
    ("C-PPage", "keys", 284),
    ("C-NPage", "keys", 288),
    ("C-Home", "keys", 283),
    ("C-End", "keys", 287),
    ("C-Left", "keys", 285),
    ("C-Right", "keys", 286),
    ("F1", "keys", 2049),
    ("F5", "keys", 2053),
    ("F12", "keys", 2060),
    ("S-F1", "keys", 3585),
    ("C-F5", "keys", 2565),
    ("M-a", "keys", 1089),
    ("M-5", "keys", 1077),
    ("C-a", "keys", 577),
    ("a", "text", 97),
    ("Z", "text", 90),
    ("~", "text", 126),
    ("\u00e9", "text", 0x82),    # é
    ("\u00f1", "text", 0xA4),    # ñ
    ("\u00c7", "text", 0x80),    # Ç
    ("1b 5b 32 37 75", "hex", 256),              # kitty Esc
    ("1b 5b 32 37 3b 35 75", "hex", 279),        # kitty Ctrl-Esc
    ("1b 5b 31 33 3b 35 75", "hex", 280),        # kitty Ctrl-Enter
    ("1b 5b 32 37 3b 35 3b 31 33 7e", "hex", 280),  # modifyOtherKeys Ctrl-Enter
    ("1b 5b 5b 41", "hex", 2049),                # Linux console F1
]


def send(term, what, how):
    if how == "keys":
        term.send_keys(what)
    elif how == "text":
        term.send_text(what)
    else:
        term.send_hex(what)


def main():
    binary = os.path.abspath(sys.argv[1])
    echo = os.path.join(os.path.dirname(binary), "key_echo")
    if not os.path.exists(echo):
        print("key echo program not built: %s" % echo)
        return 1
    checks = Checks()
    with tempfile.TemporaryDirectory() as cwd:
        with Terminal([echo], cwd=cwd) as term:
            term.wait_for_text("KEY ECHO READY")
            n = 0
            for what, how, code in CASES:
                n += 1
                send(term, what, how)
                try:
                    term.wait_for_text("K%d=" % n)
                except TimeoutError:
                    checks.fail("%s (%s): no key arrived, expected %d" % (what, how, code))
                    n -= 1
                    continue
                rows = term.text_rows()
                line = next(r.strip() for r in rows if r.startswith("K%d=" % n))
                if line != "K%d=%d" % (n, code):
                    checks.fail("%s (%s): got %s, expected %d" % (what, how, line, code))

            # A character code page 437 does not hold beeps and is no key: the
            # next key gets the next number.
            term.send_text("\u20ac")  # €
            term.send_text("x")
            n += 1
            term.wait_for_text("K%d=" % n)
            if not any(r.strip() == "K%d=%d" % (n, ord("x")) for r in term.text_rows()):
                checks.fail("euro sign: it was taken as a key")

            # Ctrl-C is Ctrl-Break, never a key.
            term.send_keys("C-c")
            term.wait_for_text("BREAK1")
            term.send_keys("C-q")
            code = term.wait_exit()
            if code != 0:
                checks.fail("exit code %s after Ctrl-Q" % code)

        # With a help topic, F1 and Shift-F1 go to the help window.
        with Terminal([echo, "T=MAIN"], cwd=cwd) as term:
            term.wait_for_text("KEY ECHO READY")
            term.send_keys("F1")
            term.wait_for_text("HELP1")
            term.send_keys("S-F1")
            term.wait_for_text("HELP2")
            term.send_keys("F5")
            term.wait_for_text("K1=2053")
            term.send_keys("C-q")
            term.wait_exit()

    print("%d passed, %d failed" % (len(CASES) + 3 - len(checks.failures), len(checks.failures)))
    checks.finish()


if __name__ == "__main__":
    sys.exit(main())
