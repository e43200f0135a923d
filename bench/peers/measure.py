#!/usr/bin/env python3
"""KLACKK against two terminal typing programs and a raw `cat`, each in a
pseudo-terminal of its own of 80 x 25, in one run: the cost of waiting, the
time from a key to the answer on the terminal, the bytes sent for a key,
the time to the first screen; and the member file figures of member_bench.

Run through bench/peers/run.sh, which builds the game and installs the peers."""

import argparse
import atexit
import datetime
import fcntl
import glob
import json
import os
import platform
import random
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vt import Screen  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS, COLUMNS = 25, 80
MARKER = "\u2584"
KEY_TIMEOUT_S = 1.0


def now_ns():
    return time.perf_counter_ns()


class Program:
    """A program in a pseudo-terminal of its own, its output followed on a screen."""

    def __init__(self, argv, cwd=None, env=None):
        self.argv = argv
        self.screen = Screen(ROWS, COLUMNS)
        self.bytes_total = 0
        self.last_arrival_ns = 0
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        environment = dict(os.environ)
        for name in ("LINES", "COLUMNS", "TMUX", "STY"):
            environment.pop(name, None)
        environment.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        environment.update(env or {})
        self.started_ns = now_ns()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(master)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                if slave > 2:
                    os.close(slave)
                if cwd:
                    os.chdir(cwd)
                signal.signal(signal.SIGINT, signal.SIG_DFL)
                os.execvpe(argv[0], argv, environment)
            finally:
                os._exit(127)
        os.close(slave)
        self.pid = pid
        self.master = master
        self.poller = select.poll()
        self.poller.register(master, select.POLLIN)

    def read(self, timeout_ms):
        """Takes what the program sent, waiting at most timeout_ms for the first bytes.
        Returns the arrival time of what came, or None."""
        events = self.poller.poll(timeout_ms)
        if not events:
            return None
        arrival = now_ns()
        try:
            data = os.read(self.master, 65536)
        except OSError:
            data = b""
        if not data:
            time.sleep(timeout_ms / 1000 if timeout_ms > 0 else 0)
            return None
        self.bytes_total += len(data)
        self.screen.feed(data)
        self.last_arrival_ns = arrival
        return arrival

    def read_until(self, done, seconds):
        """Reads until done(self) holds; the arrival time of the output that made it hold."""
        deadline = now_ns() + int(seconds * 1e9)
        while True:
            if done(self):
                return self.last_arrival_ns
            left_ms = (deadline - now_ns()) / 1e6
            if left_ms <= 0:
                return None
            self.read(max(1, int(left_ms)) if left_ms >= 1 else 1)

    def wait_for_text(self, text, seconds=10.0):
        if self.read_until(lambda p: text in p.screen.text(), seconds) is None:
            raise RuntimeError(f"{self.argv[0]}: no '{text}' on the screen:\n{self.screen.text()}")

    def drain(self, seconds):
        deadline = now_ns() + int(seconds * 1e9)
        while (left := deadline - now_ns()) > 0:
            self.read(max(1, int(left / 1e6)))

    def send(self, data):
        os.write(self.master, data if isinstance(data, bytes) else data.encode())

    def scheduler_totals(self):
        """CPU nanoseconds and times run, summed over all the program's threads."""
        cpu_ns = runs = 0
        for path in glob.glob(f"/proc/{self.pid}/task/*/schedstat"):
            try:
                with open(path) as f:
                    fields = f.read().split()
            except OSError:
                continue
            cpu_ns += int(fields[0])
            runs += int(fields[2])
        return cpu_ns, runs

    def voluntary_switches(self):
        """Sleeps that ended, summed over all threads: the wake-ups that the program asked for."""
        count = 0
        for path in glob.glob(f"/proc/{self.pid}/task/*/status"):
            try:
                with open(path) as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches"):
                            count += int(line.split()[1])
            except OSError:
                continue
        return count

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.master)


