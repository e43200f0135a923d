#!/usr/bin/env python3
"""Figures of playing together through the server on 127.0.0.1 (klackk-class,
as `make together` starts it), each beside its baseline in the same run:

- a key to its changed cells on the page over the loopback, against the
  in-page (wasm) game's figure measured the same way in the same Chromium
  (tests/web/measure_page.py's probe);
- the CPU of an idle player (in a game, no keys) on the server, against a
  player's at a terminal (a pseudo-terminal), the same program and ticks,
  and the server's own floor over the same seconds: its share for a
  connection whose program writes nothing, and for one whose program writes
  what an idle game does (a short line at every tick of the PC's clock);
- how many players at once (each typing five keys a second) the machine
  takes before a key's cells take longer than 5 ms to come back.

    python3 tests/web/measure_together.py build-web/site [--players 10,50,100,...] [--skip-page]
        [--server-cpus 0 --program-cpus 1-10 --client-cpus 11-14] [--clients 4]
        [--server-option=--panel-bytes=0]...

The programs come from the native build in build (or KLACKK_BUILD). With
the --*-cpus options the server, the programs (and the terminals beside
them) and the test's clients each run on cores of their own, so that a
figure is about the server and not about who waited for a core; each step
of players also gives the CPU that each of them took. A --server-option goes
to every klackk-class measured (--panel-bytes=0: the same without the race
panel). Each part gives the machine's load average beside its figures.
"""
import argparse
import multiprocessing
import os
import pty
import random
import select
import selectors
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import together  # noqa: E402

BUILD = os.environ.get("KLACKK_BUILD", os.path.join(together.ROOT, "build"))
MARKER = "\u2584"


def cpu_seconds(pids):
    """CPU time of the processes so far, all their threads, to the nanosecond
    (schedstat: the tick-sampled times of /proc/PID/stat are too coarse here)."""
    total = 0.0
    for pid in pids:
        try:
            for thread in os.listdir("/proc/%d/task" % pid):
                with open("/proc/%d/task/%s/schedstat" % (pid, thread)) as f:
                    total += int(f.read().split()[0]) / 1e9
        except OSError:
            pass
    return total


# Options of klackk-class's own for the servers measured (--server-option).
SERVER_OPTIONS = []

# The cores of each kind of process (None: wherever the kernel puts it).
CPUS = {"server": None, "programs": None, "clients": None}


def parse_cpus(text):
    """A list of cores as taskset takes it: 0-3,8."""
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores


def pin(pids, kind):
    """Puts every thread of the processes on the cores of their kind."""
    if CPUS[kind] is None:
        return
    for pid in pids:
        try:
            for thread in os.listdir("/proc/%d/task" % pid):
                os.sched_setaffinity(int(thread), CPUS[kind])
        except OSError:
            pass


def pin_server(server):
    """The server on its cores, and the programs it has started on theirs
    (each program starts where the server runs)."""
    pin([server.process.pid], "server")
    pin(server.programs(), "programs")


