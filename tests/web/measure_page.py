#!/usr/bin/env python3
"""Figures of the browser build in headless Chromium: page load to the title
screen on the canvas and in the screen's rows beside a floor page of the
same bytes, CPU at rest beside the browser's own floor, a key to its changed
cells, the import of the largest export texts beside the terminal's, and the
site's gzipped size.

    python3 tests/web/measure_page.py build-web/site [build/klackk]
"""
import base64
import gzip
import json
import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page as bt  # noqa: E402

# Set before a page's own scripts run: when the title's prompt is first on
# the canvas, read from its pixels in the frame that shows them (the cells
# of "Your Name?", row 9 from column 10, with ink in them), and when it is
# first in the screen's rows, the region "KLACKK screen" that screen readers
# are given. The same for the floor page, which has a canvas and no rows.
TITLE_PROBE = """
window.__title = {};
const promptCells = [];
for (let column = 9; column < 19; column++) if (column !== 13) promptCells.push(column);
function inkedOnCanvas(canvas) {
  const w = canvas.width / 40, h = canvas.height / 15;
  if (!(w >= 1 && h >= 1)) return false;
  const strip = canvas.getContext('2d').getImageData(9 * w, 8 * h, 10 * w, h).data;
  return promptCells.every((column) => {
    for (let y = 0; y < h; y++) for (let x = (column - 9) * w; x < (column - 8) * w; x++) {
      const at = 4 * (y * 10 * w + x);
      if (strip[at] + strip[at + 1] + strip[at + 2] > 3 * 85) return true;
    }
    return false;
  });
}
function watchFrames() {
  // A canvas that shows (the game's shows once the program takes the screen).
  const canvas = document.querySelector('canvas');
  try {
    if (canvas && canvas.offsetWidth > 0 && inkedOnCanvas(canvas)) { window.__title.canvasAt = performance.now(); return; }
  } catch (error) {
    window.__title.failed = String(error);
    return;
  }
  requestAnimationFrame(watchFrames);
}
requestAnimationFrame(watchFrames);
document.addEventListener('DOMContentLoaded', () => {
  const region = document.querySelector('[role=region][aria-label="KLACKK screen"]');
  if (!region) return;
  const rows = new MutationObserver(() => {
    if (!region.textContent.includes('Your Name?')) return;
    window.__title.rowsAt = performance.now();
    rows.disconnect();
  });
  rows.observe(region, { subtree: true, childList: true, characterData: true });
});
"""

# Set before the page's own scripts run: each key's way to its changed cells
# (the screen's text rows change with its canvas cells) and the next frame.
PROBE = """
window.__probe = { keys: [] };
window.addEventListener('keydown', () => { window.__probe.keyAt = performance.now(); }, true);
document.addEventListener('DOMContentLoaded', () => {
  const text = document.getElementById('text');
  new MutationObserver(() => {
    const probe = window.__probe;
    if (probe.keyAt === undefined) return;
    const keyAt = probe.keyAt;
    probe.keyAt = undefined;
    const drawnAt = performance.now();
    requestAnimationFrame(() => probe.keys.push([drawnAt - keyAt, performance.now() - keyAt]));
  }).observe(text, { subtree: true, childList: true, characterData: true });
});
"""


# The floor of a title: a page that fetches the same files as KLACKK's page
# does before its title shows, all at once, compiles and instantiates the
# program's wasm (every import a function that does nothing; nothing of it
# is run), and draws the prompt on a canvas of the game's size in one frame.
FLOOR_TITLE_PAGE = """<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#000">
<script type="module">
const files = %(files)s;
const stubs = (module) => {
  const imports = {};
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function') throw new Error('the floor page stubs functions only, not ' + kind + ' ' + name);
    (imports[from] ??= {})[name] = () => 0;
  }
  return imports;
};
window.addEventListener('unhandledrejection', (event) => { window.__title.failed = String(event.reason); });
await Promise.all(files.map(async (file) => {
  if (file !== %(wasm)s) return (await fetch(file)).arrayBuffer();
  const module = await WebAssembly.compileStreaming(fetch(file));
  return WebAssembly.instantiate(module, stubs(module));
}));
const canvas = document.createElement('canvas');
canvas.width = %(width)d;
canvas.height = %(height)d;
document.body.append(canvas);
const context = canvas.getContext('2d', { alpha: false });
context.fillStyle = '#000';
context.fillRect(0, 0, canvas.width, canvas.height);
context.font = Math.floor(canvas.height / 15) + 'px monospace';
context.textBaseline = 'top';
context.fillStyle = '#aaa';
const w = canvas.width / 40;
[...'Your Name?'].forEach((c, i) => context.fillText(c, (9 + i) * w, 8 * canvas.height / 15));
</script></body></html>"""


