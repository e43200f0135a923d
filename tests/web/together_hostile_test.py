#!/usr/bin/env python3
"""Hostile pages and connections against the real class server on
127.0.0.1, each beside an honest player in a game whose keys must keep
coming back within 10 ms (their 99th percentile, of 200 keys at least),
none of them stalled for a tenth of a second: a message declared as
256 MB, 2,000 half-open connections, a seventh page of one address, a
forged Host and Origin, a link in the site's folder, pages that take or
answer nothing; and a stop of the server with eight players in a game.

    python3 tests/web/together_hostile_test.py build-web/site

The programs come from the native build in build (or KLACKK_BUILD).
"""
import gzip
import http.client
import os
import resource
import selectors
import shutil
import socket
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import together  # noqa: E402
from waiting import eventually  # noqa: E402

SITE = None
BUILD = os.environ.get("KLACKK_BUILD", os.path.join(together.ROOT, "build"))
MARKER = together.MARKER
HONEST_P99_MS = 10.0
# A stall of the server's keeps a key for hundreds of ms; a busy machine's
# scheduling, for a key here and there, for at most a few times 10 ms.
HONEST_SLOWEST_MS = 100.0
HONEST_KEYS = 200


def request(port, path, host=None, headers=None):
    """A GET of the server's: (status, headers, body)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.putrequest("GET", path, skip_host=True, skip_accept_encoding=True)
        connection.putheader("Host", host or "127.0.0.1:%d" % port)
        for name, value in (headers or {}).items():
            connection.putheader(name, value)
        connection.endheaders()
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


class HostileTestCase(unittest.TestCase):
    """The server in a directory of its own, an honest player in a game on
    it, whose keys' times are checked at the end of each test."""

    options = ()
    per_address = 8
    site = None

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="klackk-hostile-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)
        self.server = together.Server(self.directory, self.site or SITE, os.path.join(BUILD, "klackk-server"),
                                      players=40, per_address=self.per_address, options=self.options)
        self.addCleanup(self.server.close)
        self.honest = together.HonestPlayer(self.server.port, least=HONEST_KEYS)
        self.honest_checked = False

    def tearDown(self):
        if not self.honest_checked:
            self.honest.stop()

    def check_honest_player(self):
        latencies = self.honest.stop()
        self.honest_checked = True
        self.assertGreaterEqual(len(latencies), HONEST_KEYS, "the honest player's keys")
        p99 = together.HonestPlayer.p99(latencies)
        self.assertLess(p99, HONEST_P99_MS, "the honest player's keys, p99 of %d: %.2f ms" % (len(latencies), p99))
        self.assertLess(max(latencies), HONEST_SLOWEST_MS, "the honest player's slowest key of %d: %.1f ms"
                        % (len(latencies), max(latencies)))

    def wait_for_programs(self, count, seconds=10):
        if not eventually(lambda: len(self.server.programs()) == count, seconds, lambda left: time.sleep(min(left, 0.02))):
            self.fail("%d programs run, not %d" % (len(self.server.programs()), count))

    def assert_ended(self, connection, seconds):
        """The server closes the connection within `seconds`."""
        def closed():
            try:
                connection.messages(0.05)
            except together.Closed:
                return True
            return False
        self.assertTrue(eventually(closed, seconds, lambda left: None), "still open after %s s" % seconds)


