#!/usr/bin/env python3
"""Runs every browser test file (tests/web/*_test.py) on the site, a few files
at a time, each in a process of its own; prints each file's output when it
ends and fails if any file fails.

    python3 tests/web/run_tests.py build-web/site [files at a time]
"""
import glob
import os
import subprocess
import sys
import tempfile
import time


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    site = sys.argv[1]
    at_once = max(1, int(sys.argv[2])) if len(sys.argv) > 2 else 2
    files = sorted(glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "*_test.py")))
    waiting = list(files)
    running = []
    failed = []
    started = time.monotonic()
    while waiting or running:
        while waiting and len(running) < at_once:
            name = waiting.pop(0)
            output = tempfile.TemporaryFile()
            running.append((name, output, subprocess.Popen([sys.executable, name, site], stdout=output,
                                                           stderr=subprocess.STDOUT)))
        time.sleep(0.1)
        for entry in [entry for entry in running if entry[2].poll() is not None]:
            running.remove(entry)
            name, output, process = entry
            output.seek(0)
            sys.stdout.write("---- %s\n%s" % (os.path.basename(name), output.read().decode(errors="replace")))
            sys.stdout.flush()
            output.close()
            if process.returncode != 0:
                failed.append(os.path.basename(name))
    print("---- %d browser test files in %.1f s%s" % (len(files), time.monotonic() - started,
                                                     ": FAILED " + " ".join(failed) if failed else ""))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
