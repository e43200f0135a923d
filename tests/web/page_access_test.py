#!/usr/bin/env python3
"""KLACKK's page for every player, in a real headless Chromium, read through
its accessibility tree: a phone typing through the game's text field, a
screen reader given the screen's rows and told the lines that matter, a
keyboard alone reaching the page's controls during a game while the
browser keeps its own keys at the name prompt, and the page around the
program (the usage text, the end, the icon).

    python3 tests/web/page_access_test.py build-web/site
"""
import os
import sys

from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page  # noqa: E402
from chromium_page import MARKER, Tree  # noqa: E402
from waiting import eventually  # noqa: E402

# A phone's keyboard over the lower part of the screen, as a browser that
# lays the page out behind it tells the page (its visual viewport ends above
# the keyboard); the test's own stand-in for one.
KEYBOARD = """
(() => {
  let top = null;
  const view = window.visualViewport;
  const height = Object.getOwnPropertyDescriptor(VisualViewport.prototype, 'height');
  Object.defineProperty(view, 'height', { get: () => top ?? height.get.call(view) });
  window.showKeyboard = (keyboardTop) => { top = keyboardTop; view.dispatchEvent(new Event('resize')); };
})();
"""


# Counts the audio contexts the page makes.
AUDIO_COUNTED = """
(() => {
  window.audioContexts = 0;
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(...options) { super(...options); ++window.audioContexts; }
  };
})();
"""


class AccessPage(chromium_page.BrowserTestCase):
    def tree(self):
        return Tree(self.driver)

    def screen_rows(self):
        return self.tree().screen_rows()

    def said(self):
        tree = self.tree()
        log = tree.find("log", "KLACKK says")
        return [] if log is None else tree.texts(log)

    def wait_until(self, condition, what, seconds=20):
        if not eventually(condition, seconds):
            raise AssertionError("timed out waiting for %s; the screen as read:\n%s\nread out: %r"
                                 % (what, "\n".join(self.screen_rows()[:15]), self.said()))

    def wait_for_row(self, row, text):
        """A row (1-based) of the screen as read that begins with `text`."""
        self.wait_until(lambda: len(self.screen_rows()) >= row and self.screen_rows()[row - 1].startswith(text),
                        "row %d to begin %r" % (row, text))

    def wait_for_said(self, text):
        self.wait_until(lambda: any(text in line for line in self.said()), "%r to be read out" % text)

    def wait_for_focus(self, role, name):
        self.wait_until(lambda: self.tree().focused() == (role, name), "the focus on %s %r" % (role, name))

    def press(self, key, code, key_code, modifiers=0, text=None):
        """A key pressed and let go through the browser's own input;
        whether the page held the browser's action for it back."""
        self.driver.execute_script(
            "window.heldBack = null; window.addEventListener('keydown', (e) => { window.heldBack = e.defaultPrevented; },"
            " { once: true });")
        event = {"key": key, "code": code, "windowsVirtualKeyCode": key_code, "modifiers": modifiers}
        if text:
            self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {**event, "type": "keyDown", "text": text})
        else:
            self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {**event, "type": "rawKeyDown"})
        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {**event, "type": "keyUp"})
        return self.driver.execute_script("return window.heldBack")

    def status_line(self):
        """The page's status line, as it is read out."""
        tree = self.tree()
        line = tree.find("status", "")
        return "" if line is None else tree.text(line)

    def rect(self, element_id):
        return self.driver.execute_script(
            "return document.getElementById(arguments[0]).getBoundingClientRect().toJSON()", element_id)

    def header_counts(self):
        """The hits and misses in the game's header."""
        header = self.screen_rows()[0]
        return int(header[22:25]), int(header[28:30])