class MessageBoundTest(HostileTestCase):
    def test_a_message_declared_as_256_mb_ends_that_page_alone_and_costs_no_memory(self):
        bystander = together.ProtocolPlayer(self.server.port)
        self.addCleanup(bystander.connection.close)
        bystander.wait_for("Your Name?")
        hostile = together.Connection(self.server.port)
        self.addCleanup(hostile.close)
        # And one that declares 12 MB, below what a WebSocket library takes
        # unless told, and sends them all.
        smaller = together.Connection(self.server.port)
        self.addCleanup(smaller.close)
        self.wait_for_programs(4)
        # Its peak, which a message kept for a while and then let go would raise.
        self.server.reset_peak_memory()
        before = self.server.memory_kib("VmHWM")
        # A text frame's header declaring 256 MB, then the first megabyte of it,
        # as text (the mask of zeros leaves it as it is sent).
        for connection, declared, sent in ((hostile, 256 << 20, 1 << 20), (smaller, 12 << 20, 12 << 20)):
            connection.socket.sendall(struct.pack("!BBQ", 0x81, 0x80 | 127, declared) + bytes(4))
            try:
                for _ in range(sent // 65536):
                    connection.socket.sendall(b"k" * 65536)
            except OSError:
                pass
        self.assert_ended(hostile, 5)
        self.assert_ended(smaller, 5)
        self.wait_for_programs(2)
        grown = self.server.memory_kib("VmHWM") - before
        self.assertLess(grown, 1024, "the server's memory grew by %d KiB" % grown)
        # The others play on.
        bystander.type("x")
        bystander.wait_until(lambda: "X" in bystander.screen.text(13, 1, 40) or bystander.screen.shows("X"),
                             "the bystander's key")
        self.check_honest_player()


class HalfOpenTest(HostileTestCase):
    options = ("--handshake-ms=3000",)

    def test_two_thousand_half_open_connections_are_closed_in_time_and_a_newcomer_gets_in(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 8192), max(hard, 8192)))
        except (ValueError, OSError):
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 8192)), hard))
        selector = selectors.DefaultSelector()
        self.addCleanup(selector.close)
        opened = []
        # Closed also when the test fails: the honest players of the tests
        # after it are processes forked from this one, and would inherit them.
        self.addCleanup(lambda: [s.close() for s in opened])
        started = time.monotonic()
        for n in range(2000):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", self.server.port))
            opened.append(s)
        # Half of them say a little and never finish their request.
        for n, s in enumerate(opened):
            selector.register(s, selectors.EVENT_READ)
            if n % 2:
                try:
                    s.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                except OSError:
                    pass
        all_open = time.monotonic()
        # A newcomer meanwhile: its WebSocket opens within 100 ms.
        asked = time.perf_counter()
        newcomer = together.Connection(self.server.port)
        took_ms = (time.perf_counter() - asked) * 1000
        self.addCleanup(newcomer.close)
        self.assertEqual(newcomer.status, 101)
        self.assertLess(took_ms, 100, "the newcomer's handshake, %.1f ms" % took_ms)
        # Each is closed by the server within the handshake's limit of its opening.
        left = set(opened)

        def read_ends(seconds):
            for key, _ in selector.select(min(seconds, 0.1)):
                try:
                    data = key.fileobj.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    selector.unregister(key.fileobj)
                    left.discard(key.fileobj)
        eventually(lambda: not left, started + 3 + 1.0 - time.monotonic(), read_ends)
        closed_at = time.monotonic()
        for s in opened:
            s.close()
        self.assertEqual(len(left), 0, "%d of 2000 still open %.1f s after they were opened (in %.1f s)"
                         % (len(left), closed_at - started, all_open - started))
        # Nothing of theirs took a place: the newcomer plays.
        player = together.ProtocolPlayer(self.server.port)
        self.addCleanup(player.connection.close)
        player.wait_for("Your Name?")
        self.check_honest_player()


class PlacesPerAddressTest(HostileTestCase):
    per_address = 5

    def test_a_sixth_page_from_one_address_is_refused_and_another_address_plays(self):
        pages = []
        for _ in range(5):
            page = together.ProtocolPlayer.__new__(together.ProtocolPlayer)
            page.connection = together.Connection(self.server.port, source="127.0.0.2")
            page.screen = together.ProgramScreen()
            self.addCleanup(page.connection.close)
            page.wait_for("Your Name?")
            pages.append(page)
        sixth = together.Connection(self.server.port, source="127.0.0.2")
        self.addCleanup(sixth.close)
        screen = together.ProgramScreen()
        with self.assertRaises(together.Closed):
            for _ in range(100):
                for message in sixth.messages(0.1):
                    screen.take(message)
        self.assertEqual(len(screen.notices), 1)
        self.assertIn("All 5 places for one address are taken", screen.notices[0])
        other = together.ProtocolPlayer.__new__(together.ProtocolPlayer)
        other.connection = together.Connection(self.server.port, source="127.0.0.3")
        other.screen = together.ProgramScreen()
        self.addCleanup(other.connection.close)
        other.wait_for("Your Name?")
        self.assertEqual(len(self.server.programs()), 7)
        self.check_honest_player()


