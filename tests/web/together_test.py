#!/usr/bin/env python3
"""Playing together through the real server on 127.0.0.1, as `make together`
starts it: players at terminals in the server's directory beside players
through the server, all on one member file; and pages that send more than
keys, each ended alone.

    python3 tests/web/together_test.py build-web/site

The programs come from the native build in build (or KLACKK_BUILD): the
server's klackk-server, the terminal's klackk and the terminal player.
"""
import http.client
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page  # noqa: E402
import together  # noqa: E402
from waiting import eventually  # noqa: E402

SITE = None
BUILD = os.environ.get("KLACKK_BUILD", os.path.join(together.ROOT, "build"))
MARKER = "\u2584"  # under the next character to type


class ServerTestCase(unittest.TestCase):
    """The server for a class in a directory of its own."""

    players = 8
    # Names the server is reached by besides its address.
    names = ()

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="klackk-together-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)
        self.server = together.Server(self.directory, SITE, os.path.join(BUILD, "klackk-server"), players=self.players,
                                      per_address=self.players, names=self.names)
        self.addCleanup(self.server.close)

    def wait_for_programs(self, count, seconds=10):
        if not eventually(lambda: len(self.server.programs()) == count, seconds, lambda left: time.sleep(min(left, 0.02))):
            self.fail("%d programs run, not %d" % (len(self.server.programs()), count))


class HostilePagesTest(ServerTestCase):
    def test_pages_that_send_more_than_keys_are_ended_alone_and_the_others_play_on(self):
        player = together.ProtocolPlayer(self.server.port)
        self.addCleanup(player.connection.close)
        player.wait_for("Your Name?")
        player.type("honest\n")
        player.wait_for("OK? (Yes/No/Quit)")
        player.type("y")
        player.wait_until(lambda: player.screen.text(10, 1, 1) == MARKER, "the marker")
        line = player.screen.text(9, 1, 40)

        # A flood of well-formed keys, ten thousand a second, for up to three seconds.
        flood = together.Connection(self.server.port)
        sent = [0]

        def send_flood():
            started = time.monotonic()
            while time.monotonic() - started < 3:
                for _ in range(100):
                    if not flood.key("a", "KeyA"):
                        return
                    sent[0] += 1
                time.sleep(max(0.0, started + sent[0] / 10000 - time.monotonic()))

        flooding = threading.Thread(target=send_flood)
        big = together.Connection(self.server.port)
        garbage = together.Connection(self.server.port)
        binary = together.Connection(self.server.port)
        for connection in (flood, big, garbage, binary):
            self.addCleanup(connection.close)
        self.wait_for_programs(5)
        flooding.start()
        big.send(b"k 0 KeyA " + b"a" * (1 << 20))
        garbage.send(b"k 0 KeyA \xff\xfe\x00\x01")
        binary.send(os.urandom(4096), opcode=2)

        # Each of them is ended, and the player's program alone runs on.
        for connection in (flood, big, garbage, binary):
            with self.assertRaises(together.Closed):
                for _ in range(100):
                    connection.messages(0.1)
        flooding.join()
        self.wait_for_programs(1)

        # The player's game is the player's keys alone.
        for hits, key in enumerate(line[:8], start=1):
            player.type(key)
            player.wait_until(lambda: player.screen.text(1, 21, 25) == "H:%3d" % hits, "%d hits" % hits, 5)
        player.type("##")
        player.wait_until(lambda: player.screen.text(1, 27, 30) == "M: 2", "two misses", 5)
        player.type("\x1b")
        player.wait_for("Try again? (Y/N)")
        player.type("n")
        player.wait_for("** KLACK RANKING **")
        player.type(" ")
        player.wait_until(lambda: player.screen.end is not None, "the end")
        self.assertEqual(player.screen.end[:2], (0, 0))
        self.assertEqual(together.member_records(self.directory), {"HONEST": (1, 8, 2, 6, 6)})
        self.wait_for_programs(0)


