#!/usr/bin/env python3
"""Playing together through the real server on 127.0.0.1, as `make together`
starts it: players at terminals in the server's directory beside players
through the server, all on one member file; and pages that send more than
keys, each ended alone.

    python3 tests/web/together_test.py build-web/site

The programs come from the native build in build (or KLACKK_BUILD): the
server's klackk-server, the terminal's klackk and the terminal player.
"""
import os
import shutil
import struct
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import together  # noqa: E402

SITE = None
BUILD = os.environ.get("KLACKK_BUILD", os.path.join(together.ROOT, "build"))
MARKER = "\u2584"  # under the next character to type


def member_records(directory):
    """klackk.mem's members: name -> (games, hits, misses, best, last)."""
    with open(os.path.join(directory, "klackk.mem"), "rb") as f:
        data = f.read()
    members = {}
    for at in range(0, len(data) - len(data) % 42, 42):
        record = data[at:at + 42]
        name = record[1:1 + record[0]].decode("latin-1").rstrip()
        games, hits, misses, best = struct.unpack_from("<hiih", record, 20)
        last = struct.unpack_from("<h", record, 38)[0]
        members[name] = (games, hits, misses, best, last)
    return members


class TogetherTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="klackk-together-")
        self.server = together.Server(self.directory, SITE, os.path.join(BUILD, "klackk-server"), players=8)

    def tearDown(self):
        self.server.close()
        shutil.rmtree(self.directory, ignore_errors=True)

    def wait_for_programs(self, count, seconds=10):
        deadline = time.monotonic() + seconds
        while len(self.server.programs()) != count:
            if time.monotonic() > deadline:
                self.fail("%d programs run, not %d" % (len(self.server.programs()), count))
            time.sleep(0.02)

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
        self.assertEqual(member_records(self.directory), {"HONEST": (1, 8, 2, 6, 6)})
        self.wait_for_programs(0)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SITE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