class OriginTest(HostileTestCase):
    def test_a_forged_host_or_origin_is_refused(self):
        port = self.server.port
        ours = "127.0.0.1:%d" % port
        for host, origin in (("evil.example:%d" % port, "http://evil.example:%d" % port),
                             ("evil.example:%d" % port, "http://%s" % ours),
                             (ours, "http://evil.example:%d" % port),
                             (ours, "https://%s" % ours),
                             (ours, "http://127.0.0.1:%d" % (port + 1)),
                             ("127.0.0.1:%d" % (port + 1), "http://127.0.0.1:%d" % (port + 1)),
                             (ours, "null")):
            connection = together.Connection(port, origin=origin, host=host)
            self.addCleanup(connection.close)
            self.assertIn(connection.status, (403, 421), "Host %s, Origin %s" % (host, origin))
        # The page itself from a forged Host is refused too (DNS rebinding reads nothing).
        status, _, _ = request(port, "/", host="evil.example:%d" % port)
        self.assertEqual(status, 421)
        self.assertEqual(request(port, "/", host="localhost:%d" % port)[0], 200)
        self.assertEqual(len(self.server.programs()), 1)
        self.check_honest_player()


class SiteTest(HostileTestCase):
    """A site's folder of the test's own, with links in it."""

    def setUp(self):
        self.site = tempfile.mkdtemp(prefix="klackk-site-")
        self.addCleanup(shutil.rmtree, self.site, ignore_errors=True)
        for name in os.listdir(SITE):
            shutil.copy2(os.path.join(SITE, name), self.site)
        self.outside = tempfile.mkdtemp(prefix="klackk-outside-")
        self.addCleanup(shutil.rmtree, self.outside, ignore_errors=True)
        with open(os.path.join(self.outside, "secret.txt"), "w") as f:
            f.write("not for the pages\n")
        os.symlink(os.path.join(self.outside, "secret.txt"), os.path.join(self.site, "linked.txt"))
        os.symlink(self.outside, os.path.join(self.site, "linked"))
        os.mkdir(os.path.join(self.site, "inner"))
        with open(os.path.join(self.site, "inner", "plain.txt"), "w") as f:
            f.write("a file of the site\n")
        super().setUp()

    def test_the_sites_files_alone_with_their_types_never_through_a_link(self):
        port = self.server.port
        self.assertEqual(request(port, "/inner/plain.txt")[2], b"a file of the site\n")
        for path in ("/linked.txt", "/linked/secret.txt", "/linked/", "/inner/../linked.txt", "/%2e%2e/secret.txt",
                     "/inner%2fplain.txt", "/klackk.mem"):
            status, _, body = request(port, path)
            self.assertEqual(status, 404, path)
            self.assertNotIn(b"not for the pages", body, path)
        for name, kind in (("index.html", "text/html"), ("page.js", "text/javascript"), ("klackk.css", "text/css"),
                           ("klackk.wasm", "application/wasm"), ("favicon.svg", "image/svg+xml")):
            with open(os.path.join(SITE, name), "rb") as f:
                contents = f.read()
            status, headers, body = request(port, "/" + name)
            self.assertEqual((status, headers["Content-Type"].split(";")[0], body), (200, kind, contents), name)
            status, headers, body = request(port, "/" + name, headers={"Accept-Encoding": "gzip, deflate"})
            self.assertEqual(headers.get("Content-Encoding"), "gzip", name)
            self.assertEqual(gzip.decompress(body), contents, name)
        self.check_honest_player()


class StalledPageTest(HostileTestCase):
    """A page that reads nothing, through the smallest receive buffer there
    is, asking for the report again and again: its answers wait for it."""

    options = ("--stalled-page-ms=2000",)
    # Ended by the time limit of a write, long before the bound of the bytes.
    limit_seconds = 2

    def test_a_page_that_takes_nothing_is_ended_within_its_limit(self):
        # A report to ask for: 60 KB, which comes back as twice that in hex.
        with open(os.path.join(self.directory, "klackk.rnk"), "wb") as f:
            f.write(b"x" * 60000 + b"\r\n")
        reader = together.ProtocolPlayer(self.server.port)
        self.addCleanup(reader.connection.close)
        reader.wait_for("Your Name?")
        taker = together.Connection(self.server.port, receive_buffer=4096)
        self.addCleanup(taker.close)
        self.wait_for_programs(3)
        asked = time.monotonic()
        for _ in range(3):
            taker.send("f klackk.rnk")
        # Its program ends as a hang-up; the others play on.
        eventually(lambda: len(self.server.programs()) <= 2, 10, lambda left: reader.pump(min(left, 0.02)))
        ended = time.monotonic() - asked
        self.assertLess(ended, self.limit_seconds + 1.5, "the page that takes nothing, ended after %.1f s" % ended)
        self.wait_for_programs(2)
        self.assertTrue("it took nothing" in self.server.logged(), self.server.logged())
        reader.type("x")
        reader.wait_until(lambda: reader.screen.shows("X"), "the reader's key")
        self.check_honest_player()


