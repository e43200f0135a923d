// The PC's text screen in the page: the game's corner of the cells drawn on
// a canvas, every row also as text for screen readers (and the lines the
// program writes anew read out to them), the blinking of the cells and the
// cursor, and the program's standard output before and after it takes the
// screen. What the screen is (its size, the game's corner, the glyphs and
// the look of every attribute) is the program's to say. The screen shows
// only while the program uses it, or has.

// Blinking cells and the cursor change phase this often.
const blinkMilliseconds = 500;
// The next blink is done by the program's first drawing after its time, in
// that drawing's frame; a timer does it this much later when no drawing
// comes. A game draws at every tick of its clock, well within this: the
// page then has no frames of its own.
const lateMilliseconds = 100;
const cellFont = '"DejaVu Sans Mono", "Liberation Mono", monospace';

export class Screen {
  #canvas;
  #context;
  #textRows;
  // Each row's text as the page holds it, and the text node that holds it.
  #rowTexts = [];
  #rowNodes = [];
  #output;
  #spokenLines;
  // The room the page gives the screen, in CSS pixels.
  #room = { width: 0, height: 0 };
  #facts = null;
  #cells = new Uint8Array(0);
  #cursor = { row: -1, column: -1, shown: false };
  #cellWidth = 1;
  #cellHeight = 1;
  // The glyphs' font, as large as lets its ascent and descent fit the
  // cell's height, and the row of its baseline in a cell.
  #glyphFont = '';
  #baseline = 0;
  // The glyphs drawn in each ink at this cell size (by ink, then by code):
  // null for one drawn once, from the font, else its image. Text drawing is
  // slow, copying a small image is not; but a glyph drawn once (most of a
  // title) is drawn from the font at less than the cost of its image.
  #glyphImages = new Map();
  #taken = false;
  #stopped = false;
  #presents = 0;
  #blinkPhase = true;
  // The cells of the game's corner whose look blinks.
  #blinkingCellCount = 0;
  // When the blinking phase next changes, while anything blinks.
  #blinkDueAt = null;
  // The timer for what is due when no drawing comes, and when it fires.
  #dueTimer = null;
  #dueTimerAt = null;

  // `spokenLines` (spoken_lines.js) is told what each drawing changed.
  constructor(canvas, textRows, output, spokenLines) {
    this.#canvas = canvas;
    // A canvas apart from the page's frames hands its drawings straight to
    // the browser's compositor: a drawing at every tick of the game's clock
    // then costs the page no frame of its own.
    this.#context = canvas.getContext('2d', { alpha: false, desynchronized: true });
    this.#textRows = textRows;
    this.#output = output;
    this.#spokenLines = spokenLines;
  }

