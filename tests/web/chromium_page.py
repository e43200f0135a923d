"""What the browser tests of KLACKK share: the static site on a local server,
a headless Chromium with a profile of its own, and a tab of the game read as
its players read it: the screen's rows through the accessibility tree that
screen readers are given, and the look of its cells through the canvas's
pixels.

A test file subclasses BrowserTestCase and ends with

    if __name__ == "__main__":
        chromium_page.main(__doc__)

and is run as `python3 tests/web/NAME_test.py build-web/site`.
"""
import base64
import functools
import http.server
import os
import re
import shutil
import struct
import sys
import tempfile
import threading
import time
import unittest
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains

from waiting import eventually

# The site's folder, given on the command line.
SITE = None

MARKER = "\u2584"  # the lower half block under the next character to type

# The monochrome monitor's colours.
GREY, BLACK = (170, 170, 170), (0, 0, 0)
FULL_BLOCK, UPPER_HALF, LEFT_HALF = "\u2588", "\u2580", "\u258c"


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


class Tree:
    """The page's accessibility tree, as Chromium gives it to screen readers."""

    def __init__(self, driver):
        self.nodes = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        self.by_id = {node["nodeId"]: node for node in self.nodes}

    @staticmethod
    def name(node):
        return node.get("name", {}).get("value", "")

    @staticmethod
    def property(node, name):
        for found in node.get("properties", []):
            if found["name"] == name:
                return found["value"].get("value")
        return None

    def find(self, role, name):
        for node in self.nodes:
            if not node.get("ignored") and node["role"].get("value") == role and self.name(node) == name:
                return node
        return None

    def texts(self, node):
        """The text under a node, a string for each piece, in order."""
        found = []
        for child in node.get("childIds", []):
            child = self.by_id.get(child)
            if child is None:
                continue
            if child["role"].get("value") == "StaticText":
                found.append(self.name(child))
            else:
                found.extend(self.texts(child))
        return found

    def text(self, node):
        """All the text of a node, itself and under it."""
        return self.name(node) if node["role"].get("value") == "StaticText" else "".join(self.texts(node))

    def table_rows(self, name):
        """The rows of the table of that name as a screen reader reads them,
        the headings' row first: for each row the names of its cells; None
        when no such table is shown."""
        table = self.find("table", name)
        if table is None:
            return None
        rows = []

        def walk(node):
            for child in node.get("childIds", []):
                child = self.by_id.get(child)
                if child is None:
                    continue
                role = child["role"].get("value")
                if role == "row":
                    cells = [self.by_id[cell] for cell in child.get("childIds", []) if cell in self.by_id]
                    rows.append([self.name(cell).strip() for cell in cells
                                 if cell["role"].get("value") in ("cell", "gridcell", "columnheader", "rowheader")])
                elif role != "caption":
                    walk(child)

        walk(table)
        return rows

    def screen_rows(self):
        """The game's screen as a screen reader reads it, a string for each
        row; none while the page shows no screen."""
        region = self.find("region", "KLACKK screen")
        if region is None:
            return []
        return [self.text(self.by_id[child]) for child in region.get("childIds", []) if child in self.by_id]

    def focused(self):
        """(role, name) of the element with the focus."""
        for node in self.nodes:
            if self.property(node, "focused") and node["role"].get("value") != "RootWebArea":
                return node["role"].get("value"), self.name(node)
        return None

    def live_from(self, node):
        """The live setting of a node or the nearest of its ancestors that has one."""
        while node is not None:
            live = self.property(node, "live")
            if live:
                return live
            node = self.by_id.get(node.get("parentId"))
        return None


# The pixels of each cell of a canvas of 40 x 15 cells, in the rows asked
# for, summed up: the mean colour of the cell's upper and lower parts (a row
# either side of its middle left out) and of both together, the colours at
# its top left, top right and bottom left corners, and its darkest and
# lightest pixels; eight colours a cell, given as bytes in base64, which the
# browser hands over much faster than as numbers. The canvas is the page's
# screen, or one a test drew (window.testCanvas).
CELLS = """
const [canvasId, firstRow, lastRow] = arguments;
const canvas = canvasId ? document.getElementById(canvasId) : window.testCanvas;
const w = canvas.width / 40, h = canvas.height / 15;
const pixels = canvas.getContext('2d').getImageData(0, firstRow * h, canvas.width, (lastRow + 1 - firstRow) * h).data;
const at = (x, y) => 4 * ((y - firstRow * h) * canvas.width + x);
const out = new Uint8Array((lastRow + 1 - firstRow) * 40 * 24);
let o = 0;
const put = (colour) => { for (const c of colour) out[o++] = Math.round(c); };
const upperRows = Math.floor(h / 2) - 1, lowerRows = h - Math.ceil(h / 2) - 1;
for (let row = firstRow; row <= lastRow; row++) for (let column = 0; column < 40; column++) {
  const x0 = column * w, y0 = row * h;
  const sums = [[0, 0, 0], [0, 0, 0]];
  let darkest = 0, lightest = 0, dark = Infinity, light = -1;
  for (let y = y0; y < y0 + h; y++) {
    const part = y < y0 + upperRows ? 0 : y >= y0 + h - lowerRows ? 1 : -1;
    for (let x = x0; x < x0 + w; x++) {
      const p = at(x, y);
      if (part >= 0) for (let c = 0; c < 3; c++) sums[part][c] += pixels[p + c];
      const brightness = pixels[p] + pixels[p + 1] + pixels[p + 2];
      if (brightness < dark) { dark = brightness; darkest = p; }
      if (brightness > light) { light = brightness; lightest = p; }
    }
  }
  const upper = sums[0].map((s) => s / (w * upperRows)), lower = sums[1].map((s) => s / (w * lowerRows));
  put(upper); put(lower);
  put(upper.map((u, c) => (u * upperRows + lower[c] * lowerRows) / (upperRows + lowerRows)));
  for (const [x, y] of [[x0, y0], [x0 + w - 1, y0], [x0, y0 + h - 1]]) put(pixels.subarray(at(x, y), at(x, y) + 3));
  put(pixels.subarray(darkest, darkest + 3)); put(pixels.subarray(lightest, lightest + 3));
}
let text = '';
for (let i = 0; i < out.length; i += 8192) text += String.fromCharCode(...out.subarray(i, i + 8192));
return btoa(text);
"""
CELL_PARTS = ("upper", "lower", "all", "corner", "topRight", "bottomLeft", "darkest", "lightest")


