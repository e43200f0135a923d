#!/usr/bin/env python3
"""The page whose program runs on a class's server, in a real headless
Chromium: after a game through the server has ended, its page's Download
report gives the report the program has just written in the class's
directory.

    python3 tests/web/server_page_test.py build-web/site

The server's programs come from the native build in build (or KLACKK_BUILD).
"""
import os
import shutil
import sys
import tempfile

from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page  # noqa: E402
import together  # noqa: E402
from chromium_page import MARKER  # noqa: E402

BUILD = os.environ.get("KLACKK_BUILD", os.path.join(together.ROOT, "build"))


class ServerPageTest(chromium_page.BrowserTestCase):
    def setUp(self):
        super().setUp()
        self.directory = tempfile.mkdtemp(prefix="klackk-server-page-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)
        self.server = together.Server(self.directory, chromium_page.SITE, os.path.join(BUILD, "klackk-server"), players=2)
        self.addCleanup(self.server.close)

    def test_after_the_end_download_report_gives_the_report_just_written(self):
        self.driver.get(self.server.url)
        page = chromium_page.Page(self.driver, self.driver.current_window_handle)
        page.wait_for("Your Name?")
        page.type("bob\n", 0.03)
        page.wait_for("OK? (Yes/No/Quit)")
        page.type("y")
        page.wait_until(lambda: page.text(10, 1, 1) == MARKER, "the marker under the first character")
        page.type(page.text(9, 1, 4), 0.03)
        page.wait_until(lambda: page.text(1, 21, 25) == "H:  4", "four hits")
        page.type(Keys.ESCAPE)
        page.wait_for("Try again? (Y/N)")
        page.type("n")
        page.wait_for("** KLACK RANKING **")
        page.type(" ")
        self.assertEqual(page.wait_for_end(), 0)
        with open(os.path.join(self.directory, "klackk.rnk"), "rb") as f:
            written = f.read()
        self.assertIn(b"BOB", written)
        self.assertEqual(self.download(page, "get-report", "klackk.rnk"), written)


if __name__ == "__main__":
    chromium_page.main(__doc__)