class PhoneTest(AccessPage):
    def setUp(self):
        super().setUp()
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True})
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": KEYBOARD})

    def tap(self, x, y):
        point = [{"x": x, "y": y}]
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": point})
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def phone_types(self, text):
        """What a phone's keyboard does for each character: a key event of
        no known key (229), then the character put into the field."""
        for character in text:
            unknown = {"key": "Unidentified", "code": "", "windowsVirtualKeyCode": 229}
            self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {**unknown, "type": "rawKeyDown"})
            self.driver.execute_cdp_cmd("Input.insertText", {"text": character})
            self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {**unknown, "type": "keyUp"})

    def test_a_phone_taps_the_screen_and_types_a_name_and_a_game_through_its_keyboard(self):
        self.open("?args=-s")
        self.wait_for_row(9, "         Your Name?")
        screen = self.rect("screen")
        self.assertGreaterEqual(screen["width"], 0.95 * 390, "the game's area across the width")
        self.assertLess(screen["bottom"], 844 / 2, "the screen at the top, above where the keyboard comes")

        self.tap(screen["left"] + screen["width"] / 2, screen["top"] + screen["height"] / 2)
        self.wait_for_focus("textbox", "KLACKK keys")
        self.phone_types("bob")
        self.wait_for_row(9, "         Your Name? bob")
        self.press("Enter", "", 13, text="\r")
        self.wait_for_row(13, "           OK? (Yes/No/Quit)")
        self.phone_types("y")
        self.wait_for_row(10, MARKER)

        line = self.screen_rows()[8]
        self.phone_types(line[0])
        # A word the keyboard puts in at once, as when a suggestion is taken.
        self.driver.execute_cdp_cmd("Input.insertText", {"text": line[1:3]})
        # A word composed by the keyboard's input method, each letter sent as it comes.
        self.driver.execute_cdp_cmd("Input.imeSetComposition", {"text": line[3], "selectionStart": 1, "selectionEnd": 1})
        self.wait_until(lambda: self.header_counts() == (4, 0), "four hits")
        self.driver.execute_cdp_cmd("Input.imeSetComposition",
                                    {"text": line[3:5], "selectionStart": 2, "selectionEnd": 2})
        self.driver.execute_cdp_cmd("Input.insertText", {"text": line[3:5]})
        self.wait_until(lambda: self.header_counts() == (5, 0), "five hits, the composed word once")
        # A letter that no key of the PC's gives is a miss, not nothing.
        self.phone_types("\u0444")
        self.wait_until(lambda: self.header_counts() == (5, 1), "a miss")
        self.assertEqual(self.screen_rows()[9][:6], line[:5] + MARKER)
        field = self.tree().find("textbox", "KLACKK keys")
        self.assertIn(Tree.property(field, "value") or "", ("", None), "the field kept empty")

        # The keyboard comes up over the lower half: the screen stays above it, whole.
        self.driver.execute_script("window.showKeyboard(arguments[0])", 300)
        self.wait_until(lambda: self.rect("screen")["bottom"] <= 300, "the screen above the keyboard")
        self.assertGreater(self.rect("screen")["top"], 0)


class TextAtOnceTest(AccessPage):
    def compose(self, steps, committed):
        """An input method's composition, as its text grows, is taken back
        or is turned into other characters, then committed."""
        for text in steps:
            self.driver.execute_cdp_cmd("Input.imeSetComposition",
                                        {"text": text, "selectionStart": len(text), "selectionEnd": len(text)})
        self.driver.execute_cdp_cmd("Input.insertText", {"text": committed})

    def test_a_paste_comes_as_a_burst_of_keys_and_the_type_ahead_keeps_fifteen(self):
        self.open("?args=bob%20-s")
        self.wait_for_row(10, MARKER)
        line = self.screen_rows()[8].rstrip()
        self.assertGreater(len(line), 16)
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {"origin": self.site.url.rstrip("/"),
                                                                 "permissions": ["clipboardReadWrite"]})
        self.driver.execute_async_script("navigator.clipboard.writeText(arguments[0]).then(arguments[1])", line)
        # Paste from a menu (a phone's long press), which no key of the game's stands for.
        unknown = {"key": "Unidentified", "code": "", "windowsVirtualKeyCode": 229}
        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {**unknown, "type": "rawKeyDown", "commands": ["paste"]})
        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {**unknown, "type": "keyUp"})
        self.wait_until(lambda: self.header_counts() == (15, 0), "the first 15 characters typed")
        self.press(line[15].lower(), "Key" + line[15], ord(line[15]), text=line[15].lower())
        self.wait_until(lambda: self.header_counts() == (16, 0), "the key after the paste the 16th hit")
        # A word put in at once (a suggestion taken) is such a burst too: the rest of the line, then
        # wrong keys. A line may have fewer than 15 characters left (it has 24 to 39), and the keys
        # after its last are misses on the next line.
        self.driver.execute_cdp_cmd("Input.insertText", {"text": line[16:] + "#" * 15})
        hits = min(15, len(line) - 16)
        self.wait_until(lambda: self.header_counts() == (16 + hits, 15 - hits), "15 more, %d of them hits" % hits)
        if len(line) > 31:
            self.assertEqual(self.screen_rows()[9][:32].upper(), line[:31] + MARKER)
        else:
            self.assertTrue(self.screen_rows()[9].startswith(MARKER), "the next line begun")
        # Escape after them: once the game is over, every key before it has been taken, and no more counted.
        self.press("Escape", "Escape", 27)
        self.wait_for_said("Try again? (Y/N)")
        self.assertEqual(self.header_counts(), (16 + hits, 15 - hits))

    def test_a_composition_gives_what_it_added_and_a_question_mark_for_each_character_it_made(self):
        self.open("?args=-s")
        self.wait_for_row(9, "         Your Name?")
        self.driver.find_element("id", "keys").click()
        # A phone composing a word: each letter once as it comes, a Backspace for one taken back.
        self.compose(["b", "bo", "box", "bo", "bob"], "bob")
        self.wait_for_row(9, "         Your Name? bob ")
        # A Japanese input method: the romaji as they show, then kana for them.
        self.compose(["k", "\u304b", "\u304bn", "\u304b\u306a"], "\u304b\u306a")
        self.wait_for_row(9, "         Your Name? bobkn?? ")
        self.driver.find_element("id", "keys").send_keys("\n")
        self.wait_for_row(11, "         BOBKN??  : New Entry")