def near(colour, expected, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def distance(a, b):
    return sum(abs(x - y) for x, y in zip(a, b))


def light(colour):
    return sum(colour) > 3 * 85


def ink_and_paper(cell, glyph):
    """A cell's (ink, paper) as its pixels show them under `glyph`: the
    paper where the glyph leaves the cell bare (None where it covers it
    whole), and the colour farthest from it as the ink (None where nothing
    stands out from the paper)."""
    if glyph == FULL_BLOCK:
        return cell["all"], None
    paper = cell["bottomLeft"] if glyph == UPPER_HALF else cell["topRight"] if glyph == LEFT_HALF else cell["corner"]
    ink = max(cell["darkest"], cell["lightest"], key=lambda colour: distance(colour, paper))
    return (ink if distance(ink, paper) > 60 else None), paper


def look(cell, glyph):
    """A cell's look in one letter: "R" for light paper (reverse video),
    "." for dark paper (normal, and a blank in any look but reverse)."""
    ink, paper = ink_and_paper(cell, glyph)
    if paper is None:
        return "." if light(ink) else "R"
    return "R" if light(paper) else "."


def blinking_look(first, second, glyph):
    """A cell's look over two blink phases: its letter when both show it
    alike, "B" when its ink shows in one phase and the same paper is bare in
    the other, "?" when it is drawn otherwise in each."""
    (ink1, paper1), (ink2, paper2) = ink_and_paper(first, glyph), ink_and_paper(second, glyph)
    if (ink1 is None) == (ink2 is None) and look(first, glyph) == look(second, glyph):
        return look(first, glyph)
    if (ink1 is None) != (ink2 is None) and paper1 is not None and paper2 is not None and near(paper1, paper2, 10):
        return "B"
    return "?"


# How far each glyph's ink reaches in cells of the screen's canvas (a row
# of the game, 1-based, from a column on), and in the same glyphs drawn
# whole on a tall canvas of the test's own, in the screen's font at a large
# size: the first and last pixel rows of each that are more than half inked.
INK_ROWS = """
const [row, first, glyphs] = arguments;
const inkRows = (pixels, width, height) => {
  let strongest = 0;
  const rows = [];
  for (let y = 0; y < height; y++) {
    let most = 0;
    for (let x = 0; x < width; x++) { const p = 4 * (y * width + x); most = Math.max(most, pixels[p] + pixels[p + 1] + pixels[p + 2]); }
    rows.push(most);
    strongest = Math.max(strongest, most);
  }
  const inked = rows.map((most) => most > strongest / 2);
  return [inked.indexOf(true), inked.lastIndexOf(true)];
};
const canvas = document.getElementById('screen');
const w = canvas.width / 40, h = canvas.height / 15;
const screen = canvas.getContext('2d');
const cells = [...glyphs].map((_, i) => inkRows(screen.getImageData((first - 1 + i) * w, (row - 1) * h, w, h).data, w, h));
const tall = document.createElement('canvas');
tall.width = tall.height = 400;
const pen = tall.getContext('2d');
pen.font = '200px "DejaVu Sans Mono", "Liberation Mono", monospace';
const whole = [...glyphs].map((glyph) => {
  pen.fillStyle = '#000';
  pen.fillRect(0, 0, 400, 400);
  pen.fillStyle = '#fff';
  pen.fillText(glyph, 50, 300);
  return inkRows(pen.getImageData(0, 0, 400, 400).data, 400, 400);
});
return { cellHeight: h, cells, whole };
"""


def cut_descenders(driver, row, first, glyphs):
    """The glyphs after the first (a letter without a descender, such as o)
    whose descender a screen's cells show shorter than the glyph has it,
    scaled by the first letter's height: cut at the cell's bottom."""
    found = driver.execute_script(INK_ROWS, row, first, glyphs)
    (top, bottom), (whole_top, whole_bottom) = found["cells"][0], found["whole"][0]
    scale = (bottom - top + 1) / (whole_bottom - whole_top + 1)
    cut = []
    for glyph, (_, last), (_, whole_last) in zip(glyphs[1:], found["cells"][1:], found["whole"][1:]):
        depth, expected = last - bottom, (whole_last - whole_bottom) * scale
        if depth < expected - 1.5:
            cut.append("%s: %d pixel rows below the baseline, not %.1f (its cell %d high)"
                       % (glyph, depth, expected, found["cellHeight"]))
    return cut


def screenshot(driver, left, top, width, height):
    """The page's pixels as the browser shows them in a rectangle of CSS
    pixels: rows of (red, green, blue)."""
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "clip": {"x": left, "y": top, "width": width, "height": height, "scale": 1}})
    return png_pixels(base64.b64decode(shot["data"]))


