"""What the browser tests of KLACKK share: the static site on a local server,
a headless Chromium with a profile of its own, and a tab of the game read off
the page.

A test file subclasses BrowserTestCase and ends with

    if __name__ == "__main__":
        chromium_page.main(__doc__)

and is run as `python3 tests/web/NAME_test.py build-web/site`.
"""
import functools
import http.server
import os
import re
import shutil
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains

# The site's folder, given on the command line.
SITE = None

MARKER = "\u2584"  # the lower half block under the next character to type


def find_program(names, setting):
    if os.environ.get(setting):
        return os.environ[setting]
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    raise unittest.SkipTest("no %s on PATH (or set %s)" % (names[0], setting))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def log_message(self, *args):
        pass


class Site:
    """The static site on 127.0.0.1 at a free port."""

    def __init__(self, directory):
        handler = functools.partial(QuietHandler, directory=directory)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def start_browser(profile, flags=(), preferences=None):
    """A headless Chromium on this profile folder, which is removed if the
    browser does not start. `flags` are added to its command line, and
    `preferences` to its profile's."""
    options = Options()
    options.binary_location = find_program(["chromium", "chromium-browser", "google-chrome"], "CHROMIUM")
    for flag in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--autoplay-policy=no-user-gesture-required", "--window-size=1000,700",
                 "--user-data-dir=" + profile, *flags]:
        options.add_argument(flag)
    # Chromium will not start as root with its sandbox; nobody else needs this.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    if preferences:
        options.add_experimental_option("prefs", preferences)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    try:
        service = Service(find_program(["chromedriver"], "CHROMEDRIVER"))
        return webdriver.Chrome(service=service, options=options)
    except BaseException:
        shutil.rmtree(profile, ignore_errors=True)
        raise


class Page:
    """One tab of the game: its screen as the page's text rows."""

    def __init__(self, driver, handle):
        self.driver = driver
        self.handle = handle

    def focus(self):
        self.driver.switch_to.window(self.handle)

    def rows(self):
        self.focus()
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#text .row'), e => e.textContent)")

    def text(self, row, first, last):
        """1-based row and columns, as the game counts them."""
        return self.rows()[row - 1][first - 1:last]

    def attributes(self, row, first, last):
        self.focus()
        hex_attributes = self.driver.execute_script(
            "return document.querySelectorAll('#text .row')[arguments[0]].dataset.attributes || ''", row - 1)
        return [int(hex_attributes[i:i + 2], 16) for i in range(2 * (first - 1), 2 * last, 2)]

    def shows(self, text):
        return any(text in row for row in self.rows())

    def wait_until(self, condition, what, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %s; the screen:\n%s\nthe status line: %r"
                             % (what, "\n".join(self.rows()[:15]), self.message()))

    def wait_for(self, text, seconds=20):
        self.wait_until(lambda: self.shows(text), repr(text), seconds)

    def type(self, keys, spacing=0.0):
        self.focus()
        for key in keys:
            ActionChains(self.driver).send_keys(key).perform()
            if spacing:
                time.sleep(spacing)

    def end_text(self):
        """What the page shows once the program has ended, else None."""
        self.focus()
        return self.driver.execute_script(
            "return document.getElementById('ended').hidden ? null : document.getElementById('status').innerText")

    def ended(self):
        """The exit status the page shows once the program has ended, else None."""
        shown = self.end_text()
        if shown is None:
            return None
        return int(re.search(r"status (\d+)", shown).group(1))

    def wait_for_end(self, seconds=20):
        """The exit status, once the program has ended."""
        self.wait_until(lambda: self.ended() is not None, "the end of the program", seconds)
        return self.ended()

    def message(self):
        """The page's status line."""
        self.focus()
        return self.driver.find_element("id", "message").text

    def stored_file(self, name):
        """A file as the site's storage holds it; None when it holds none."""
        self.focus()
        kept = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const request = indexedDB.open('klackk', 1);
            request.onupgradeneeded = () => request.result.createObjectStore('files');
            request.onerror = () => done(null);
            request.onsuccess = () => {
              const get = request.result.transaction('files').objectStore('files').get(arguments[0]);
              get.onsuccess = () => { done(get.result ? Array.from(get.result) : null); request.result.close(); };
            };""", name)
        return None if kept is None else bytes(kept)

    def member_file(self):
        """klackk.mem as the site's storage holds it."""
        return self.stored_file("klackk.mem") or b""


class BrowserTestCase(unittest.TestCase):
    """A test with the site served and a Chromium of its own; both go away
    after it, whether it ran or its set-up failed half way."""

    browser_flags = ()
    browser_preferences = None

    def setUp(self):
        self.site = Site(SITE)
        self.addCleanup(self.site.close)
        self.profile = tempfile.mkdtemp(prefix="klackk-chromium-")
        self.addCleanup(shutil.rmtree, self.profile, ignore_errors=True)
        self.driver = None
        self.addCleanup(lambda: self.driver and self.driver.quit())
        self.start_browser()

    def start_browser(self):
        """Chromium on the test's profile; a second start is the browser
        started afresh on what the first one kept."""
        if self.driver:
            self.driver.quit()
            self.driver = None
        self.driver = start_browser(self.profile, self.browser_flags, self.browser_preferences)
        self.driver.set_script_timeout(20)

    def open(self, query="", new_window=False):
        if new_window:
            self.driver.switch_to.new_window("window")
        self.driver.get(self.site.url + query)
        return Page(self.driver, self.driver.current_window_handle)

    def play_line(self, page, keys):
        """Types the first `keys` characters of the target line, one at a time."""
        page.wait_until(lambda: page.text(10, 1, 1) == MARKER, "the marker under the first character")
        line = page.text(9, 1, 40).rstrip()
        page.type(line[:keys], 0.03)
        return line[:keys]


def main(usage):
    """Runs the calling file's tests on the site named on the command line."""
    global SITE
    if len(sys.argv) < 2:
        sys.exit(usage)
    SITE = os.path.abspath(sys.argv.pop(1))
    unittest.main(module="__main__", verbosity=2)
