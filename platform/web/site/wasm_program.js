// The program run in this page's wasm (klackk.js, with the calls it makes in
// platform/web/page_library.js), as the page sees any program: it is started
// with the page's devices (a screen, a speaker, a file store and a way to
// show its end), is sent the keys pressed, and is told when the page goes
// away. The wasm calls out to the page, never the other way round, so nothing
// runs in the program while one of its waits is suspended; the one call in is
// the decoding of a key, which touches nothing of the program's.
import createKlackk from './klackk.js';

// Its files live in this directory of its own file system.
const filesDirectory = '/klackk/';
const utf8 = new TextEncoder();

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
  // Whether the program's wasm is there to decode keys.
  #instantiated = false;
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
        this.#instantiated = true;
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
  // a key the PC does not have (or while the program is not there yet).
  decodeKey(pressed) {
    const module = this.#module;
    if (!this.#instantiated) return null;
    const key = utf8.encode(pressed.key);
    const code = utf8.encode(pressed.code);
    const at = module._klackk_key_names(key.length, code.length);
    if (at === 0) return null;
    module.HEAPU8.set(key, at);
    module.HEAPU8.set(code, at + key.length);
    const found = module._klackk_decode_key(key.length, code.length, pressed.shift, pressed.ctrl, pressed.alt, pressed.meta);
    return found < 0 ? null : [found & 0xFF, found >> 8];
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
  const looks = [];
  for (let attribute = 0; attribute < 256; attribute++) looks.push(look(attribute));
  return {
    columns: 80, rows: 25, gameColumns: 40, gameRows: 15, glyphs, looks,
    cellDots: { width: 9, height: 14, underlineDot: 12, cursorFirstDot: 11, cursorLastDot: 12 },
  };
}