def title_times(driver, site, floor_url, runs=11):
    """From the navigation to the title on the canvas and in the rows (the
    later of the two is the title), in KLACKK's page and in its floor page,
    loaded in turn; the first load of each (the browser's caches still cold)
    apart from the medians of the rest."""
    probe = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": TITLE_PROBE})["identifier"]
    taken = {"canvas": [], "rows": [], "title": [], "floor": []}

    def shown(condition):
        title = driver.execute_script("return window.__title")
        if "failed" in title:
            raise RuntimeError("the title's probe failed at %s: %s" % (driver.current_url, title["failed"]))
        return condition(title)

    try:
        for _ in range(runs):
            driver.get(site.url + "?args=-s")
            page = bt.Page(driver, driver.current_window_handle)
            page.wait_until(lambda: shown(lambda title: "canvasAt" in title and "rowsAt" in title),
                            "the title on the canvas and in the rows")
            title = driver.execute_script("return window.__title")
            taken["canvas"].append(title["canvasAt"])
            taken["rows"].append(title["rowsAt"])
            taken["title"].append(max(title["canvasAt"], title["rowsAt"]))
            driver.get(floor_url)
            page.wait_until(lambda: shown(lambda title: "canvasAt" in title), "the floor page's frame")
            taken["floor"].append(driver.execute_script("return window.__title.canvasAt"))
    finally:
        driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": probe})
    return {what: (times[0], statistics.median(times[1:])) for what, times in taken.items()}


def title_cost(driver, site, site_directory):
    """The title's times beside the floor page's, which is served beside the
    site's files and fetches the ones that KLACKK's page fetched by its title."""
    driver.get(site.url + "?args=-s")
    bt.Page(driver, driver.current_window_handle).wait_for("Your Name?")
    fetched = driver.execute_script("""
        return performance.getEntriesByType('resource').map((entry) => new URL(entry.name))
          .filter((url) => url.origin === location.origin).map((url) => url.pathname.slice(1));""")
    geometry = driver.execute_script(
        "const canvas = document.getElementById('screen'); return { width: canvas.width, height: canvas.height };")
    files = sorted(set(name for name in fetched if os.path.isfile(os.path.join(site_directory, name))))
    fetched_bytes = sum(os.path.getsize(os.path.join(site_directory, name)) for name in files + ["index.html"])
    floor_directory = tempfile.mkdtemp(prefix="klackk-floor-")
    try:
        for name in os.listdir(site_directory):
            os.symlink(os.path.join(site_directory, name), os.path.join(floor_directory, name))
        with open(os.path.join(floor_directory, "floor.html"), "w") as f:
            f.write(FLOOR_TITLE_PAGE % dict(geometry, files=json.dumps(["index.html"] + files),
                                            wasm=json.dumps("klackk.wasm")))
        floor_site = bt.Site(floor_directory)
        try:
            # The floor's own origin has caches of its own: both pages are
            # measured warm after a first load each.
            times = title_times(driver, site, floor_site.url + "floor.html")
        finally:
            floor_site.close()
    finally:
        shutil.rmtree(floor_directory, ignore_errors=True)
    floor = times["floor"][1]
    print("title: navigation to the prompt, first load / then median of the rest, ms "
          "(%d files fetched, %d bytes, before the title: %s)" % (len(files) + 1, fetched_bytes, " ".join(files)))
    print("  on the canvas:             %6.1f / %6.1f" % times["canvas"])
    print("  in the screen's rows:      %6.1f / %6.1f" % times["rows"])
    print("  both (the title):          %6.1f / %6.1f (goal: at most 150)" % times["title"])
    print("  floor page, same bytes:    %6.1f / %6.1f" % times["floor"])
    print("  the title over its floor:  %.2f x (goal: at most 1.50 x)" % (times["title"][1] / floor))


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


# The browser's own floor: a page with a canvas of the game's size that
# changes one cell's colour every `period` milliseconds, and nothing else;
# with `text`, it also writes a row of text for screen readers each time, in
# a box of the page's own unseen kind, as a game's clock row is written.
FLOOR_PAGE = """<!doctype html><html><head><style>
.unseen { position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%%); white-space: pre; contain: strict; }
.unseen div { contain: strict; width: 81ch; height: 1.2em; }
</style></head><body style="margin:0;background:#000;display:flex;justify-content:center">
<canvas width="%(width)d" height="%(height)d" style="width:%(cssWidth)s;height:%(cssHeight)s"></canvas>
<div class="unseen" role="region" aria-label="rows"><div>  Lap TM:  0.00</div></div>
<script>
const context = document.querySelector('canvas').getContext('2d', { alpha: false });
const row = %(text)s ? document.querySelector('.unseen div').firstChild : null;
let lit = false;
let ticks = 0;
setInterval(() => {
  lit = !lit;
  context.fillStyle = lit ? '#aaaaaa' : '#000000';
  context.fillRect(0, 0, %(width)d / 40, %(height)d / 15);
  if (row) row.data = '  Lap TM: ' + (++ticks / 18.2).toFixed(2).padStart(5) + '  |----|----|----|-      ';
}, %(period)s);
</script></body></html>"""


