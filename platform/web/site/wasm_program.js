// The program run in this page's wasm (klackk.js, with the calls it makes in
// platform/web/page_library.js), as the page sees any program: it is started
// with the page's devices, is sent the keys pressed, is told when the page
// goes away, and reads and writes the game's files for the page's downloads
// and uploads. It tells the page what the PC is (its screen, the game's
// files) when it starts. The wasm calls out to the page, never the other way
// round, so nothing runs in the program while one of its waits is suspended;
// the keys are decoded by the key table apart from it (key_table.js).
//
// The program's script and its wasm are fetched once the page knows that it
// plays in wasm (a page whose program is on a server loads neither), both
// at once, the wasm compiled as it comes, and so is the key table; the
// site's storage opens meanwhile.
import { loadKeyTable } from './key_table.js';

// The wasm compiled as it comes, where its server names its type; else once
// it has come.
async function compiledWasm(url) {
  try {
    return await WebAssembly.compileStreaming(fetch(url));
  } catch (error) {
    return WebAssembly.compile(await (await fetch(url)).arrayBuffer());
  }
}

export class WasmProgram {
  #commandTail;
  #devices = null;
  #module = null;
  // The game's files as the program names them, once it has started.
  #files = null;
  // The key codes (character, scan code) waiting for the program.
  #keys = [];
  #started = false;
  // The keys the PC's keyboard buffer holds: more are dropped, as the PC drops them.
  #typeAheadKeys = Infinity;
  // What the program's wait for keys answers to (a KeyWait of platform/pc.h):
  // the keys it passes over are the browser's.
  #keyWait = 0;
  // Ends the program's wait for the speaker, while it waits.
  #speakerWait = null;
  #hungUp = false;
  #ended = false;
  // Ends the program's sleep, while it sleeps.
  #wake = null;

  // The program's script (its default export makes the program) and its
  // compiled wasm, on their way; the key table, once it has come.
  #script;
  #wasm;
  #keyTable = null;
  #keyTableLoaded;

  constructor(commandTail) {
    this.#commandTail = commandTail;
    this.#script = import('./klackk.js');
    this.#wasm = compiledWasm(new URL('klackk.wasm', import.meta.url));
    this.#keyTableLoaded = loadKeyTable(new URL('klackk_keys.wasm', import.meta.url));
  }

  // devices: { screen, keyboard, speaker, store (a FileStore over this program's
  // files), named(files) told the game's files, stored(name) told that a
  // file the program wrote whole is in the storage, ended(status, message,
  // signalNumber) }.
  start(devices) {
    this.#devices = devices;
    const opened = devices.store.open();
    this.#module = {
      page: this.#calls(opened),
      print: (text) => devices.screen.writeOutputText(text + '\n'),
      printErr: (text) => console.warn(text),
      instantiateWasm: (imports, instantiated) => {
        this.#wasm.then((wasm) => WebAssembly.instantiate(wasm, imports))
          .then((instance) => instantiated(instance), (error) => console.warn('the program failed to load:', error));
        return {};
      },
    };
    // The program starts once its keys can be decoded.
    Promise.all([this.#script, this.#keyTableLoaded]).then(([{ default: createKlackk }, keyTable]) => {
      this.#keyTable = keyTable;
      createKlackk(this.#module);
    });
  }