class LandscapePhoneTest(AccessPage):
    def setUp(self):
        super().setUp()
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 844, "height": 390, "deviceScaleFactor": 3, "mobile": True})
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": KEYBOARD})

    def test_with_the_keyboard_up_the_controls_fold_away_and_unfold_at_their_button(self):
        self.open("?args=-s")
        self.wait_for_row(9, "         Your Name?")
        self.driver.execute_script("window.showKeyboard(arguments[0])", 200)
        # The screen takes the height left above the keyboard but a line's room under it.
        self.wait_until(lambda: self.rect("screen")["height"] >= 200 - 2 * 40 and self.rect("screen")["bottom"] <= 200,
                        "the screen large above the keyboard, not %r" % self.rect("screen"))
        button = self.tree().find("button", "Controls")
        self.assertEqual(Tree.property(button, "expanded"), False, "the controls folded into their button")
        self.assertIsNone(self.tree().find("button", "Download report"))
        self.driver.find_element("id", "show-controls").click()
        self.wait_until(lambda: self.tree().find("button", "Download report") is not None, "the controls unfolded")
        self.assertEqual(Tree.property(self.tree().find("button", "Controls"), "expanded"), True)


class ScreenReaderTest(AccessPage):
    def test_the_rows_are_text_and_the_prompts_lines_and_results_are_read_out(self):
        self.open("?args=-s")
        self.wait_for_row(9, "         Your Name?")
        tree = self.tree()
        region = tree.find("region", "KLACKK screen")
        rows = tree.texts(region)
        self.assertEqual(len(rows), 25, "the screen's 25 rows")
        self.assertEqual(rows[0][:40], " Hey! Welcome to the KLACK-OLYMPIC !!   ")
        self.assertEqual(rows[14][:40], "                          KLACKK ver 1.0")
        self.assertIsNone(tree.live_from(region), "the rows are no live region")
        self.assertEqual(tree.live_from(tree.find("log", "KLACKK says")), "polite")
        self.wait_for_said("Your Name?")
        self.assertNotIn("HP95/100/200LX", self.said(), "a new screen read by its first line and the cursor's")

        self.driver.find_element("id", "keys").send_keys("bob\n")
        self.wait_for_said("OK? (Yes/No/Quit)")
        self.assertIn("BOB : New Entry", self.said())
        self.driver.find_element("id", "keys").send_keys("y")
        self.wait_for_said("GO !!!!")
        self.assertFalse([line for line in self.said() if "Lap TM" in line or "MISS:" in line], self.said())
        self.wait_for_row(10, MARKER)
        line = self.screen_rows()[8]
        self.wait_until(lambda: self.said()[-1] == line.strip(), "the line to type read out")
        self.driver.find_element("id", "keys").send_keys(line[:3])
        self.wait_until(lambda: self.header_counts() == (3, 0), "three hits")
        # The big digits of the time and the score change; their row's words stay as they were.
        clock = self.screen_rows()[2]
        self.wait_until(lambda: self.screen_rows()[2] != clock, "the clock's digits to change")
        self.assertEqual(self.said()[-1], line.strip(), "the keys typed and the counts are not read out")

        self.driver.find_element("id", "keys").send_keys(Keys.ESCAPE)
        self.wait_for_said("Try again? (Y/N)")
        said = self.said()
        self.assertIn("GAME OVER ! SCORE: 3 MISS-RATE: 0.0%", said)
        self.assertTrue(any("Your Rank : Cadet" in line for line in said), said)