# ---------------------------------------------------------------------------
# The programs: how each is brought to play, which key comes next, and what
# on the screen shows that the key has been answered.

DRILL_TEXT = [line[2:].rstrip("\n") for line in open(os.path.join(HERE, "drill.typ")) if line[:2] in ("D:", " :")]
WORDS = " ".join(DRILL_TEXT).split()


class Cat:
    name = "cat (raw)"
    short = "cat"

    def __init__(self, binary):
        self.text = " ".join(WORDS)
        self.at = 0

    def argv(self):
        return ["sh", "-c", "stty raw -echo; exec cat"]

    def start(self, p):
        # The first key that comes back shows that stty has run and cat reads.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            before = p.bytes_total
            p.send("x")
            if p.read_until(lambda q: q.bytes_total > before, 0.2) is not None:
                break
        p.drain(0.3)

    def first_screen(self, p):
        return None

    def next_key(self, p):
        ch = self.text[self.at % len(self.text)]
        self.at += 1
        before = p.bytes_total
        return ch, lambda q: q.bytes_total > before


class TickFloor(Cat):
    name = "tick floor"
    short = "floor"

    def __init__(self, binary, floor_binary=None):
        super().__init__(binary)
        self.binary = floor_binary

    def argv(self):
        return [self.binary]

    def start(self, p):
        p.drain(0.2)
        super().start(p)


class Typespeed:
    name = "typespeed"
    short = "typespeed"

    def __init__(self, binary):
        self.words = [w for w in WORDS if len(w) <= 12]
        self.word = 0
        self.typed = ""
        self.row = None

    def argv(self):
        return [installed("typespeed")]

    def first_screen(self, p):
        return "Choose:" in p.screen.text()

    def start(self, p):
        p.wait_for_text("Choose:")
        p.send("1")
        p.wait_for_text("Choose a word list")
        p.send("\x1bOB\x1bOB\x1bOB")  # to the English words
        p.drain(0.3)
        p.send("\r")
        p.drain(1.5)
        self.row = next(r for r, line in enumerate(p.screen.lines()) if line.startswith(" >") and "Rank:" in line)
        # The game takes keys once its first word is out; until then they are lost.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            p.send("a")
            if p.read_until(lambda q: q.screen.line(self.row)[2] == "a", 0.3) is not None:
                break
        p.send("\x15")  # ^U clears the input field
        p.drain(0.5)

    def field(self, p):
        return p.screen.line(self.row)[2:21]

    def next_key(self, p):
        word = self.words[self.word % len(self.words)]
        if len(self.typed) == len(word):
            self.word += 1
            self.typed = ""
            return " ", lambda q: self.field(q).strip() == ""
        self.typed += word[len(self.typed)]
        typed = self.typed
        return typed[-1], lambda q: self.field(q).startswith(typed)


class Gtypist:
    name = "gtypist"
    short = "gtypist"

    def __init__(self, binary):
        self.line = 0
        self.column = 0
        self.rows = []

    def argv(self):
        return [installed("gtypist"), "-q", os.path.join(HERE, "drill.typ")]

    def first_screen(self, p):
        return DRILL_TEXT[0] in p.screen.text()

    def start(self, p):
        p.wait_for_text(DRILL_TEXT[0])
        p.drain(0.5)
        lines = p.screen.lines()
        self.rows = [lines.index(next(l for l in lines if l.rstrip() == text)) for text in DRILL_TEXT]

    def next_key(self, p):
        text = DRILL_TEXT[self.line]
        before = p.bytes_total
        if self.column == len(text):
            self.line += 1
            self.column = 0
            return "\r", lambda q: q.bytes_total > before
        ch = text[self.column]
        row, column = self.rows[self.line] + 1, self.column
        self.column += 1
        if ch == " ":
            return ch, lambda q: q.bytes_total > before
        return ch, lambda q: q.screen.line(row)[column] == ch