class QueuedBytesTest(StalledPageTest):
    """The same page, with a bound on what waits for it below its answers."""

    options = ("--stalled-page-ms=60000", "--queued-bytes=131072")
    limit_seconds = 0


class SilentPageTest(HostileTestCase):
    options = ("--idle-ms=2000",)

    def test_a_page_that_answers_no_ping_is_ended_within_its_limit(self):
        # The reader answers the server's pings (as a browser does) while it sends nothing.
        reader = together.ProtocolPlayer(self.server.port)
        self.addCleanup(reader.connection.close)
        reader.wait_for("Your Name?")
        silent = together.Connection(self.server.port)
        self.addCleanup(silent.close)
        self.wait_for_programs(3)
        started = time.monotonic()
        silent.socket.settimeout(0)

        def silent_ended():
            try:
                if silent.socket.recv(1 << 16) == b"":
                    return time.monotonic() - started
            except BlockingIOError:
                pass
            except OSError:
                return time.monotonic() - started
            return None
        ended = eventually(silent_ended, 8, lambda left: reader.pump(min(left, 0.02)))
        self.assertIsNotNone(ended, "the page that answers no ping")
        self.assertLess(ended, 2 + 1.5)
        self.wait_for_programs(2)
        reader.type("x")
        reader.wait_until(lambda: reader.screen.shows("X"), "the reader's key")
        self.check_honest_player()


class StopTest(unittest.TestCase):
    def test_a_stop_with_eight_players_in_a_game_puts_back_eight_last_scores(self):
        directory = tempfile.mkdtemp(prefix="klackk-stop-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        server = together.Server(directory, SITE, os.path.join(BUILD, "klackk-server"))
        self.addCleanup(server.close)
        players = []
        for n in range(8):
            player = together.ProtocolPlayer(server.port)
            self.addCleanup(player.connection.close)
            players.append(player)
        for n, player in enumerate(players):
            player.wait_for("Your Name?")
            player.type("STOP%d\n" % n, 0.01)
        for player in players:
            player.wait_for("OK? (Yes/No/Quit)")
            player.type("y", 0)
        # A first game each, ended with Escape, and a second begun: its last
        # score, kept aside while a game runs, is the one to put back.
        expected = {}
        for n, player in enumerate(players):
            player.wait_until(lambda: player.screen.text(10, 1, 1) == MARKER and
                              "GAME OVER" not in player.screen.text(9, 1, 40), "the game", 30)
            hits = 2 + n % 3
            player.type(player.screen.text(9, 1, hits), 0.01)
            player.type("#", 0.01)
            player.wait_until(lambda: player.screen.text(1, 21, 30) == "H:%3d M: 1" % hits, "the keys counted")
            player.type("\x1b", 0)
            expected["STOP%d" % n] = (1, hits, 1, hits - 1, hits - 1)
        for player in players:
            player.wait_for("Try again? (Y/N)")
            player.type("y", 0)
        for player in players:
            player.wait_until(lambda: player.screen.text(10, 1, 1) == MARKER and
                              "GAME OVER" not in player.screen.text(9, 1, 40), "the second game", 30)
            player.type(player.screen.text(9, 1, 1), 0)
            player.wait_until(lambda: player.screen.text(1, 21, 25) == "H:  1", "a key of the second game")
        self.assertEqual(server.stop(), 0)
        for player in players:
            try:
                while True:
                    player.pump(0.1)
            except together.Closed:
                pass
            self.assertIn("The server is stopping", " ".join(player.screen.notices))
            self.assertIsNotNone(player.screen.end, "the program's end reached the page")
        self.assertEqual(together.member_records(directory), expected)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SITE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