class KeyboardTest(AccessPage):
    def test_the_controls_come_first_and_the_browser_keeps_its_keys_at_the_name_prompt(self):
        self.open("?args=-s")
        self.wait_for_row(9, "         Your Name?")
        self.wait_for_focus("textbox", "KLACKK keys")
        help_text = " ".join(self.tree().texts(self.tree().find("banner", "")))
        self.assertIn("Alt with a comma (Alt+,) moves to these controls", help_text)
        # Keys that the name's line would drop are the browser's.
        for key, code, key_code, modifiers in (("F5", "F5", 116, 0), ("r", "KeyR", 82, 2), ("f", "KeyF", 70, 2),
                                               ("l", "KeyL", 76, 2)):
            self.assertFalse(self.press(key, code, key_code, modifiers), key)
        # The controls are the first Tab stops, the game's keys the last.
        self.assertFalse(self.press("Tab", "Tab", 9, 8))
        self.wait_for_focus("button", "Remove export text")
        self.assertFalse(self.press("Tab", "Tab", 9))
        self.wait_for_focus("textbox", "KLACKK keys")
        self.assertTrue(self.press("a", "KeyA", 65, text="a"), "a letter is the game's")
        self.wait_for_row(9, "         Your Name? a")

    def test_at_every_prompt_the_keys_it_passes_over_are_the_browsers(self):
        reload, reload_ctrl, other = ("F5", "F5", 116, 0), ("r", "KeyR", 82, 2), ("x", "KeyX", 88, 0)

        def held_back(key, code, key_code, modifiers):
            return self.press(key, code, key_code, modifiers, text=key if modifiers == 0 and len(key) == 1 else None)

        self.open("?args=-s")
        self.wait_for_row(9, "         Your Name?")
        self.assertEqual([held_back(*key) for key in (reload, reload_ctrl)], [False, False], "the name prompt")
        self.driver.find_element("id", "keys").send_keys("bob\n")
        self.wait_for_row(13, "           OK? (Yes/No/Quit)")
        # Any character key answers; F5 and the control keys are passed over.
        self.assertEqual([held_back(*key) for key in (reload, reload_ctrl)], [False, False], "at OK?")
        self.assertTrue(held_back("y", "KeyY", 89, 0), "Y answers")
        self.wait_for_row(10, MARKER)
        self.assertTrue(held_back(*reload), "in a game every key is the game's")
        self.wait_until(lambda: self.header_counts() == (0, 1), "F5 a miss")
        self.driver.find_element("id", "keys").send_keys(Keys.ESCAPE)
        self.wait_for_said("Try again? (Y/N)")
        # Only Y and N answer: the browser keeps the rest.
        self.assertEqual([held_back(*key) for key in (reload, reload_ctrl, other)], [False, False, False],
                         "at Try again?")
        self.assertTrue(held_back("n", "KeyN", 78, 0), "N answers")
        self.wait_for_said("** KLACK RANKING **")

    def test_during_a_game_alt_comma_reaches_the_controls_and_tab_comes_back(self):
        self.open("?args=bob%20-s")
        self.wait_for_row(10, MARKER)
        line = self.screen_rows()[8]
        self.assertTrue(self.press("F5", "F5", 116), "in a game F5 is the game's")
        self.wait_until(lambda: self.header_counts() == (0, 1), "F5 a miss")
        self.press(",", "Comma", 188, 1)
        self.wait_for_focus("checkbox", "Sound off")
        self.press(" ", "Space", 32, text=" ")
        self.wait_until(lambda: Tree.property(self.tree().find("checkbox", "Sound off"), "checked") == "true",
                        "Sound off checked by its key")
        for name in ("Download report", "Download export text", "Upload export text", "Remove export text"):
            self.press("Tab", "Tab", 9)
            self.wait_for_focus("button", name)
        self.press("Tab", "Tab", 9)
        self.wait_for_focus("textbox", "KLACKK keys")
        self.press(line[0].lower(), "Key" + line[0], ord(line[0]), text=line[0].lower())
        self.wait_until(lambda: self.header_counts() == (1, 1), "the key after the controls a hit")