class Klackk:
    name = "klackk"
    short = "klackk"

    def __init__(self, binary, arguments=()):
        self.binary = binary
        self.arguments = list(arguments)
        self.directory = tempfile.mkdtemp(prefix="klackk-bench-")
        atexit.register(shutil.rmtree, self.directory, True)

    def argv(self):
        return [self.binary] + self.arguments

    def first_screen(self, p):
        text = p.screen.text()
        return "Your Name?" in text and "KLACKK ver 1.0" in text

    def start(self, p):
        p.wait_for_text("Your Name?")
        p.send("bench\r")
        p.wait_for_text("OK? (Yes/No/Quit)")
        p.send("y")
        p.wait_for_text("GO !!!!", 15)
        p.drain(1.5)

    def counters(self, p):
        found = re.search(r"H:\s*(\d+) M:\s*(\d+)", p.screen.line(0))
        return (int(found.group(1)), int(found.group(2))) if found else (0, 0)

    def next_key(self, p):
        if MARKER not in p.screen.line(9):
            p.read_until(lambda q: MARKER in q.screen.line(9), 1.0)
        column = p.screen.line(9).find(MARKER)
        target = p.screen.line(8)
        ch = target[column]

        def answered(q):
            return q.screen.line(9)[column] != MARKER or q.screen.line(8) != target

        return ch, answered

    def finish(self, p):
        p.send("\x1b")
        try:
            p.wait_for_text("Try again? (Y/N)", 10)
            p.send("n")
            p.drain(0.5)
            p.send(" ")
            p.read_until(lambda q: False, 0.5)
        except RuntimeError:
            pass


class KlackkUsage:
    """`klackk -?`: the time to its usage text."""
    name = "klackk -?"

    def __init__(self, binary):
        self.binary = binary

    def argv(self):
        return [self.binary, "-?"]

    def first_screen(self, p):
        return "for this help" in p.screen.text()


class EchoUsage(KlackkUsage):
    """/bin/echo printing the same line: what the harness's fork, exec and
    read cost for a program that only prints."""
    name = "echo"

    def argv(self):
        return ["/bin/echo", "-?", "for this help"]


def installed(name):
    found = shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/games")
    if not found:
        raise RuntimeError(f"{name} is not installed")
    return found


# ---------------------------------------------------------------------------
# Measurements


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    index = fraction * (len(ordered) - 1)
    low = int(index)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (index - low)


def changed_cells(before, after):
    return sum(1 for a, b in zip(before, after) for x, y in zip(a, b) if x != y)


def glyph_bytes(before, after):
    return sum(len(y.encode()) for a, b in zip(before, after) for x, y in zip(a, b) if x != y)


def measure_startup(drivers, runs):
    """Time from the fork to the first whole screen; the programs take turns."""
    times = {d.name: [] for d in drivers}
    for _ in range(runs):
        for driver in drivers:
            p = Program(driver.argv(), cwd=getattr(driver, "directory", None))
            try:
                arrival = p.read_until(driver.first_screen, 10)
                if arrival is not None:
                    times[driver.name].append((arrival - p.started_ns) / 1e6)
            finally:
                p.close()
    return times


def drain_all(programs, seconds):
    """Takes the output of all programs as it comes, for this long."""
    poller = select.poll()
    by_fd = {p.master: p for p in programs}
    for fd in by_fd:
        poller.register(fd, select.POLLIN)
    deadline = now_ns() + int(seconds * 1e9)
    while (left := deadline - now_ns()) > 0:
        for fd, _ in poller.poll(max(1, int(left / 1e6))):
            by_fd[fd].read(0)


