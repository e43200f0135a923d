#!/usr/bin/env python3
"""KLACKK's screen as the page draws it on its canvas, read by its pixels in
a real headless Chromium: every look the game's cells take (normal, reverse,
blinking in both phases, invisible) with the block and shade glyphs and a
letter, every cell of the title screen where it stands, the name's cursor
in its column and a blinking prompt in both phases.

    python3 tests/web/page_drawing_test.py build-web/site
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page  # noqa: E402

GREY, BLACK = (170, 170, 170), (0, 0, 0)
# The monochrome monitor's looks of the game's attributes: ink, paper, blinking.
LOOKS = {0x07: (GREY, BLACK, False), 0x70: (BLACK, GREY, False), 0x87: (GREY, BLACK, True),
         0x00: (BLACK, BLACK, False)}
# The glyphs drawn as shapes, by their code page codes, and a letter and a blank.
SHAPES = {0xDB: "full", 0xDC: "lower", 0xDF: "upper", 0xB0: "shade1", 0xB1: "shade2", 0xB2: "shade3",
          0x41: "letter", 0x20: "blank"}
GLYPHS = {"\u2588": "full", "\u2584": "lower", "\u2580": "upper", "\u2591": "shade1", "\u2592": "shade2",
          "\u2593": "shade3", " ": "blank"}

# Captures the facts the program gives the page's screen, for a screen of
# the test's own drawn on a canvas of its own.
FACTS_KEPT = """
import('./screen.js').then(({ Screen }) => {
  const setFacts = Screen.prototype.setFacts;
  Screen.prototype.setFacts = function (facts) { window.screenFacts ??= facts; return setFacts.call(this, facts); };
}).catch(() => {});
"""

# The pixels of each cell of a canvas of 40 x 15 cells, summed up: the mean
# colour of the cell's upper and lower parts (a row either side of its
# middle left out), of the whole cell, its top left corner, and whether any
# pixel is near the colour asked for as ink.
CELLS = """
const [canvasId, inks] = arguments;
const canvas = canvasId ? document.getElementById(canvasId) : window.testCanvas;
const w = canvas.width / 40, h = canvas.height / 15;
const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
const at = (x, y) => 4 * (y * canvas.width + x);
const mean = (x0, y0, y1) => {
  const sum = [0, 0, 0];
  for (let y = y0; y < y1; y++) for (let x = x0; x < x0 + w; x++) for (let c = 0; c < 3; c++) sum[c] += pixels[at(x, y) + c];
  return sum.map((s) => s / (w * (y1 - y0)));
};
const cells = [];
for (let row = 0; row < 15; row++) for (let column = 0; column < 40; column++) {
  const x = column * w, y = row * h, ink = inks[row * 40 + column];
  let inked = false;
  for (let yy = y; yy < y + h && !inked; yy++) for (let xx = x; xx < x + w; xx++) {
    const p = at(xx, yy);
    if (Math.abs(pixels[p] - ink[0]) + Math.abs(pixels[p + 1] - ink[1]) + Math.abs(pixels[p + 2] - ink[2]) < 60) { inked = true; break; }
  }
  cells.push({ upper: mean(x, y, y + Math.floor(h / 2) - 1), lower: mean(x, y + Math.ceil(h / 2) + 1, y + h),
               all: mean(x, y, y + h), corner: Array.from(pixels.slice(at(x, y), at(x, y) + 3)), inked });
}
return { cells, w, h };
"""


def near(colour, expected, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def mix(paper, ink, share):
    return tuple(p + share * (i - p) for p, i in zip(paper, ink))


class DrawingTest(chromium_page.BrowserTestCase):
    def cells(self, canvas_id, inks):
        return self.driver.execute_script(CELLS, canvas_id, inks)

    def shape_faults(self, cell, shape, ink, paper):
        """What is wrong with a cell that should show `shape` in `ink` on `paper`."""
        expected = {
            "full": {"upper": ink, "lower": ink}, "lower": {"upper": paper, "lower": ink},
            "upper": {"upper": ink, "lower": paper}, "blank": {"upper": paper, "lower": paper},
        }
        if shape in expected:
            return ["%s %s not %s" % (part, cell[part], colour) for part, colour in expected[shape].items()
                    if not near(cell[part], colour)]
        if shape.startswith("shade"):
            share = int(shape[-1]) / 4
            return [] if near(cell["all"], mix(paper, ink, share), 10) else ["mean %s" % cell["all"]]
        # A letter: paper at the corner, ink within (the cell's `inked` looked
        # for its ink, or for the look's ink where it shows none).
        faults = [] if near(cell["corner"], paper) else ["paper %s" % cell["corner"]]
        if cell["inked"] != (ink != paper):
            faults.append("ink" if cell["inked"] else "no ink")
        return faults

    def test_every_look_with_every_block_and_shade_glyph_in_both_blink_phases(self):
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FACTS_KEPT})
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        # One row for each look, a cell of each glyph in it, one blank between.
        layout = [(2 * i + 1, attribute) for i, attribute in enumerate(LOOKS)]
        self.driver.execute_async_script("""
            const [layout, codes, done] = arguments;
            import('./screen.js').then(({ Screen }) => {
              const canvas = window.testCanvas = document.createElement('canvas');
              document.body.append(canvas);
              const screen = new Screen(canvas, document.createElement('div'), document.createElement('pre'),
                                        { written() {} });
              screen.setFacts(window.screenFacts);
              screen.layOut(40 * 9 * 2, 15 * 14 * 2);
              screen.displayTaken(true);
              const cells = new Uint8Array(80 * 25 * 2);
              for (let i = 0; i < 80 * 25; i++) cells[2 * i + 1] = 0x07;
              for (const [row, attribute] of layout)
                codes.forEach((code, i) => { cells[2 * (80 * row + 2 * i + 1)] = code; cells[2 * (80 * row + 2 * i + 1) + 1] = attribute; });
              screen.present(cells, 0, 0, false);
              done();
            });""", layout, list(SHAPES))
        # The ink looked for in each cell: its look's, or grey where the look shows no ink.
        inks = [list(GREY)] * 600
        for row, attribute in layout:
            ink, paper, _ = LOOKS[attribute]
            for i in range(len(SHAPES)):
                inks[row * 40 + 2 * i + 1] = list(ink if ink != paper else GREY)
        seen = set()
        deadline = time.monotonic() + 5
        while seen != {True, False}:
            self.assertTrue(time.monotonic() < deadline, "blinking cells in both phases, seen: %s" % seen)
            drawn = self.cells(None, inks)["cells"]
            # The blinking row's letter tells the phase.
            blink_row = next(row for row, attribute in layout if LOOKS[attribute][2])
            phase = drawn[blink_row * 40 + 2 * list(SHAPES).index(0x41) + 1]["inked"]
            faults = []
            for row, attribute in layout:
                ink, paper, blinks = LOOKS[attribute]
                shown = ink if phase or not blinks else paper
                for i, code in enumerate(SHAPES):
                    cell = drawn[row * 40 + 2 * i + 1]
                    faults += ["row %d %s in %02x: %s" % (row, SHAPES[code], attribute, fault)
                               for fault in self.shape_faults(cell, SHAPES[code], shown, paper)]
                    faults += ["row %d blank after %s: %s" % (row, SHAPES[code], fault)
                               for fault in self.shape_faults(drawn[row * 40 + 2 * i + 2], "blank", GREY, BLACK)]
            self.assertEqual(faults, [], "phase on" if phase else "phase off")
            seen.add(phase)

    def test_the_title_cell_by_cell_the_name_cursor_and_a_blinking_prompt(self):
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        rows = page.rows()
        attributes = [page.attributes(row, 1, 40) for row in range(1, 16)]
        inks = [list(LOOKS[attributes[r][c]][0]) for r in range(15) for c in range(40)]
        drawn = self.cells("screen", inks)
        # The name is typed after the prompt, where the cursor stands (looked at below).
        name_column = rows[8].index("Your Name? ") + len("Your Name? ")
        faults = []
        for r in range(15):
            for c in range(40):
                if (r, c) == (8, name_column):
                    continue
                ink, paper, _ = LOOKS[attributes[r][c]]
                shape = GLYPHS.get(rows[r][c], "letter")
                faults += ["row %d column %d %r: %s" % (r + 1, c + 1, rows[r][c], fault)
                           for fault in self.shape_faults(drawn["cells"][r * 40 + c], shape, ink, paper)]
        self.assertEqual(faults, [])

        # The cursor stands after the name typed so far, on the cell's lower
        # rows, and blinks; the letter before it is drawn as it is.
        page.type("bob", 0.03)
        page.wait_until(lambda: page.text(9, 10, 23) == "Your Name? bob", "the name typed")
        cursor_column = name_column + len("bob")
        seen = set()
        deadline = time.monotonic() + 5
        while seen != {True, False}:
            self.assertTrue(time.monotonic() < deadline, "the cursor in both phases, seen: %s" % seen)
            cells = self.cells("screen", [list(GREY)] * 600)["cells"]
            cursor, before, after = (cells[8 * 40 + cursor_column + d] for d in (0, -1, 1))
            self.assertTrue(near(cursor["upper"], BLACK), "the cursor's cell blank above the cursor's line")
            self.assertTrue(near(after["all"], BLACK), "nothing after the cursor")
            self.assertTrue(near(before["corner"], BLACK) and before["inked"], "the last letter as it is")
            seen.add(cursor["inked"])

        page.type("\n")
        page.wait_for("OK? (Yes/No/Quit)")
        prompt = page.rows()[12]
        first = prompt.index("O")
        self.assertEqual(page.attributes(13, first + 1, first + 17), [0x87] * 17)
        seen = set()
        deadline = time.monotonic() + 5
        while seen != {True, False}:
            self.assertTrue(time.monotonic() < deadline, "the prompt in both phases, seen: %s" % seen)
            cells = self.cells("screen", [list(GREY)] * 600)["cells"]
            inked = [cells[12 * 40 + c]["inked"] for c in range(first, first + 17) if prompt[c] != " "]
            self.assertIn(set(inked), ({True}, {False}), "the prompt's letters all in one phase")
            seen.add(inked[0])


if __name__ == "__main__":
    chromium_page.main(__doc__)