def floor_page(geometry, period_ms, text=False):
    page = FLOOR_PAGE % dict(geometry, period=period_ms, text="true" if text else "false")
    return "data:text/html;base64," + base64.b64encode(page.encode()).decode()


def idle_cost(driver, profile, site, page, seconds=15, rounds=3):
    """CPU at rest of KLACKK at the name prompt and in a game, each beside the
    floor page that changes its screen as often, all measured in this run,
    each state `rounds` times in turn (the median is shown)."""
    driver.get(site.url + "?args=-s")
    page.wait_for("Your Name?")
    geometry = driver.execute_script("""
        const canvas = document.getElementById('screen');
        return { width: canvas.width, height: canvas.height, cssWidth: canvas.style.width, cssHeight: canvas.style.height };""")

    def at_rest(url, ready):
        driver.get(url)
        ready()
        time.sleep(1.5)
        return cpu_share(driver, profile, seconds)

    nothing = lambda: None  # noqa: E731
    states = [
        ("empty page", lambda: at_rest("data:text/html,<p>empty</p>", nothing)),
        ("floor: a cell toggled 2 times a second", lambda: at_rest(floor_page(geometry, 500), nothing)),
        ("KLACKK at the name prompt", lambda: at_rest(site.url + "?args=-s", lambda: page.wait_for("Your Name?"))),
        ("floor: a cell changed 18.2 times a second", lambda: at_rest(floor_page(geometry, 1000 / 18.2), nothing)),
        ("floor: a cell and a row of text changed 18.2 times a second",
         lambda: at_rest(floor_page(geometry, 1000 / 18.2, text=True), nothing)),
        ("KLACKK in a game with no keys", lambda: at_rest(site.url + "?args=bob%20-s", lambda: page.wait_for("GO !!!!"))),
    ]
    taken = {name: [] for name, _ in states}
    for _ in range(rounds):
        for name, measure in states:
            taken[name].append(measure())
    shares = {name: [statistics.median(m[i] for m in runs) for i in range(3)] for name, runs in taken.items()}
    print("CPU at rest, %% of a core over %d s, median of %d: page main thread / renderer processes / whole browser"
          % (seconds, rounds))
    for name, (main_thread, renderers, whole) in shares.items():
        print("  %-62s %5.2f / %5.2f / %5.2f" % (name + ":", main_thread, renderers, whole))
    # A game writes its lap time's row of text at every tick, in the frame
    # that draws it: the floor with a row of text is the one that does as much.
    text_floor = "floor: a cell and a row of text changed 18.2 times a second"
    for klackk, floor, goal in (("KLACKK at the name prompt", "floor: a cell toggled 2 times a second", 1.15),
                                ("KLACKK in a game with no keys", "floor: a cell changed 18.2 times a second", None),
                                ("KLACKK in a game with no keys", text_floor, 1.15)):
        ratios = [k / f if f > 0 else float("inf") for k, f in zip(shares[klackk], shares[floor])]
        print("  %s over the %s: %.2f / %.2f / %.2f%s"
              % (klackk, floor, *ratios, " (goal: at most %.2f)" % goal if goal else ""))


# The page's end, when it shows: the import's time from the navigation on.
END_PROBE = """
document.addEventListener('DOMContentLoaded', () => {
  const again = document.getElementById('again');
  new MutationObserver(() => { if (!again.hidden && window.__endedAt === undefined) window.__endedAt = performance.now(); })
    .observe(again, { attributes: true });
});
"""

# The longest line an export can have, and a valid line padded with blanks
# (the import reads a line's rest over), each for the most members.
WIDEST_LINE = b"FULLNAME1995-12-31 -32768 -2147483648 -2147483648 -32768 -1.7000000000E+38 -32768 -32768\r\n"
MOST_MEMBERS = 32767