def measure(drivers, idle_seconds, key_count, spacing_ms):
    """All programs at once, each in its own terminal: they wait side by side,
    then take keys in turns, one key answered before the next is sent."""
    programs = []
    results = {}
    try:
        for driver in drivers:
            p = Program(driver.argv(), cwd=getattr(driver, "directory", None))
            programs.append(p)
            driver.start(p)
            results[driver.name] = {"name": driver.name}

        # Waiting: no keys, the output taken as it comes, from what the others sent meanwhile on.
        drain_all(programs, 0.5)
        before = [(p.scheduler_totals(), p.voluntary_switches(), p.bytes_total) for p in programs]
        t0 = now_ns()
        drain_all(programs, idle_seconds)
        elapsed = (now_ns() - t0) / 1e9
        for driver, p, ((cpu0, runs0), sleeps0, bytes0) in zip(drivers, programs, before):
            cpu1, runs1 = p.scheduler_totals()
            result = results[driver.name]
            result["idle_cpu_percent"] = (cpu1 - cpu0) / 1e9 / elapsed * 100
            result["idle_wakeups_per_s"] = (runs1 - runs0) / elapsed
            result["idle_sleeps_per_s"] = (p.voluntary_switches() - sleeps0) / elapsed
            result["idle_cpu_per_wakeup_us"] = (cpu1 - cpu0) / 1e3 / max(1, runs1 - runs0)
            result["idle_bytes_per_s"] = (p.bytes_total - bytes0) / elapsed
            result.update(latency_us=[], answer_bytes=[], changed_cells=[], glyph_bytes=[], keys_lost=0)

        cpu_before = [p.scheduler_totals()[0] for p in programs]
        keys_started = now_ns()
        rng = random.Random(6)
        turn = spacing_ms / 1000 / len(programs)
        for _ in range(key_count):
            order = list(zip(drivers, programs))
            rng.shuffle(order)
            for driver, p in order:
                drain_all(programs, rng.uniform(0.8, 1.2) * turn)
                result = results[driver.name]
                key, answered = driver.next_key(p)
                before_screen = p.screen.lines()
                before_bytes = p.bytes_total
                sent = now_ns()
                p.send(key)
                arrival = p.read_until(answered, KEY_TIMEOUT_S)
                if arrival is None:
                    result["keys_lost"] += 1
                    continue
                result["latency_us"].append((arrival - sent) / 1e3)
                result["answer_bytes"].append(p.bytes_total - before_bytes)
                after_screen = p.screen.lines()
                result["changed_cells"].append(changed_cells(before_screen, after_screen))
                result["glyph_bytes"].append(glyph_bytes(before_screen, after_screen))
        keys_ns = now_ns() - keys_started
        for driver, p, cpu0 in zip(drivers, programs, cpu_before):
            result = results[driver.name]
            # What the keys cost beyond the waiting that went on meanwhile.
            waiting_ns = result["idle_cpu_percent"] / 100 * keys_ns
            result["cpu_per_key_us"] = (p.scheduler_totals()[0] - cpu0 - waiting_ns) / 1e3 / max(1, key_count)
            result["keys"] = len(result["latency_us"])
            if isinstance(driver, Klackk):
                result["hits"], result["misses"] = driver.counters(p)
                driver.finish(p)
    finally:
        for p in programs:
            p.close()
    return results


def member_figures(member_bench, min_time):
    if not member_bench or not os.access(member_bench, os.X_OK):
        return {}
    out = subprocess.run([member_bench, "--benchmark_format=json", f"--benchmark_min_time={min_time}"],
                         capture_output=True, text=True, check=True, cwd=tempfile.gettempdir()).stdout
    figures = {}
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    for bench in json.loads(out)["benchmarks"]:
        # A run that failed gives no figure, only its error.
        if bench.get("error_occurred"):
            raise RuntimeError(f"member_bench: {bench['name']}: {bench.get('error_message', 'failed')}")
        figures[bench["name"]] = bench["real_time"] * scale[bench["time_unit"]]
    return figures


def machine_description():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{model}, {os.cpu_count()} cores, Linux {platform.release()}"


# ---------------------------------------------------------------------------
# The table

COLUMNS_SHOWN = ["klackk", "typespeed", "gtypist", "cat (raw)", "tick floor"]
HEADER = ["figure"] + COLUMNS_SHOWN + ["k/typespeed", "k/gtypist", "k/cat", "k−cat", "k/floor"]


