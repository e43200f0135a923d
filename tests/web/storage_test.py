#!/usr/bin/env python3
"""The browser's storage failing under KLACKK in a real headless Chromium:
blocked for the site, cleared during a game, and full. Each ends the program
as a failing disk ends it in a terminal, with the runtime error of that kind
of fault, the page's word on it in the status line and Play again; nothing
already stored is lost.

    python3 tests/web/storage_test.py build-web/site
"""
import os
import struct
import sys

from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page  # noqa: E402

# BOB's record as klackk.mem holds it: name and date as length-led strings,
# then games, hits, misses, best, the recent average (a 6-byte real, here 0)
# and the last two scores.
BOB = (b"\x08BOB     " + b"\x0a1995- 3- 5" + struct.pack("<hiih", 1, 100, 5, 95) + bytes(6)
       + struct.pack("<hh", 95, 0))


class EndsWithARuntimeError:
    def assert_ends_with_runtime_error(self, page, code, told):
        self.assertEqual(page.wait_for_end(), code)
        shown = page.end_text()
        self.assertRegex(shown, r"Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\." % code)
        self.assertNotIn("..", shown)
        self.assertEqual(page.message(), told)
        self.assertTrue(self.driver.find_element("id", "again").is_displayed())
        uncaught = [entry["message"] for entry in self.driver.get_log("browser") if "Uncaught" in entry["message"]]
        self.assertEqual(uncaught, [], "every failure handled")

    def assert_sign_in_denied_access(self, page):
        page.wait_for("Your Name?")
        page.type("bob\n", 0.03)
        self.assert_ends_with_runtime_error(
            page, 5,
            "The browser keeps no data for this site (its cookies and site data are blocked): no file can be kept.")

    def origin(self):
        return self.site.url.rstrip("/")


class BlockedStorageTest(EndsWithARuntimeError, chromium_page.BrowserTestCase):
    # Cookies and site data blocked for every site.
    browser_preferences = {"profile.default_content_setting_values.cookies": 2}

    def test_blocked_storage_is_a_denied_access_at_the_sign_in(self):
        page = self.open("?args=-s")
        self.assert_sign_in_denied_access(page)


class StorageRefusedByItsEventTest(EndsWithARuntimeError, chromium_page.BrowserTestCase):
    def test_storage_that_refuses_through_its_error_event_is_a_denied_access_at_the_sign_in(self):
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        # The test's stand-in for a browser that refuses the site its storage through the open's error event:
        # the page's database is one made newer than the page asks for.
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            const open = IDBFactory.prototype.open;
            IDBFactory.prototype.open = function (name, version) {
              return open.call(this, name === 'klackk' ? 'klackk-refusing' : name, name === 'klackk' ? 1 : version);
            };
            const request = open.call(indexedDB, 'klackk-refusing', 2);
            request.onsuccess = () => request.result.close();"""})
        page = self.open("?args=-s")
        self.assert_sign_in_denied_access(page)


class FailingStorageTest(EndsWithARuntimeError, chromium_page.BrowserTestCase):
    def store_member_file(self, page, contents):
        """Puts klackk.mem in the site's storage as a browser kept it."""
        page.focus()
        self.driver.execute_async_script("""
            const [contents, done] = [new Uint8Array(arguments[0]), arguments[arguments.length - 1]];
            const request = indexedDB.open('klackk', 1);
            request.onupgradeneeded = () => request.result.createObjectStore('files');
            request.onsuccess = () => {
              const transaction = request.result.transaction('files', 'readwrite');
              transaction.objectStore('files').put(contents, 'klackk.mem');
              transaction.oncomplete = () => { request.result.close(); done(); };
            };""", list(contents))

    def test_site_data_cleared_during_a_game_is_a_file_not_found_at_its_end(self):
        page = self.open("?args=bob%20-s")
        page.wait_for("GO !!!!")
        self.driver.execute_cdp_cmd("Storage.clearDataForOrigin", {"origin": self.origin(), "storageTypes": "all"})
        page.type(Keys.ESCAPE)
        self.assert_ends_with_runtime_error(
            page, 2, "This site's data were cleared while the game had them open: the last change to a file was not kept.")

    def test_a_full_quota_is_a_full_disk_and_the_stored_member_file_stays(self):
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        self.store_member_file(page, BOB)
        # A browser that has written for the site checks the quota again only
        # once it is started afresh.
        self.start_browser()
        self.driver.execute_cdp_cmd("Storage.overrideQuotaForOrigin", {"origin": self.origin(), "quotaSize": 1})
        # A newcomer's record makes the file grow as the game begins.
        page = self.open("?args=alice%20-s")
        self.assert_ends_with_runtime_error(
            page, 101, "The browser's storage for this site is full: the last change to a file was not kept.")
        self.assertEqual(page.member_file(), BOB)


if __name__ == "__main__":
    chromium_page.main(__doc__)