class ServerBoundsTest(ServerTestCase):
    """A server of one place, in a directory that holds a member file."""

    players = 1

    def test_the_site_alone_is_served_and_only_its_pages_connect_while_there_is_a_place(self):
        with open(os.path.join(self.directory, "klackk.mem"), "wb") as f:
            f.write(b"\x06HIDDEN")
        with urllib.request.urlopen(self.server.url, timeout=10) as page:
            self.assertIn(b"KLACKK", page.read())
        for path in ("klackk.mem", "../klackk.mem", "%2e%2e/klackk.mem"):
            with self.assertRaises(urllib.error.HTTPError, msg=path) as refused:
                urllib.request.urlopen(self.server.url + path, timeout=10).close()
            self.assertEqual(refused.exception.code, 404, path)

        stranger = together.Connection(self.server.port, origin="http://elsewhere.example")
        self.addCleanup(stranger.close)
        self.assertNotEqual(stranger.status, 101, "a page of another site")
        player = together.ProtocolPlayer(self.server.port)
        self.addCleanup(player.connection.close)
        player.wait_for("Your Name?")
        beyond = together.ProtocolPlayer(self.server.port)
        self.addCleanup(beyond.connection.close)
        with self.assertRaises(together.Closed, msg="a page beyond the places"):
            for _ in range(100):
                beyond.pump(0.1)
        self.assertIn("all its places are taken", " ".join(beyond.screen.notices))
        self.assertEqual(len(self.server.programs()), 1)


class TlsTest(unittest.TestCase):
    """The server with a certificate and its key: the site and its WebSocket over TLS."""

    def test_the_site_and_a_game_over_tls(self):
        directory = tempfile.mkdtemp(prefix="klackk-tls-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        certificate, key = os.path.join(directory, "klackk.pem"), os.path.join(directory, "klackk.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificate],
                       check=True, capture_output=True)
        server = together.Server(directory, SITE, os.path.join(BUILD, "klackk-server"), certificate=certificate, key=key)
        self.addCleanup(server.close)
        self.assertIn("https://127.0.0.1:%d/" % server.port, server.banner)
        trusting = ssl.create_default_context(cafile=certificate)
        with urllib.request.urlopen(server.url, timeout=10, context=trusting) as page:
            self.assertIn(b"KLACKK", page.read())
            self.assertEqual(page.headers["X-Klackk-Players"], "40")
        # Plain http to it is no request at all.
        with self.assertRaises((urllib.error.URLError, ConnectionError, http.client.HTTPException)):
            urllib.request.urlopen("http://127.0.0.1:%d/" % server.port, timeout=10).read()
        player = together.ProtocolPlayer.__new__(together.ProtocolPlayer)
        player.connection = together.Connection(server.port, tls=trusting)
        player.screen = together.ProgramScreen()
        self.addCleanup(player.connection.close)
        self.assertEqual(player.connection.status, 101)
        player.wait_for("Your Name?")
        # A page of the same host over http is another origin.
        stranger = together.Connection(server.port, tls=trusting, origin="http://127.0.0.1:%d" % server.port)
        self.addCleanup(stranger.close)
        self.assertEqual(stranger.status, 403)