def fmt(value, digits=1):
    if value is None or value != value:
        return "-"
    return f"{value:.{digits}f}"


def ratio(a, b):
    if a is None or b is None or b == 0 or a != a or b != b:
        return "-"
    return f"{a / b:.2f}x"


def latency(r, q):
    return percentile(r["latency_us"], q)


def build_rows(results, startup, idle_costs):
    def mean_of(key):
        return lambda r: statistics.fmean(r[key]) if r[key] else None

    def idle_cost(key):
        return lambda r: idle_costs.get(r["name"], {}).get(key)

    figures = [
        ("idle CPU, % of one core", lambda r: r["idle_cpu_percent"], 3, True),
        ("idle wake-ups per second (sleeps that ended)", lambda r: r["idle_sleeps_per_s"], 1, True),
        ("idle CPU per wake-up, µs",
         lambda r: r["idle_cpu_percent"] * 1e4 / r["idle_sleeps_per_s"] if r["idle_sleeps_per_s"] else None, 1, True),
        ("idle times run per second (schedstat)", lambda r: r["idle_wakeups_per_s"], 1, True),
        ("idle bytes per second", lambda r: r["idle_bytes_per_s"], 0, True),
        ("idle CPU per wake-up by perf stat's task-clock, median of alternating rounds, µs",
         idle_cost("perf_median_us"), 1, False),
        ("instructions per idle tick (callgrind)", idle_cost("per_tick"), 0, False),
        ("instructions per correct key (callgrind)", idle_cost("per_key"), 0, False),
        ("key to answer, median µs", lambda r: latency(r, 0.5), 1, True),
        ("key to answer, p95 µs", lambda r: latency(r, 0.95), 1, True),
        ("key to answer, p99 µs", lambda r: latency(r, 0.99), 1, True),
        ("CPU per key beyond waiting, µs", lambda r: r["cpu_per_key_us"], 1, True),
        ("bytes per key", mean_of("answer_bytes"), 1, True),
        ("cells changed per key", mean_of("changed_cells"), 1, False),
        ("bytes per changed cell", lambda r: sum(r["answer_bytes"]) / max(1, sum(r["changed_cells"])), 2, False),
        ("bytes per byte of changed glyphs", lambda r: sum(r["answer_bytes"]) / max(1, sum(r["glyph_bytes"])), 2, False),
        ("start to first screen, median ms",
         lambda r: statistics.median(startup[r["name"]]) if startup.get(r["name"]) else None, 2, False),
        ("`klackk -?` to its text (/bin/echo of a line), median ms",
         lambda r: statistics.median(startup[r["name"] + " -?"]) if startup.get(r["name"] + " -?") else
         statistics.median(startup["echo"]) if r["name"] == "cat (raw)" and startup.get("echo") else None, 2, False),
    ]
    rows = []
    for label, figure, digits, against_floor in figures:
        values = {name: (figure(results[name]) if name in results else None) for name in COLUMNS_SHOWN}
        k, c = values["klackk"], values["cat (raw)"]
        rows.append([label] + [fmt(values[name], digits) for name in COLUMNS_SHOWN] +
                    [ratio(k, values["typespeed"]), ratio(k, values["gtypist"]),
                     ratio(k, c) if against_floor else "-",
                     fmt(k - c, 1) if against_floor and k is not None and c is not None else "-",
                     ratio(k, values["tick floor"])])
    return rows


MEMBER_FIGURES = [("BM_FindMemberIn30000", "member file: findMember over 30,000 records, ms"),
                  ("BM_RankingOf64", "member file: ranking of 64 (screen and report), ms"),
                  ("BM_Export30000", "member file: export of 30,000 records to klackk.tmp, ms"),
                  ("BM_Import30000", "member file: import of 30,000 records from klackk.tmp, ms")]


