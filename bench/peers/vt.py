"""The screen of a program as a terminal shows it, through the pyte terminal
emulator, so that the harness can read a screen as a player sees it."""

import pyte


class _Screen(pyte.Screen):
    """pyte's screen with the repeat of the last character (CSI n b), which
    ncurses programs send for runs of one character."""

    def __init__(self, columns, rows):
        super().__init__(columns, rows)
        self._last = " "

    def draw(self, data):
        if data:
            self._last = data[-1]
        super().draw(data)

    def repeat_last(self, count=1, *args, **kwargs):
        super().draw(self._last * max(count, 1))


class _Stream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, b="repeat_last")


class Screen:
    def __init__(self, rows=25, columns=80):
        self.rows = rows
        self.columns = columns
        self._screen = _Screen(columns, rows)
        self._stream = _Stream(self._screen)
        self._lines = [" " * columns] * rows

    # What the screen shows, one string per row. The rows are read out of
    # the emulator as they change: the harness looks at them between a key
    # and its answer, and must not take long.
    def lines(self):
        return list(self._lines)

    def line(self, row):
        return self._lines[row]

    def text(self):
        return "\n".join(self._lines)

    def feed(self, data: bytes):
        self._stream.feed(data)
        buffer = self._screen.buffer
        for row in self._screen.dirty:
            if 0 <= row < self.rows:
                cells = buffer[row]
                self._lines[row] = "".join(cells[column].data for column in range(self.columns))
        self._screen.dirty.clear()
