#!/usr/bin/env python3
"""A class's race through the real class server on 127.0.0.1: the teacher
opens it on the teacher's page, six pages join (three of them phones), all
start on one tick and type the same lines, every page's race panel lists
them as they type, and the result on every page and in the teacher's CSV
is what klackk.mem holds; a seventh page after the window plays alone. And
a page that sends more than its own keys changes nobody's figures.

    python3 tests/web/race_test.py build-web/site

The programs come from the native build in build (or KLACKK_BUILD). The
pictures of the README's race are taken on the way, into the folder
KLACKK_PICTURES names (doc, to renew the README's doc/race_teacher.png and
doc/race_player.png), else beside the site in its build folder, so that a
test run leaves the source tree as it was.
"""
import decimal
import os
import shutil
import sys
import tempfile
import unittest

from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page  # noqa: E402
import together  # noqa: E402

SITE = None
BUILD = os.environ.get("KLACKK_BUILD", os.path.join(together.ROOT, "build"))
MARKER = "\u2584"  # under the next character to type
TICK_COUNTS = 65536  # one timer tick on the PC's clock, which counts 1193182 a second

# What each page records of the lines its program's speaker sends: the PC's
# clock at each change, which the program stamps them with. A hook of the
# test's, in the page before its own scripts.
SOUND_HOOK = """
window.__sounds = [];
const Native = window.WebSocket;
window.WebSocket = class extends Native {
  constructor(...args) {
    super(...args);
    this.addEventListener('message', (event) => {
      for (const line of String(event.data).split('\\n'))
        if (line.startsWith('s ')) window.__sounds.push(Number(line.split(' ')[1]));
    });
  }
};
"""

PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True}

# The racers: name, then the keys of the line typed in two goes, and the misses after them.
RACERS = [("ANN", 6, 7, 0), ("BOB", 5, 4, 1), ("CY", 4, 6, 2), ("DAN", 7, 5, 0), ("EVE", 3, 3, 1), ("FAY", 5, 6, 3)]


def miss_rate(hits, misses):
    """Wrong keys in a hundred judged, one decimal, halves away from zero."""
    if hits + misses == 0:
        return "0.0"
    rate = decimal.Decimal(100 * misses) / decimal.Decimal(hits + misses)
    return str(rate.quantize(decimal.Decimal("0.1"), rounding=decimal.ROUND_HALF_UP))


def panel(page):
    """The race panel as read: name -> (score, misses, seconds left)."""
    rows = page.tree().table_rows("Players in a game") or [[]]
    return {row[0]: tuple(int(cell) for cell in row[1:]) for row in rows[1:] if len(row) == 4}


def spoken(tree, text):
    """The node whose text begins so, and its live setting."""
    for node in tree.nodes:
        if node["role"].get("value") == "StaticText" and tree.name(node).startswith(text):
            return tree.name(node), tree.live_from(node)
    return None, None


