#!/usr/bin/env python3
"""The teacher's page of a class, in a headless Chromium, read through its
accessibility tree as a screen reader reads it, against the real class
server on 127.0.0.1 and players through it: who is connected and what each
is doing, the ranking before anyone has played and after, the export, an
import, a new term and ending a page's game. And a student's page that
signs in as a maintenance name, which changes nothing.

    python3 tests/web/together_teacher_test.py build-web/site

The programs come from the native build in build (or KLACKK_BUILD;
KLACKK_SERVER_PROGRAM for another klackk-server).
"""
import datetime
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_page  # noqa: E402
import together  # noqa: E402

SITE = None
BUILD = os.environ.get("KLACKK_BUILD", os.path.join(together.ROOT, "build"))
PROGRAM = os.environ.get("KLACKK_SERVER_PROGRAM", os.path.join(BUILD, "klackk-server"))


class TeacherPage(chromium_page.Page):
    def status(self):
        """What the page last said, as its status line reads out."""
        return self.message()

    def shown(self, role, name):
        return self.tree().find(role, name) is not None

    def connected(self):
        """The connected list's rows, without the header."""
        return (self.tree().table_rows("The players connected now") or [[]])[1:]

    def ranking(self):
        """The ranking's rows, without the header."""
        return (self.tree().table_rows("The class ranking") or [[]])[1:]

    def places(self):
        for node in self.tree().nodes:
            text = chromium_page.Tree.name(node)
            if node["role"].get("value") == "StaticText" and "places free" in text:
                return text
        return ""

    def click(self, selector):
        self.focus()
        self.driver.find_element("css selector", selector).click()


class TeacherTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="klackk-teacher-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)
        self.server = together.Server(self.directory, SITE, PROGRAM)
        self.addCleanup(self.server.close)
        self.profile = tempfile.mkdtemp(prefix="klackk-chromium-")
        self.addCleanup(shutil.rmtree, self.profile, ignore_errors=True)
        self.driver = chromium_page.start_browser(self.profile)
        self.addCleanup(self.driver.quit)
        self.driver.set_script_timeout(20)

    def open_teacher(self, url):
        self.driver.get(url)
        return TeacherPage(self.driver, self.driver.current_window_handle)

    def student(self):
        player = together.ProtocolPlayer(self.server.port)
        self.addCleanup(player.connection.close)
        return player

    def test_the_teacher_sees_the_class_and_runs_its_operations(self):
        teacher = self.open_teacher(self.server.teacher_urls[0])
        teacher.wait_until(lambda: teacher.shown("StaticText", "Nobody is connected."), "the empty class")
        self.assertEqual(teacher.places(), "40 of 40 places free (at most 8 for pages from one address).")
        # The secret is no longer in the address bar.
        self.assertNotIn("#", self.driver.current_url)

        # The ranking before anyone has played.
        teacher.click("#show-ranking")
        teacher.wait_until(lambda: teacher.shown("StaticText", "No member has played yet."), "an empty ranking")
        # And its export: an empty text, downloaded all the same.
        self.assertEqual(chromium_page.download(teacher, self.profile, "export", "klackk.tmp", empty=True), b"")
        teacher.wait_until(lambda: teacher.status() == "The export text of the member file is downloaded as klackk.tmp.",
                           "the empty export (%r)" % teacher.status())

        # A student at the name prompt, then in a game and through it.
        ann = self.student()
        ann.wait_for("Your Name?")
        teacher.wait_until(lambda: teacher.connected() == [["(not signed in)", "Signing in", "", "", "", "",
                                                            "127.0.0.1", "End the game of the page at 127.0.0.1"]],
                           "a page at its name prompt (%r)" % (teacher.connected(),))
        self.assertEqual(teacher.places(), "39 of 40 places free (at most 8 for pages from one address).")
        together.sign_in(ann, "ann")
        teacher.wait_until(lambda: teacher.connected()[:1] and teacher.connected()[0][:2] ==
                           ["ANN", "Asked OK? (Yes/No/Quit)"], "ANN signed in")
        together.start_game(ann)
        ann.type(ann.screen.text(9, 1, 5), 0.02)
        ann.type("##", 0.02)
        teacher.wait_until(lambda: teacher.connected()[:1] and teacher.connected()[0][:5] ==
                           ["ANN", "In a game", "3", "5", "2"], "ANN's game on the teacher's page")
        left = teacher.connected()[0][5]
        self.assertRegex(left, r"^\d+ s$")
        self.assertTrue(0 < int(left[:-2]) <= 60, left)
        together.leave_after_game(ann)
        teacher.wait_until(lambda: teacher.connected() == [], "ANN gone from the list")

        # The ranking by the game's own code: the figures as the report shows them.
        teacher.click("#show-ranking")
        teacher.wait_until(lambda: teacher.ranking() != [], "the ranking")
        self.assertEqual(teacher.ranking(), [["1", "3.00", "ANN", "Cadet", "3.00", "3", "28.57"]])
        report = chromium_page.download(teacher, self.profile, "get-ranking", "klackk.rnk")
        self.assertIn(b"ANN", report)
        self.assertFalse(os.path.exists(os.path.join(self.directory, "klackk.rnk.new")))

        # The export text: one line a member, the name first and the figures after the date.
        exported = chromium_page.download(teacher, self.profile, "export", "klackk.tmp")
        lines = exported.split(b"\r\n")
        self.assertEqual(len([line for line in lines if line]), 1, exported)
        self.assertTrue(lines[0].startswith(b"ANN"), exported)
        self.assertIn(b" 1 5 2 3 ", lines[0])

        # A student in a game, ended by the teacher as a hang-up; the name's character above ASCII
        # (code page 437's e acute, as the game stores it) is shown as its text.
        zoe = self.student()
        together.sign_in(zoe, "zo\u00e9")
        together.start_game(zoe)
        teacher.wait_until(lambda: teacher.connected()[:1] and teacher.connected()[0][:2] == ["ZO\u00e9", "In a game"],
                           "ZO\u00e9 in a game (%r)" % (teacher.connected(),))
        teacher.wait_until(lambda: teacher.shown("button", "End the game of ZO\u00e9 at 127.0.0.1"), "the button")
        teacher.click('button[aria-label="End the game of ZO\u00e9 at 127.0.0.1"]')
        zoe.wait_until(lambda: zoe.screen.end is not None, "the program's end")
        self.assertEqual(zoe.screen.end[1], 1, "ended by a hang-up")
        self.assertIn("The teacher has ended this game.", zoe.screen.notices)
        teacher.wait_until(lambda: teacher.connected() == [], "ZO\u00e9 gone from the list")
        teacher.click("#show-ranking")
        teacher.wait_until(lambda: [row[2] for row in teacher.ranking()] == ["ANN", "ZO\u00e9"],
                           "ZO\u00e9 in the ranking (%r)" % (teacher.ranking(),))

        # An import: the export text with another name, which replaces the member file whole.
        upload = os.path.join(self.profile, "upload.tmp")
        with open(upload, "wb") as f:
            f.write(b"ZED" + lines[0][3:] + b"\r\n")
        teacher.focus()
        self.driver.find_element("id", "import").send_keys(upload)
        teacher.wait_until(lambda: teacher.status().startswith("The export text is imported"), "the import")
        self.assertIn("holds 1 member", teacher.status())
        self.assertEqual(together.member_records(self.directory), {"ZED": (1, 5, 2, 3, 3)})
        # The ranking shows at once what the member file now holds.
        teacher.wait_until(lambda: [row[2] for row in teacher.ranking()] == ["ZED"], "the ranking after the import")
        self.assertEqual(teacher.status(), "The export text is imported. klackk.mem holds 1 member now. "
                                           "The ranking below is the member file's now.")

        # A text with a malformed number is refused, and nothing changes; the page says what was
        # wrong as a terminal's runtime error does, on a line of its own.
        with open(upload, "wb") as f:
            f.write(b"YOU" + lines[0][3:].replace(b" 1 5 2 3 ", b" one 5 2 3 ") + b"\r\n")
        self.driver.find_element("id", "import").send_keys(upload)
        teacher.wait_until(lambda: teacher.status().startswith("The import did not succeed"), "a refused import")
        self.assertRegex(teacher.status(), r'^The import did not succeed: Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\.'
                                           r'\s+klackk: the export text: line 1: a malformed number, "one"$')
        self.assertEqual(together.member_records(self.directory), {"ZED": (1, 5, 2, 3, 3)})

        # A text that is no export is read by the game's own rules all the same, as LOADTXT reads
        # it: a line of one word is a member of that name who has played no game.
        with open(upload, "wb") as f:
            f.write(b"garbage")
        self.driver.find_element("id", "import").send_keys(upload)
        teacher.wait_until(lambda: [row[2] for row in teacher.ranking()] == ["garbage"], "the ranking after the import")
        self.assertEqual(teacher.ranking(), [["1", "0.00", "garbage", "Cadet", "0.00", "0", "0.00"]])
        self.assertEqual(together.member_records(self.directory), {"garbage": (0, 0, 0, 0, 0)})

        # A text larger than any export is not sent, by the server's own bound.
        with open(upload, "wb") as f:
            f.write(b" " * 2949031)
        self.driver.find_element("id", "import").send_keys(upload)
        teacher.wait_until(lambda: teacher.status() == "upload.tmp is not taken: at 2949031 bytes it is larger than "
                                                       "any export text can be (2949030 bytes).", "the refusal")

        # A new term: confirmed first; the old file kept under a dated name.
        with open(os.path.join(self.directory, "klackk.mem"), "rb") as f:
            last_term = f.read()
        teacher.click("#new-term")
        teacher.wait_until(lambda: teacher.shown("button", "Start the new term"), "the question")
        teacher.click('#new-term-confirm button[value="yes"]')
        kept = "klackk-%s.mem" % datetime.date.today().isoformat()
        teacher.wait_until(lambda: teacher.status().startswith("The new term has begun"), "the new term")
        self.assertIn(kept, teacher.status())
        with open(os.path.join(self.directory, kept), "rb") as f:
            self.assertEqual(f.read(), last_term)
        self.assertEqual(together.member_records(self.directory), {})
        teacher.wait_until(lambda: teacher.shown("StaticText", "No member has played yet."), "the new term's ranking")

    def test_the_files_names_and_the_largest_export_are_the_games(self):
        # The game's program, handing its report and its export text over under other names, and
        # telling in its facts of another member file and a smaller largest export.
        folder = tempfile.mkdtemp(prefix="klackk-renamed-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        program = os.path.join(folder, "klackk-server")
        # And its report with the rank numbers' column two characters wider, from its heading on.
        widen = os.path.join(folder, "widen.py")
        with open(widen, "w") as f:
            f.write("import sys\n"
                    "for line in sys.stdin:\n"
                    "    if line.startswith('f class.rnk '):\n"
                    "        lines = bytes.fromhex(line.split()[2]).split(b'\\r\\n')\n"
                    "        lines = lines[:2] + [l[:2] + b'  ' + l[2:] if l else l for l in lines[2:]]\n"
                    "        line = 'f class.rnk ' + b'\\r\\n'.join(lines).hex() + '\\n'\n"
                    "    sys.stdout.write(line)\n"
                    "    sys.stdout.flush()\n")
        with open(program, "w") as f:
            f.write("#!/bin/sh\n'%s' \"$@\" | sed -u -e 's/^f klackk[.]rnk /f class.rnk /' -e 's/^f klackk[.]tmp /f class.tmp /' "
                    "-e '/^h /s/\"member\":\"klackk[.]mem\"/\"member\":\"class.mem\"/' "
                    "-e '/^h /s/\"largestExportBytes\":[0-9]*/\"largestExportBytes\":1000/' | '%s' -u '%s'\n"
                    % (PROGRAM, sys.executable, widen))
        os.chmod(program, 0o755)
        server = together.Server(self.directory, SITE, program)
        self.addCleanup(server.close)
        teacher = self.open_teacher(server.teacher_urls[0])
        teacher.wait_until(lambda: teacher.shown("StaticText", "Nobody is connected."), "the empty class")
        teacher.click("#show-ranking")
        teacher.wait_until(lambda: teacher.shown("StaticText", "No member has played yet."), "an empty ranking")
        self.assertIn(b"RANKING", chromium_page.download(teacher, self.profile, "get-ranking", "class.rnk"))
        self.assertEqual(chromium_page.download(teacher, self.profile, "export", "class.tmp", empty=True), b"")
        teacher.wait_until(lambda: teacher.status() == "The export text of the member file is downloaded as class.tmp.",
                           "the export (%r)" % teacher.status())

        # No upload above the largest export the program tells of, on the page and at the server.
        upload = os.path.join(self.profile, "upload.tmp")
        with open(upload, "wb") as f:
            f.write(b" " * 1001)
        teacher.focus()
        self.driver.find_element("id", "import").send_keys(upload)
        teacher.wait_until(lambda: teacher.status() == "upload.tmp is not taken: at 1001 bytes it is larger than "
                                                       "any export text can be (1000 bytes).", "the refusal")
        # Nor does the server take more of the teacher than that.
        other = together.Teacher(server.port, "/teacher/", server.teacher_urls[0].split("#")[1])
        self.addCleanup(other.connection.close)
        other.wait_for(lambda m: m["kind"] == "class", "the class")
        other.connection.send(b" " * 2000, opcode=2)

        def ended():
            try:
                other.pump()
            except together.Closed:
                return True
            return any(m["kind"] == "import" for m in other.messages)
        self.assertTrue(together.eventually(ended, 10))
        self.assertFalse([m for m in other.messages if m["kind"] == "import"], "no import of a text that large")

        # The race's result is named after the member file.
        teacher.click("#race-window")
        self.driver.find_element("id", "race-window").clear()
        self.driver.find_element("id", "race-window").send_keys("3")
        teacher.click("#open-race")
        ann = together.ProtocolPlayer(server.port)
        self.addCleanup(ann.connection.close)
        together.sign_in(ann, "ann")
        together.start_game(ann)
        ann.type(ann.screen.text(9, 1, 3), 0.02)
        together.leave_after_game(ann)
        teacher.wait_until(lambda: self.driver.find_element("id", "get-race").is_enabled(), "the race's result")
        teacher.wait_until(lambda: teacher.status() == "The race is over: its result is below.",
                           "the race's end said in place of its opening (%r)" % teacher.status())
        self.assertIn(b'"ANN     "', chromium_page.download(teacher, self.profile, "get-race", "class-race.csv"))

        # The ranking is read by the columns of the report's own heading.
        teacher.click("#show-ranking")
        teacher.wait_until(lambda: teacher.ranking() != [], "the ranking")
        self.assertEqual(teacher.ranking(), [["1", "3.00", "ANN", "Cadet", "3.00", "3", "0.00"]])
        self.assertIn(b"      Recent  Name", chromium_page.download(teacher, self.profile, "get-ranking", "class.rnk"))

    def test_on_a_phone_the_page_is_no_wider_than_the_screen(self):
        # A phone's window: the tables that are wider than it scroll in their own place, and the
        # page itself is not pushed sideways, its buttons cut off at the screen's edge.
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
        teacher = self.open_teacher(self.server.teacher_urls[0])
        ann = self.student()
        together.sign_in(ann, "ann")
        together.start_game(ann)
        ann.type(ann.screen.text(9, 1, 3), 0.02)
        teacher.wait_until(lambda: teacher.connected()[:1] and teacher.connected()[0][:3] == ["ANN", "In a game", "3"],
                           "ANN in a game")
        teacher.wait_until(lambda: teacher.tree().table_rows("Players in a game"), "the race panel")
        width = self.driver.execute_script("return [document.documentElement.scrollWidth, visualViewport.width]")
        self.assertLessEqual(width[0], width[1], "the page's width and the window's")
        teacher.click('button[aria-label="End the game of ANN at 127.0.0.1"]')
        ann.wait_until(lambda: ann.screen.end is not None, "the program's end")
        self.assertIn("The teacher has ended this game.", ann.screen.notices)

    def test_a_wrong_secret_opens_nothing(self):
        url = self.server.teacher_urls[0]
        teacher = self.open_teacher(url[:url.index("#") + 1] + "not-the-secret")
        teacher.wait_until(lambda: "does not open the teacher's page" in teacher.status(), "the refusal")
        self.assertEqual(teacher.connected(), [])
        self.assertNotIn(url[url.index("#") + 1:], self.server.logged())

    def test_a_students_page_signing_in_as_a_maintenance_name_changes_nothing(self):
        together.play_one_game(self.student(), "ANN", 4)
        # An old export left in the directory, which LOADTXT would import.
        with open(os.path.join(self.directory, "klackk.tmp"), "wb") as f:
            f.write(b"")
        before = {name: open(os.path.join(self.directory, name), "rb").read() for name in os.listdir(self.directory)}
        player = self.student()
        for name in ("DUMPTXT", "LOADTXT"):
            player.wait_for("Your Name?")
            player.type(name + "\n", 0.01)
            player.wait_until(lambda: player.screen.shows("m(..)m"), "the refusal of " + name)
            player.type(" ", 0)
        player.wait_for("Your Name?")
        after = {name: open(os.path.join(self.directory, name), "rb").read() for name in os.listdir(self.directory)}
        self.assertEqual(after, before)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SITE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
