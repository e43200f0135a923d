"""A small terminal screen: enough of xterm's control sequences to follow what
ncurses programs draw, so that the harness can read a screen as a player sees it."""

import codecs


class Screen:
    def __init__(self, rows=25, columns=80):
        self.rows = rows
        self.columns = columns
        self._decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        self._state = "text"
        self._params = ""
        self._main = None
        self.reset()

    def reset(self):
        self.cells = [[" "] * self.columns for _ in range(self.rows)]
        self.row = 0
        self.column = 0
        self._wrapPending = False
        self._top = 0
        self._bottom = self.rows - 1
        self._saved = (0, 0)
        self._last = " "

    # What the screen shows, one string per row.
    def lines(self):
        return ["".join(row) for row in self.cells]

    def line(self, row):
        return "".join(self.cells[row])

    def text(self):
        return "\n".join(self.lines())

    def feed(self, data: bytes):
        for ch in self._decoder.decode(data):
            self._take(ch)

    def _take(self, ch):
        state = self._state
        if state == "text":
            if ch == "\x1b":
                self._state = "escape"
            elif ch >= " " and ch != "\x7f":
                self._put(ch)
            else:
                self._control(ch)
        elif state == "escape":
            self._escape(ch)
        elif state == "csi":
            if "0" <= ch <= "?" or " " <= ch <= "/":
                self._params += ch
            else:
                self._state = "text"
                self._csi(self._params, ch)
        elif state == "osc":
            if ch == "\a":
                self._state = "text"
            elif ch == "\x1b":
                self._state = "oscEscape"
        elif state == "oscEscape":
            self._state = "text"
        elif state == "charset":
            self._state = "text"

    def _control(self, ch):
        if ch == "\r":
            self.column = 0
            self._wrapPending = False
        elif ch in "\n\x0b\x0c":
            self._lineFeed()
        elif ch == "\b":
            if self.column > 0:
                self.column -= 1
            self._wrapPending = False
        elif ch == "\t":
            self.column = min(self.columns - 1, (self.column // 8 + 1) * 8)
            self._wrapPending = False

    def _put(self, ch):
        if self._wrapPending:
            self.column = 0
            self._lineFeed()
            self._wrapPending = False
        self.cells[self.row][self.column] = ch
        self._last = ch
        if self.column == self.columns - 1:
            self._wrapPending = True
        else:
            self.column += 1

    def _lineFeed(self):
        if self.row == self._bottom:
            self._scrollUp(1)
        elif self.row < self.rows - 1:
            self.row += 1

    def _scrollUp(self, count):
        for _ in range(count):
            del self.cells[self._top]
            self.cells.insert(self._bottom, [" "] * self.columns)

    def _scrollDown(self, count):
        for _ in range(count):
            del self.cells[self._bottom]
            self.cells.insert(self._top, [" "] * self.columns)

    def _escape(self, ch):
        self._state = "text"
        if ch == "[":
            self._state = "csi"
            self._params = ""
        elif ch == "]":
            self._state = "osc"
        elif ch in "()*+":
            self._state = "charset"
        elif ch == "7":
            self._saved = (self.row, self.column)
        elif ch == "8":
            self.row, self.column = self._saved
        elif ch == "M":
            if self.row == self._top:
                self._scrollDown(1)
            elif self.row > 0:
                self.row -= 1
        elif ch == "D":
            self._lineFeed()
        elif ch == "E":
            self.column = 0
            self._lineFeed()
        elif ch == "c":
            self.reset()

    def _moveTo(self, row, column):
        self.row = max(0, min(self.rows - 1, row))
        self.column = max(0, min(self.columns - 1, column))
        self._wrapPending = False

    def _erase(self, row, first, last):
        for column in range(max(0, first), min(self.columns, last)):
            self.cells[row][column] = " "

    def _csi(self, params, final):
        private = params.startswith("?") or params.startswith(">")
        body = params.lstrip("?>=")
        numbers = [int(p) if p.isdigit() else 0 for p in body.split(";")] if body else []

        def arg(i, default=1):
            return numbers[i] if i < len(numbers) and numbers[i] > 0 else default

        if private:
            if final in "hl" and any(n in numbers for n in (47, 1047, 1049)):
                self._alternate(final == "h")
            return
        if final == "A":
            self._moveTo(self.row - arg(0), self.column)
        elif final in "Be":
            self._moveTo(self.row + arg(0), self.column)
        elif final in "Ca":
            self._moveTo(self.row, self.column + arg(0))
        elif final == "D":
            self._moveTo(self.row, self.column - arg(0))
        elif final == "E":
            self._moveTo(self.row + arg(0), 0)
        elif final == "F":
            self._moveTo(self.row - arg(0), 0)
        elif final in "G`":
            self._moveTo(self.row, arg(0) - 1)
        elif final == "d":
            self._moveTo(arg(0) - 1, self.column)
        elif final in "Hf":
            self._moveTo(arg(0) - 1, arg(1) - 1)
        elif final == "J":
            mode = numbers[0] if numbers else 0
            if mode == 0:
                self._erase(self.row, self.column, self.columns)
                for row in range(self.row + 1, self.rows):
                    self._erase(row, 0, self.columns)
            elif mode == 1:
                self._erase(self.row, 0, self.column + 1)
                for row in range(0, self.row):
                    self._erase(row, 0, self.columns)
            else:
                for row in range(self.rows):
                    self._erase(row, 0, self.columns)
        elif final == "K":
            mode = numbers[0] if numbers else 0
            if mode == 0:
                self._erase(self.row, self.column, self.columns)
            elif mode == 1:
                self._erase(self.row, 0, self.column + 1)
            else:
                self._erase(self.row, 0, self.columns)
        elif final == "X":
            self._erase(self.row, self.column, self.column + arg(0))
        elif final == "P":
            line = self.cells[self.row]
            count = min(arg(0), self.columns - self.column)
            del line[self.column:self.column + count]
            line.extend([" "] * count)
        elif final == "@":
            line = self.cells[self.row]
            count = min(arg(0), self.columns - self.column)
            for _ in range(count):
                line.insert(self.column, " ")
            del line[self.columns:]
        elif final == "L" and self._top <= self.row <= self._bottom:
            for _ in range(arg(0)):
                del self.cells[self._bottom]
                self.cells.insert(self.row, [" "] * self.columns)
        elif final == "M" and self._top <= self.row <= self._bottom:
            for _ in range(arg(0)):
                del self.cells[self.row]
                self.cells.insert(self._bottom, [" "] * self.columns)
        elif final == "S":
            self._scrollUp(arg(0))
        elif final == "T":
            self._scrollDown(arg(0))
        elif final == "b":
            for _ in range(arg(0)):
                self._put(self._last)
        elif final == "r":
            self._top = arg(0) - 1
            self._bottom = min(self.rows, arg(1, self.rows)) - 1
            self._moveTo(0, 0)
        elif final == "s":
            self._saved = (self.row, self.column)
        elif final == "u":
            self.row, self.column = self._saved

    def _alternate(self, enter):
        if enter and self._main is None:
            self._main = ([row[:] for row in self.cells], self.row, self.column)
            self.cells = [[" "] * self.columns for _ in range(self.rows)]
        elif not enter and self._main is not None:
            self.cells, self.row, self.column = self._main
            self._main = None
