#!/usr/bin/env python3
"""What the page loads and when its title shows: the screen's rows hold the
title as soon as its canvas does, a page whose program runs on the server
loads no program of its own, and the whole site stays small.

    python3 tests/web/page_load_test.py build-web/site

The server's test takes klackk-server from the native build in build (or
KLACKK_BUILD).
"""
import gzip
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page  # noqa: E402
import together  # noqa: E402
from waiting import eventually  # noqa: E402

BUILD = os.environ.get("KLACKK_BUILD", os.path.join(together.ROOT, "build"))

# The site's files, each gzipped as a server sends it, at most all together
# (its gzipped copies beside them left out).
LARGEST_SITE_BYTES = 100_000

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
        def prompt_inked():
            cells = page.cells(rows=(PROMPT_ROW, PROMPT_ROW))
            return all(inked(cells[at]) for at in prompt_cells)
        self.assertTrue(eventually(prompt_inked, 20, lambda left: time.sleep(min(left, 0.01))),
                        "the prompt never showed on the canvas")
        # Read at once, as a screen reader would read the screen it is given.
        self.assertEqual(page.text(PROMPT_ROW, PROMPT_COLUMN, PROMPT_COLUMN + len(PROMPT) - 1), PROMPT)


class SiteSizeTest(unittest.TestCase):
    def test_the_site_gzipped_is_at_most_its_budget(self):
        sizes = {}
        for name in sorted(os.listdir(chromium_page.SITE)):
            if name.endswith(".gz"):
                continue
            with open(os.path.join(chromium_page.SITE, name), "rb") as f:
                sizes[name] = len(gzip.compress(f.read(), 9, mtime=0))
        self.assertIn("klackk.wasm", sizes)
        total = sum(sizes.values())
        self.assertLessEqual(total, LARGEST_SITE_BYTES, "the site is %d bytes gzipped:\n%s" % (
            total, "\n".join("  %-22s %7d" % item for item in sorted(sizes.items(), key=lambda item: -item[1]))))


class ServerPageTest(unittest.TestCase):
    def test_a_page_whose_program_is_on_the_server_loads_no_program_of_its_own(self):
        directory = tempfile.mkdtemp(prefix="klackk-page-load-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        server = together.Server(directory, chromium_page.SITE, os.path.join(BUILD, "klackk-server"), players=2)
        self.addCleanup(server.close)
        profile = tempfile.mkdtemp(prefix="klackk-chromium-")
        self.addCleanup(shutil.rmtree, profile, ignore_errors=True)
        driver = chromium_page.start_browser(profile)
        self.addCleanup(driver.quit)
        driver.get(server.url)
        page = chromium_page.Page(driver, driver.current_window_handle)
        page.wait_for(PROMPT)
        # The title is the server's program's: the page fetched what it
        # shows it with, and not the program it would run itself.
        fetched = driver.execute_script(
            "return performance.getEntriesByType('resource').map((entry) => new URL(entry.name).pathname)")
        self.assertIn("/screen.js", fetched)
        for name in ("/klackk.js", "/klackk.wasm"):
            self.assertNotIn(name, fetched)


if __name__ == "__main__":
    chromium_page.main(__doc__)
