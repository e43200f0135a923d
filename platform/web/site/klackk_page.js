// The page KLACKK runs in: it draws the program's screen, turns key presses
// into the DOS key codes the program reads, keeps the program's files in
// the browser's storage, and wakes the program when something happens.
'use strict';
(function () {
  const columns = 80;
  const rows = 25;
  const gameColumns = 40;
  const gameRows = 15;
  const filesDirectory = '/klackk/';
  const keptFiles = ['klackk.mem', 'klackk.rnk', 'klackk.tmp'];
  const parameters = new URLSearchParams(location.search);

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const textRows = document.getElementById('text');
  const output = document.getElementById('output');

  // ---- keys as DOS delivers them: a character code, or 0 and a scan code

  const scanCodes = {
    ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77, Home: 71, End: 79,
    PageUp: 73, PageDown: 81, Insert: 82, Delete: 83,
    F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
  };
  const controlCodes = { Enter: 13, Backspace: 8, Tab: 9, Escape: 27 };
  // Alt with a letter or a digit: 0 and the key's Alt scan code.
  const altScanCodes = {};
  'qwertyuiop'.split('').forEach((c, i) => { altScanCodes['Key' + c.toUpperCase()] = 16 + i; });
  'asdfghjkl'.split('').forEach((c, i) => { altScanCodes['Key' + c.toUpperCase()] = 30 + i; });
  'zxcvbnm'.split('').forEach((c, i) => { altScanCodes['Key' + c.toUpperCase()] = 44 + i; });
  '1234567890'.split('').forEach((c, i) => { altScanCodes['Digit' + c] = 120 + i; });
  // Characters typed for the code page's own besides the ones it holds.
  const typedAliases = { '\u03BC': 0xE6, '\u03B2': 0xE1, '\u2126': 0xEA };

  function keyCodes(event) {
    if (event.isComposing) return null;
    const key = event.key;
    if (event.altKey && !event.ctrlKey && altScanCodes[event.code] !== undefined) return [0, altScanCodes[event.code]];
    if (key === 'Tab' && event.shiftKey) return [0, 15];
    if (scanCodes[key] !== undefined) return [0, scanCodes[key]];
    if (controlCodes[key] !== undefined) return [controlCodes[key], 0];
    const characters = Array.from(key);
    if (characters.length !== 1) return null;
    const character = characters[0];
    const point = character.codePointAt(0);
    // Ctrl with a letter is its control code, Ctrl-C among them, as a terminal sends it.
    if (event.ctrlKey && !event.altKey) {
      if (/^[a-zA-Z@\[\\\]^_]$/.test(character)) return [character.toUpperCase().charCodeAt(0) & 0x1F, 0];
      return null;
    }
    if (event.metaKey) return null;
    if (point < 0x80) return point >= 0x20 ? [point, 0] : null;
    const code = page.fromUnicode.get(character) ?? typedAliases[character];
    return code === undefined ? null : [code, 0];
  }

  // ---- the screen

  const normal = '#aaaaaa';
  const bright = '#ffffff';
  const black = '#000000';
  let cellWidth = 9;
  let cellHeight = 14;

  // The monochrome adapter: black on black shows nothing, black on white is
  // reverse video, blue on black is underlined, bit 3 bright, bit 7 blinking.
  function look(attribute) {
    const foreground = attribute & 7;
    const background = (attribute >> 4) & 7;
    const lit = attribute & 8 ? bright : normal;
    if (foreground === 0 && background === 0) return { invisible: true, ink: black, paper: black };
    const reverse = background === 7 && foreground === 0;
    return {
      invisible: false,
      ink: reverse ? black : lit,
      paper: reverse ? normal : black,
      underline: foreground === 1 && background === 0,
      blink: (attribute & 0x80) !== 0,
    };
  }

  function drawGlyph(code, x, y, ink) {
    const w = cellWidth;
    const h = cellHeight;
    const half = Math.floor(h / 2);
    context.fillStyle = ink;
    switch (code) {
      case 0xDB: context.fillRect(x, y, w, h); return;
      case 0xDC: context.fillRect(x, y + half, w, h - half); return;
      case 0xDF: context.fillRect(x, y, w, half); return;
      case 0xDD: context.fillRect(x, y, Math.floor(w / 2), h); return;
      case 0xDE: context.fillRect(x + Math.floor(w / 2), y, w - Math.floor(w / 2), h); return;
      case 0xB0: case 0xB1: case 0xB2:
        context.globalAlpha = (code - 0xAF) / 4;
        context.fillRect(x, y, w, h);
        context.globalAlpha = 1;
        return;
      default: break;
    }
    if (code === 0 || code === 0x20 || code === 0xFF) return;
    context.drawImage(glyphImage(code, ink), x, y);
  }

  // Each glyph in each ink drawn once per cell size: text drawing is slow,
  // copying a small image is not.
  let glyphImages = new Map();

  function glyphImage(code, ink) {
    const key = ink + code;
    let image = glyphImages.get(key);
    if (image === undefined) {
      image = document.createElement('canvas');
      image.width = cellWidth;
      image.height = cellHeight;
      const pen = image.getContext('2d');
      pen.font = context.font;
      pen.textAlign = 'center';
      pen.textBaseline = 'middle';
      pen.fillStyle = ink;
      pen.fillText(page.glyphs ? page.glyphs[code] : String.fromCharCode(code), cellWidth / 2, cellHeight / 2 + 1);
      glyphImages.set(key, image);
    }
    return image;
  }

  function drawCell(index) {
    const row = Math.floor(index / columns);
    const column = index % columns;
    if (row >= gameRows || column >= gameColumns) return;
    const code = page.cells[2 * index];
    const shown = look(page.cells[2 * index + 1]);
    const x = column * cellWidth;
    const y = row * cellHeight;
    context.fillStyle = shown.paper;
    context.fillRect(x, y, cellWidth, cellHeight);
    if (!shown.invisible && !(shown.blink && !page.blinkPhase)) {
      drawGlyph(code, x, y, shown.ink);
      if (shown.underline) context.fillRect(x, y + Math.round(cellHeight * 12 / 14), cellWidth, Math.max(1, Math.round(cellHeight / 14)));
    }
    const cursor = page.cursor;
    if (cursor.shown && page.blinkPhase && cursor.row === row && cursor.column === column) {
      context.fillStyle = shown.invisible ? normal : shown.ink === black ? black : normal;
      context.fillRect(x, y + Math.round(cellHeight * 11 / 14), cellWidth, Math.max(2, Math.round(cellHeight * 2 / 14)));
    }
  }

  function layOut() {
    const ratio = window.devicePixelRatio || 1;
    const footer = document.querySelector('footer');
    const width = window.innerWidth * 0.96;
    const height = (window.innerHeight - (footer ? footer.offsetHeight : 0)) * 0.94;
    const scale = Math.max(0.1, Math.min(width / (gameColumns * 9), height / (gameRows * 14)));
    // Whole device pixels per cell, so that block rows meet without a seam.
    cellWidth = Math.max(1, Math.floor(9 * scale * ratio));
    cellHeight = Math.max(1, Math.floor(14 * scale * ratio));
    canvas.width = gameColumns * cellWidth;
    canvas.height = gameRows * cellHeight;
    canvas.style.width = canvas.width / ratio + 'px';
    canvas.style.height = canvas.height / ratio + 'px';
    context.font = cellHeight + 'px "DejaVu Sans Mono", "Liberation Mono", monospace';
    context.textAlign = 'center';
    context.textBaseline = 'middle';
    glyphImages = new Map();
    for (let i = 0; i < columns * rows; i++) drawCell(i);
  }

  function rowText(row) {
    let text = '';
    let attributes = '';
    for (let column = 0; column < columns; column++) {
      const at = 2 * (row * columns + column);
      const code = page.cells[at];
      const attribute = page.cells[at + 1];
      text += look(attribute).invisible || code === 0 ? ' ' : page.glyphs[code];
      attributes += (attribute < 16 ? '0' : '') + attribute.toString(16);
    }
    return [text, attributes];
  }

  function makeTextRows() {
    for (let row = 0; row < rows; row++) {
      const element = document.createElement('div');
      element.className = 'row';
      element.textContent = ' '.repeat(columns);
      textRows.appendChild(element);
    }
  }

  // Blinking text and the cursor: a phase toggled twice a second, only while
  // something on the screen blinks; only the cells that blink are redrawn.
  function blinkingCells() {
    const cells = [];
    for (let row = 0; row < gameRows; row++)
      for (let column = 0; column < gameColumns; column++) {
        const index = row * columns + column;
        if (page.cells[2 * index + 1] & 0x80) cells.push(index);
      }
    if (page.cursor.shown) cells.push(page.cursor.row * columns + page.cursor.column);
    return cells;
  }

  function updateBlinking() {
    const blinking = page.taken && !page.ended && blinkingCells().length > 0;
    if (blinking && page.blinkTimer === null) {
      page.blinkTimer = setInterval(() => {
        page.blinkPhase = !page.blinkPhase;
        for (const index of blinkingCells()) drawCell(index);
      }, 500);
    } else if (!blinking && page.blinkTimer !== null) {
      clearInterval(page.blinkTimer);
      page.blinkTimer = null;
      page.blinkPhase = true;
    }
  }

  // ---- the files in IndexedDB

  let database = null;

  function openDatabase() {
    return new Promise((resolve) => {
      if (!window.indexedDB) { resolve(null); return; }
      const request = indexedDB.open('klackk', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('files');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(null);
    });
  }

  function loadFiles(names) {
    return new Promise((resolve) => {
      if (!database) { resolve(); return; }
      const transaction = database.transaction('files', 'readonly');
      const store = transaction.objectStore('files');
      for (const name of names) {
        const request = store.get(name);
        request.onsuccess = () => {
          if (request.result) Module.FS.writeFile(filesDirectory + name, request.result);
        };
      }
      transaction.oncomplete = () => resolve();
      transaction.onerror = transaction.onabort = () => resolve();
    });
  }

  function readLocalFile(name) {
    try {
      return Module.FS.readFile(filesDirectory + name);
    } catch (e) {
      return null;
    }
  }

  // Starts storing the file; the promise is kept once it is stored.
  function storeFile(name) {
    return new Promise((resolve) => {
      const contents = readLocalFile(name);
      if (!database || contents === null) { resolve(); return; }
      const transaction = database.transaction('files', 'readwrite');
      transaction.objectStore('files').put(contents, name);
      transaction.oncomplete = () => resolve();
      transaction.onerror = transaction.onabort = () => resolve();
    });
  }

  // A page going away may be frozen or gone before its last store lands, so
  // what it wrote after its hang-up is also kept in localStorage, which is
  // written at once, with a fingerprint of the copy it was written over. The
  // next page to take the lock puts it in place, unless another one has
  // changed the file since.
  function fingerprint(contents) {
    if (contents === null) return 'none';
    let hash = 0x811C9DC5;
    for (const byte of contents) hash = Math.imul(hash ^ byte, 0x01000193) >>> 0;
    return contents.length + ':' + hash;
  }

  function toBase64(contents) {
    let text = '';
    for (let i = 0; i < contents.length; i += 8192) text += String.fromCharCode(...contents.subarray(i, i + 8192));
    return btoa(text);
  }

  function keepForRescue(name, base) {
    const contents = readLocalFile(name);
    if (contents === null) return;
    try {
      localStorage.setItem('klackk-rescue:' + name, JSON.stringify({ base, data: toBase64(contents) }));
    } catch (e) { /* no room: the store may still land */ }
  }

  function applyRescue(name) {
    let kept = null;
    try { kept = JSON.parse(localStorage.getItem('klackk-rescue:' + name)); } catch (e) { kept = null; }
    if (!kept) return;
    localStorage.removeItem('klackk-rescue:' + name);
    if (fingerprint(readLocalFile(name)) !== kept.base) return;
    Module.FS.writeFile(filesDirectory + name, Uint8Array.from(atob(kept.data), (c) => c.charCodeAt(0)));
  }

  function download(name) {
    const contents = readLocalFile(name);
    if (contents === null) { alert(name + ' has not been written yet.'); return; }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([contents], { type: 'application/octet-stream' }));
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  // ---- the speaker: an AudioWorklet, started at the player's first key

  // How far ahead of the audio clock a change is stamped, so that it reaches
  // the audio thread before its time comes.
  const soundLeadSeconds = 0.05;
  const speakerWasm = fetch('klackk_speaker.wasm').then((response) => response.arrayBuffer()).catch(() => null);

  const sound = {
    context: null,
    port: null,
    pending: [],      // changes made before the audio ran, with their page times
    shift: 0,         // seconds the sound runs behind the program after a late start
    lastAt: 0,        // the audio time of the last change sent
    gateOn: false,

    async start() {
      const AudioContextType = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextType || this.context) return;
      this.context = new AudioContextType();
      try {
        const wasm = await speakerWasm;
        await this.context.audioWorklet.addModule('speaker_worklet.js');
        const node = new AudioWorkletNode(this.context, 'klackk-speaker',
          { numberOfInputs: 0, outputChannelCount: [1], processorOptions: { wasm } });
        node.connect(this.context.destination);
        this.port = node.port;
        this.port.onmessage = (event) => { if (this.onRecording) this.onRecording(event.data.recording); };
        if (page.muted) this.port.postMessage({ muted: true });
        if (page.recordSound) this.port.postMessage({ record: true });
        await this.context.resume();
        this.flush();
      } catch (error) {
        console.warn('no sound:', error);
      }
    },

    audioTimeAt(pageMilliseconds) {
      return this.context.currentTime + (pageMilliseconds - performance.now()) / 1000;
    },

    change(divisor, on) {
      this.pending.push({ t: performance.now(), divisor, on });
      if (!this.port) return;  // start() sends them
      if (this.context.state === 'running') {
        this.flush();
      } else if (!this.resuming) {
        this.resuming = true;
        this.context.resume().then(() => {
          this.resuming = false;
          this.flush();
        });
      }
    },

    // The audio thread rests while the speaker has long been silent.
    restLater() {
      clearTimeout(this.restTimer);
      this.restTimer = setTimeout(() => {
        if (!this.gateOn && this.pending.length === 0 && this.context.currentTime > this.lastAt + 1) this.context.suspend();
      }, 5000);
    },

    // Each change at its own time on the audio clock; changes that were made
    // before the audio ran keep their spacing and play from now, and what
    // follows them waits its turn, so no note is lost or shortened.
    flush() {
      const changes = [];
      for (const change of this.pending) {
        const natural = this.audioTimeAt(change.t) + soundLeadSeconds;
        // Once everything sent has sounded and the speaker is off, the lag ends.
        if (!this.gateOn && natural >= this.lastAt) this.shift = 0;
        const earliest = this.context.currentTime + soundLeadSeconds;
        if (natural + this.shift < earliest) this.shift = earliest - natural;
        const at = Math.max(natural + this.shift, this.lastAt);
        this.lastAt = at;
        this.gateOn = change.on;
        changes.push({ at, divisor: change.divisor, on: change.on });
      }
      this.pending = [];
      this.port.postMessage({ changes });
      this.restLater();
    },

    mute(muted) { if (this.port) this.port.postMessage({ muted }); },
  };

  // ---- what the program calls (platform/web/page_library.js)

  const page = {
    keys: [],
    hungUp: false,
    ended: false,
    wake: null,
    release: null,
    glyphs: null,
    fromUnicode: new Map(),
    cells: new Uint8Array(columns * rows * 2),
    cursor: { row: -1, column: -1, shown: false },
    taken: false,
    blinkPhase: true,
    blinkTimer: null,
    presents: 0,
    sound,

    setGlyphs(table) {
      this.glyphs = table;
      for (let code = 0x80; code < 256; code++) this.fromUnicode.set(table[code], code);
    },

    present(cells, cursorRow, cursorColumn, cursorShown) {
      const before = this.cursor;
      const changedRows = new Set();
      for (let i = 0; i < columns * rows; i++) {
        if (cells[2 * i] === this.cells[2 * i] && cells[2 * i + 1] === this.cells[2 * i + 1]) continue;
        this.cells[2 * i] = cells[2 * i];
        this.cells[2 * i + 1] = cells[2 * i + 1];
        changedRows.add(Math.floor(i / columns));
        drawCell(i);
      }
      this.cursor = { row: cursorRow, column: cursorColumn, shown: cursorShown };
      if (before.row !== cursorRow || before.column !== cursorColumn || before.shown !== cursorShown) {
        if (before.row >= 0 && before.row < rows && before.column >= 0 && before.column < columns)
          drawCell(before.row * columns + before.column);
        if (cursorShown && cursorRow >= 0 && cursorRow < rows && cursorColumn >= 0 && cursorColumn < columns)
          drawCell(cursorRow * columns + cursorColumn);
      }
      for (const row of changedRows) {
        const [text, attributes] = rowText(row);
        const element = textRows.children[row];
        element.textContent = text;
        element.dataset.attributes = attributes;
      }
      ++this.presents;
      updateBlinking();
      if (this.onPresent) this.onPresent();
    },

    displayTaken(taken) {
      this.taken = taken;
      canvas.hidden = !taken && this.presents === 0;
      updateBlinking();
    },

    writeStdout(bytes) {
      let text = '';
      for (const byte of bytes) {
        if (byte === 13) continue;
        text += byte === 10 || byte === 9 ? String.fromCharCode(byte) : this.glyphs ? this.glyphs[byte] : String.fromCharCode(byte);
      }
      output.textContent += text;
    },

    sleep(milliseconds, wakeUp) {
      if (this.ended) return;  // the program has ended: it sleeps for good
      // A page going away has no time to wait: the program runs on at once.
      if (this.keys.length > 0 || this.hungUp) { wakeUp(); return; }
      let timer = null;
      this.wake = () => {
        if (timer !== null) clearTimeout(timer);
        this.wake = null;
        wakeUp();
      };
      if (milliseconds >= 0) timer = setTimeout(this.wake, milliseconds);
    },

    // The member file: the site's lock, held from the program's lock to its close.
    lockFile(name, wakeUp) {
      if (this.hungUp || !navigator.locks) {
        this.lockedBase = fingerprint(readLocalFile(name));
        wakeUp();
        return;
      }
      navigator.locks.request('klackk:' + name, () => new Promise((release) => {
        this.release = release;
        loadFiles([name]).then(() => {
          applyRescue(name);
          this.lockedBase = fingerprint(readLocalFile(name));
          wakeUp();
        });
      }));
    },

    unlockFile(name, wakeUp) {
      const release = this.release;
      this.release = null;
      const stored = storeFile(name);
      // A page going away has no time to wait: the store is on its way.
      if (this.hungUp) {
        keepForRescue(name, this.lockedBase);
        if (release) release();
        wakeUp();
        return;
      }
      stored.then(() => {
        if (release) release();
        wakeUp();
      });
    },

    speaker(divisor, on) {
      sound.change(divisor, on);
    },

    end(status, message, signalNumber) {
      this.ended = true;
      for (const name of keptFiles) if (name !== 'klackk.mem') storeFile(name);
      updateBlinking();
      const why = signalNumber ? 'hung up (status ' + status + ')' : 'ended with status ' + status;
      document.getElementById('status').textContent =
        'KLACKK ' + why + (message ? ': ' + message.trim() : '') + '.';
      document.getElementById('ended').hidden = false;
      this.exitStatus = status;
    },

    commandTail() { return parameters.get('args') || ''; },

    // For the tests and measurements: the key decoding, and (set by them)
    // onPresent after each drawing and recordSound to keep what is played.
    keyCodes,
  };

  // ---- events

  window.addEventListener('keydown', (event) => {
    if (page.ended) return;
    const codes = keyCodes(event);
    if (codes === null) return;
    event.preventDefault();
    page.keys.push(codes[0], codes[1]);
    if (page.wake) page.wake();
    // Browsers let a page sound only after a gesture of the player's. The
    // audio takes a while to start: after the key's cells are on the screen.
    if (!sound.context && !sound.starting) {
      sound.starting = true;
      requestAnimationFrame(() => setTimeout(() => sound.start(), 0));
    }
  });

  window.addEventListener('pagehide', () => {
    if (page.ended) return;
    page.hungUp = true;
    if (page.wake) page.wake();
    for (const name of keptFiles) if (name !== 'klackk.mem') storeFile(name);
  });

  window.addEventListener('resize', layOut);

  document.getElementById('again').addEventListener('click', () => location.reload());
  document.getElementById('get-report').addEventListener('click', (e) => { e.target.blur(); download('klackk.rnk'); });
  document.getElementById('get-export').addEventListener('click', (e) => { e.target.blur(); download('klackk.tmp'); });
  document.getElementById('put-export').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (!file) return;
    Module.FS.writeFile(filesDirectory + 'klackk.tmp', new Uint8Array(await file.arrayBuffer()));
    await storeFile('klackk.tmp');
    alert('klackk.tmp is in place: sign in as LOADTXT to import it.');
  });
  document.getElementById('mute').addEventListener('change', (e) => {
    e.target.blur();
    page.muted = e.target.checked;
    sound.mute(page.muted);
  });

  makeTextRows();
  layOut();
  window.klackkPage = page;

  window.Module = {
    page,
    preRun: [() => {
      Module.addRunDependency('klackk-files');
      try { Module.FS.mkdir('/klackk'); } catch (e) { /* there already */ }
      openDatabase().then((opened) => {
        database = opened;
        return loadFiles(keptFiles);
      }).then(() => Module.removeRunDependency('klackk-files'));
    }],
    print: (text) => { output.textContent += text + '\n'; },
    printErr: (text) => console.warn(text),
  };
})();
