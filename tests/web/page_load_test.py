#!/usr/bin/env python3
"""What the page loads and when its title shows: the screen's rows hold the
title as soon as its canvas does.

    python3 tests/web/page_load_test.py build-web/site
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page  # noqa: E402

# Where the name prompt stands: row 9, "Your Name?" from column 10.
PROMPT = "Your Name?"
PROMPT_ROW, PROMPT_COLUMN = 9, 10


def inked(cell):
    """Whether a cell's pixels show a glyph's ink on dark paper."""
    return chromium_page.light(cell["lightest"])


class TitleTest(chromium_page.BrowserTestCase):
    def test_the_rows_hold_the_title_as_soon_as_the_canvas_shows_it(self):
        page = self.open("?args=-s")
        prompt_cells = [(PROMPT_ROW - 1) * 40 + PROMPT_COLUMN - 1 + i for i, c in enumerate(PROMPT) if c != " "]
        deadline = time.monotonic() + 20
        while True:
            cells = page.cells(rows=(PROMPT_ROW, PROMPT_ROW))
            if all(inked(cells[at]) for at in prompt_cells):
                break
            self.assertLess(time.monotonic(), deadline, "the prompt never showed on the canvas")
            time.sleep(0.01)
        # Read at once, as a screen reader would read the screen it is given.
        self.assertEqual(page.text(PROMPT_ROW, PROMPT_COLUMN, PROMPT_COLUMN + len(PROMPT) - 1), PROMPT)


if __name__ == "__main__":
    chromium_page.main(__doc__)
