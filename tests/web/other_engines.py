"""The browser engines besides Chromium that the browser tests of KLACKK
drive: WebKitGTK through WebKitWebDriver on an X server of the test's own
(Xvfb), and Firefox through its own WebDriver BiDi, over a WebSocket to
the browser itself (Debian has no geckodriver). Each reads the page as its
players do: the screen's rows found by their role and name, the canvas's
pixels.
"""
import base64
import glob
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import unittest
import urllib.parse

from chromium_page import find_program
from waiting import eventually

ROWS = "return [...arguments[0].children].map((row) => row.textContent)"


class XServer:
    """Xvfb on a display it picks itself."""

    def __init__(self):
        self.process = subprocess.Popen([find_program(["Xvfb"], "XVFB"), "-displayfd", "1", "-screen", "0",
                                         "1280x1024x24", "-nolisten", "tcp"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.display = ":" + self.process.stdout.readline().decode().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


def start_webkit(display):
    """WebKitGTK's MiniBrowser under WebKitWebDriver, on this X display."""
    from selenium import webdriver
    from selenium.webdriver.webkitgtk.options import Options
    browsers = sorted(glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser"))
    if not browsers:
        raise unittest.SkipTest("no WebKitGTK MiniBrowser (Debian's webkit2gtk-driver)")
    options = Options()
    options.binary_location = browsers[-1]
    options.add_argument("--automation")
    os.environ["DISPLAY"] = display
    return webdriver.WebKitGTK(executable_path=find_program(["WebKitWebDriver"], "WEBKITWEBDRIVER"), options=options)


def webkit_screen_rows(driver):
    """The screen's rows, from the region a screen reader finds by its role
    and name (WebKitWebDriver computes no accessible names: the region's
    label names it); none while the page is replaced under the reading (a
    page come back to from the back/forward cache loads itself afresh)."""
    from selenium.common.exceptions import StaleElementReferenceException
    try:
        for region in driver.find_elements("css selector", "[role=region]"):
            if region.get_attribute("aria-label") == "KLACKK screen" and region.is_displayed() is not None:
                return driver.execute_script(ROWS, region)
    except StaleElementReferenceException:
        pass
    return []


class WebSocket:
    """Just enough of a WebSocket client for WebDriver BiDi: text messages
    each way, the browser's pings answered."""

    def __init__(self, url):
        parts = urllib.parse.urlsplit(url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                           % (parts.path or "/", parts.hostname, parts.port, key)).encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the browser closed the WebSocket")
            answer += chunk
        head, self.buffer = answer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise ConnectionError(head.decode(errors="replace"))

    def _read(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the browser closed the WebSocket")
            self.buffer += chunk
        taken, self.buffer = self.buffer[:count], self.buffer[count:]
        return taken

    def _send(self, opcode, payload):
        mask = os.urandom(4)
        length = len(payload)
        head = bytes([0x80 | opcode])
        if length < 126:
            head += bytes([0x80 | length])
        elif length < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", length)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", length)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def send(self, text):
        self._send(1, text.encode())

    def receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            opcode = first & 0x0F
            if opcode == 9:
                self._send(10, payload)
                continue
            if opcode == 8:
                raise ConnectionError("the browser closed the WebSocket")
            message += payload
            if first & 0x80:
                return message.decode()

    def close(self):
        self.sock.close()


class Firefox:
    """Firefox, headless, on a profile of its own, driven through WebDriver
    BiDi: one tab, its browsing context."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="klackk-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w") as prefs:
            for name, value in (("browser.shell.checkDefaultBrowser", False), ("datareporting.policy.dataSubmissionEnabled", False),
                                ("browser.aboutwelcome.enabled", False), ("media.autoplay.default", 0),
                                ("toolkit.telemetry.reportingpolicy.firstRun", False)):
                prefs.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        self.process = subprocess.Popen([find_program(["firefox-esr", "firefox"], "FIREFOX"), "--headless", "--no-remote",
                                         "--profile", self.profile, "--remote-debugging-port", "0"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            def listening():
                line = self.process.stderr.readline().decode(errors="replace")
                if not line and self.process.poll() is not None:
                    raise RuntimeError("Firefox did not start its WebDriver BiDi")
                found = re.search(r"WebDriver BiDi listening on (ws://\S+)", line)
                return found and found.group(1)
            # Each try reads a line: what Firefox says is the wait's news.
            url = eventually(listening, 60, lambda left: None)
            if url is None:
                raise RuntimeError("Firefox did not start its WebDriver BiDi")
            # What it says after that is read and dropped, so that it never waits on a full pipe.
            threading.Thread(target=self.process.stderr.read, daemon=True).start()
            self.socket = WebSocket(url.rstrip("/") + "/session")
            self.next_id = 0
            self.events = []
            self.command("session.new", {"capabilities": {}})
            self.context = self.command("browsingContext.getTree", {})["contexts"][0]["context"]
        except BaseException:
            self.close()
            raise

    def command(self, method, params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.receive())
            if message.get("id") != self.next_id:
                self.events.append(message)
                continue
            if message.get("type") == "error":
                raise RuntimeError("%s: %s %s" % (method, message.get("error"), message.get("message")))
            return message["result"]

    def open(self, url):
        self.command("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})

    def call(self, function, *arguments):
        """A function run in the page on these arguments (plain values or
        nodes found before), its result as a plain value."""
        result = self.command("script.callFunction", {
            "functionDeclaration": function, "awaitPromise": True, "target": {"context": self.context},
            "arguments": [argument if isinstance(argument, dict) and "sharedId" in argument else {"type": "string", "value": argument}
                          for argument in arguments]})
        if result.get("type") == "exception":
            raise RuntimeError(result["exceptionDetails"].get("text"))
        return plain(result["result"])

    def find(self, role, name):
        """The nodes a screen reader finds by this role and name."""
        return self.command("browsingContext.locateNodes", {
            "context": self.context, "locator": {"type": "accessibility", "value": {"role": role, "name": name}}})["nodes"]

    def screen_rows(self):
        regions = self.find("region", "KLACKK screen")
        if not regions:
            return []
        return self.call("(region) => [...region.children].map((row) => row.textContent)",
                         {"sharedId": regions[0]["sharedId"]})

    def type(self, text):
        """Each character as a key pressed and let go, through the browser's own input."""
        actions = []
        for character in text:
            value = "\ue007" if character == "\n" else character
            actions += [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]
        self.command("input.performActions", {"context": self.context,
                                              "actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def close(self):
        if getattr(self, "socket", None):
            try:
                self.command("browser.close", {})
            except (ConnectionError, RuntimeError, OSError):
                pass
            self.socket.close()
        if self.process.poll() is None:
            self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        shutil.rmtree(self.profile, ignore_errors=True)


def plain(value):
    """A BiDi remote value as a Python one."""
    kind = value.get("type")
    if kind in ("string", "number", "boolean"):
        return value["value"]
    if kind in ("null", "undefined"):
        return None
    if kind == "array":
        return [plain(item) for item in value["value"]]
    if kind == "object":
        return {key if isinstance(key, str) else plain(key): plain(item) for key, item in value["value"]}
    return value
