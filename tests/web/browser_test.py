#!/usr/bin/env python3
"""The browser build of KLACKK in a real headless Chromium, over a local server:
a whole game read off the page as its player reads it (the screen's rows
through the accessibility tree, the looks of its cells by the canvas's
pixels), the member file kept across a reload, and two tabs playing at once
into one member file.

    python3 tests/web/browser_test.py build-web/site
"""
import base64
import os
import struct
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page  # noqa: E402
from chromium_page import MARKER  # noqa: E402
from waiting import eventually  # noqa: E402

# Set before the page's scripts run: an audio worklet of the test's own,
# fed what the page's first worklet node sends to the loudspeaker, keeping
# every sample until the test asks for them.
RECORDER = """
(() => {
  const source = `registerProcessor('test-recorder', class extends AudioWorkletProcessor {
    chunks = [];
    constructor() {
      super();
      this.port.onmessage = () => {
        let length = 0;
        for (const chunk of this.chunks) length += chunk.length;
        const all = new Float32Array(length);
        let at = 0;
        for (const chunk of this.chunks) { all.set(chunk, at); at += chunk.length; }
        this.chunks = [];
        this.port.postMessage(all, [all.buffer]);
      };
    }
    process(inputs) {
      if (inputs[0].length > 0) this.chunks.push(inputs[0][0].slice());
      return true;
    }
  });`;
  const recorderUrl = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  const addModule = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = function (url, options) {
    return addModule.call(this, recorderUrl).then(() => addModule.call(this, url, options));
  };
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (destination, ...rest) {
    if (destination instanceof AudioDestinationNode && this instanceof AudioWorkletNode && !window.speakerRecorder) {
      const node = new AudioWorkletNode(this.context, 'test-recorder', { numberOfOutputs: 0 });
      connect.call(this, node);
      window.speakerRecorder = { node, context: this.context };
    }
    return connect.call(this, destination, ...rest);
  };
})();
"""

TICK_SECONDS = 65536 / 1193182
# The start jingle "_1C1G1c2_2c1_1e1_1c1_1e1_1g9": its notes, equal-tempered
# with A4 = 440 Hz, and their lengths in ticks.
JINGLE = [(261.626, 1), (391.995, 1), (523.251, 2), (523.251, 1), (659.255, 1), (523.251, 1), (659.255, 1),
          (783.991, 9)]


def tones(samples, rate):
    """The stretches of one pitch in a recording: (frequency, seconds, start
    in seconds) each, from the rising zero crossings, a silence or a change of
    pitch ending one."""
    crossings = []
    for i in range(1, len(samples)):
        a, b = samples[i - 1], samples[i]
        if a < 0 <= b and b - a > 0.02:
            crossings.append((i - 1 + (-a) / (b - a)) / rate)
    found = []
    start = 0
    for i in range(1, len(crossings) + 1):
        if i < len(crossings):
            period = crossings[i] - crossings[i - 1]
            previous = crossings[i - 1] - crossings[i - 2] if i - start >= 2 else period
            if period < 1.5 * previous and abs(period - previous) <= 0.02 * previous:
                continue
            if i - start == 1 and period < 1.5 * previous:
                continue
        cycles = i - 1 - start
        if cycles >= 4:
            span = crossings[i - 1] - crossings[start]
            frequency = cycles / span
            found.append((frequency, span + 1 / frequency, crossings[start]))
        start = i
    return found


