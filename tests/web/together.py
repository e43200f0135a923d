"""Playing together in tests: the server for a class on 127.0.0.1 as `make
together` starts it, a WebSocket client of the test's own that speaks the
program's lines (and can send what no page should), and players at
terminals in the same directory.
"""
import base64
import json
import os
import re
import select
import signal
import socket
import struct
import subprocess
import tempfile
import time

from waiting import eventually

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MARKER = "\u2584"  # under the next character to type


class Server:
    """scripts/together.sh listening on 127.0.0.1 (on a free port, which its
    banner gives), its files in `directory` (or a class for every folder of
    `classes`); `options` go to klackk-class as they are (its bounds)."""

    def __init__(self, directory, site, program, players=40, per_address=8, options=(), classes="", names=(),
                 certificate="", key="", build=None):
        build = build or os.environ.get("KLACKK_BUILD", os.path.join(ROOT, "build"))
        # What the server logs, kept in a file: a pipe that nobody reads would fill.
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["sh", os.path.join(ROOT, "scripts", "together.sh"), directory, str(players), str(per_address), classes,
             certificate, key, "127.0.0.1", "0", " ".join(names), site, program,
             os.path.join(build, "klackk-class")] + list(options),
            stdout=subprocess.PIPE, stderr=self.log, start_new_session=True)
        try:
            self._read_banner(certificate)
        except BaseException:
            self.close()
            raise

    def _read_banner(self, certificate):
        self.banner = self.process.stdout.readline().decode()
        if not self.banner:
            raise RuntimeError("the server did not start: " + self.logged())
        lines = [self.banner]
        # The teacher's address follows; for classes, a line for each and one last line.
        while not lines[-1].startswith(("The teacher", "(the teachers")):
            lines.append(self.process.stdout.readline().decode())
            if not lines[-1]:
                raise RuntimeError("the server's banner ended early: " + "".join(lines))
        self.banner_lines = lines
        self.port = int(re.search(r"://[^/ ]+:(\d+)/", "".join(lines)).group(1))
        scheme = "https" if certificate else "http"
        self.url = "%s://127.0.0.1:%d/" % (scheme, self.port)
        # The teacher's address of each class: its secret after the '#'.
        self.teacher_urls = re.findall(r"(https?://\S+/teacher/#\S+)", "".join(lines))

    def logged(self):
        """What the server has written to its standard error."""
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def programs(self):
        """The pids of the server's programs now running."""
        return children_of(self.process.pid)

    def memory_kib(self, field="VmRSS"):
        """The server's resident memory, or its peak since the last reset with VmHWM."""
        with open("/proc/%d/status" % self.process.pid) as f:
            return int(re.search(field + r":\s+(\d+)", f.read()).group(1))

    def reset_peak_memory(self):
        """The peak of the server's resident memory from now on."""
        with open("/proc/%d/clear_refs" % self.process.pid, "w") as f:
            f.write("5")

    def stop(self, seconds=60):
        """SIGTERM, as a stop of make together; its status once it has ended."""
        os.kill(self.process.pid, signal.SIGTERM)
        return self.process.wait(seconds)

    def close(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process.stdout.close()
        self.log.close()


def member_records(directory):
    """klackk.mem's members: name, without the blanks behind it -> (games,
    hits, misses, best, last score); none while there is no klackk.mem."""
    path = os.path.join(directory, "klackk.mem")
    if not os.path.exists(path):
        return {}
    with open(path, "rb") as f:
        data = f.read()
    members = {}
    for at in range(0, len(data) - len(data) % 42, 42):
        record = data[at:at + 42]
        name = record[1:1 + record[0]].decode("latin-1").rstrip()
        games, hits, misses, best = struct.unpack_from("<hiih", record, 20)
        last = struct.unpack_from("<h", record, 38)[0]
        members[name] = (games, hits, misses, best, last)
    return members


def children_of(pid):
    children = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid and fields[0] != "Z":
            children.append(int(entry))
    return children


class Closed(Exception):
    pass


class Connection:
    """A WebSocket to the server, as a page opens it (same origin); from
    another loopback address than 127.0.0.1 with `source`, at another path
    with `path` (a class's, the teacher's)."""

    def __init__(self, port, origin=None, host=None, path="/", source=None, receive_buffer=None, tls=None):
        self.socket = socket.socket()
        if receive_buffer:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        if source:
            self.socket.bind((source, 0))
        self.socket.settimeout(10)
        self.socket.connect(("127.0.0.1", port))
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if tls:
            # An ssl.SSLContext: the connection over TLS, as wss://.
            self.socket = tls.wrap_socket(self.socket, server_hostname="127.0.0.1")
        key = base64.b64encode(os.urandom(16)).decode()
        host = host or "127.0.0.1:%d" % port
        origin = origin or ("https://" if tls else "http://") + host
        self.socket.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nOrigin: %s\r\n\r\n"
                             % (path, host, key, origin)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            byte = self.socket.recv(1)
            if not byte:
                break
            head += byte
        self.status = int(head.split(b" ", 2)[1]) if head else 0
        self.buffer = b""
        self.closed = self.status != 101

    @staticmethod
    def frame(opcode, payload):
        mask = os.urandom(4)
        length = len(payload)
        if length < 126:
            head = struct.pack("!BB", 0x80 | opcode, 0x80 | length)
        elif length < 65536:
            head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, length)
        else:
            head = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, length)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload)) if length < 4096 else \
            (int.from_bytes(payload, "big") ^ int.from_bytes((mask * (length // 4 + 1))[:length], "big")).to_bytes(length, "big")
        return head + mask + masked

    def send(self, payload, opcode=1):
        """A text message (opcode 1) or a binary one (2); False once the server has closed."""
        try:
            self.socket.sendall(self.frame(opcode, payload if isinstance(payload, bytes) else payload.encode()))
            return True
        except OSError:
            self.closed = True
            return False

    def key(self, key, code="", modifiers=0):
        return self.send("k %d %s %s" % (modifiers, code, key))

    def messages(self, timeout):
        """Waits at most `timeout` seconds for a message, then gives every message
        come so far; raises Closed once the server has closed and nothing is left."""
        deadline = time.monotonic() + timeout
        while True:
            got = []
            while not self.closed or self.buffer:
                message = self._take()
                if message is None:
                    break
                # The server sends a program's lines written at once in one message.
                got += message.split("\n")
            if got:
                return got
            if self.closed:
                raise Closed()
            left = max(0.0, deadline - time.monotonic())
            pending = getattr(self.socket, "pending", lambda: 0)()
            if not pending and not select.select([self.socket], [], [], left)[0]:
                return got
            try:
                data = self.socket.recv(1 << 16)
            except OSError:
                data = b""
            if not data:
                self.closed = True
            self.buffer += data

    def _take(self):
        """The next whole text message in the buffer, or None."""
        if len(self.buffer) < 2:
            return None
        opcode = self.buffer[0] & 0x0F
        length = self.buffer[1] & 0x7F
        at = 2
        if length == 126:
            if len(self.buffer) < 4:
                return None
            length = struct.unpack("!H", self.buffer[2:4])[0]
            at = 4
        elif length == 127:
            if len(self.buffer) < 10:
                return None
            length = struct.unpack("!Q", self.buffer[2:10])[0]
            at = 10
        if len(self.buffer) < at + length:
            return None
        payload = self.buffer[at:at + length]
        self.buffer = self.buffer[at + length:]
        if opcode == 8:
            self.closed = True
            self.close_code = struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None
            self.buffer = b""
            return None
        if opcode == 9:
            # A ping: the pong a browser sends.
            self.send(payload, opcode=10)
            return self._take()
        return payload.decode("utf-8")

    def close(self):
        try:
            self.socket.close()
        except OSError:
            pass


class ProgramScreen:
    """What the program sends a page, kept as the page keeps it."""

    def __init__(self):
        self.glyphs = [chr(c) for c in range(256)]
        self.cells = bytearray(4000)
        self.cursor = (-1, -1, False)
        self.speaker = []
        self.files = {}
        self.end = None
        self.notices = []

    def take(self, message):
        fields = message.split(" ")
        kind = fields[0]
        if kind == "h":
            self.glyphs = [chr(point) for point in json.loads(message[2:])["screen"]["glyphs"]]
        elif kind == "p":
            self.cursor = (int(fields[1]), int(fields[2]), fields[3] == "1")
            for run in fields[4:]:
                start, cells = run.split(":")
                data = bytes.fromhex(cells)
                self.cells[2 * int(start):2 * int(start) + len(data)] = data
        elif kind == "s":
            self.speaker.append((int(fields[1]), int(fields[2]), fields[3] == "1"))
        elif kind == "f":
            self.files[fields[1]] = None if fields[2] in ("-", "+") else bytes.fromhex(fields[2])
        elif kind == "e":
            self.end = (int(fields[1]), int(fields[2]), bytes.fromhex(fields[3]).decode("latin-1"))
        elif kind == "n":
            self.notices.append(message[2:])

    def row(self, row):
        """A row's glyphs, 1-based, as the page shows them."""
        text = ""
        for column in range(80):
            code, attribute = self.cells[2 * ((row - 1) * 80 + column):2 * ((row - 1) * 80 + column) + 2]
            text += " " if attribute & 0x77 == 0 else self.glyphs[code]
        return text

    def text(self, row, first, last):
        return self.row(row)[first - 1:last]

    def shows(self, text):
        return any(text in self.row(r) for r in range(1, 26))

    def picture(self):
        return "\n".join(self.row(r)[:40] for r in range(1, 16))


class ProtocolPlayer:
    """A player through the test's own client: sends keys, keeps the screen."""

    def __init__(self, port):
        self.connection = Connection(port)
        self.screen = ProgramScreen()

    def pump(self, timeout=0.05):
        for message in self.connection.messages(timeout):
            self.screen.take(message)

    def wait_until(self, condition, what, seconds=30):
        if not eventually(condition, seconds, lambda left: self.pump(min(left, 0.05))):
            raise AssertionError("timed out waiting for %s; the screen:\n%s" % (what, self.screen.picture()))

    def wait_for(self, text, seconds=30):
        self.wait_until(lambda: self.screen.shows(text), repr(text), seconds)

    def type(self, text, spacing=0.03):
        for character in text:
            if character == "\n":
                self.connection.key("Enter", "Enter")
            elif character == "\x1b":
                self.connection.key("Escape", "Escape")
            else:
                self.connection.key(character)
            time.sleep(spacing)


class TerminalPlayer:
    """tests/terminal_player.cpp at a pseudo-terminal of its own in `directory`."""

    def __init__(self, harness, program, directory, name, games):
        self.name = name
        self.process = subprocess.Popen([harness, program, directory, name] + ["%d:%d" % game for game in games],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def finish(self, seconds=120):
        output, _ = self.process.communicate(timeout=seconds)
        return self.process.returncode, output.decode(errors="replace")


def covers(run, cell):
    """Whether a present's run of cells ("start:hex") writes the cell."""
    start, cells = run.split(":")
    return int(start) <= cell < int(start) + len(cells) // 4


def time_digits(screen):
    """The game's clock as its block digits show it."""
    return tuple(screen.text(row, 7, 17) for row in range(3, 8))


def _honest_player(port, name, spacing, least, connection):
    player = ProtocolPlayer(port)
    sign_in(player, name)
    player.type("y")
    latencies = []
    ready = False
    stopping = False
    start_digits = None
    # Asked to stop, it goes on until it has timed enough keys to judge by.
    while not (stopping and len(latencies) >= least):
        if not stopping and connection.poll():
            connection.recv()
            stopping = True
        screen = player.screen
        if screen.shows("Try again? (Y/N)"):
            player.type("y", 0)
            player.wait_until(lambda: not player.screen.shows("Try again? (Y/N)"), "another game")
        row = screen.text(10, 1, 40)
        at = row.find(MARKER)
        if at < 0 or "GAME OVER" in screen.text(9, 1, 40):
            start_digits = None
            player.pump(0.02)
            continue
        # The marker shows from the start signal on; keys count once the clock runs.
        if start_digits is None:
            start_digits = time_digits(screen)
        if time_digits(screen) == start_digits:
            player.pump(0.02)
            continue
        if not ready:
            connection.send("ready")
            ready = True
        cell = 9 * 80 + at
        sent = time.perf_counter()
        player.connection.key(screen.text(9, at + 1, at + 1))
        drawn = False
        over = False
        while not drawn and not over and time.perf_counter() - sent < 2:
            messages = player.connection.messages(0.5)
            # The key's time ends where the present reaches the player, before the player's own work on it.
            received = time.perf_counter()
            for message in messages:
                player.screen.take(message)
                # A key typed as the time ran out is not drawn, and the drawing
                # of the game's end is no key's.
                over = over or "GAME OVER" in player.screen.text(9, 1, 40)
                if not over and message.startswith("p ") and any(covers(run, cell) for run in message.split(" ")[4:]):
                    drawn = True
        if drawn:
            latencies.append((received - sent) * 1000)
        elif not over:
            latencies.append(2000.0)
        time.sleep(spacing)
    player.connection.close()
    connection.send(latencies)


class HonestPlayer:
    """A player in a game through the server beside a hostile page, in a
    process of its own (so that the test's own work weighs on its figures
    no more than on a browser's): types the character under the marker
    `spacing` seconds after the last one was drawn, and times each key to
    the present that draws it; once stopped, until it has timed at least
    `least` keys, so that their 99th percentile is no single key's time."""

    def __init__(self, port, name="HONEST", spacing=0.02, least=200):
        import multiprocessing
        self.connection, theirs = multiprocessing.Pipe()
        self.process = multiprocessing.Process(target=_honest_player, args=(port, name, spacing, least, theirs),
                                               daemon=True)
        self.process.start()
        if not self.connection.poll(60) or self.connection.recv() != "ready":
            raise AssertionError("the honest player did not get into a game")

    def stop(self):
        """The keys' times, in milliseconds."""
        self.connection.send("stop")
        if not self.connection.poll(30):
            raise AssertionError("the honest player did not stop")
        latencies = self.connection.recv()
        self.process.join(10)
        return latencies

    @staticmethod
    def p99(latencies):
        ordered = sorted(latencies)
        return ordered[max(0, int(len(ordered) * 0.99 + 0.5) - 1)] if ordered else float("inf")


def sign_in(player, name):
    """Types the name at its prompt, up to the question whether to play."""
    player.wait_for("Your Name?")
    player.type(name + "\n", 0.01)
    player.wait_for("OK? (Yes/No/Quit)")


def start_game(player):
    """Answers the question, up to the game's first key."""
    player.type("y", 0)
    player.wait_until(lambda: player.screen.text(10, 1, 1) == MARKER and "GAME OVER" not in player.screen.text(9, 1, 40),
                      "the game")


def leave_after_game(player):
    """Ends the game with Escape, then sees the ranking and ends the program."""
    player.type("\x1b", 0)
    player.wait_for("Try again? (Y/N)")
    player.type("n", 0)
    player.wait_for("** KLACK RANKING **")
    player.type(" ", 0)
    player.wait_until(lambda: player.screen.end is not None, "the program's end")


def play_one_game(player, name, hits, misses=0):
    """Signs in, plays a game of `hits` correct keys and `misses` wrong ones
    ended with Escape, then sees the ranking and ends the program."""
    sign_in(player, name)
    start_game(player)
    player.type(player.screen.text(9, 1, hits), 0.01)
    player.type("#" * misses, 0.01)
    player.wait_until(lambda: player.screen.text(1, 21, 30) == "H:%3d M:%2d" % (hits, misses), "the keys counted")
    leave_after_game(player)


class Teacher:
    """The teacher's page's WebSocket, through the test's own client: shows
    the secret, then takes the server's JSON messages."""

    def __init__(self, port, path, secret):
        self.connection = Connection(port, path=path)
        if self.connection.status == 101:
            self.connection.send("t " + secret)
        self.messages = []

    def pump(self, timeout=0.05):
        self.messages += [json.loads(m) for m in self.connection.messages(timeout)]

    def wait_for(self, condition, what, seconds=30):
        """The first message that meets the condition, waited for."""
        found = eventually(lambda: [m for m in self.messages if condition(m)][:1], seconds,
                           lambda left: self.pump(min(left, 0.05)))
        if not found:
            raise AssertionError("timed out waiting for %s; the teacher was sent %r" % (what, self.messages[-3:]))
        self.messages.remove(found[0])
        return found[0]