def padded_export(total_bytes):
    line = b"TARO    1995- 3- 5 12 3000 150 260  2.4333333333E+02 250 240"
    return (line + b" " * (total_bytes // MOST_MEMBERS - len(line) - 2) + b"\r\n") * MOST_MEMBERS


def terminal_import_ms(program, text, runs):
    """klackk LOADTXT in a pseudo-terminal, start to exit, for each run."""
    times = []
    directory = tempfile.mkdtemp(prefix="klackk-measure-import-")
    try:
        for _ in range(runs):
            for name in os.listdir(directory):
                os.remove(os.path.join(directory, name))
            with open(os.path.join(directory, "klackk.tmp"), "wb") as f:
                f.write(text)
            primary, secondary = pty.openpty()
            start = time.monotonic()
            process = subprocess.Popen([program, "loadtxt", "-s"], cwd=directory, stdin=secondary, stdout=secondary,
                                       stderr=secondary, env=dict(os.environ, TERM="xterm"))
            os.close(secondary)
            while process.poll() is None:
                if select.select([primary], [], [], 0.01)[0]:
                    try:
                        os.read(primary, 65536)
                    except OSError:
                        break
            process.wait()
            times.append((time.monotonic() - start) * 1000)
            os.close(primary)
            if process.returncode != 0:
                raise RuntimeError("klackk loadtxt ended with %d" % process.returncode)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    return times


def page_import_ms(driver, site, page, text, runs):
    """LOADTXT in the page on this export text, put in the site's storage as an
    upload would put it: from the navigation to the end shown, for each run."""
    probe = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": END_PROBE})["identifier"]
    driver.get(site.url + "?args=-s")
    page.wait_for("Your Name?")
    driver.execute_async_script("""
        const [text, done] = [arguments[0], arguments[arguments.length - 1]];
        const contents = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
        const request = indexedDB.open('klackk', 1);
        request.onsuccess = () => {
          const transaction = request.result.transaction('files', 'readwrite');
          transaction.objectStore('files').put(contents, 'klackk.tmp');
          transaction.objectStore('files').delete('klackk.mem');
          transaction.oncomplete = () => { request.result.close(); done(); };
        };""", base64.b64encode(text).decode())
    times = []
    for _ in range(runs):
        driver.get(site.url + "?args=loadtxt%20-s")
        page.wait_until(lambda: page.ended() is not None, "the end of the import", 300)
        if page.ended() != 0:
            raise RuntimeError("LOADTXT in the page ended with %d" % page.ended())
        times.append(driver.execute_script("return window.__endedAt"))
    driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": probe})
    return times


def import_cost(driver, site, page, program, runs=5):
    """Each side's time whole, and less its start: LOADTXT of a one-line text."""
    print("LOADTXT, median of %d, ms: the page (navigation to the end) / the terminal (start to exit); "
          "then each less its LOADTXT of one line" % runs)
    texts = [("one line", WIDEST_LINE), ("the largest export", WIDEST_LINE * MOST_MEMBERS),
             ("a 50 MB text", padded_export(50_000_000))]
    start = None
    for what, text in texts:
        in_page = statistics.median(page_import_ms(driver, site, page, text, runs))
        in_terminal = statistics.median(terminal_import_ms(program, text, runs)) if program else float("nan")
        if start is None:
            start = (in_page, in_terminal)
            print("  %-20s %9d bytes: %5.0f / %5.1f" % (what + ":", len(text), in_page, in_terminal))
            continue
        net = (in_page - start[0], in_terminal - start[1])
        print("  %-20s %9d bytes: %5.0f / %5.1f (%.1f x); less the start %5.0f / %5.1f (%.1f x; goal at most 5 x)"
              % (what + ":", len(text), in_page, in_terminal, in_page / in_terminal, net[0], net[1], net[0] / net[1]))


def main(site_directory, program):
    site = bt.Site(site_directory)
    profile = tempfile.mkdtemp(prefix="klackk-measure-")
    driver = bt.start_browser(profile)
    try:
        title_cost(driver, site, site_directory)
        page = bt.Page(driver, driver.current_window_handle)
        # At rest without the probe, which would watch every change.
        idle_cost(driver, profile, site, page)
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE})

        driver.get(site.url + "?args=bob%20-s")
        page.wait_for("GO !!!!")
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

        import_cost(driver, site, page, program)
    finally:
        driver.quit()
        site.close()
        shutil.rmtree(profile, ignore_errors=True)

    total = 0
    for name in sorted(os.listdir(site_directory)):
        # The gzipped copies beside the files, for servers that send them.
        if name.endswith(".gz"):
            continue
        with open(os.path.join(site_directory, name), "rb") as f:
            size = len(gzip.compress(f.read(), 9))
        total += size
        print("  %-22s %7d bytes gzipped" % (name, size))
    print("site gzipped: %d bytes (%.1f kB of 1000 bytes; goal: at most 100 kB)" % (total, total / 1000))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    default_program = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "klackk")
    program = sys.argv[2] if len(sys.argv) > 2 else default_program
    main(os.path.abspath(sys.argv[1]), os.path.abspath(program) if os.path.exists(program) else None)
