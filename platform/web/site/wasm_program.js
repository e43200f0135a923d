// The program run in this page's wasm (klackk.js, with the calls it makes in
// platform/web/page_library.js), as the page sees any program: it is started
// with the page's devices (a screen, a speaker, a file store and a way to
// show its end), is sent the keys pressed, and is told when the page goes
// away. The wasm calls out to the page, never the other way round, so nothing
// runs in the program while one of its waits is suspended.
import createKlackk from './klackk.js';

// Its files live in this directory of its own file system.
const filesDirectory = '/klackk/';

export class WasmProgram {
  #commandTail;
  #devices = null;
  #module = null;
  // The key codes (character, scan code) waiting for the program.
  #keys = [];
  #hungUp = false;
  #ended = false;
  // Ends the program's sleep, while it sleeps.
  #wake = null;
  #keptFiles = ['klackk.mem', 'klackk.rnk', 'klackk.tmp'];
  #lockedFile = 'klackk.mem';

  constructor(commandTail) {
    this.#commandTail = commandTail;
  }

  // devices: { screen, speaker, store (a FileStore over this program's
  // files), ended(status, message, signalNumber) }.
  start(devices) {
    this.#devices = devices;
    const program = this;
    this.#module = {
      page: this.#calls(),
      preRun: [() => {
        const module = this.#module;
        module.addRunDependency('klackk-files');
        try { module.FS.mkdir(filesDirectory); } catch (e) { /* there already */ }
        devices.store.open()
          .then(() => devices.store.load(program.#keptFiles))
          .then(() => module.removeRunDependency('klackk-files'));
      }],
      print: (text) => devices.screen.writeOutputText(text + '\n'),
      printErr: (text) => console.warn(text),
    };
    createKlackk(this.#module);
  }

  // The program's own copy of a file: its contents, or null.
  readFile(name) {
    try {
      return this.#module.FS.readFile(filesDirectory + name);
    } catch (e) {
      return null;
    }
  }

  writeFile(name, contents) {
    this.#module.FS.writeFile(filesDirectory + name, contents);
  }

  // A file put in place from outside, kept for the next pages too.
  async putFile(name, contents) {
    this.writeFile(name, contents);
    await this.#devices.store.store(name);
  }

  // A key pressed ({ key, code, shift, ctrl, alt, meta } as the browser
  // gives them); whether the program takes it.
  sendKey(pressed) {
    if (this.#ended) return false;
    const codes = this.decodeKey(pressed);
    if (codes === null) return false;
    this.#keys.push(codes);
    if (this.#wake) this.#wake();
    return true;
  }

  // The DOS key codes of a key pressed, [character, scan code], or null for
  // a key the PC does not have.
  decodeKey(pressed) {
    return dosKeyCodes(pressed);
  }

  // The page is going away: a hang-up, and what the program wrote is stored.
  hangUp() {
    if (this.#ended) return;
    this.#hungUp = true;
    if (this.#wake) this.#wake();
    this.#storeUnlockedFiles();
  }

  #storeUnlockedFiles() {
    for (const name of this.#keptFiles) if (name !== this.#lockedFile) this.#devices.store.store(name);
  }

  // What platform/web/page_library.js calls.
  #calls() {
    const devices = () => this.#devices;
    return {
      takeKeys: (capacity) => this.#keys.splice(0, capacity),
      sleep: (milliseconds, wakeUp) => this.#sleep(milliseconds, wakeUp),
      hungUp: () => this.#hungUp,
      setGlyphs: (glyphs) => devices().screen.setFacts(screenFacts(glyphs)),
      present: (cells, cursorRow, cursorColumn, cursorShown) =>
        devices().screen.present(cells, cursorRow, cursorColumn, cursorShown),
      displayTaken: (taken) => devices().screen.displayTaken(taken),
      writeStdout: (bytes) => devices().screen.writeOutput(bytes),
      lockFile: (name, wakeUp) => devices().store.lock(name, this.#hungUp, wakeUp),
      unlockFile: (name, wakeUp) => devices().store.unlock(name, this.#hungUp, wakeUp),
      speaker: (divisor, on) => devices().speaker.change(divisor, on),
      end: (status, message, signalNumber) => this.#end(status, message, signalNumber),
      commandTail: () => this.#commandTail,
    };
  }

  #sleep(milliseconds, wakeUp) {
    if (this.#ended) return;  // the program has ended: it sleeps for good
    // A page going away has no time to wait: the program runs on at once.
    if (this.#keys.length > 0 || this.#hungUp) { wakeUp(); return; }
    let timer = null;
    this.#wake = () => {
      if (timer !== null) clearTimeout(timer);
      this.#wake = null;
      wakeUp();
    };
    if (milliseconds >= 0) timer = setTimeout(this.#wake, milliseconds);
  }

  #end(status, message, signalNumber) {
    this.#ended = true;
    this.#storeUnlockedFiles();
    this.#devices.screen.stop();
    this.#devices.ended(status, message, signalNumber);
  }
}

// ---- the PC's facts, for now kept here

const scanCodes = {
  ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77, Home: 71, End: 79,
  PageUp: 73, PageDown: 81, Insert: 82, Delete: 83,
  F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
};
const controlCodes = { Enter: 13, Backspace: 8, Tab: 9, Escape: 27 };
const altScanCodes = {};
'qwertyuiop'.split('').forEach((c, i) => { altScanCodes['Key' + c.toUpperCase()] = 16 + i; });
'asdfghjkl'.split('').forEach((c, i) => { altScanCodes['Key' + c.toUpperCase()] = 30 + i; });
'zxcvbnm'.split('').forEach((c, i) => { altScanCodes['Key' + c.toUpperCase()] = 44 + i; });
'1234567890'.split('').forEach((c, i) => { altScanCodes['Digit' + c] = 120 + i; });
const typedAliases = { '\u03BC': 0xE6, '\u03B2': 0xE1, '\u2126': 0xEA };
const fromUnicode = new Map();

function dosKeyCodes(pressed) {
  const key = pressed.key;
  if (pressed.alt && !pressed.ctrl && altScanCodes[pressed.code] !== undefined) return [0, altScanCodes[pressed.code]];
  if (key === 'Tab' && pressed.shift) return [0, 15];
  if (scanCodes[key] !== undefined) return [0, scanCodes[key]];
  if (controlCodes[key] !== undefined) return [controlCodes[key], 0];
  const characters = Array.from(key);
  if (characters.length !== 1) return null;
  const character = characters[0];
  const point = character.codePointAt(0);
  if (pressed.ctrl && !pressed.alt) {
    if (/^[a-zA-Z@\[\\\]^_]$/.test(character)) return [character.toUpperCase().charCodeAt(0) & 0x1F, 0];
    return null;
  }
  if (pressed.meta) return null;
  if (point < 0x80) return point >= 0x20 ? [point, 0] : null;
  const code = fromUnicode.get(character) ?? typedAliases[character];
  return code === undefined ? null : [code, 0];
}

const normal = '#aaaaaa';
const bright = '#ffffff';
const black = '#000000';

function look(attribute) {
  const foreground = attribute & 7;
  const background = (attribute >> 4) & 7;
  const lit = attribute & 8 ? bright : normal;
  const blink = (attribute & 0x80) !== 0;
  if (foreground === 0 && background === 0)
    return { invisible: true, ink: black, paper: black, underline: false, blink, cursorInk: normal };
  const reverse = background === 7 && foreground === 0;
  return {
    invisible: false,
    ink: reverse ? black : lit,
    paper: reverse ? normal : black,
    underline: foreground === 1 && background === 0,
    blink,
    cursorInk: reverse ? black : normal,
  };
}

function screenFacts(glyphs) {
  for (let code = 0x80; code < 256; code++) fromUnicode.set(glyphs[code], code);
  const looks = [];
  for (let attribute = 0; attribute < 256; attribute++) looks.push(look(attribute));
  return {
    columns: 80, rows: 25, gameColumns: 40, gameRows: 15, glyphs, looks,
    cellDots: { width: 9, height: 14, underlineDot: 12, cursorFirstDot: 11, cursorLastDot: 12 },
  };
}