class SoundTest(AccessPage):
    def test_silence_and_sound_off_start_no_audio_and_sound_off_is_kept(self):
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": AUDIO_COUNTED})
        self.open("?args=bob%20-s")
        self.wait_for_row(10, MARKER)
        line = self.screen_rows()[8]
        self.driver.find_element("id", "keys").send_keys(line[:2])
        self.wait_until(lambda: self.header_counts() == (2, 0), "two keys taken")
        self.assertEqual(self.driver.execute_script("return window.audioContexts"), 0, "-s: no audio at all")

        # Waiting for a key before the start signal, the page lets a keyboard reach Sound off,
        # which starts the game with no sound.
        self.open("?args=late")
        self.wait_until(lambda: self.driver.find_element("id", "message").text == "Press a key or click to start",
                        "the page asking for a key")
        for name in ("Remove export text", "Upload export text", "Download export text", "Download report"):
            self.press("Tab", "Tab", 9, 8)
            self.wait_for_focus("button", name)
        self.press("Tab", "Tab", 9, 8)
        self.wait_for_focus("checkbox", "Sound off")
        self.press(" ", "Space", 32, text=" ")
        self.wait_for_row(1, "KLACKK ver 1.0 S: 1")
        self.open("?args=late")
        self.wait_until(lambda: Tree.property(self.tree().find("checkbox", "Sound off"), "checked") == "true",
                        "Sound off kept across the reload")
        # With the sound off the program does not wait for a key: the game begins.
        self.wait_for_row(1, "KLACKK ver 1.0 S: 1")
        self.assertEqual(self.driver.execute_script("return window.audioContexts"), 0, "Sound off: no audio at all")


class SoundAndResultTest(AccessPage):
    def test_a_new_record_is_read_out_once_with_the_fanfare_between_its_words(self):
        self.open("?args=bob")
        self.wait_until(lambda: self.driver.find_element("id", "message").text == "Press a key or click to start",
                        "the page asking for a key")
        self.press("x", "KeyX", 88, text="x")
        self.wait_for_row(10, MARKER)
        line = self.screen_rows()[8]
        self.driver.find_element("id", "keys").send_keys(line[:3].lower())
        self.wait_until(lambda: self.header_counts() == (3, 0), "three hits")
        self.driver.find_element("id", "keys").send_keys(Keys.ESCAPE)
        self.wait_for_said("Try again? (Y/N)")
        said = self.said()
        self.assertEqual(len([line for line in said if "New record!" in line]), 1, said)
        self.assertTrue(any("Your Rank : Cadet" in line for line in said), said)

    def test_a_browser_whose_audio_never_runs_says_that_the_game_plays_silently(self):
        # The test's stand-in for a browser with no audio device: its audio never starts.
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
            "source": "AudioContext.prototype.resume = () => new Promise(() => {});"})
        self.open("?args=bob")
        self.wait_until(lambda: self.driver.find_element("id", "message").text == "Press a key or click to start",
                        "the page asking for a key")
        self.press("x", "KeyX", 88, text="x")
        self.wait_for_row(10, MARKER)
        self.wait_until(lambda: "the game plays silently" in self.status_line(), "the page to say that no sound comes")
        self.assertIn("no audio device", self.status_line())


class AroundTheProgramTest(AccessPage):
    def test_the_usage_text_and_the_end_stand_in_the_flow_with_play_again_focused(self):
        self.open("?args=-%3F")
        self.wait_for_focus("button", "Play again")
        output, status = self.rect("output"), self.rect("ended")
        self.assertEqual(self.rect("screen")["height"], 0, "no screen while the program does not use it")
        self.assertLess(output["top"], 200, "the usage text at the top")
        self.assertGreaterEqual(status["top"], output["bottom"], "the status line under the usage text")
        texts = " ".join(self.tree().texts(self.tree().find("main", "")))
        self.assertIn("Usage: klackk [yourname] [options]", texts)
        self.assertIn("KLACKK ended with status 1.", texts)
        tree = self.tree()
        ended = [node for node in tree.nodes if "KLACKK ended with status 1." in tree.text(node)]
        self.assertEqual(tree.live_from(ended[-1]), "polite", "the end is read out")
        self.assertIsNone(tree.find("textbox", "KLACKK keys"), "the game's field, which takes no keys now, no Tab stop")
        missing = [entry["message"] for entry in self.driver.get_log("browser") if "404" in entry["message"]]
        self.assertEqual(missing, [], "every file of the site found, its icon too")

        self.open("?args=loadtxt%20-s")
        self.wait_until(lambda: any("Can't find: klackk.tmp" in row for row in self.screen_rows()), "the refusal")
        # The game's focus ring stands out from the black page by at least 3 to 1.
        self.wait_for_focus("textbox", "KLACKK keys")
        before = self.rect("screen")
        ring = chromium_page.screenshot(self.driver, before["left"] + before["width"] / 2, before["bottom"], 1, 4)
        brightest = max((pixel for row in ring for pixel in row), key=sum)
        self.assertGreaterEqual(chromium_page.contrast(brightest, (0, 0, 0)), 3, ring)
        self.driver.find_element("id", "keys").send_keys(" ")
        self.wait_for_focus("button", "Play again")
        self.assertEqual(self.rect("screen"), before, "the screen stays where it was after the end")


if __name__ == "__main__":
    chromium_page.main(__doc__)
