#!/usr/bin/env python3
"""Figures of the browser build in headless Chromium: page load to the title
screen, a key to its changed cells, CPU at rest, and the site's gzipped size.

    python3 tests/web/measure_page.py build-web/site
"""
import gzip
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page as bt  # noqa: E402

# Set before the page's own scripts run: when the title screen's text is
# first in the page, and each key's way to its changed cells (the screen's
# text rows change with its canvas cells) and the next frame.
PROBE = """
window.__probe = { keys: [] };
window.addEventListener('keydown', () => { window.__probe.keyAt = performance.now(); }, true);
document.addEventListener('DOMContentLoaded', () => {
  const text = document.getElementById('text');
  new MutationObserver(() => {
    const probe = window.__probe;
    if (probe.titleAt === undefined && text.textContent.includes('Your Name?')) probe.titleAt = performance.now();
    if (probe.keyAt === undefined) return;
    const keyAt = probe.keyAt;
    probe.keyAt = undefined;
    const drawnAt = performance.now();
    requestAnimationFrame(() => probe.keys.push([drawnAt - keyAt, performance.now() - keyAt]));
  }).observe(text, { subtree: true, childList: true, characterData: true });
});
"""


def process_seconds(profile):
    """CPU seconds so far of the browser's processes, all and the renderers'."""
    total = renderers = 0.0
    ticks = os.sysconf("SC_CLK_TCK")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                command = f.read().decode(errors="replace")
            if profile not in command:
                continue
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            seconds = (int(fields[11]) + int(fields[12])) / ticks
        except OSError:
            continue
        total += seconds
        if "--type=renderer" in command:
            renderers += seconds
    return total, renderers


def cpu_share(driver, profile, seconds):
    driver.execute_cdp_cmd("Performance.enable", {})

    def task_seconds():
        metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        return next(m["value"] for m in metrics if m["name"] == "TaskDuration")

    start_tasks, start_procs, start = task_seconds(), process_seconds(profile), time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    end_tasks, end_procs = task_seconds(), process_seconds(profile)
    return ((end_tasks - start_tasks) / elapsed * 100, (end_procs[1] - start_procs[1]) / elapsed * 100,
            (end_procs[0] - start_procs[0]) / elapsed * 100)


def main(site_directory):
    site = bt.Site(site_directory)
    profile = tempfile.mkdtemp(prefix="klackk-measure-")
    driver = bt.start_browser(profile)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE})
    try:
        loads = []
        for i in range(6):
            driver.get(site.url + "?args=-s")
            page = bt.Page(driver, driver.current_window_handle)
            page.wait_for("Your Name?")
            loads.append(driver.execute_script("return window.__probe.titleAt"))
        print("page load to the title screen: first %.1f ms, then median %.1f ms (of %d)"
              % (loads[0], statistics.median(loads[1:]), len(loads) - 1))

        seconds = 10
        print("CPU, %% of a core over %d s: page main thread / renderer processes / whole browser" % seconds)
        driver.get("data:text/html,<p>empty</p>")
        time.sleep(1)
        print("  empty page:                  %.2f / %.2f / %.2f" % cpu_share(driver, profile, seconds))
        driver.get(site.url + "?args=-s")
        page.wait_for("Your Name?")
        time.sleep(1)
        print("  at the name prompt:          %.2f / %.2f / %.2f" % cpu_share(driver, profile, seconds))
        driver.get(site.url + "?args=bob%20-s")
        page.wait_for("GO !!!!")
        time.sleep(1.5)
        print("  in a game with no keys:      %.2f / %.2f / %.2f" % cpu_share(driver, profile, seconds))

        page.wait_until(lambda: page.text(10, 1, 1) == bt.MARKER, "the marker")
        line = page.text(9, 1, 40).rstrip()
        page.type(line[:20], 0.12)
        time.sleep(0.5)
        keys = driver.execute_script("return window.__probe.keys")
        drawn = sorted(k[0] for k in keys)
        framed = sorted(k[1] for k in keys)
        print("a key to its changed cells (%d keys): drawn median %.2f ms, max %.2f ms; "
              "on the next frame median %.2f ms, max %.2f ms"
              % (len(keys), statistics.median(drawn), drawn[-1], statistics.median(framed), framed[-1]))
    finally:
        driver.quit()
        site.close()

    total = 0
    for name in sorted(os.listdir(site_directory)):
        with open(os.path.join(site_directory, name), "rb") as f:
            size = len(gzip.compress(f.read(), 9))
        total += size
        print("  %-22s %7d bytes gzipped" % (name, size))
    print("site gzipped: %d bytes (%.1f KB)" % (total, total / 1024))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(os.path.abspath(sys.argv[1]))
