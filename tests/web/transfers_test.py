#!/usr/bin/env python3
"""KLACKK's files going in and out of the page in a real headless Chromium:
the upload of an export text (at most as large as any export can be, or
refused), its import and its removal, an import's members exported again
for download, and the report and the export text kept in the site's
storage after every way the program ends, downloaded after a reload.

    python3 tests/web/transfers_test.py build-web/site
"""
import os
import re
import sys

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page  # noqa: E402

# The longest line an export can have (every field at its widest), and the
# most members a member file holds.
WIDEST_LINE = b"FULLNAME1995-12-31 -32768 -2147483648 -2147483648 -32768 -1.7000000000E+38 -32768 -32768\r\n"
MOST_MEMBERS = 32767


class TransfersTest(chromium_page.BrowserTestCase):
    def setUp(self):
        super().setUp()

    def upload(self, contents):
        path = os.path.join(self.profile, "upload.tmp")
        with open(path, "wb") as f:
            f.write(contents)
        self.driver.find_element("id", "put-export").send_keys(path)

    def wait_for_message(self, page, message):
        page.wait_until(lambda: page.message() == message, repr(message))

    def test_an_upload_is_at_most_the_largest_export_and_imports_until_it_is_removed(self):
        largest = WIDEST_LINE * MOST_MEMBERS
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        self.upload(largest + b" ")
        self.wait_for_message(page, "upload.tmp is not taken: at %d bytes it is larger than any export text can be "
                                    "(%d bytes)." % (len(largest) + 1, len(largest)))
        self.assertIsNone(page.stored_file("klackk.tmp"))

        # A runtime error of its own, told as the terminal tells it.
        self.upload(b"TARO    1995- 3- 5 12 3000 150 x60  2.4333333333E+02 250 240\r\n")
        self.wait_for_message(page, "klackk.tmp is in place: sign in as LOADTXT to import it.")
        page = self.open("?args=loadtxt%20-s")
        self.assertEqual(page.wait_for_end(), 106)
        self.assertRegex(page.end_text(), r'^KLACKK ended with status 106: Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\.'
                                          r'\s+klackk: klackk\.tmp: line 1: a malformed number, "x60"\.$')

        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        self.upload(largest)
        self.wait_for_message(page, "klackk.tmp is in place: sign in as LOADTXT to import it.")
        page = self.open("?args=loadtxt%20-s")
        self.assertEqual(page.wait_for_end(), 0)
        members = page.member_file()
        self.assertEqual(len(members), MOST_MEMBERS * 42)
        self.assertEqual(members[-42:-33], b"\x08FULLNAME")

        self.driver.find_element("id", "remove-export").click()
        self.wait_for_message(page, "klackk.tmp is removed.")
        page = self.open("?args=loadtxt%20-s")
        page.wait_for("Can't find: klackk.tmp")

    def test_an_uploaded_export_text_is_imported_by_loadtxt_and_dumptxt_gives_it_for_download(self):
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        line = "TARO    1995- 3- 5 12 3000 150 260  2.4333333333E+02 250 240\r\n"
        upload = os.path.join(self.profile, "klackk.tmp")
        with open(upload, "wb") as f:
            f.write(line.encode())
        self.driver.find_element("id", "put-export").send_keys(upload)
        page.wait_until(lambda: page.message() == "klackk.tmp is in place: sign in as LOADTXT to import it.",
                        "the upload's message")
        page = self.open("?args=loadtxt%20-s")
        page.wait_until(lambda: page.ended() is not None, "the end of the import")
        self.assertEqual(page.ended(), 0)
        record = page.member_file()
        self.assertEqual(len(record), 42)
        self.assertEqual(record[1:9], b"TARO    ")
        self.assertEqual(record[38] | record[39] << 8, 250, "the last score")
        page = self.open("?args=dumptxt%20-s")
        page.wait_until(lambda: page.ended() is not None, "the end of the export")
        self.assertEqual(self.download(page, "get-export", "klackk.tmp"), line.encode())

    def test_the_report_and_the_export_text_are_kept_after_every_way_the_program_ends(self):
        def key(page):
            page.type(" ")
            self.assertEqual(page.wait_for_end(), 0)

        def keyboard_break(page):
            ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL).perform()
            self.assertEqual(page.wait_for_end(), 255)

        def hang_up(page):
            self.driver.get("about:blank")

        for name, end in (("ALICE", key), ("BOB", keyboard_break), ("CAROL", hang_up)):
            page = self.open("?args=%s%%20-s" % name.lower())
            page.wait_for("GO !!!!")
            page.type(Keys.ESCAPE)
            page.wait_for("Try again? (Y/N)")
            page.type("n")
            page.wait_for("** KLACK RANKING **")
            self.wait_for_message(page, '"Download report" now holds klackk.rnk, just written.')
            end(page)
            page = self.open("?args=-s")
            page.wait_for("Your Name?")
            report = self.download(page, "get-report", "klackk.rnk").decode("ascii")
            self.assertIsNotNone(re.search(r"^ *1 +0.00  %s " % name, report, re.M), (name, report))

        page = self.open("?args=dumptxt%20-s")
        self.assertEqual(page.wait_for_end(), 0)
        self.wait_for_message(page, '"Download export text" now holds klackk.tmp, just written.')
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        exported = self.download(page, "get-export", "klackk.tmp")
        self.assertEqual([line[:8] for line in exported.splitlines()], [b"ALICE   ", b"BOB     ", b"CAROL   "])


if __name__ == "__main__":
    chromium_page.main(__doc__)
