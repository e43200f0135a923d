#!/usr/bin/env python3
"""Figures of a class's race through the class server on 127.0.0.1, each
beside its bound or its baseline in the same run:

- the race panel's bytes that each of 40 pages in a race receives while all
  type five keys a second: the most in any one second, against the bound
  of 1 KB a second;
- a key's way to its own cells for those players (the measure of
  tests/web/measure_together.py's players at once), with the panel, against
  the same players in games on a server that sends no panel.

    python3 tests/web/measure_race.py build-web/site [--players 40] [--seconds 20]

The programs come from the native build in build (or KLACKK_BUILD).
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure_together  # noqa: E402
import together  # noqa: E402

BUILD = measure_together.BUILD


class RaceBot(measure_together.Bot):
    """A player through the server that also counts the race panel's lines it is sent."""

    def __init__(self, port, name):
        super().__init__(port, name)
        self.panel = []  # (when, bytes) of each message's panel lines
        fetch = self.player.connection.messages

        def counted(timeout):
            lines = fetch(timeout)
            size = sum(len(line.encode()) + 1 for line in lines if line[:2] in ("P ", "S ", "G "))
            if size:
                self.panel.append((time.monotonic(), size))
            return lines

        self.player.connection.messages = counted


def most_in_a_second(sent):
    """The most bytes in any one second of (when, bytes)."""
    most = 0
    for i, (start, _) in enumerate(sent):
        most = max(most, sum(size for when, size in sent[i:] if when < start + 1.0))
    return most


def play(site, directory, players, seconds, race, options=()):
    """Latencies of the players' keys and their bots, in a race or not."""
    server = together.Server(directory, site, os.path.join(BUILD, "klackk-server"), players=players + 5,
                             per_address=players + 5, options=options)
    try:
        if race:
            teacher = together.Connection(server.port, path="/teacher/")
            teacher.send("t " + server.teacher_urls[0].split("#", 1)[1])
            teacher.messages(2)
            # A window long enough for every player to sign in and join.
            teacher.send("race %d" % (20 + players // 4))
        bots = [RaceBot(server.port, "R%04d" % n) for n in range(players)]
        deadline = time.monotonic() + 90 + players
        while not all(bot.in_game() for bot in bots):
            if time.monotonic() > deadline:
                raise RuntimeError("%d of %d players in a game" % (sum(b.in_game() for b in bots), len(bots)))
            measure_together.run_bots(bots, 0.2)
            if race and all(bot.state == "game" for bot in bots):
                teacher.send("race-close")
        for bot in bots:
            bot.latencies = []
            bot.panel = []
        measure_together.run_bots(bots, seconds, 5.0)
        for bot in bots:
            bot.player.connection.close()
        return sorted(latency for bot in bots for latency in bot.latencies), bots
    finally:
        server.close()


def summary(latencies):
    p99 = latencies[max(0, int(len(latencies) * 0.99) - 1)]
    return "%5d keys, median %.2f, p99 %.2f, max %.2f" % (len(latencies), statistics.median(latencies), p99,
                                                           latencies[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("site")
    parser.add_argument("--players", type=int, default=40)
    parser.add_argument("--seconds", type=float, default=20)
    arguments = parser.parse_args()
    site = os.path.abspath(arguments.site)
    directory = tempfile.mkdtemp(prefix="klackk-measure-race-")
    try:
        raced, bots = play(site, directory, arguments.players, arguments.seconds, race=True)
        alone, _ = play(site, directory, arguments.players, arguments.seconds, race=False,
                        options=["--panel-bytes=0"])
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    most = [most_in_a_second(bot.panel) for bot in bots]
    total = [sum(size for _, size in bot.panel) / arguments.seconds for bot in bots]
    print("the race panel's bytes for each of %d pages in a race, all typing 5 keys a second, over %.0f s:"
          % (arguments.players, arguments.seconds))
    print("  the most in any second: %d on the page with the most, %d on the median page (bound: 1024)"
          % (max(most), statistics.median(most)))
    print("  a second's mean: %.0f bytes; updates a second: %.1f"
          % (statistics.mean(total), statistics.mean(len(bot.panel) for bot in bots) / arguments.seconds))
    print("a key to its cells for %d players each typing 5 keys a second (ms):" % arguments.players)
    print("  in a race, with the panel: %s" % summary(raced))
    print("  in games, no panel:        %s" % summary(alone))


if __name__ == "__main__":
    main()
