"""What the end-to-end tests look for on the program's screens, shared by
the scripts: each takes a Screen (or a Terminal) and says whether it shows."""


def main_menu_on(screen, row=5):
    """The main menu shows whole, from its frame to the footer, with the
    highlight on the item of screen row `row` (from 0; 5 is the first)."""
    rows = screen.text_rows()
    return (rows[3].startswith("░░║         Main Menu") and rows[11].startswith("░░║       Return to DOS")
            and rows[14].startswith("░░╚═") and rows[24].startswith("F1=Help")
            and rows[24].rstrip().endswith("ESC=Quit") and screen.grid()[row][10].bg == 7)


def typed_before_cursor(screen, text):
    """The cursor shows, just after `text` (compared in capitals: a field may
    show what is typed in capitals)."""
    row, column, shown = screen.cursor()
    typed = screen.text_rows()[row][column - len(text):column]
    return shown and column >= len(text) and typed.upper() == text.upper()