def png_pixels(data):
    """An 8-bit RGB or RGBA PNG's pixels, rows of (red, green, blue)."""
    at, chunks = 8, []
    width = height = channels = 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return rows


def contrast(first, second):
    """The WCAG contrast ratio of two sRGB colours."""
    def luminance(colour):
        linear = [c / 255 / 12.92 if c <= 10 else ((c / 255 + 0.055) / 1.055) ** 2.4 for c in colour]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    lighter, darker = sorted((luminance(first), luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


class Page:
    """One tab of the game: its screen's rows as the accessibility tree
    holds them, its cells' looks as the canvas shows them."""

    def __init__(self, driver, handle):
        self.driver = driver
        self.handle = handle

    def focus(self):
        self.driver.switch_to.window(self.handle)

    def tree(self):
        self.focus()
        return Tree(self.driver)

    def rows(self):
        return self.tree().screen_rows()

    def text(self, row, first, last):
        """1-based row and columns, as the game counts them."""
        rows = self.rows()
        return rows[row - 1][first - 1:last] if row <= len(rows) else ""

    def cells(self, canvas_id="screen", rows=(1, 15)):
        """The game's 40 x 15 cells of the canvas, row by row, their pixels
        summed up (CELLS) in the rows asked for (1-based, first and last),
        None in the others."""
        self.focus()
        data = base64.b64decode(self.driver.execute_script(CELLS, canvas_id, rows[0] - 1, rows[1] - 1))
        cells = [None] * (40 * (rows[0] - 1))
        for at in range(0, len(data), 24):
            cells.append({part: tuple(data[at + 3 * i:at + 3 * i + 3]) for i, part in enumerate(CELL_PARTS)})
        return cells + [None] * (40 * (15 - rows[1]))

    def looks(self, row, first, last, phases=1):
        """The looks of a row's cells (1-based, columns first to last), a
        letter each (look), from their glyphs as the screen's text gives them
        and their pixels. With two phases, the cells are read again once one
        of them has changed, the sign that the blinking has changed phase,
        and a letter is blinking_look's."""
        glyphs = self.text(row, first, last)
        at = [(row - 1) * 40 + column - 1 for column in range(first, last + 1)]
        before = self.cells(rows=(row, row))
        if phases == 1:
            return "".join(look(before[cell], glyph) for cell, glyph in zip(at, glyphs))
        def changed():
            after = self.cells(rows=(row, row))
            return after if any(after[cell] != before[cell] for cell in at) else None
        after = eventually(changed, 5)
        if after is None:
            raise AssertionError("no cell of row %d, columns %d to %d changed its blink phase; the row: %r"
                                 % (row, first, last, glyphs))
        return "".join(blinking_look(before[cell], after[cell], glyph) for cell, glyph in zip(at, glyphs))

    def shows(self, text):
        return any(text in row for row in self.rows())

    def wait_until(self, condition, what, seconds=20):
        if not eventually(condition, seconds):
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
        """What the page says beside Play again once the program has ended,
        else None."""
        tree = self.tree()
        again = tree.find("button", "Play again")
        if again is None:
            return None
        beside = tree.by_id[again["parentId"]].get("childIds", [])
        return "".join(tree.text(tree.by_id[child]) for child in beside
                       if child != again["nodeId"] and child in tree.by_id).strip()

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
        """The page's status line, as it is read out."""
        tree = self.tree()
        line = tree.find("status", "")
        return "" if line is None else tree.text(line).strip()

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


def download(page, profile, button, name, empty=False):
    """What the page's button gives, as the browser downloads it into the
    profile's downloads folder; with `empty`, a download may have no bytes
    (the browser names the file only once it is whole)."""
    downloads = os.path.join(profile, "downloads")
    os.makedirs(downloads, exist_ok=True)
    page.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    path = os.path.join(downloads, name)
    page.focus()
    page.driver.find_element("id", button).click()
    page.wait_until(lambda: os.path.exists(path) and (empty or os.path.getsize(path) > 0), "the download of " + name)
    with open(path, "rb") as f:
        contents = f.read()
    os.remove(path)
    return contents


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

    def download(self, page, button, name):
        return download(page, self.profile, button, name)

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
