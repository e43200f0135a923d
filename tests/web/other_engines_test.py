#!/usr/bin/env python3
"""KLACKK's page in the browser engines besides Chromium: in WebKitGTK
(through WebKitWebDriver, on an X server of the test's own) the glyphs
with descenders drawn whole and a page left during a game and come back
to; in Firefox (through its WebDriver BiDi) one short game from the name
to the end.

    python3 tests/web/other_engines_test.py build-web/site
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page  # noqa: E402
import other_engines  # noqa: E402
from chromium_page import MARKER  # noqa: E402
from waiting import eventually  # noqa: E402


class WebKitPage(chromium_page.Page):
    """A tab of WebKit's: its screen's rows from the region a screen reader
    finds, its status line by its role."""

    def rows(self):
        return other_engines.webkit_screen_rows(self.driver)

    def message(self):
        return self.driver.find_element("id", "message").get_property("textContent").strip()

    def type(self, keys, spacing=0.0):
        for key in keys:
            self.driver.find_element("id", "keys").send_keys(key)
            if spacing:
                time.sleep(spacing)


class WebKitTest(unittest.TestCase):
    def setUp(self):
        self.site = chromium_page.Site(chromium_page.SITE)
        self.addCleanup(self.site.close)
        self.x_server = other_engines.XServer()
        self.addCleanup(self.x_server.close)
        self.driver = other_engines.start_webkit(self.x_server.display)
        self.addCleanup(self.driver.quit)
        self.driver.set_script_timeout(20)

    def open(self, query):
        self.driver.get(self.site.url + query)
        return WebKitPage(self.driver, self.driver.current_window_handle)

    def test_letters_with_descenders_are_drawn_whole(self):
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        page.type("ogjpqy")
        page.wait_until(lambda: page.text(9, 21, 26) == "ogjpqy", "the letters typed")
        self.assertEqual(chromium_page.cut_descenders(self.driver, 9, 21, "ogjpqy"), [])

    def test_a_page_left_during_a_game_and_come_back_to_starts_afresh_with_the_last_score_back(self):
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        page.type("bob\ue007")
        page.wait_for("OK? (Yes/No/Quit)")
        page.type("y")
        page.wait_until(lambda: page.text(10, 1, 1) == MARKER, "the game")
        line = page.text(9, 1, 10)
        page.type(line.lower(), 0.03)
        page.wait_until(lambda: page.text(1, 21, 25) == "H: 10", "ten hits")
        page.type("\ue00c")  # Escape
        page.wait_for("Try again? (Y/N)")
        page.type("y")
        page.wait_until(lambda: page.text(1, 21, 25) == "H:  0" and page.text(10, 1, 1) == MARKER, "the second game")
        page.type(page.text(9, 1, 3).lower(), 0.03)
        page.wait_until(lambda: page.text(1, 21, 25) == "H:  3", "three hits")
        self.driver.get(self.site.url + "favicon.svg")
        self.driver.back()
        page.wait_for("Your Name?")
        self.assertFalse(self.driver.find_element("id", "again").is_displayed(), "a page that starts afresh")
        self.assertEqual(page.message(), "")
        # The sign-in reads the member file, in a transaction of the site's storage.
        page.type("bob\ue007")
        page.wait_for("OK? (Yes/No/Quit)")
        record = page.member_file()
        games, last = record[20] | record[21] << 8, record[38] | record[39] << 8
        self.assertEqual((len(record), games, last), (42, 1, 10), "the unfinished game not counted, its last score back")


class FirefoxTest(unittest.TestCase):
    def setUp(self):
        self.site = chromium_page.Site(chromium_page.SITE)
        self.addCleanup(self.site.close)
        self.firefox = other_engines.Firefox()
        self.addCleanup(self.firefox.close)

    def wait_until(self, condition, what, seconds=20):
        if not eventually(condition, seconds, lambda left: time.sleep(min(left, 0.1))):
            raise AssertionError("timed out waiting for %s; the screen:\n%s"
                                 % (what, "\n".join(self.firefox.screen_rows()[:15])))

    def row(self, number):
        rows = self.firefox.screen_rows()
        return rows[number - 1] if len(rows) >= number else ""

    def wait_for(self, text):
        self.wait_until(lambda: any(text in row for row in self.firefox.screen_rows()), repr(text))

    def test_a_short_game_from_the_name_to_the_end(self):
        firefox = self.firefox
        firefox.open(self.site.url + "?args=-s")
        self.wait_for("Your Name?")
        firefox.type("bob\n")
        self.wait_for("OK? (Yes/No/Quit)")
        self.assertIn("BOB      : New Entry", self.row(11))
        firefox.type("y")
        self.wait_until(lambda: self.row(10).startswith(MARKER), "the marker under the line's first character")
        line = self.row(9)
        firefox.type(line[:5].lower() + "#")
        self.wait_until(lambda: self.row(1).startswith("KLACKK ver 1.0 S: 1 H:  5 M: 1"), "five hits and a miss")
        self.assertEqual(self.row(10)[:6].upper(), line[:5] + MARKER)
        firefox.type("\ue00c")  # Escape
        self.wait_for("Try again? (Y/N)")
        self.assertEqual(self.row(9)[:40], " GAME OVER !  SCORE:  4 MISS-RATE:16.7% ")
        firefox.type("n")
        self.wait_for("** KLACK RANKING **")
        firefox.type(" ")
        ended = lambda: firefox.call("() => document.getElementById('status').textContent")
        self.wait_until(lambda: ended() == "KLACKK ended with status 0.", "the end")


if __name__ == "__main__":
    chromium_page.main(__doc__)