def member_rows(members):
    """The member file figures, the game's alone, as rows of the same table."""
    blanks = ["-"] * (len(HEADER) - 2)
    return [[label, fmt(members[key], 3)] + blanks for key, label in MEMBER_FIGURES if key in members]


def markdown(rows, header):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def plain(rows, header):
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    def line(cells):
        return "  ".join(str(v).ljust(w) if i == 0 else str(v).rjust(w) for i, (v, w) in enumerate(zip(cells, widths)))
    return "\n".join([line(header)] + [line(r) for r in rows])


def goals(results, startup, idle_costs):
    k, t, g, c = (results.get(n) for n in ("klackk", "typespeed", "gtypist", "cat (raw)"))
    checks = []
    game, floor_costs = idle_costs.get("klackk", {}), idle_costs.get("tick floor", {})
    if game.get("perf_median_us") and floor_costs.get("perf_median_us"):
        bound = 1.15 * floor_costs["perf_median_us"]
        rounds = ", ".join(f"{a:.1f} against {b:.1f}" for a, b in zip(game["perf_rounds_us"], floor_costs["perf_rounds_us"]))
        checks.append((f"idle CPU per wake-up by perf stat at most 1.15 times the tick floor's, the median of"
                       f" {len(game['perf_rounds_us'])} alternating rounds ({fmt(bound)} µs)",
                       game["perf_median_us"] <= bound, f"{fmt(game['perf_median_us'])} µs (rounds: {rounds} µs)"))
    if game.get("per_tick") is not None:
        checks.append(("at most 2,500 instructions per idle tick (callgrind)", game["per_tick"] <= 2500,
                       f"{fmt(game['per_tick'], 0)}, the tick floor {fmt(floor_costs.get('per_tick'), 0)}"))
    if not (k and c):
        return checks
    above_median = latency(k, 0.5) - latency(c, 0.5)
    above_p99 = latency(k, 0.99) - latency(c, 0.99)
    if t and g:
        def per_wakeup(r):
            return r["idle_cpu_percent"] * 1e4 / max(r["idle_sleeps_per_s"], 1e-9)

        third = min(per_wakeup(t), per_wakeup(g)) / 3
        checks.append((f"idle CPU per wake-up at most a third of either peer's ({fmt(third)} µs)",
                       per_wakeup(k) <= third, f"{fmt(per_wakeup(k))} µs"))
        checks.append(("idle CPU below typespeed's", k["idle_cpu_percent"] < t["idle_cpu_percent"],
                       f"{fmt(k['idle_cpu_percent'], 3)} % against {fmt(t['idle_cpu_percent'], 3)} %"))
    floor = results.get("tick floor")
    if floor:
        def wakeup_cost(r):
            return r["idle_cpu_percent"] * 1e4 / max(r["idle_sleeps_per_s"], 1e-9)

        checks.append((f"idle CPU per wake-up at most 1.15 times the tick floor's ({fmt(1.15 * wakeup_cost(floor))} µs)",
                       wakeup_cost(k) <= 1.15 * wakeup_cost(floor), f"{fmt(wakeup_cost(k))} µs"))
        checks.append((f"idle CPU at most 1.15 times the tick floor's ({fmt(1.15 * floor['idle_cpu_percent'], 3)} %)",
                       k["idle_cpu_percent"] <= 1.15 * floor["idle_cpu_percent"], f"{fmt(k['idle_cpu_percent'], 3)} %"))
    checks.append(("key answered within 20 µs of cat, median", above_median <= 20, f"+{fmt(above_median)} µs"))
    checks.append(("key answered within 100 µs of cat, 99th percentile", above_p99 <= 100, f"+{fmt(above_p99)} µs"))
    checks.append(("at most 60 bytes per correct key", statistics.fmean(k["answer_bytes"]) <= 60,
                   f"{fmt(statistics.fmean(k['answer_bytes']))} bytes"))
    checks.append(("idle CPU at most 0.1 % of one core", k["idle_cpu_percent"] <= 0.1,
                   f"{fmt(k['idle_cpu_percent'], 3)} %"))
    checks.append(("at most 20 wake-ups a second while idle", k["idle_sleeps_per_s"] <= 20,
                   f"{fmt(k['idle_sleeps_per_s'])} sleeps ended a second; run {fmt(k['idle_wakeups_per_s'])} times a second"
                   " by schedstat, preemptions after its writes included"))
    checks.append(("key answered within 30 µs of cat, median", above_median <= 30, f"+{fmt(above_median)} µs"))
    checks.append(("key answered within 150 µs of cat, 99th percentile", above_p99 <= 150, f"+{fmt(above_p99)} µs"))
    checks.append(("key answered within 100 µs of cat, median", above_median <= 100, f"+{fmt(above_median)} µs"))
    checks.append(("key answered within 500 µs of cat, 99th percentile", above_p99 <= 500, f"+{fmt(above_p99)} µs"))
    per_cell = sum(k["answer_bytes"]) / max(1, sum(k["changed_cells"]))
    checks.append(("bytes per correct key within 1.5 times the cells that change", per_cell <= 1.5,
                   f"{fmt(statistics.fmean(k['answer_bytes']))} bytes for {fmt(statistics.fmean(k['changed_cells']))}"
                   f" cells, {fmt(per_cell, 2)} per cell"))
    if startup.get("klackk"):
        first = statistics.median(startup["klackk"])
        checks.append(("first screen within 20 ms of the start", first < 20, f"{fmt(first, 2)} ms"))
        checks.append(("first screen within 6 ms of the start", first <= 6, f"{fmt(first, 2)} ms"))
    if startup.get("klackk -?"):
        usage = statistics.median(startup["klackk -?"])
        echo = f", /bin/echo {fmt(statistics.median(startup['echo']), 2)} ms" if startup.get("echo") else ""
        checks.append(("`klackk -?` within 3 ms", usage <= 3, f"{fmt(usage, 2)} ms{echo}"))
    if k.get("misses"):
        checks.append(("every key of the klackk run correct", False, f"{k['misses']} misses"))
    return checks


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--klackk", required=True, help="the game's binary")
    parser.add_argument("--tick-floor", help="the tick_floor helper")
    parser.add_argument("--member-bench", help="bench/member_bench of the same build")
    parser.add_argument("--member-min-time", type=float, default=0.5, help="seconds of each member file figure")
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--keys", type=int, default=200)
    parser.add_argument("--spacing-ms", type=float, default=100.0)
    parser.add_argument("--startup-runs", type=int, default=20)
    parser.add_argument("--only", help="comma-separated from: klackk,typespeed,gtypist,cat,floor")
    parser.add_argument("--perf-rounds", type=int, default=3,
                        help="alternating rounds of perf stat over the idle game and the tick floor (0: none)")
    parser.add_argument("--perf-seconds", type=float, default=8.0, help="seconds of each perf stat round")
    parser.add_argument("--callgrind-seconds", type=float, default=10.0,
                        help="seconds of waiting counted by callgrind (0: no count)")
    parser.add_argument("--callgrind-keys", type=int, default=50, help="keys counted by callgrind")
    parser.add_argument("--results", help="write the figures here (Markdown)")
    parser.add_argument("--json", help="write the raw figures here")
    args = parser.parse_args()

    chosen = set((args.only or "cat,floor,typespeed,gtypist,klackk").split(","))
    if not args.tick_floor:
        chosen.discard("floor")
    drivers = []
    for driver_class in (Cat, TickFloor, Typespeed, Gtypist, Klackk):
        if driver_class.short in chosen:
            drivers.append(TickFloor(args.klackk, args.tick_floor) if driver_class is TickFloor
                           else driver_class(args.klackk))
    print("measuring " + ", ".join(d.name for d in drivers) + " side by side ...", file=sys.stderr, flush=True)
    results = measure(drivers, args.idle_seconds, args.keys, args.spacing_ms)
    print("measuring the start-up ...", file=sys.stderr, flush=True)
    startup = measure_startup([type(d)(args.klackk) for d in drivers if not isinstance(d, Cat)] +
                              ([KlackkUsage(args.klackk), EchoUsage(args.klackk)] if "klackk" in chosen else []),
                              args.startup_runs)
    members = member_figures(args.member_bench, args.member_min_time)
    idle_costs = {}
    if "klackk" in chosen and "floor" in chosen:
        import idle_cost  # it drives the programs as this harness does
        klackk, floor = os.path.abspath(args.klackk), os.path.abspath(args.tick_floor)
        if args.perf_rounds > 0 and idle_cost.perf_available():
            print("measuring the idle wake-up by perf stat ...", file=sys.stderr, flush=True)
            for name, r in idle_cost.perf_rounds(klackk, floor, args.perf_rounds, args.perf_seconds).items():
                idle_costs.setdefault(name, {}).update(perf_median_us=r["median_us"], perf_rounds_us=r["rounds_us"])
        if args.callgrind_seconds > 0:
            print("counting instructions under callgrind ...", file=sys.stderr, flush=True)
            for name, r in idle_cost.instruction_counts(klackk, floor, args.callgrind_seconds, args.callgrind_keys).items():
                idle_costs.setdefault(name, {}).update(r)

    table = build_rows(results, startup, idle_costs)
    members_table = member_rows(members)
    checks = goals(results, startup, idle_costs)
    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    machine = machine_description()
    run = (f"all programs side by side, each in a pseudo-terminal of its own of 80 × 25, TERM=xterm-256color, C.UTF-8: "
           f"{args.idle_seconds:.0f} s of waiting with no keys, then {args.keys} keys to each, about {args.spacing_ms:.0f} ms apart, "
           f"the programs taking turns")
    notes = [f"{r['name']}: {r['keys_lost']} keys got no answer within {KEY_TIMEOUT_S:.0f} s"
             for r in results.values() if r.get("keys_lost")]
    text = [f"KLACKK against its peers, {stamp}, on {machine}", run, "", plain(table + members_table, HEADER)]
    text += ["", "goals:"] + [f"  {'met ' if ok else 'MISS'}  {label}: {value}" for label, ok, value in checks]
    text += [f"  note: {n}" for n in notes]
    print("\n".join(text))

    if args.results:
        md = ["# Measured figures", "",
              "Written by `bench/peers/run.sh`; the notes after the tables come from `bench/peers/notes.md`.", "",
              f"- Date: {stamp}", f"- Machine: {machine}", f"- Run: {run}",
              "- Ratios: KLACKK's figure over the other program's; k−cat: KLACKK's figure minus the raw `cat`'s,"
              " the floor of the pseudo-terminal's round trip. The tick floor is a program that only sleeps until"
              " the next timer tick, writes 4 bytes and echoes keys.",
              f"- perf stat: a game and the tick floor started afresh, {args.perf_rounds} rounds of"
              f" {args.perf_seconds:.0f} s each, the two in turns, the task-clock over the sleeps that ended;"
              f" callgrind: each alone under it, {args.callgrind_seconds:.0f} s of waiting, then"
              f" {args.callgrind_keys} keys less the ticks meanwhile.", "",
              markdown(table + members_table, HEADER)]
        md += ["", "| goal | met | figure |", "|---|---|---|"]
        md += [f"| {label} | {'yes' if ok else '**no**'} | {value} |" for label, ok, value in checks]
        md += [f"\nNote: {n}." for n in notes]
        notes_file = os.path.join(HERE, "notes.md")
        if os.path.exists(notes_file):
            with open(notes_file) as f:
                md += ["", f.read().rstrip()]
        with open(args.results, "w") as f:
            f.write("\n".join(md) + "\n")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"date": stamp, "machine": machine, "results": results, "startup": startup, "members": members,
                       "idle_costs": idle_costs}, f)


if __name__ == "__main__":
    main()