class MakeTogetherTest(unittest.TestCase):
    """What make together is told is checked before anything is built or served."""

    def make_together(self, *assignments):
        environment = {name: value for name, value in os.environ.items() if name not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
        return subprocess.run(["make", "--no-print-directory", "-C", together.ROOT, "together"] + list(assignments),
                              capture_output=True, text=True, timeout=60, env=environment)

    def test_a_missing_directory_or_a_number_out_of_range_is_refused_before_anything_is_built(self):
        directory = tempfile.mkdtemp(prefix="klackk-make-together-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        missing = os.path.join(directory, "missing")
        for assignments, told in (
                (["DIR=" + missing], "DIR=%s is not a directory" % missing),
                (["DIR=" + directory, "PLAYERS=0"], "PLAYERS is a whole number from 1 to 10000, not 0"),
                (["DIR=" + directory, "PLAYERS=99999999999999999999"],
                 "PLAYERS is a whole number from 1 to 10000, not 99999999999999999999"),
                (["DIR=" + directory, "PER_ADDRESS=08"], "PER_ADDRESS is a whole number from 1 to 10000, not 08"),
                (["CLASSES=" + missing], "CLASSES=%s is not a directory" % missing)):
            result = self.make_together(*assignments)
            self.assertNotEqual(result.returncode, 0, assignments)
            self.assertIn(told, result.stderr, assignments)
            # Nothing was built, installed or served.
            self.assertNotIn("cmake", result.stdout + result.stderr, assignments)
            self.assertNotIn("KLACKK for", result.stdout, assignments)

    def test_the_server_refuses_a_number_of_places_out_of_range_before_its_banner(self):
        directory = tempfile.mkdtemp(prefix="klackk-make-together-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        for players in ("0", "99999999999999999999", "-1", "12x"):
            result = subprocess.run(
                [os.path.join(BUILD, "klackk-class"), "--site=" + SITE, "--teacher-site=" + SITE,
                 "--program=" + os.path.join(BUILD, "klackk-server"), "--directory=" + directory, "--port=0",
                 "--players=" + players], capture_output=True, text=True, timeout=10)
            self.assertEqual(result.returncode, 2, players)
            self.assertEqual(result.stdout, "", players)
            self.assertIn("the number of players (PLAYERS) is a whole number from 1 to 10000, not " + players,
                          result.stderr)


class ClassesTest(unittest.TestCase):
    """A school on one server: a class for every folder of CLASSES."""

    def test_two_classes_keep_two_member_files_two_rankings_and_two_secrets(self):
        school = tempfile.mkdtemp(prefix="klackk-school-")
        self.addCleanup(shutil.rmtree, school, ignore_errors=True)
        elsewhere = tempfile.mkdtemp(prefix="klackk-elsewhere-")
        self.addCleanup(shutil.rmtree, elsewhere, ignore_errors=True)
        for name in ("7a", "7b", "not a class"):
            os.mkdir(os.path.join(school, name))
        with open(os.path.join(school, "notes.txt"), "w") as f:
            f.write("not a class either\n")
        os.symlink(elsewhere, os.path.join(school, "linked"))
        server = together.Server("", SITE, os.path.join(BUILD, "klackk-server"), classes=school)
        self.addCleanup(server.close)
        urls = dict(re.findall(r"/c/([^/]+)/teacher/#(\S+)", "".join(server.banner_lines)))
        self.assertEqual(sorted(urls), ["7a", "7b"], server.banner_lines)
        self.assertNotEqual(urls["7a"], urls["7b"])

        for path, status in (("/c/7a/", 200), ("/c/7b/index.html", 200), ("/", 404), ("/c/linked/", 404),
                             ("/c/not%20a%20class/", 404), ("/c/7c/", 404)):
            try:
                with urllib.request.urlopen(server.url.rstrip("/") + path, timeout=10) as page:
                    self.assertEqual(page.status, status, path)
            except urllib.error.HTTPError as refused:
                self.assertEqual(refused.code, status, path)

        players = {}
        for room, name, hits in (("7a", "ANN", 4), ("7b", "BEN", 6)):
            player = together.ProtocolPlayer.__new__(together.ProtocolPlayer)
            player.connection = together.Connection(server.port, path="/c/%s/" % room)
            player.screen = together.ProgramScreen()
            self.addCleanup(player.connection.close)
            players[room] = (player, name, hits)
        for player, name, hits in players.values():
            together.play_one_game(player, name, hits)
        for room, (player, name, hits) in players.items():
            directory = os.path.join(school, room)
            self.assertEqual(together.member_records(directory), {name: (1, hits, 0, hits, hits)}, room)
            with open(os.path.join(directory, "klackk.rnk"), "rb") as f:
                ranked = [line[12:20].decode().rstrip() for line in f.read().split(b"\r\n")[4:] if line.strip()]
            self.assertEqual(ranked, [name], room)
        self.assertEqual(os.listdir(elsewhere), [])

        # Each class's teacher is let in by that class's secret alone.
        for room, other in (("7a", "7b"), ("7b", "7a")):
            teacher = together.Teacher(server.port, "/c/%s/teacher/" % room, urls[room])
            self.addCleanup(teacher.connection.close)
            shown = teacher.wait_for(lambda m: m["kind"] == "class", "the class")
            self.assertEqual((shown["name"], shown["free"]), (room, 40))
            stranger = together.Teacher(server.port, "/c/%s/teacher/" % room, urls[other])
            self.addCleanup(stranger.connection.close)
            with self.assertRaises(together.Closed):
                for _ in range(100):
                    stranger.pump(0.1)
            self.assertEqual(stranger.messages, [])


# The class: (name, [(hits, misses) of each game]) for every tab and terminal.
TABS = [("TAB%02d" % n, [(2 + n % 4, n % 3), (3 + n % 3, (n + 1) % 2)]) for n in range(1, 13)]
TERMINALS = [("TERM%d" % n, [(3 + n, n % 2), (2 + n, 1)]) for n in range(1, 5)]


class ClassTest(ServerTestCase):
    """Twelve players in the tabs of a real Chromium and four at terminals,
    all at once, in the server's directory."""

    players = len(TABS)
    # A name for this machine that is not it, as a class's network gives
    # the server: a page from it over http is not in a secure context.
    names = ("klackk.test",)

    def setUp(self):
        super().setUp()
        self.profile = tempfile.mkdtemp(prefix="klackk-chromium-")
        self.addCleanup(shutil.rmtree, self.profile, ignore_errors=True)
        # A name for this machine that is not it, as a class's network gives
        # the server: a page from it over http is not in a secure context.
        self.driver = chromium_page.start_browser(self.profile, ["--host-resolver-rules=MAP klackk.test 127.0.0.1"])
        self.addCleanup(self.driver.quit)
        self.driver.set_script_timeout(20)

    def open_tab(self, url=None):
        self.driver.switch_to.new_window("window")
        self.driver.get(url or self.server.url)
        return chromium_page.Page(self.driver, self.driver.current_window_handle)

    def play(self, page, hits, misses):
        page.wait_until(lambda: page.text(10, 1, 1) == MARKER and "GAME OVER" not in page.text(9, 1, 40),
                        "the marker under the first character", 60)
        page.type(page.text(9, 1, hits), 0.02)
        page.type("#" * misses, 0.02)

    def test_twelve_tabs_and_four_terminals_play_into_one_member_file(self):
        terminals = [together.TerminalPlayer(os.path.join(BUILD, "terminal_player"), os.path.join(BUILD, "klackk"),
                                             self.directory, name, games) for name, games in TERMINALS]
        pages = [self.open_tab() for _ in TABS]
        # One more page than the server takes is told so; from the class's
        # network over http it also says that it would play silently.
        full = self.open_tab("http://klackk.test:%d/" % self.server.port)
        full.wait_until(lambda: "places are taken" in (full.end_text() or ""), "the page told the server is full")
        self.assertEqual(full.message(), "This page is not secure (not https): the game plays silently.")
        self.driver.close()
        for (name, _), page in zip(TABS, pages):
            page.wait_for("Your Name?", 30)
            page.type(name + "\n", 0.02)
        for page in pages:
            page.wait_for("OK? (Yes/No/Quit)", 30)
            page.type("y")
        for game in range(2):
            for (_, games), page in zip(TABS, pages):
                self.play(page, *games[game])
            for (_, games), page in zip(TABS, pages):
                hits, misses = games[game]
                page.wait_until(lambda: page.text(1, 21, 30) == "H:%3d M:%2d" % (hits, misses), "the keys counted")
                page.type(Keys.ESCAPE)
            for page in pages:
                page.wait_for("Try again? (Y/N)", 30)
                if game == 0:
                    page.type("y")
        # The last tab goes on to a third game and is closed in it; the first
        # sees the ranking last of all.
        closing, last, others = pages[-1], pages[0], pages[1:-1]
        for page in others:
            page.type("n")
        closing.type("y")
        self.play(closing, 3, 0)
        closing.wait_until(lambda: closing.text(1, 21, 25) == "H:  3", "three hits")
        closing.focus()
        self.driver.close()
        for page in others:
            page.wait_for("** KLACK RANKING **", 30)
            page.type(" ")
        for page in others:
            self.assertEqual(page.wait_for_end(), 0)
        for terminal in terminals:
            status, output = terminal.finish()
            self.assertEqual(status, 0, "%s: %s" % (terminal.name, output))
        self.wait_for_programs(1)

        last.type("n")
        last.wait_for("** KLACK RANKING **", 30)
        shown = [row[12:20].rstrip() for row in last.rows()[2:15] if row[12:20].strip()]
        self.assertEqual(len(shown), 12, "the first twelve of the ranking on the screen")
        self.assertEqual(last.message(), "")
        downloaded = chromium_page.download(last, self.profile, "get-report", "klackk.rnk")
        with open(os.path.join(self.directory, "klackk.rnk"), "rb") as f:
            self.assertEqual(downloaded, f.read(), "the server's report")
        ranked = [line[12:20].decode().rstrip() for line in downloaded.split(b"\r\n")[4:] if line.strip()]
        self.assertEqual(sorted(ranked), sorted(name for name, _ in TABS + TERMINALS))
        last.type(" ")
        self.assertEqual(last.wait_for_end(), 0)
        self.wait_for_programs(0)

        expected = {}
        for name, games in TABS + TERMINALS:
            scores = [hits - misses for hits, misses in games]
            expected[name] = (2, sum(h for h, _ in games), sum(m for _, m in games), max(scores), scores[-1])
        self.assertEqual(together.member_records(self.directory), expected)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SITE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
