#!/usr/bin/env python3
"""KLACKK's screen as the page draws it on its canvas, read by its pixels in
a real headless Chromium: every look the game's cells take (normal, reverse,
blinking in both phases, invisible) with the block and shade glyphs and a
letter, every cell of the title screen where it stands and in its look, the
name's cursor in its column and a blinking prompt in both phases, a letter
the same at its first drawing and after, descenders whole, and cells of
whole device pixels where reverse video and block rows meet without a seam.

    python3 tests/web/page_drawing_test.py build-web/site
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page  # noqa: E402
from chromium_page import BLACK, GREY, ink_and_paper, near  # noqa: E402
from waiting import eventually  # noqa: E402

# The monochrome monitor's looks of the game's attributes: ink, paper, blinking.
LOOKS = {0x07: (GREY, BLACK, False), 0x70: (BLACK, GREY, False), 0x87: (GREY, BLACK, True),
         0x00: (BLACK, BLACK, False)}
# The glyphs drawn as shapes, by their code page codes, and a letter and a blank.
SHAPES = {0xDB: "full", 0xDC: "lower", 0xDF: "upper", 0xB0: "shade1", 0xB1: "shade2", 0xB2: "shade3",
          0x41: "letter", 0x20: "blank"}
GLYPHS = {"\u2588": "full", "\u2584": "lower", "\u2580": "upper", "\u2591": "shade1", "\u2592": "shade2",
          "\u2593": "shade3", " ": "blank"}

# The title screen's game area as the game draws it ("#" a full block), and
# its cells in reverse video (row: first and last column); the rest is normal.
TITLE = [
    " Hey! Welcome to the KLACK-OLYMPIC !!   ",
    "",
    "# #  #     #   ###  # #",
    "# #  #    # #  #    # # for",
    "##   #    ###  #    ##   HP95/100/200LX",
    "# #  #    # #  #    # #",
    "# #  ###  # #  ###  # #   by KLACKK '26 ",
    "",
    "         Your Name? ",
    "", "", "", "", "",
    "                          KLACKK ver 1.0",
]
TITLE_REVERSE = {1: (1, 40), 7: (25, 40), 15: (27, 40)}
# Where the name is typed, after the prompt (0-based row and column).
NAME_ROW, NAME_COLUMN = 8, 20

# Captures the facts the program gives the page's screen, for a screen of
# the test's own drawn on a canvas of its own.
FACTS_KEPT = """
import('./screen.js').then(({ Screen }) => {
  const setFacts = Screen.prototype.setFacts;
  Screen.prototype.setFacts = function (facts) { window.screenFacts ??= facts; return setFacts.call(this, facts); };
}).catch(() => {});
"""


def mix(paper, ink, share):
    return tuple(p + share * (i - p) for p, i in zip(paper, ink))


def shape_faults(cell, shape, ink, paper):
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
    # A letter: paper at the corner, and ink within unless the look shows none.
    faults = [] if near(cell["corner"], paper) else ["paper %s" % cell["corner"]]
    shown, _ = ink_and_paper(cell, "A")
    if ink == paper and shown is not None:
        faults.append("ink %s" % (shown,))
    if ink != paper and (shown is None or not near(shown, ink, 10)):
        faults.append("ink %s not %s" % (shown, ink))
    return faults


class DrawingTest(chromium_page.BrowserTestCase):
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
        seen = set()

        def both_phases_checked():
            drawn = page.cells(None)
            # The blinking row's letter tells the phase.
            blink_row = next(row for row, attribute in layout if LOOKS[attribute][2])
            phase = ink_and_paper(drawn[blink_row * 40 + 2 * list(SHAPES).index(0x41) + 1], "A")[0] is not None
            faults = []
            for row, attribute in layout:
                ink, paper, blinks = LOOKS[attribute]
                shown = ink if phase or not blinks else paper
                for i, code in enumerate(SHAPES):
                    cell = drawn[row * 40 + 2 * i + 1]
                    faults += ["row %d %s in %02x: %s" % (row, SHAPES[code], attribute, fault)
                               for fault in shape_faults(cell, SHAPES[code], shown, paper)]
                    faults += ["row %d blank after %s: %s" % (row, SHAPES[code], fault)
                               for fault in shape_faults(drawn[row * 40 + 2 * i + 2], "blank", GREY, BLACK)]
            self.assertEqual(faults, [], "phase on" if phase else "phase off")
            seen.add(phase)
            return seen == {True, False}
        self.assertTrue(eventually(both_phases_checked, 5, lambda left: None),
                        "blinking cells in both phases, seen: %s" % seen)

    def test_the_title_cell_by_cell_the_name_cursor_and_a_blinking_prompt(self):
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        title = [row.replace("#", "\u2588").ljust(40) for row in TITLE]
        self.assertEqual([row[:40] for row in page.rows()[:15]], title)
        drawn = page.cells()
        faults = []
        for r in range(15):
            first, last = TITLE_REVERSE.get(r + 1, (0, -1))
            for c in range(40):
                # The cursor's cell is looked at below.
                if (r, c) == (NAME_ROW, NAME_COLUMN):
                    continue
                ink, paper, _ = LOOKS[0x70 if first <= c + 1 <= last else 0x07]
                shape = GLYPHS.get(title[r][c], "letter")
                faults += ["row %d column %d %r: %s" % (r + 1, c + 1, title[r][c], fault)
                           for fault in shape_faults(drawn[r * 40 + c], shape, ink, paper)]
        self.assertEqual(faults, [])

        # The cursor stands after the name typed so far, on the cell's lower
        # rows, and blinks; the letter before it is drawn as it is.
        page.type("bob", 0.03)
        page.wait_until(lambda: page.text(9, 10, 23) == "Your Name? bob", "the name typed")
        cursor_column = NAME_COLUMN + len("bob")
        seen = set()

        def both_phases_of_the_cursor():
            cells = page.cells()
            cursor, before, after = (cells[NAME_ROW * 40 + cursor_column + d] for d in (0, -1, 1))
            self.assertTrue(near(cursor["upper"], BLACK), "the cursor's cell blank above the cursor's line")
            self.assertTrue(near(after["all"], BLACK), "nothing after the cursor")
            self.assertEqual(shape_faults(before, "letter", GREY, BLACK), [], "the last letter as it is")
            seen.add(ink_and_paper(cursor, " ")[0] is not None)
            return seen == {True, False}
        self.assertTrue(eventually(both_phases_of_the_cursor, 5, lambda left: None),
                        "the cursor in both phases, seen: %s" % seen)

        page.type("\n")
        page.wait_for("OK? (Yes/No/Quit)")
        self.assertEqual(page.looks(13, 12, 28, phases=2), "BBB.BBBBBBBBBBBBB", "the prompt's letters blink together")

    def test_a_letter_drawn_from_the_font_the_first_time_looks_as_it_does_after(self):
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        # The prompt's "a", the first of that letter drawn, and the same letter typed after it.
        page.type("a")
        page.wait_until(lambda: page.text(9, 21, 21) == "a", "the letter typed")
        cells = page.cells(rows=(9, 9))
        first, again = cells[8 * 40 + 15], cells[8 * 40 + 20]
        self.assertEqual([part for part in chromium_page.CELL_PARTS if not near(first[part], again[part])], [],
                         (first, again))

    def test_letters_with_descenders_are_drawn_whole(self):
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        page.type("ogjpqy", 0.03)
        page.wait_until(lambda: page.text(9, 21, 26) == "ogjpqy", "the letters typed")
        self.assertEqual(chromium_page.cut_descenders(self.driver, 9, 21, "ogjpqy"), [])

    def test_the_canvas_draws_reverse_video_and_block_rows_without_a_seam(self):
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        # The pixel colours at the edges of cells (1-based column and row).
        pixels = self.driver.execute_script("""
            const canvas = document.getElementById('screen');
            const w = canvas.width / 40, h = canvas.height / 15;
            const g = canvas.getContext('2d');
            const at = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data.slice(0, 3));
            const cell = (column, row, dx, dy) => at((column - 1) * w + dx * (w - 1), (row - 1) * h + dy * (h - 1));
            return {
              header: [cell(1, 1, 0, 0), cell(40, 1, 1, 1)],           // reverse video blanks
              blockBottom: cell(1, 3, 0, 1), blockTop: cell(1, 4, 0, 0),  // full blocks one above the other
              blockCorners: [cell(1, 5, 0, 0), cell(1, 5, 1, 0), cell(1, 5, 0, 1), cell(1, 5, 1, 1)],
              blank: cell(2, 3, 0, 1),                                   // a normal blank between them
              integral: Number.isInteger(w) && Number.isInteger(h),
            };""")
        normal, black = [170, 170, 170], [0, 0, 0]
        self.assertTrue(pixels["integral"], "whole device pixels per cell")
        self.assertEqual(pixels["header"], [normal, normal])
        self.assertEqual((pixels["blockBottom"], pixels["blockTop"]), (normal, normal), "no seam between block rows")
        self.assertEqual(pixels["blockCorners"], [normal] * 4)
        self.assertEqual(pixels["blank"], black)


if __name__ == "__main__":
    chromium_page.main(__doc__)