  // The program's description of its screen, before anything is shown: its
  // size and the game's corner of it, the character cell in dots, the glyph
  // of every code and the look of every attribute (colours as 0xRRGGBB).
  setFacts(facts) {
    const colour = (rgb) => '#' + rgb.toString(16).padStart(6, '0');
    this.#facts = {
      columns: facts.columns,
      rows: facts.rows,
      gameColumns: facts.gameColumns,
      gameRows: facts.gameRows,
      cell: facts.cell,
      glyphs: facts.glyphs.map((point) => String.fromCodePoint(point)),
      looks: facts.looks.map(([ink, paper, cursorInk, invisible, underline, blink]) =>
        ({ ink: colour(ink), paper: colour(paper), cursorInk: colour(cursorInk), invisible, underline, blink })),
    };
    this.#cells = new Uint8Array(facts.columns * facts.rows * 2);
    this.#blinkingCellCount = this.#facts.looks[0].blink ? facts.gameColumns * facts.gameRows : 0;
    this.#textRows.replaceChildren();
    this.#rowTexts = [];
    this.#rowNodes = [];
    for (let row = 0; row < facts.rows; row++) {
      const element = document.createElement('div');
      element.className = 'row';
      element.textContent = ' '.repeat(facts.columns);
      this.#textRows.appendChild(element);
      this.#rowTexts.push(element.textContent);
      this.#rowNodes.push(element.firstChild);
    }
    this.layOut();
  }

  // The cells (character, attribute) and the hardware cursor; only what
  // changed is drawn again. A row whose text changed is written to the page
  // in the same task, so that the screen's text shows what its canvas shows
  // from the same frame on.
  present(cells, cursorRow, cursorColumn, cursorShown) {
    const { columns, rows, gameColumns, gameRows, looks } = this.#facts;
    const mine = this.#cells;
    let changes = null;
    for (let row = 0, i = 0; row < rows; row++) {
      const inGame = row < gameRows;
      let changed = 0;
      for (let column = 0; column < columns; column++, i++) {
        const at = 2 * i;
        if (cells[at] === mine[at] && cells[at + 1] === mine[at + 1]) continue;
        if (inGame && column < gameColumns) {
          this.#blinkingCellCount += (looks[cells[at + 1]].blink ? 1 : 0) - (looks[mine[at + 1]].blink ? 1 : 0);
        }
        mine[at] = cells[at];
        mine[at + 1] = cells[at + 1];
        changed = 1;
        this.#drawCell(i);
      }
      if (!changed) continue;
      // A change of looks alone leaves the text as it was.
      const text = this.#rowText(row);
      const before = this.#rowTexts[row];
      if (text === before) continue;
      this.#rowTexts[row] = text;
      this.#rowNodes[row].data = text;
      (changes ??= []).push({ row, before, after: text });
    }
    const cursor = this.#cursor;
    if (cursor.row !== cursorRow || cursor.column !== cursorColumn || cursor.shown !== cursorShown) {
      const rowBefore = cursor.row;
      const columnBefore = cursor.column;
      cursor.row = cursorRow;
      cursor.column = cursorColumn;
      cursor.shown = cursorShown;
      if (this.#onScreen(rowBefore, columnBefore)) this.#drawCell(rowBefore * columns + columnBefore);
      if (cursorShown && this.#onScreen(cursorRow, cursorColumn)) this.#drawCell(cursorRow * columns + cursorColumn);
    }
    if (changes) this.#spokenLines.written(changes, cursorShown ? cursorRow : -1);
    const now = performance.now();
    ++this.#presents;
    this.#updateBlinking(now);
    this.#doWhatIsDue(now);
  }

  // The program has taken the screen over (true) or given it back.
  displayTaken(taken) {
    this.#taken = taken;
    this.#canvas.hidden = this.#textRows.hidden = !taken && this.#presents === 0;
    this.#updateBlinking(performance.now());
    this.#armDueTimer();
  }

  // Bytes of the program's standard output, in the code page's glyphs.
  writeOutput(bytes) {
    const glyphs = this.#facts.glyphs;
    let text = '';
    for (const byte of bytes) {
      if (byte === 13) continue;
      text += byte === 10 || byte === 9 ? String.fromCharCode(byte) : glyphs[byte];
    }
    this.#output.textContent += text;
  }

  writeOutputText(text) { this.#output.textContent += text; }

  // The program has ended: what it showed stays, nothing blinks on.
  stop() {
    this.#stopped = true;
    this.#updateBlinking(performance.now());
    this.#armDueTimer();
  }

  // Whole device pixels per cell, as large as the room allows (`width` and
  // `height` in CSS pixels), so that block rows meet without a seam.
  layOut(width = this.#room.width, height = this.#room.height) {
    this.#room = { width, height };
    if (!this.#facts) return;
    const { columns, rows, gameColumns, gameRows, cell } = this.#facts;
    const ratio = window.devicePixelRatio || 1;
    const scale = Math.max(0.1, Math.min(width / (gameColumns * cell.width), height / (gameRows * cell.height)));
    this.#cellWidth = Math.max(1, Math.floor(cell.width * scale * ratio));
    this.#cellHeight = Math.max(1, Math.floor(cell.height * scale * ratio));
    const canvas = this.#canvas;
    canvas.width = gameColumns * this.#cellWidth;
    canvas.height = gameRows * this.#cellHeight;
    canvas.style.width = canvas.width / ratio + 'px';
    canvas.style.height = canvas.height / ratio + 'px';
    this.#fitGlyphs();
    for (const images of this.#glyphImages.values()) for (const image of images) image?.close?.();
    this.#glyphImages = new Map();
    for (let i = 0; i < columns * rows; i++) this.#drawCell(i);
  }

  // Every engine places a text's baseline by its own reading of the font
  // (WebKit's middle lies lower than Chromium's), so the glyphs are placed
  // from the font's own ascent and descent, scaled to fit the cell: every
  // glyph of the font is drawn whole, whatever the engine. An engine that
  // reads no font box takes the usual share of a font's height.
  #fitGlyphs() {
    const height = this.#cellHeight;
    const context = this.#context;
    context.font = height + 'px ' + cellFont;
    const box = context.measureText('M');
    let ascent = box.fontBoundingBoxAscent;
    let descent = box.fontBoundingBoxDescent;
    if (!(ascent > 0 && descent >= 0)) {
      ascent = 0.8 * height;
      descent = 0.2 * height;
    }
    const scale = Math.min(1, height / (ascent + descent));
    this.#glyphFont = height * scale + 'px ' + cellFont;
    this.#baseline = Math.floor((height - (ascent + descent) * scale) / 2 + ascent * scale);
    context.font = this.#glyphFont;
    context.textAlign = 'center';
    context.textBaseline = 'alphabetic';
  }

  #onScreen(row, column) {
    return row >= 0 && row < this.#facts.rows && column >= 0 && column < this.#facts.columns;
  }

  // A height given in the dots of the PC's cell, in the canvas's pixels.
  #pixels(dots) { return Math.round(this.#cellHeight * dots / this.#facts.cell.height); }

  #drawCell(index) {
    const { columns, gameColumns, gameRows, looks } = this.#facts;
    const row = Math.floor(index / columns);
    const column = index % columns;
    if (row >= gameRows || column >= gameColumns) return;
    const context = this.#context;
    const width = this.#cellWidth;
    const height = this.#cellHeight;
    const look = looks[this.#cells[2 * index + 1]];
    const x = column * width;
    const y = row * height;
    context.fillStyle = look.paper;
    context.fillRect(x, y, width, height);
    if (!look.invisible && !(look.blink && !this.#blinkPhase)) {
      this.#drawGlyph(this.#cells[2 * index], x, y, look.ink);
      if (look.underline) {
        context.fillRect(x, y + this.#pixels(this.#facts.cell.underlineRow), width, Math.max(1, this.#pixels(1)));
      }
    }
    const cursor = this.#cursor;
    if (cursor.shown && this.#blinkPhase && cursor.row === row && cursor.column === column) {
      const { cursorFirstRow, cursorLastRow } = this.#facts.cell;
      context.fillStyle = look.cursorInk;
      context.fillRect(x, y + this.#pixels(cursorFirstRow), width,
        Math.max(2, this.#pixels(cursorLastRow + 1 - cursorFirstRow)));
    }
  }

  // The block and shade characters as shapes, so that they fill their cells
  // whatever the font; the others as the font draws them.
  #drawGlyph(code, x, y, ink) {
    const context = this.#context;
    const w = this.#cellWidth;
    const h = this.#cellHeight;
    const half = Math.floor(h / 2);
    const glyph = this.#facts.glyphs[code];
    context.fillStyle = ink;
    switch (glyph) {
      case '\u2588': context.fillRect(x, y, w, h); return;
      case '\u2584': context.fillRect(x, y + half, w, h - half); return;
      case '\u2580': context.fillRect(x, y, w, half); return;
      case '\u258C': context.fillRect(x, y, Math.floor(w / 2), h); return;
      case '\u2590': context.fillRect(x + Math.floor(w / 2), y, w - Math.floor(w / 2), h); return;
      case '\u2591': case '\u2592': case '\u2593':
        context.globalAlpha = (glyph.codePointAt(0) - 0x2590) / 4;
        context.fillRect(x, y, w, h);
        context.globalAlpha = 1;
        return;
      case ' ': case '\u00A0': return;
      default: break;
    }
    let images = this.#glyphImages.get(ink);
    if (images === undefined) this.#glyphImages.set(ink, images = []);
    const image = images[code];
    if (image) {
      context.drawImage(image, x, y);
    } else if (image === null) {
      context.drawImage(images[code] = this.#glyphImage(code, ink), x, y);
    } else {
      // Its first drawing, from the font, within its cell as its image is.
      images[code] = null;
      context.save();
      context.beginPath();
      context.rect(x, y, w, h);
      context.clip();
      context.fillText(glyph, x + w / 2, y + this.#baseline);
      context.restore();
    }
  }

  // A glyph's image: an image bitmap where the browser makes one at once
  // (drawn from, a canvas would be copied anew in every frame that draws it).
  #glyphImage(code, ink) {
    const offscreen = typeof OffscreenCanvas === 'function';
    const canvas = offscreen ? new OffscreenCanvas(this.#cellWidth, this.#cellHeight) : document.createElement('canvas');
    canvas.width = this.#cellWidth;
    canvas.height = this.#cellHeight;
    const pen = canvas.getContext('2d');
    pen.font = this.#glyphFont;
    pen.textAlign = 'center';
    pen.textBaseline = 'alphabetic';
    pen.fillStyle = ink;
    pen.fillText(this.#facts.glyphs[code], this.#cellWidth / 2, this.#baseline);
    return offscreen ? canvas.transferToImageBitmap() : canvas;
  }

  #rowText(row) {
    const { columns, glyphs, looks } = this.#facts;
    let text = '';
    for (let column = 0; column < columns; column++) {
      const at = 2 * (row * columns + column);
      text += looks[this.#cells[at + 1]].invisible ? ' ' : glyphs[this.#cells[at]];
    }
    return text;
  }

  // Blinking text and the cursor: a phase toggled while something on the
  // screen blinks; only the cells that blink are drawn again.
  #blinkingCells() {
    const { columns, gameColumns, gameRows, looks } = this.#facts;
    const cells = [];
    for (let row = 0; row < gameRows; row++)
      for (let column = 0; column < gameColumns; column++) {
        const index = row * columns + column;
        if (looks[this.#cells[2 * index + 1]].blink) cells.push(index);
      }
    if (this.#cursor.shown) cells.push(this.#cursor.row * columns + this.#cursor.column);
    return cells;
  }

  #updateBlinking(now) {
    const blinking = this.#taken && !this.#stopped && (this.#blinkingCellCount > 0 || this.#cursor.shown);
    if (blinking && this.#blinkDueAt === null) {
      this.#blinkDueAt = now + blinkMilliseconds;
    } else if (!blinking && this.#blinkDueAt !== null) {
      this.#blinkDueAt = null;
      this.#blinkPhase = true;
    }
  }

  #doWhatIsDue(now) {
    if (this.#blinkDueAt !== null && now >= this.#blinkDueAt) {
      this.#blinkPhase = !this.#blinkPhase;
      for (const index of this.#blinkingCells()) this.#drawCell(index);
      // A page held back (hidden, throttled) takes up the beat afresh.
      this.#blinkDueAt += blinkMilliseconds;
      if (this.#blinkDueAt <= now) this.#blinkDueAt = now + blinkMilliseconds;
    }
    this.#armDueTimer();
  }

  #armDueTimer() {
    const due = this.#blinkDueAt;
    const at = due === null ? null : due + lateMilliseconds;
    if (at === this.#dueTimerAt) return;
    clearTimeout(this.#dueTimer);
    this.#dueTimer = null;
    this.#dueTimerAt = at;
    if (at === null) return;
    this.#dueTimer = setTimeout(() => {
      this.#dueTimer = null;
      this.#dueTimerAt = null;
      this.#doWhatIsDue(performance.now());
    }, at - performance.now());
  }
}
