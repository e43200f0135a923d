"""What an idle wake-up costs KLACKK beside the tick floor, two ways that a
shared machine's other load moves less than it moves the times of schedstat:

- perf stat's task-clock of each program in turn, in rounds that alternate
  the floor and the game, divided by the sleeps that ended meanwhile;
- the instructions of an idle tick and of a correct key, counted by
  callgrind: each program runs under it, the counters zeroed once it waits
  and dumped after some seconds of waiting and again after some keys.

Used by measure.py (bench/peers/run.sh); alone:
  python3 bench/peers/idle_cost.py --klackk build-bench/klackk --tick-floor build-bench/tick_floor"""

import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import Klackk, Program, TickFloor, drain_all, now_ns  # noqa: E402

# The PC's timer: 1193182 / 65536 ticks a second.
TICKS_PER_SECOND = 1193182 / 65536


def perf_available():
    if not shutil.which("perf"):
        return False
    probe = subprocess.run(["perf", "stat", "-x,", "-e", "task-clock", "true"], capture_output=True, text=True)
    return probe.returncode == 0 and "task-clock" in probe.stderr


def task_clock_ms(perf_output):
    for line in perf_output.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[2].startswith("task-clock"):
            try:
                return float(fields[0])
            except ValueError:
                return 0.0  # <not counted>: it never ran
    raise RuntimeError(f"perf stat gave no task-clock:\n{perf_output}")


def start_waiting(driver, p, slow=False):
    """Brings the program to where it waits: the game in a running game."""
    if isinstance(driver, Klackk):
        seconds = 60 if slow else 10
        p.wait_for_text("Your Name?", seconds)
        p.send("bench\r")
        p.wait_for_text("OK? (Yes/No/Quit)", seconds)
        p.send("y")
        p.wait_for_text("GO !!!!", seconds + 5)
    else:
        driver.start(p)


def perf_rounds(klackk_binary, floor_binary, rounds=3, seconds=8.0):
    """µs of task-clock per sleep that ended, for the floor and the game in
    turns, `rounds` times each, all within one game of the game's 60 s."""
    drivers = {"tick floor": TickFloor(klackk_binary, floor_binary), "klackk": Klackk(klackk_binary)}
    programs = {}
    per_wakeup = {name: [] for name in drivers}
    try:
        for name, driver in drivers.items():
            programs[name] = Program(driver.argv(), cwd=getattr(driver, "directory", None))
        for name, driver in drivers.items():
            start_waiting(driver, programs[name])
        drain_all(list(programs.values()), 1.0)
        for _ in range(rounds):
            for name, p in programs.items():
                sleeps = p.voluntary_switches()
                perf = subprocess.Popen(["perf", "stat", "-x,", "-e", "task-clock", "-p", str(p.pid), "--",
                                         "sleep", str(seconds)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
                while perf.poll() is None:
                    drain_all(list(programs.values()), 0.2)
                ms = task_clock_ms(perf.stderr.read())
                woken = p.voluntary_switches() - sleeps
                per_wakeup[name].append(ms * 1000 / max(1, woken))
    finally:
        for p in programs.values():
            p.close()
    return {name: {"rounds_us": values, "median_us": statistics.median(values)} for name, values in per_wakeup.items()}


class Counted:
    """A program under callgrind, its counters read by callgrind_control."""

    def __init__(self, argv, directory, cwd=None):
        self.prefix = os.path.join(directory, "callgrind.out")
        self.program = Program(["valgrind", "--tool=callgrind", "--dump-instr=" + os.environ.get("KLACKK_CALLGRIND_INSTR", "no"),
                                "--dump-line=" + os.environ.get("KLACKK_CALLGRIND_LINES", "no"),
                                f"--callgrind-out-file={self.prefix}.%p", "--"] + argv, cwd=cwd)

    def dumps(self):
        return set(glob.glob(self.prefix + ".*"))

    def control(self, option):
        subprocess.run(["callgrind_control", option, str(self.program.pid)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def instructions_since_zero(self):
        """Dumps the counters: the instructions since they were last zeroed or dumped."""
        before = self.dumps()
        self.control("-d")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            new = self.dumps() - before
            if new:
                time.sleep(0.2)  # the dump written whole
                with open(new.pop()) as f:
                    for line in f:
                        if line.startswith(("summary:", "totals:")):
                            return int(line.split()[1])
            self.program.drain(0.1)
        raise RuntimeError("callgrind wrote no dump")


def counted_instructions(driver, idle_seconds, keys):
    """Instructions per idle tick, and per key beyond the ticks meanwhile."""
    with tempfile.TemporaryDirectory(prefix="klackk-callgrind-") as directory:
        counted = Counted(driver.argv(), directory, cwd=getattr(driver, "directory", None))
        p = counted.program
        try:
            start_waiting(driver, p, slow=True)
            p.drain(2.0)
            counted.control("-z")
            started = now_ns()
            p.drain(idle_seconds)
            idle = counted.instructions_since_zero()
            per_tick = idle / ((now_ns() - started) / 1e9 * TICKS_PER_SECOND)
            per_key = None
            if keys:
                started = now_ns()
                answered = 0
                for _ in range(keys):
                    key, done = driver.next_key(p)
                    p.send(key)
                    if p.read_until(done, 5.0) is not None:
                        answered += 1
                    p.drain(0.05)
                total = counted.instructions_since_zero()
                ticks = (now_ns() - started) / 1e9 * TICKS_PER_SECOND
                per_key = (total - per_tick * ticks) / max(1, answered)
            return {"per_tick": per_tick, "per_key": per_key}
        finally:
            p.close()


def instruction_counts(klackk_binary, floor_binary, idle_seconds=10.0, keys=50):
    if not (shutil.which("valgrind") and shutil.which("callgrind_control")):
        return {}
    return {"tick floor": counted_instructions(TickFloor(klackk_binary, floor_binary), idle_seconds, keys),
            "klackk": counted_instructions(Klackk(klackk_binary), idle_seconds, keys)}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--klackk", required=True, help="the game's binary")
    parser.add_argument("--tick-floor", required=True, help="the tick_floor helper")
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--keys", type=int, default=50)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--round-seconds", type=float, default=8.0)
    args = parser.parse_args()
    klackk, floor = os.path.abspath(args.klackk), os.path.abspath(args.tick_floor)
    if perf_available():
        for name, r in perf_rounds(klackk, floor, args.rounds, args.round_seconds).items():
            print(f"{name}: {r['median_us']:.1f} µs of task-clock per wake-up, median of "
                  + ", ".join(f"{v:.1f}" for v in r["rounds_us"]))
    for name, r in instruction_counts(klackk, floor, args.idle_seconds, args.keys).items():
        print(f"{name}: {r['per_tick']:.0f} instructions per idle tick, {r['per_key']:.0f} per key")


if __name__ == "__main__":
    main()