class ClassServerTestCase(unittest.TestCase):
    """The class's server, with room for every page of a test, in a directory of its own."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="klackk-race-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)
        self.server = together.Server(self.directory, SITE, os.path.join(BUILD, "klackk-server"), players=10,
                                      per_address=10)
        self.addCleanup(self.server.close)


class RaceTest(ClassServerTestCase):
    def open_window(self, url, phone=False):
        self.driver.switch_to.new_window("window")
        if phone:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
            self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True})
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": SOUND_HOOK})
        self.driver.get(url)
        return chromium_page.Page(self.driver, self.driver.current_window_handle)

    def click(self, page, button):
        page.focus()
        self.driver.find_element("id", button).click()

    def test_six_pages_race_from_one_tick_on_the_same_lines_and_the_result_is_the_member_files(self):
        self.profile = tempfile.mkdtemp(prefix="klackk-chromium-")
        self.addCleanup(shutil.rmtree, self.profile, ignore_errors=True)
        self.driver = chromium_page.start_browser(self.profile, ["--window-size=1280,800"])
        self.addCleanup(self.driver.quit)
        self.driver.set_script_timeout(20)
        teacher = chromium_page.Page(self.driver, self.driver.current_window_handle)
        self.driver.get(self.server.teacher_urls[0])
        teacher.wait_until(lambda: teacher.tree().find("button", "Open a race") is not None, "the teacher's page")

        pages = [self.open_window(self.server.url, phone=i % 2 == 1) for i in range(len(RACERS))]
        for (name, *_), page in zip(RACERS, pages):
            page.wait_for("Your Name?", 30)
            page.type(name + "\n", 0.02)
        for page in pages:
            page.wait_for("OK? (Yes/No/Quit)", 30)

        # The teacher opens a race with the usual window: every page says so beside its screen.
        self.click(teacher, "open-race")
        for page in pages:
            page.wait_until(lambda: spoken(page.tree(), "Race in ")[0] is not None, "the race's notice")
            notice, live = spoken(page.tree(), "Race in ")
            self.assertRegex(notice, r"^Race in (1\d|20) s \u2014 sign in and press Y to join$")
            self.assertIsNone(live, "only the race's end is read out")
        for page in pages:
            page.type("y")
        for page in pages:
            page.wait_for("Waiting for the race, ", 10)
            self.assertRegex(page.text(7, 1, 40), r"^ Waiting for the race, (1\d|20|\d) s +$")
        # The panel lists the racers before the start, as a game begins.
        teacher.wait_until(lambda: len(panel(teacher)) == len(RACERS), "the six racers on the teacher's panel")
        # The teacher does not wait for the window's end.
        self.click(teacher, "close-race")

        lines = []
        for page in pages:
            page.wait_until(lambda: page.text(10, 1, 1) == MARKER, "the first line", 30)
            lines.append(page.text(9, 1, 40))
        self.assertEqual(len(set(lines)), 1, "the same first line everywhere: %r" % lines)
        starts = []
        for page in pages:
            page.focus()
            starts.append(self.driver.execute_script("return window.__sounds[0]"))
        self.assertLessEqual(max(starts) - min(starts), TICK_COUNTS,
                             "the start signals' first changes within a tick: %r" % starts)

        # A page that signs in after the window closed plays alone, on lines of its own.
        seventh = self.open_window(self.server.url)
        seventh.wait_for("Your Name?", 30)
        seventh.type("GUS\n", 0.02)
        seventh.wait_for("OK? (Yes/No/Quit)", 30)
        seventh.type("y")
        seventh.wait_until(lambda: seventh.text(10, 1, 1) == MARKER, "the seventh page's first line", 30)
        self.assertFalse(seventh.shows("Waiting for the race"))
        self.assertNotEqual(seventh.text(9, 1, 40), lines[0])

        # Each types its first keys: every panel lists the six, their figures growing as they type.
        line = lines[0].rstrip()
        for (name, first, _, _), page in zip(RACERS, pages):
            page.type(line[:first], 0.02)
        for page in pages + [teacher, seventh]:
            page.wait_until(lambda: panel(page) == {name: (first, 0, panel(page).get(name, (0, 0, 0))[2])
                                                    for name, first, _, _ in RACERS},
                            "the six racers' first keys on every panel", 20)
        for (name, first, more, misses), page in zip(RACERS, pages):
            page.type(line[first:first + more], 0.02)
            page.type("#" * misses, 0.02)
        expected = {name: (first + more - misses, misses) for name, first, more, misses in RACERS}
        for page in pages + [teacher, seventh]:
            page.wait_until(lambda: {name: figures[:2] for name, figures in panel(page).items()} == expected,
                            "the racers' scores grown on every panel", 20)
        self.assertNotIn("GUS", panel(seventh), "the race's players alone while it is under way")
        for page in pages + [teacher]:
            tree = page.tree()
            scores = [int(row[1]) for row in tree.table_rows("Players in a game")[1:]]
            self.assertEqual(scores, sorted(scores, reverse=True), "sorted by score")
            self.assertIsNone(tree.live_from(tree.find("table", "Players in a game")), "the panel is not read out")

        # Pictures for the README: a player's page beside its panel, the teacher's.
        doc = os.environ.get("KLACKK_PICTURES") or os.path.join(os.path.dirname(os.path.abspath(SITE)), "pictures")
        os.makedirs(doc, exist_ok=True)
        pages[0].focus()
        self.driver.save_screenshot(os.path.join(doc, "race_player.png"))
        # The teacher's on a projector of 1920 x 1080: forty players' rows fit
        # under the panel's top, the names at least 20 pixels high.
        teacher.focus()
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})
        self.click(teacher, "project-race")
        top, row_height, font = self.driver.execute_script(
            "const rows = document.querySelector('#race table').rows;"
            "return [rows[0].getBoundingClientRect().top, rows[1].getBoundingClientRect().height,"
            " parseFloat(getComputedStyle(rows[1].cells[0]).fontSize)];")
        self.assertLessEqual(top + 41 * row_height, 1080, "the headings and forty rows in one view")
        self.assertGreaterEqual(font, 20)
        self.driver.save_screenshot(os.path.join(doc, "race_teacher.png"))
        self.click(teacher, "project-race")
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        # Right of the screen in a wide window, below it on a phone; never on it.
        for index, page in enumerate(pages[:2]):
            page.focus()
            screen, aside = self.driver.execute_script(
                "return [document.getElementById('screen').getBoundingClientRect().toJSON(),"
                " document.getElementById('race').getBoundingClientRect().toJSON()]")
            if index % 2 == 0:
                self.assertGreaterEqual(aside["left"], screen["right"] - 1, "beside the screen")
            else:
                self.assertGreaterEqual(aside["top"], screen["bottom"] - 1, "below the screen on a phone")

        for page in pages:
            page.type(Keys.ESCAPE)
        seventh.type(Keys.ESCAPE)

        # The race's end, once the last game is stored: the result on every
        # page of the race and on the teacher's, and read out.
        for page in pages + [teacher]:
            page.wait_until(lambda: (page.tree().table_rows("Race result") or [[]])[1:], "the race's result", 30)
        stored = together.member_records(self.directory)
        racers = {name: stored[name] for name, *_ in RACERS}
        for name, (games, *_) in racers.items():
            self.assertEqual(games, 1, name)
        ranked = sorted(racers.items(), key=lambda item: -item[1][4])
        result = []
        for position, (name, (_, hits, misses, _, last)) in enumerate(ranked, start=1):
            place = position if position == 1 or last != result[-1][2] else result[-1][0]
            result.append((place, name, last, hits, misses, miss_rate(hits, misses)))
        shown = [[str(place), name, str(score), str(hits), str(misses), rate]
                 for place, name, score, hits, misses, rate in result]
        for page in pages + [teacher]:
            self.assertEqual(page.tree().table_rows("Race result"),
                             [["Place", "Name", "Score", "Hits", "Misses", "Miss rate"]] + shown)
        self.assertIsNone(seventh.tree().table_rows("Race result"), "no result for a page not in the race")
        announcement, live = spoken(pages[0].tree(), "Race over: ")
        self.assertEqual(announcement, "Race over: " + ", ".join("%s %s %s" % (place, name, score)
                                                                 for place, name, score, *_ in result))
        self.assertEqual(live, "polite")

        csv = chromium_page.download(teacher, self.profile, "get-race", "klackk-race.csv")
        self.assertEqual(csv.decode().split("\r\n"),
                         ["Place,Name,Score,Hits,Misses,Miss rate"] +
                         ['%s,"%s",%s,%s,%s,%s' % (place, (name + " " * 8)[:8], score, hits, misses, rate)
                          for place, name, score, hits, misses, rate in result] + [""])

        # Every game of the race is stored as any other, the seventh's too.
        seventh.wait_for("Try again? (Y/N)", 30)
        self.assertEqual(together.member_records(self.directory)["GUS"][0], 1)


class PagesOfTheTestsOwnTest(ClassServerTestCase):
    """Pages through the test's own client: one that comes during the window, and one honest beside some not."""

    def test_a_page_that_comes_while_the_window_is_open_may_join(self):
        teacher = together.Teacher(self.server.port, "/teacher/", self.server.teacher_urls[0].split("#", 1)[1])
        self.addCleanup(teacher.connection.close)
        teacher.wait_for(lambda message: message.get("kind") == "files", "the teacher let in")
        teacher.connection.send("race 6")
        # The window is open once the teacher's page is told of it.
        teacher.wait_for(lambda message: message.get("kind") == "race" and message["lines"].startswith("N "),
                         "the race's window told to the teacher")
        late = together.ProtocolPlayer(self.server.port)
        self.addCleanup(late.connection.close)
        lines = []
        original = late.screen.take

        def keep(line):
            lines.append(line)
            original(line)

        late.screen.take = keep
        late.wait_for("Your Name?")
        self.assertTrue(any(line.startswith("N ") and 0 < int(line[2:]) <= 6000 for line in lines),
                        "the race's notice, to a page come in its window")
        late.type("late\n")
        late.wait_for("OK? (Yes/No/Quit)")
        late.type("y")
        late.wait_for("Waiting for the race, ")
        late.wait_until(lambda: late.screen.text(10, 1, 1) == MARKER, "the race's start", 15)
        late.type(late.screen.text(9, 1, 3) + "\x1b")
        late.wait_until(lambda: "R 1" in lines, "the race's result", 15)
        self.assertEqual(lines[lines.index("R 1") + 1], "T 1 LATE%20%20%20%20 3 3 0 0.0")

    def test_a_page_changes_no_other_players_figures_in_the_panel(self):
        honest = together.ProtocolPlayer(self.server.port)
        mallory = together.ProtocolPlayer(self.server.port)
        for player in (honest, mallory):
            self.addCleanup(player.connection.close)
        # The panel's lines as the honest player's page is sent them.
        panel_lines = []
        original = honest.screen.take

        def keep(line):
            if line[:2] in ("P ", "S ", "G "):
                panel_lines.append(line)
            original(line)

        honest.screen.take = keep
        for player, name in ((honest, "honest\n"), (mallory, "mallory\n")):
            player.wait_for("Your Name?")
            player.type(name)
            player.wait_for("OK? (Yes/No/Quit)")
            player.type("y")
        for player in (honest, mallory):
            player.wait_until(lambda: player.screen.text(10, 1, 1) == MARKER, "the marker")
        # Lines that only the server or a program may write, each from a page
        # of its own, which the server ends at once.
        forged = [b"S 1:999:0:60", b"P 1 EVIL", b"G 1", b"w game 484f4e4553542020 999 999 0 60", b"j 1",
                  b"x 1 484f4e4553542020 999 999 0 0.0", b"r 1 0 1", b"R 1", b"T 1 HONEST 999 999 0 0.0"]
        for line in forged:
            page = together.Connection(self.server.port)
            self.addCleanup(page.close)
            page.send(line)
            with self.assertRaises(together.Closed):
                for _ in range(100):
                    page.messages(0.1)
        # Mallory's own page sends keys as fast as it may: they are her program's alone.
        for _ in range(3):
            mallory.type(mallory.screen.text(9, 1, 40)[:20], 0.012)
        honest_line = honest.screen.text(9, 1, 40)
        honest.type(honest_line[:5], 0.05)
        honest.wait_until(lambda: honest.screen.text(1, 21, 25) == "H:  5", "five hits")

        def panel():
            names, figures = {}, {}
            for line in panel_lines:
                fields = line.split(" ")
                if fields[0] == "P":
                    names[fields[1]] = fields[2]
                elif fields[0] == "S":
                    for entry in fields[1:]:
                        player, score, misses, seconds = entry.split(":")
                        figures.setdefault(player, []).append((int(score), int(misses)))
            return names, figures

        def honest_shown_at_five():
            names, figures = panel()
            return any(name == "HONEST" and figures.get(player, [None])[-1] == (5, 0) for player, name in names.items())
        # The panel has come past every key of both once it shows the last of HONEST's.
        honest.wait_until(honest_shown_at_five, "HONEST's five hits in the panel", 10)
        # HONEST's figures in the panel, as every page is sent them: his five keys and nothing else.
        names, figures = panel()
        self.assertEqual(sorted(names.values()), ["HONEST", "MALLORY"], "nobody else in the panel")
        honest_id = next(player for player, name in names.items() if name == "HONEST")
        self.assertEqual(figures[honest_id][-1], (5, 0))
        self.assertTrue(all(score <= 5 and misses == 0 for score, misses in figures[honest_id]), figures[honest_id])
        self.assertTrue(all(score < 999 for shown in figures.values() for score, _ in shown), figures)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SITE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