def proportional_kib(pid):
    """A process's proportional set: its own pages, and its share of those it shares."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def share_over(pids, seconds, keep_up):
    """Percent of one core that the processes take over `seconds`, while
    keep_up() drains what they send."""
    start_cpu, start = cpu_seconds(pids), time.monotonic()
    while time.monotonic() - start < seconds:
        keep_up()
    elapsed = time.monotonic() - start
    return (cpu_seconds(pids) - start_cpu) / elapsed * 100


# ---- players at terminals

class TerminalGame:
    """klackk in a pseudo-terminal of its own, brought into a game by
    start_terminals."""

    def __init__(self, directory, name):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(directory)
            os.environ.update(TERM="xterm-256color", LC_ALL="C.UTF-8")
            os.execv(os.path.join(BUILD, "klackk"), ["klackk"])
        pin([self.pid], "programs")
        self.output = b""
        # What it waits for, and the answer.
        self.steps = [(b"Your Name?", name.encode() + b"\r"), (b"OK? (Yes/No/Quit)", b"y"), (MARKER.encode(), b"")]

    def advance(self):
        """Answers the prompt it waits for once it shows; True once in a game."""
        self.drain()
        while self.steps and self.steps[0][0] in self.output:
            answer = self.steps.pop(0)[1]
            self.output = b""
            if answer:
                os.write(self.fd, answer)
        return not self.steps

    def drain(self, timeout=0.0):
        while select.select([self.fd], [], [], timeout)[0]:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            self.output = (self.output + data)[-65536:]
            timeout = 0.0

    def close(self):
        try:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        except OSError:
            pass
        os.close(self.fd)


# ---- players through the server

class Bot:
    """A player through the server, driven by the test's own WebSocket client:
    signs in, plays, and times each key from its message to the present that
    draws it."""

    def __init__(self, port, name):
        self.player = together.ProtocolPlayer(port)
        self.name = name
        self.state = "name"
        self.sent_at = None
        self.latencies = []
        self.looked_at = 0.0
        self.lines = 0
        self.game_started = None
        self.start_digits = None

    def fileno(self):
        return self.player.connection.socket.fileno()

    def take(self, now):
        """What has come (read at `now`); False once the connection is gone."""
        try:
            messages = self.player.connection.messages(0)
        except together.Closed:
            return False
        screen = self.player.screen
        self.lines += len(messages)
        for message in messages:
            screen.take(message)
            # A key typed as the time ran out is not drawn: the game is over,
            # and the drawing that says so (after the game is stored) is no key's.
            if self.sent_at is not None and "GAME OVER" in screen.text(9, 1, 40):
                self.sent_at = None
            # The key's cells: a present that writes the key where it was typed.
            elif self.sent_at is not None and message.startswith("p ") and any(
                    self.covers(run, self.sent_cell) for run in message.split(" ")[4:]):
                self.latencies.append((now - self.sent_at) * 1000)
                self.sent_at = None
        return True

    @staticmethod
    def covers(run, cell):
        start, cells = run.split(":")
        return int(start) <= cell < int(start) + len(cells) // 4

    def look(self, now):
        """The screen read as a player reads it: now and then, not at every change."""
        if now - self.looked_at < (0.05 if self.state != "game" else 1.0):
            return
        self.looked_at = now
        screen = self.player.screen
        if self.state == "name" and screen.shows("Your Name?"):
            self.player.type(self.name + "\n", 0)
            self.state = "confirm"
        elif self.state == "confirm" and screen.shows("OK? (Yes/No/Quit)"):
            self.player.type("y", 0)
            self.state = "game"
        elif self.state == "game" and screen.shows("Try again? (Y/N)"):
            self.sent_at = None
            self.player.type("y", 0)

    def in_game(self):
        """In a game whose clock runs: the marker shows from the start
        signal on, and a key typed during the signal waits for its end."""
        screen = self.player.screen
        if not (self.state == "game" and MARKER in screen.text(10, 1, 40) and "GAME OVER" not in screen.text(9, 1, 40)):
            self.start_digits = None
            return False
        digits = together.time_digits(screen)
        if self.start_digits is None:
            self.start_digits = digits
        return digits != self.start_digits

    def type_next(self):
        """Types the character under the marker, timing it; ends the game
        with Escape before its score could earn a bonus time, whose fanfare
        keeps a key waiting for seconds (the game's, not the server's)."""
        row = self.player.screen.text(10, 1, 40)
        at = row.find(MARKER)
        if at < 0 or self.sent_at is not None:
            return
        hits = self.player.screen.text(1, 23, 25).strip()
        if self.game_started is None:
            self.game_started = time.monotonic()
        # Ended with Escape before its time is up, too: the end of the time
        # plays a fanfare before the result, and a key typed as it begins
        # waits for it.
        if (hits.isdigit() and int(hits) >= 90) or time.monotonic() - self.game_started > 50:
            self.player.connection.key("Escape", "Escape")
            self.game_started = None
            return
        self.sent_at = time.perf_counter()
        self.sent_cell = 9 * 80 + at
        self.player.connection.key(self.player.screen.text(9, at + 1, at + 1))


def run_bots(bots, seconds, keys_per_second=0.0):
    """Keeps the bots going for `seconds`, each typing at its pace."""
    selector = selectors.DefaultSelector()
    for bot in bots:
        selector.register(bot.fileno(), selectors.EVENT_READ, bot)
    next_key = {bot: time.monotonic() + random.random() / max(keys_per_second, 0.001) for bot in bots}
    end = time.monotonic() + seconds
    try:
        while time.monotonic() < end:
            ready = selector.select(0.002)
            now = time.perf_counter()
            for key, _ in ready:
                key.data.take(now)
            for bot in bots:
                bot.look(now)
            if keys_per_second:
                now = time.monotonic()
                for bot in bots:
                    if now >= next_key[bot]:
                        next_key[bot] = now + 1 / keys_per_second
                        if bot.in_game():
                            bot.type_next()
    finally:
        selector.close()


def start_bots(server_port, names, playing=()):
    """New players, brought into a game; those already playing are kept
    going meanwhile (they answer the server's pings, as pages do)."""
    bots = [Bot(server_port, name) for name in names]
    deadline = time.monotonic() + 60 + len(names) / 5
    while not all(bot.in_game() for bot in bots):
        if time.monotonic() > deadline:
            raise RuntimeError("%d of %d players in a game" % (sum(b.in_game() for b in bots), len(bots)))
        run_bots(list(playing) + bots, 0.2)
    return bots


def bot_worker(port, connection):
    """A process of bots: told to add players or to play and time keys."""
    bots = []
    while True:
        command = connection.recv()
        if command[0] == "add":
            bots += start_bots(port, command[1], bots)
            connection.send("ready")
        elif command[0] == "play":
            for bot in bots:
                bot.latencies = []
            run_bots(bots, command[1], command[2])
            connection.send([latency for bot in bots for latency in bot.latencies])
        else:
            for bot in bots:
                bot.player.connection.close()
            connection.send("done")
            return


# ---- the figures

# What an idle game writes, as the server's floor: a short line at every tick
# of the PC's clock (all such programs at the same moments, as the game's
# are), and nothing else.
TICK_WRITER = """#!%s
import os, sys, time
if sys.argv[1:] == ["--facts"]:
    os.execv(%r, [%r, "--facts"])
tick = 65536 / 1193182
while True:
    now = time.time()
    time.sleep((int(now / tick) + 1) * tick - now)
    os.write(1, b"p 13 10 0 1053:37073107\\n")
"""


def idle_cpu(site, directory, players=20, seconds=20):
    """Both kinds of player idle at once, over the same seconds, so that the
    machine's other work weighs on both alike; beside them, klackk-class as
    scripts/together.sh starts it, serving programs that write nothing or
    one line a tick."""
    print("CPU of idle players in a game (no keys), %d of each kind at once over %d s, %% of one core each:"
          % (players, seconds))
    # Each floor's program tells the server the game's files as the game's
    # own program does (klackk-server --facts), and then only writes.
    game_program = os.path.join(BUILD, "klackk-server")
    tick_writer = os.path.join(directory, "tick-writer")
    with open(tick_writer, "w") as f:
        f.write(TICK_WRITER % (sys.executable, game_program, game_program))
    # A program that writes nothing for a page.
    silent = os.path.join(directory, "silent")
    with open(silent, "w") as f:
        f.write('#!/bin/sh\n[ "$*" = --facts ] && exec "%s" --facts\nexec cat >/dev/null\n' % game_program)
    for program in (tick_writer, silent):
        os.chmod(program, 0o755)
    server = together.Server(directory, site, os.path.join(BUILD, "klackk-server"), players=players + 5,
                             per_address=players + 5, options=SERVER_OPTIONS)
    pin_server(server)
    floors = {}
    terminals = []
    bots = []
    connections = []
    try:
        for name, program in (("writes nothing", silent), ("writes a line a tick", tick_writer)):
            floors[name] = together.Server(directory, site, program, players=players + 5, per_address=players + 5,
                                           options=SERVER_OPTIONS)
            pin_server(floors[name])
            connections += [together.Connection(floors[name].port) for _ in range(players)]
        # All start at once, so that all are in their first game over the
        # whole measure: none at the end of a game or starting the next.
        terminals = [TerminalGame(directory, "T%04d" % i) for i in range(players)]
        bots = [Bot(server.port, "B%05d" % i) for i in range(players)]
        deadline = time.monotonic() + 60
        while not (all([t.advance() for t in terminals]) and all(bot.in_game() for bot in bots)):
            if time.monotonic() > deadline:
                raise RuntimeError("%d of %d terminals and %d of %d players through the server in a game"
                                   % (sum(not t.steps for t in terminals), players, sum(b.in_game() for b in bots), players))
            run_bots(bots, 0.05)
            # The floors' connections answer the server's pings, as a page does.
            for connection in connections:
                connection.messages(0)
        while not all(len(floor.programs()) == players for floor in floors.values()):
            if time.monotonic() > deadline:
                raise RuntimeError("the floors' programs did not start")
            time.sleep(0.1)
        for each in [server] + list(floors.values()):
            pin_server(each)
        programs = server.programs()
        groups = {"terminal": [t.pid for t in terminals], "program": programs, "server": [server.process.pid]}
        groups.update({name: [floor.process.pid] for name, floor in floors.items()})
        before = {name: cpu_seconds(pids) for name, pids in groups.items()}
        lines_before = sum(bot.lines for bot in bots)
        start = time.monotonic()
        while time.monotonic() - start < seconds:
            run_bots(bots, 0.05)
            for t in terminals:
                t.drain()
            for connection in connections:
                connection.messages(0)
        elapsed = time.monotonic() - start
        share = {name: (cpu_seconds(pids) - before[name]) / elapsed * 100 / players for name, pids in groups.items()}
        lines = (sum(bot.lines for bot in bots) - lines_before) / elapsed / players
        if not all(bot.in_game() for bot in bots):
            raise RuntimeError("a game through the server ended during the measure")
    finally:
        for t in terminals:
            t.close()
        for connection in [bot.player.connection for bot in bots] + connections:
            connection.close()
        for floor in floors.values():
            floor.close()
        server.close()
    terminal, program, relay = share["terminal"], share["program"], share["server"]
    print("  at a terminal (klackk in a pseudo-terminal):  %.3f" % terminal)
    print("  on the server, its program alone:            %.3f  (%.2fx the terminal's; %.1f lines a second)"
          % (program, program / terminal, lines))
    print("  on the server, with its share of klackk-class: %.3f  (%.2fx, goal at most 1.05x; klackk-class %.3f each)"
          % (program + relay, (program + relay) / terminal, relay))
    for name in floors:
        print("  klackk-class's floor, its program %-18s %.3f  (%.2fx the terminal's)"
              % (name + ":", share[name], share[name] / terminal))
    print("  the machine's load %.1f" % os.getloadavg()[0])


class PythonClients:
    """A process of the test's Python bots (bot_worker)."""

    def __init__(self, port):
        self.pipe, theirs = multiprocessing.Pipe()
        self.process = multiprocessing.Process(target=bot_worker, args=(port, theirs))
        self.process.start()
        self.pid = self.process.pid

    def add(self, numbers):
        self.pipe.send(("add", ["B%05d" % n for n in numbers]))

    def added(self):
        self.pipe.recv()

    def play(self, seconds, keys_per_second):
        self.pipe.send(("play", seconds, keys_per_second))

    def latencies(self):
        return self.pipe.recv()

    def stop(self):
        self.pipe.send(("stop",))
        self.process.join(30)


class NativeClients:
    """A process of tests/class_load_client.cpp's players, on epoll: a few
    microseconds for a message, where a Python bot takes a good part of a
    millisecond and, serving hundreds, keeps the next player's key waiting."""

    def __init__(self, port):
        self.process = subprocess.Popen([os.path.join(BUILD, "class_load_client"), str(port)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.pid = self.process.pid

    def _say(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def add(self, numbers):
        # Its players' names are numbered on from the first.
        self.count = len(numbers)
        if numbers:
            self._say("add %d %d" % (numbers[0], len(numbers)))

    def added(self):
        if self.count:
            answer = self.process.stdout.readline().strip()
            if answer != "ready":
                raise RuntimeError("the load client: " + answer)

    def play(self, seconds, keys_per_second):
        self._say("play %g %g" % (seconds, keys_per_second))

    def latencies(self):
        return [float(figure) for figure in self.process.stdout.readline().split()]

    def stop(self):
        self._say("stop")
        self.process.wait(30)


def players_at_once(site, directory, steps, keys_per_second=5.0, seconds=10, limit_ms=5.0, workers=6, native=True):
    print("a key to its cells through the server with players at once, each typing %.0f keys a second, "
          "timed by %d %s client processes (ms); the CPU each kind took over the step, %% of one core:"
          % (keys_per_second, workers, "native" if native else "Python"))
    server = together.Server(directory, site, os.path.join(BUILD, "klackk-server"), players=max(steps) + 10,
                             per_address=max(steps) + 10, options=SERVER_OPTIONS)
    pin_server(server)
    clients = [(NativeClients if native else PythonClients)(server.port) for _ in range(workers)]
    try:
        players = 0
        baseline_kib = server.memory_kib()
        for count in steps:
            for i, client in enumerate(clients):
                client.add(list(range(players, count))[i::workers])
            for client in clients:
                client.added()
            players = count
            pin_server(server)
            programs = server.programs()
            pids = [client.pid for client in clients]
            before = [cpu_seconds([server.process.pid]), cpu_seconds(programs)] + [cpu_seconds([c]) for c in pids]
            started = time.monotonic()
            for client in clients:
                client.play(seconds, keys_per_second)
            latencies = sorted(latency for client in clients for latency in client.latencies())
            elapsed = time.monotonic() - started
            after = [cpu_seconds([server.process.pid]), cpu_seconds(programs)] + [cpu_seconds([c]) for c in pids]
            used = [(a - b) / elapsed * 100 for a, b in zip(after, before)]
            if not latencies:
                print("  %5d players: no key came back" % count)
                continue
            p99 = latencies[max(0, int(len(latencies) * 0.99) - 1)]
            print("  %5d players: %6d keys, median %.2f, p99 %.2f, max %.2f%s;"
                  " memory: the server's %.0f KiB a page, a program's %.0f KiB (proportional set)"
                  % (count, len(latencies), statistics.median(latencies), p99, latencies[-1],
                     "  <- past %.0f ms" % limit_ms if p99 > limit_ms else "",
                     (server.memory_kib() - baseline_kib) / count,
                     sum(proportional_kib(pid) for pid in programs) / max(1, len(programs))))
            print("         CPU: the server %.1f, the programs %.1f in all, the clients %.1f in all (the busiest %.1f);"
                  " the machine's load %.1f" % (used[0], used[1], sum(used[2:]), max(used[2:]), os.getloadavg()[0]))
            if p99 > limit_ms:
                break
    finally:
        for client in clients:
            client.stop()
        server.close()


def key_latency_on_pages(site, directory, keys=40, rounds=3):
    """The probe of measure_page.py (a key's cells in the page's text rows),
    in one Chromium, for the page's own program and for the server's."""
    import chromium_page
    import measure_page
    print("a key to its changed cells on the page, %d keys a round, %d rounds each, alternating (ms):"
          % (keys, rounds))
    static = chromium_page.Site(site)
    server = together.Server(directory, site, os.path.join(BUILD, "klackk-server"), players=4, options=SERVER_OPTIONS)
    profile = tempfile.mkdtemp(prefix="klackk-measure-")
    driver = chromium_page.start_browser(profile)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": measure_page.PROBE})
    figures = {"in the page (wasm)": [], "through the server": []}
    try:
        for _ in range(rounds):
            for name, url in (("in the page (wasm)", static.url + "?args=-s"), ("through the server", server.url)):
                driver.get(url)
                page = chromium_page.Page(driver, driver.current_window_handle)
                page.wait_for("Your Name?")
                page.type("bob\n", 0.05)
                page.wait_for("OK? (Yes/No/Quit)")
                page.type("y")
                page.wait_until(lambda: page.text(10, 1, 1) == MARKER, "the marker", 30)
                driver.execute_script("window.__probe.keys = []")
                line = page.text(9, 1, 40).rstrip()
                page.type(line[:min(keys, len(line))], 0.12)
                while len(line) < keys:
                    page.wait_until(lambda: page.text(10, 1, 1) == MARKER, "the next line")
                    more = page.text(9, 1, 40).rstrip()
                    page.type(more[:keys - len(line)], 0.12)
                    line += more
                time.sleep(0.5)
                figures[name] += [k[0] for k in driver.execute_script("return window.__probe.keys")]
                page.type("\x1b")
    finally:
        driver.quit()
        static.close()
        server.close()
        shutil.rmtree(profile, ignore_errors=True)
    medians = {}
    for name, drawn in figures.items():
        drawn.sort()
        medians[name] = statistics.median(drawn)
        print("  %-20s %4d keys: median %.2f, p95 %.2f, max %.2f"
              % (name, len(drawn), medians[name], drawn[int(len(drawn) * 0.95) - 1], drawn[-1]))
    print("  the server's median %.2f ms above the page's own (goal: within 1.5 ms); the machine's load %.1f"
          % (medians["through the server"] - medians["in the page (wasm)"], os.getloadavg()[0]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("site")
    parser.add_argument("--players", default="10,25,50,100,200,400,800")
    parser.add_argument("--idle-players", type=int, default=20)
    parser.add_argument("--skip-page", action="store_true")
    parser.add_argument("--skip-idle", action="store_true")
    parser.add_argument("--skip-load", action="store_true")
    parser.add_argument("--clients", type=int, default=6, help="client processes for the players at once")
    parser.add_argument("--python-clients", action="store_true",
                        help="the players at once in the test's Python bots, not in class_load_client")
    parser.add_argument("--server-option", action="append", default=[],
                        help="an option for klackk-class, as --panel-bytes=0 (no race panel); may be repeated")
    for kind in CPUS:
        parser.add_argument("--%s-cpus" % kind.rstrip("s"), dest="cpus_" + kind,
                            help="the cores of the %s (as taskset takes them)" % kind)
    arguments = parser.parse_args()
    SERVER_OPTIONS.extend(arguments.server_option)
    for kind in CPUS:
        if getattr(arguments, "cpus_" + kind):
            CPUS[kind] = parse_cpus(getattr(arguments, "cpus_" + kind))
    # The test's own clients (and what they start) on theirs.
    pin([os.getpid()], "clients")
    site = os.path.abspath(arguments.site)
    directory = tempfile.mkdtemp(prefix="klackk-measure-together-")
    try:
        if not arguments.skip_page:
            key_latency_on_pages(site, directory)
        if not arguments.skip_idle:
            idle_cpu(site, directory, arguments.idle_players)
        if not arguments.skip_load:
            players_at_once(site, directory, [int(n) for n in arguments.players.split(",")],
                            workers=arguments.clients, native=not arguments.python_clients)
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