class BrowserTest(chromium_page.BrowserTestCase):
    def test_a_game_from_sign_in_to_the_ranking_and_the_member_after_a_reload(self):
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        self.assertEqual(page.text(1, 1, 40), " Hey! Welcome to the KLACK-OLYMPIC !!   ")
        self.assertEqual(page.looks(1, 1, 40), "R" * 40, "the greeting in reverse video")
        self.assertEqual(page.text(3, 1, 24), "\u2588 \u2588  \u2588     \u2588   \u2588\u2588\u2588  \u2588 \u2588 ")
        page.type("bob\n", 0.03)
        page.wait_for("OK? (Yes/No/Quit)")
        self.assertEqual(page.text(11, 10, 30), "BOB      : New Entry ")
        self.assertEqual(page.looks(13, 12, 28, phases=2), "BBB.BBBBBBBBBBBBB", "the question blinking")
        page.type("y")
        page.wait_for("GO !!!!")
        typed = self.play_line(page, 10)
        page.wait_until(lambda: page.text(10, 11, 11) == MARKER, "the marker ten columns on")
        self.assertEqual(page.text(10, 1, 10), typed)
        self.assertEqual(page.looks(10, 1, 11, phases=2), "." * 10 + "B", "typed keys normal, the marker blinking")
        self.assertEqual(page.text(1, 1, 40), "KLACKK ver 1.0 S: 1 H: 10 M: 0  BOB     ")
        self.assertEqual(page.looks(1, 1, 40), "R" * 40, "the header in reverse video")
        expected = page.text(9, 11, 11)
        page.type("##", 0.05)
        page.wait_until(lambda: page.text(1, 27, 30) == "M: 2", "two misses in the header")
        self.assertEqual(page.text(12, 10, 12), expected + expected + "=")
        self.assertEqual(page.looks(12, 10, 12), "RR.", "the misses in reverse on the miss bar")
        page.type(Keys.ESCAPE)
        page.wait_for("Try again? (Y/N)")
        self.assertEqual(page.text(9, 1, 40), " GAME OVER !  SCORE:  8 MISS-RATE:16.7% ")
        page.type("n")
        page.wait_for("** KLACK RANKING **")
        self.assertTrue(page.shows("BOB"))
        page.type(" ")
        page.wait_until(lambda: page.ended() is not None, "the end of the program")
        self.assertEqual(page.ended(), 0)
        self.assertIn("status 0", page.end_text())

        self.driver.refresh()
        page.wait_for("Your Name?")
        page.type("bob\n", 0.03)
        page.wait_for("OK? (Yes/No/Quit)")
        self.assertFalse(page.shows("New Entry"), "BOB is a member after the reload")
        self.assertTrue(page.shows("BOB"))

    def test_two_tabs_play_at_once_and_both_games_land_in_the_member_file(self):
        first = self.open("?args=alice%20-s")
        second = self.open("?args=carol%20-s", new_window=True)
        for page in (first, second):
            page.wait_for("GO !!!!")
        for page, keys in ((first, 3), (second, 5)):
            self.play_line(page, keys)
        for page in (first, second):
            page.type(Keys.ESCAPE)
        for page in (first, second):
            page.wait_for("Try again? (Y/N)")
            page.type("n")
        for page in (first, second):
            page.wait_for("** KLACK RANKING **")
            page.type(" ")
            page.wait_until(lambda: page.ended() is not None, "the end of the program")
        stored = first.member_file()
        self.assertIn(b"ALICE", stored)
        self.assertIn(b"CAROL", stored)

    def test_the_end_shows_the_status_and_plays_again(self):
        page = self.open("?args=loadtxt%20-s")
        page.wait_for("Can't find: klackk.tmp")
        page.type(" ")
        page.wait_until(lambda: page.ended() is not None, "the end of the program")
        self.assertEqual(page.ended(), 1)
        self.assertIn("status 1", page.end_text())
        self.driver.find_element("id", "again").click()
        page.wait_for("Can't find: klackk.tmp")

        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL).perform()
        page.wait_until(lambda: page.ended() is not None, "the end of the program")
        self.assertEqual(page.ended(), 255, "Ctrl-C at the name prompt is a keyboard break")
        self.assertTrue(page.shows("^C"))

    def test_keys_come_as_the_dos_codes_a_terminal_gives(self):
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        # The test's own window on the program: the codes it makes of each key
        # the page sends it, which go no further.
        self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            import('./wasm_program.js').then(({ WasmProgram }) => {
              window.decoded = [];
              WasmProgram.prototype.sendKey = function (pressed) {
                const codes = this.decodeKey(pressed);
                window.decoded.push(codes);
                return codes !== null;
              };
              done();
            });""")
        cases = [  # (key, code, modifiers), the codes DOS delivers, as a terminal gives them
            ("Enter", "Enter", "", [13, 0]), ("Backspace", "Backspace", "", [8, 0]), ("Escape", "Escape", "", [27, 0]),
            ("Tab", "Tab", "", [9, 0]), ("Tab", "Tab", "shift", [0, 15]), ("@", "Digit2", "ctrl shift", None),
            ("[", "BracketLeft", "ctrl", [27, 0]), ("1", "Digit1", "ctrl", None), ("F11", "F11", "", None),
            ("F12", "F12", "", None), (" ", "Space", "", [32, 0]),
            ("\u00e9", "Digit2", "", [0x82, 0]), ("\u00fc", "BracketLeft", "", [0x81, 0]),
            ("\u00df", "Minus", "", [0xE1, 0]), ("\u03bc", "KeyM", "", [0xE6, 0]),
            # A letter the code page lacks is the question mark that stands for it.
            ("\u20ac", "KeyE", "", [0x3F, 0]), ("\u0444", "KeyA", "", [0x3F, 0]),
            ("Shift", "ShiftLeft", "shift", None), ("Dead", "Quote", "", None),
            # AltGr (Ctrl and Alt) types what the layout gives; a Mac's Option key types a character for
            # Alt with a letter or a digit, whose place counts.
            ("@", "KeyQ", "ctrl alt", [0x40, 0]), ("\u00e5", "KeyA", "alt", [0, 30]), ("\u00a1", "Digit1", "alt", [0, 120]),
            (" ", "Space", "alt", [32, 0]), (".", "Period", "alt", None), ("!", "Digit1", "alt shift", None),
        ]
        letters = "abcdefghijklmnopqrstuvwxyz"
        cases += [(letter, "Key" + letter.upper(), "", [ord(letter), 0]) for letter in letters]
        cases += [(letter.upper(), "Key" + letter.upper(), "shift", [ord(letter.upper()), 0]) for letter in letters]
        cases += [(letter, "Key" + letter.upper(), "ctrl", [i + 1, 0]) for i, letter in enumerate(letters)]
        cases += [(digit, "Digit" + digit, "", [ord(digit), 0]) for digit in "0123456789"]
        cases += [(shifted, "Digit" + digit, "shift", [ord(shifted), 0]) for digit, shifted in zip("1234567890", "!@#$%^&*()")]
        # The function, cursor and editing keys give their scan codes whatever modifiers are held.
        named = [("F%d" % n, 58 + n) for n in range(1, 11)] + [
            ("ArrowUp", 72), ("ArrowDown", 80), ("ArrowLeft", 75), ("ArrowRight", 77), ("Home", 71), ("End", 79),
            ("PageUp", 73), ("PageDown", 81), ("Insert", 82), ("Delete", 83)]
        for modifiers in ("", "shift", "ctrl", "alt"):
            cases += [(name, name, modifiers, [0, scan]) for name, scan in named]
        # Alt with a letter gives the letter key's scan code, with the row 1 to 0, - and = the codes 120 to 131;
        # Alt with a comma is the page's own key to its controls (page_access_test.py).
        alt_letters = dict(zip("qwertyuiopasdfghjklzxcvbnm", [16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                                                              33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50]))
        cases += [(letter, "Key" + letter.upper(), "alt", [0, scan]) for letter, scan in alt_letters.items()]
        cases += [(letter.upper(), "Key" + letter.upper(), "alt shift", [0, scan]) for letter, scan in alt_letters.items()]
        cases += [(digit, "Digit" + digit, "alt", [0, 120 + i]) for i, digit in enumerate("1234567890")]
        cases += [("-", "Minus", "alt", [0, 130]), ("=", "Equal", "alt", [0, 131])]
        pressed = []
        for key, code, modifiers, expected in cases:
            self.press(key, code, modifiers)
            pressed.append(((key, code, modifiers), expected))
            # A character a phone's keyboard types into the game's field gives what its key gives.
            if len(key) == 1 and modifiers in ("", "shift"):
                self.driver.execute_cdp_cmd("Input.insertText", {"text": key})
                pressed.append((("typed", key), expected))
        decoded = self.driver.execute_script("return window.decoded")
        for at, (what, expected) in enumerate(pressed):
            self.assertEqual(decoded[at] if at < len(decoded) else "nothing", expected, what)
        self.assertEqual(len(decoded), len(pressed), "one decoding a key")

    def press(self, key, code, modifiers=""):
        """A key pressed and let go, through the browser's own input."""
        bits = sum(bit for name, bit in (("alt", 1), ("ctrl", 2), ("meta", 4), ("shift", 8)) if name in modifiers)
        typed = len(key) == 1 and not ("ctrl" in modifiers or "alt" in modifiers or "meta" in modifiers)
        event = {"modifiers": bits, "key": key, "code": code}
        if typed:
            self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {**event, "type": "keyDown", "text": key})
        else:
            self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {**event, "type": "rawKeyDown"})
        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {**event, "type": "keyUp"})

    def test_closing_the_page_during_a_game_hangs_up_and_puts_the_last_score_back(self):
        page = self.open("?args=bob%20-s")
        page.wait_for("GO !!!!")
        self.play_line(page, 10)
        page.type(Keys.ESCAPE)
        page.wait_for("Try again? (Y/N)")
        page.type("y")
        page.wait_until(lambda: page.text(1, 16, 19) == "S: 1" and page.text(10, 1, 1) == MARKER,
                        "the second game")
        self.play_line(page, 3)
        page.wait_until(lambda: page.text(1, 21, 25) == "H:  3", "three hits")
        self.driver.get("about:blank")  # the page goes away mid-game
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        page.type("bob\n", 0.03)  # the sign-in reads the member file under its lock
        page.wait_for("OK? (Yes/No/Quit)")
        record = page.member_file()
        self.assertEqual(len(record), 42)
        self.assertEqual(record[1:9], b"BOB     ")
        games = record[20] | record[21] << 8
        last = record[38] | record[39] << 8
        self.assertEqual((games, last), (1, 10), "the unfinished game is not counted, its last score is back")

    def test_a_page_left_for_another_and_come_back_to_starts_afresh_with_the_last_score_back(self):
        page = self.open("?args=-s")
        page.wait_for("Your Name?")
        page.type("bob\n", 0.03)
        page.wait_for("OK? (Yes/No/Quit)")
        page.type("y")
        page.wait_for("GO !!!!")
        self.play_line(page, 10)
        page.type(Keys.ESCAPE)
        page.wait_for("Try again? (Y/N)")
        page.type("y")
        page.wait_until(lambda: page.text(1, 21, 25) == "H:  0" and page.text(10, 1, 1) == MARKER, "the second game")
        self.play_line(page, 3)
        page.wait_until(lambda: page.text(1, 21, 25) == "H:  3", "three hits")
        # Away to another page of the site, and back: the browser may keep the page in its back/forward cache.
        self.driver.get(self.site.url + "favicon.svg")
        self.driver.back()
        page.wait_for("Your Name?")
        self.assertIsNone(page.end_text(), "a page that starts afresh, not the one that hung up")
        self.assertEqual(page.message(), "")
        page.type("bob\n", 0.03)
        page.wait_for("OK? (Yes/No/Quit)")
        record = page.member_file()
        self.assertEqual(len(record), 42)
        games, last = record[20] | record[21] << 8, record[38] | record[39] << 8
        self.assertEqual((games, last), (1, 10), "the unfinished game is not counted, its last score is back")

    def test_a_tab_waits_while_another_holds_the_member_file(self):
        holder = self.open("?args=-s")
        holder.wait_for("Your Name?")
        self.driver.execute_script("""
            navigator.locks.request('klackk:klackk.mem', () => new Promise((release) => { window.letGo = release; }));""")
        player = self.open("?args=-s", new_window=True)
        player.wait_for("Your Name?")
        player.type("bob\n", 0.03)
        # The sign-in has got as far as the member file once its lock request waits behind the holder's.
        holder.focus()
        self.assertTrue(eventually(lambda: self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            navigator.locks.query().then((state) => done(state.pending.some((lock) => lock.name === 'klackk:klackk.mem')));"""), 10),
            "the sign-in's request for the member file's lock")
        self.assertFalse(player.shows("OK?"), "the sign-in waits for the member file")
        holder.focus()
        self.driver.execute_script("window.letGo()")
        player.wait_for("OK? (Yes/No/Quit)", 5)

    def test_with_a_name_given_the_page_asks_for_a_key_and_the_start_signal_plays_in_full_and_in_time(self):
        # The test's own recorder of what the speaker sends to the loudspeaker.
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": RECORDER})
        page = self.open("?args=bob")
        # The program would sound before the player's first gesture: it waits for one.
        page.wait_until(lambda: page.message() == "Press a key or click to start", "the page asking for a key")
        page.wait_for("BOB      : New Entry")
        self.assertFalse(page.shows("READY !"), "no start signal before the key")
        page.type("x")
        page.wait_until(lambda: page.message() == "", "the prompt gone at the key")
        self.assert_start_signal_heard_in_time()

    def test_notes_made_before_a_late_start_of_the_audio_keep_their_lengths(self):
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": RECORDER})
        # The test's stand-in for audio that takes long to start: the speaker's worklet comes three
        # seconds late, and the program, which waits two, plays its start signal meanwhile.
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            const addModule = AudioWorklet.prototype.addModule;
            AudioWorklet.prototype.addModule = function (...rest) {
              return new Promise((resolve) => setTimeout(resolve, 3000)).then(() => addModule.apply(this, rest));
            };"""})
        page = self.open("?args=bob")
        page.wait_until(lambda: page.message() == "Press a key or click to start", "the page asking for a key")
        page.type("x")
        page.wait_for("READY !")
        self.assert_start_signal_heard_in_time()

    def assert_start_signal_heard_in_time(self):
        """The jingle, the two count ticks a second apart and GO, as the
        program spaces them, in what the recorder heard."""
        signal = JINGLE + [(1193182 / 2048, 2), (1193182 / 2048, 2), (1193182 / 1024, 8)]
        samples = []

        def whole_signal_heard():
            got = self.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                const recorder = window.speakerRecorder;
                if (!recorder) { done(null); return; }
                recorder.node.port.onmessage = (event) => {
                  const bytes = new Uint8Array(event.data.buffer);
                  let text = '';
                  for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
                  done([recorder.context.sampleRate, btoa(text)]);
                };
                recorder.node.port.postMessage('send');""")
            if got is None:
                return None
            rate, data = got
            raw = base64.b64decode(data)
            samples.extend(struct.unpack("<%df" % (len(raw) // 4), raw))
            heard = [tone for tone in tones(samples, rate) if tone[1] > 0.5 * TICK_SECONDS]
            # Done once GO has sounded and ended.
            if len(heard) >= len(signal) and heard[len(signal) - 1][2] + heard[len(signal) - 1][1] + 0.1 < len(samples) / rate:
                return heard
            return None
        heard = eventually(whole_signal_heard, 20, lambda left: time.sleep(min(left, 0.2)))
        self.assertIsNotNone(heard, "the speaker sounds the whole start signal")
        for (frequency, seconds, _), (expected, ticks) in zip(heard, signal):
            self.assertLess(abs(frequency - expected) / expected, 0.01, heard)
            # A change may reach the audio thread up to a tick late, and more under a loaded machine.
            self.assertLessEqual(abs(seconds - ticks * TICK_SECONDS), 1.5 * TICK_SECONDS, heard)
        jingle_end = heard[len(JINGLE) - 1][2] + heard[len(JINGLE) - 1][1]
        first_tick, second_tick, go = (tone[2] for tone in heard[len(JINGLE):len(signal)])
        self.assertLess(jingle_end, first_tick, "the jingle whole before the count")
        self.assertLess(first_tick - jingle_end, 1.1, "the first tick at most a second after READY")
        for earlier, later in ((first_tick, second_tick), (second_tick, go)):
            self.assertLess(abs(later - earlier - 1), 0.1, "a second apart, as the program counts them")

if __name__ == "__main__":
    chromium_page.main(__doc__)