  // The program's own copy of a file: its contents, or null.
  readFile(name) {
    if (!this.#files) return null;
    try {
      return this.#module.FS.readFile(this.#path(name));
    } catch (e) {
      return null;
    }
  }

  writeFile(name, contents) {
    this.#module.FS.writeFile(this.#path(name), contents);
  }

  removeFile(name) {
    try { this.#module.FS.unlink(this.#path(name)); } catch (e) { /* not there */ }
  }

  // A file put in place from outside, kept for the next pages too; the
  // storage's fault if it could not be kept.
  putFile(name, contents) {
    this.writeFile(name, contents);
    return this.#devices.store.store(name);
  }

  // A file taken away, here and from the storage; the storage's fault.
  takeAwayFile(name) {
    return this.#devices.store.remove(name);
  }

  // A key pressed ({ key, code, shift, ctrl, alt, meta } as the browser
  // gives them); whether the program takes it.
  sendKey(pressed) {
    if (this.#ended) return false;
    const codes = this.decodeKey(pressed, this.#keyWait);
    if (codes === null) return false;
    if (this.#keys.length < this.#typeAheadKeys) this.#keys.push(codes);
    if (this.#wake) this.#wake();
    return true;
  }

  // The DOS key codes of a key pressed, [character, scan code], or null for
  // a key the PC does not have, one the program's wait passes over (`keyWait`),
  // or while the program is not there yet.
  decodeKey(pressed, keyWait = 0) {
    if (!this.#started || !this.#keyTable) return null;
    return this.#keyTable.decode(pressed, keyWait);
  }

  // The page is going away: a hang-up.
  hangUp() {
    if (this.#ended) return;
    this.#hungUp = true;
    if (this.#wake) this.#wake();
    if (this.#speakerWait) this.#speakerWait();
  }

  #path(name) { return this.#files.directory + '/' + name; }

  #keptFiles() { return [this.#files.member, this.#files.report, this.#files.exportText]; }

  // What platform/web/page_library.js calls; `opened` settles once the
  // storage is open.
  #calls(opened) {
    const devices = () => this.#devices;
    return {
      start: (factsText) => this.#begin(JSON.parse(factsText)),
      loadFiles: (wakeUp) => opened.then(() => devices().store.load(this.#keptFiles())).then(() => wakeUp()),
      takeKeys: (capacity) => this.#keys.splice(0, capacity),
      sleep: (milliseconds, wakeUp) => this.#sleep(milliseconds, wakeUp),
      hungUp: () => this.#hungUp,
      keysAwaited: (wait) => { this.#keyWait = wait; },
      present: (cells, cursorRow, cursorColumn, cursorShown) =>
        devices().screen.present(cells, cursorRow, cursorColumn, cursorShown),
      displayTaken: (taken) => devices().screen.displayTaken(taken),
      writeStdout: (bytes) => devices().screen.writeOutput(bytes),
      lockFile: (name, locked) => devices().store.lock(name, this.#hungUp, locked),
      unlockFile: (name, unlocked) => devices().store.unlock(name, this.#hungUp, unlocked),
      storeFile: (name, stored) => this.#storeFile(name, stored),
      speaker: (divisor, on) => devices().speaker.change(divisor, on),
      speakerReady: (wakeUp) => this.#speakerReady(wakeUp),
      end: (status, message, signalNumber) => this.#end(status, message, signalNumber),
      commandTail: () => this.#commandTail,
    };
  }

  #begin(facts) {
    this.#files = facts.files;
    this.#started = true;
    this.#typeAheadKeys = facts.keys.typeAheadKeys;
    this.#devices.keyboard.setFacts(facts.keys);
    this.#devices.screen.setFacts(facts.screen);
    this.#devices.named(facts.files);
  }

  // A page going away has no time to wait: the store is on its way.
  #storeFile(name, stored) {
    const storing = this.#devices.store.store(name);
    if (this.#hungUp) { stored(null); return; }
    storing.then((fault) => {
      if (!fault) this.#devices.stored(name);
      stored(fault);
    });
  }

  // A page going away has no time to wait for the sound either.
  #speakerReady(wakeUp) {
    if (this.#hungUp) { wakeUp(); return; }
    this.#speakerWait = () => {
      if (!this.#speakerWait) return;
      this.#speakerWait = null;
      wakeUp();
    };
    this.#devices.speaker.ready().then(this.#speakerWait);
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
    this.#devices.screen.stop();
    this.#devices.ended(status, message, signalNumber);
  }
}
