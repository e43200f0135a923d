// The program on the server this page came from (make together): one for
// this page at the other end of a WebSocket, run where the class's member
// file is, beside the players at that directory's terminals. To the page it
// is a program as any other: started with the page's devices, sent the keys
// pressed, told when the page goes away. The lines it sends and takes are
// described in platform/server/protocol.h.
import { loadKeyTable } from './key_table.js';

// A speaker change after this long a silence starts a new stretch of sound,
// placed by when it reaches the page; the changes of a stretch keep the
// spacing the program gave them, whatever the network did to it.
const soundStretchGapMs = 1000;
// How long a file asked for may take to come.
const fileWaitMs = 5000;
const utf8 = new TextEncoder();

export class ServerProgram {
  #url;
  #players;
  #keyTable;
  #devices = null;
  #socket = null;
  #opened = false;
  #ended = false;
  #cells = null;
  // What the program told of the PC at its start: its timer, its keys.
  #timer = null;
  #keys = null;
  // What the program's wait for keys answers to (a KeyWait of platform/pc.h):
  // the keys it passes over are the browser's.
  #keyWait = 0;
  // What the server itself last told the page (all places taken, the server stopping).
  #notice = null;
  // The files asked for, waiting for their answers; and the last sent of
  // each (the program sends them as it ends), for the downloads after it.
  #fileWaiters = new Map();
  #latestFiles = new Map();
  // Page milliseconds minus the program's, for the sound's present stretch.
  #soundOffsetMs = null;
  #lastSoundMs = -Infinity;

  // url: the server's WebSocket; players: how many it takes at once.
  constructor(url, players, keyTableUrl) {
    this.#url = url;
    this.#players = players;
    this.#keyTable = loadKeyTable(keyTableUrl);
  }

  // Uploads stay with the server's own players: its files are the class's.
  get takesUploads() { return false; }

  start(devices) {
    this.#devices = devices;
    this.#keyTable.then((table) => {
      this.#keyTable = table;
      const socket = new WebSocket(this.#url);
      socket.onopen = () => { this.#opened = true; };
      socket.onmessage = (event) => {
        for (const line of String(event.data).split('\n')) if (line) this.#take(line);
      };
      socket.onclose = () => this.#closed();
      this.#socket = socket;
    });
  }

  // A key pressed ({ key, code, shift, ctrl, alt, meta } as the browser
  // gives them); whether the program takes it. The program decodes it by
  // the same table.
  sendKey(pressed) {
    if (!this.#opened || this.#ended || !this.#takes(pressed)) return false;
    const bits = this.#keys.modifiers;
    const modifiers = (pressed.shift ? bits.shift : 0) | (pressed.ctrl ? bits.ctrl : 0) |
      (pressed.alt ? bits.alt : 0) | (pressed.meta ? bits.meta : 0);
    this.#socket.send('k ' + modifiers + ' ' + pressed.code + ' ' + pressed.key);
    return true;
  }

  #takes(pressed) {
    const table = this.#keyTable;
    if (!table || typeof table.decode !== 'function' || !this.#keys) return false;
    // Only names the program reads as a key's: no blanks in the place, no line ends.
    if (!/^[A-Za-z0-9]*$/.test(pressed.code) || /[\x00-\x1f\x7f]/.test(pressed.key)) return false;
    const longest = this.#keys.longestName;
    if (utf8.encode(pressed.key).length > longest || utf8.encode(pressed.code).length > longest) return false;
    return table.decode(pressed, this.#keyWait) !== null;
  }

  // The server's file of that name, as it is now (or as the program left it
  // when it ended): a promise of its contents, or of null.
  readFile(name) {
    if (this.#ended) return Promise.resolve(this.#latestFiles.get(name) ?? null);
    if (!this.#opened) return Promise.resolve(null);
    return new Promise((resolve) => {
      const waiting = this.#fileWaiters.get(name) || [];
      const waiter = { resolve, timer: setTimeout(() => this.#giveUp(name, waiter), fileWaitMs) };
      waiting.push(waiter);
      this.#fileWaiters.set(name, waiting);
      if (waiting.length === 1) this.#socket.send('f ' + name);
    });
  }

  // The page is going away: closing the connection hangs up the program,
  // which puts its game's last score back.
  hangUp() {
    if (this.#socket) this.#socket.close();
  }

  #answerFile(name, contents) {
    this.#latestFiles.set(name, contents);
    const waiting = this.#fileWaiters.get(name) || [];
    this.#fileWaiters.delete(name);
    for (const waiter of waiting) {
      clearTimeout(waiter.timer);
      waiter.resolve(contents);
    }
  }

  #giveUp(name, waiter) {
    const waiting = (this.#fileWaiters.get(name) || []).filter((other) => other !== waiter);
    if (waiting.length > 0) this.#fileWaiters.set(name, waiting); else this.#fileWaiters.delete(name);
    waiter.resolve(null);
  }

  #take(line) {
    const fields = line.split(' ');
    const devices = this.#devices;
    switch (fields[0]) {
      case 'h': {
        const facts = JSON.parse(line.slice(2));
        this.#cells = new Uint8Array(facts.screen.columns * facts.screen.rows * 2);
        this.#timer = facts.timer;
        this.#keys = facts.keys;
        devices.keyboard.setFacts(facts.keys);
        devices.screen.setFacts(facts.screen);
        devices.named(facts.files);
        break;
      }
      case 'd':
        devices.screen.displayTaken(fields[1] === '1');
        break;
      case 'l':
        this.#keyWait = Number(fields[1]) || 0;
        break;
      case 'o':
        devices.screen.writeOutput(bytesOf(fields[1]));
        break;
      case 'p': {
        for (const run of fields.slice(4)) {
          const colon = run.indexOf(':');
          this.#cells.set(bytesOf(run.slice(colon + 1)), 2 * Number(run.slice(0, colon)));
        }
        devices.screen.present(this.#cells, Number(fields[1]), Number(fields[2]), fields[3] === '1');
        break;
      }
      case 's':
        devices.speaker.change(Number(fields[2]), fields[3] === '1', this.#soundTime(Number(fields[1]) / this.#timer.hz * 1000));
        break;
      case 'f': {
        this.#answerFile(fields[1], fields[2] === '-' || fields[2] === '+' ? null : bytesOf(fields[2]));
        break;
      }
      case 'n':
        // Told at once while a program plays; else with the connection's end.
        this.#notice = line.slice(2);
        if (this.#cells) devices.told(this.#notice);
        break;
      case 'e':
        this.#end(Number(fields[1]), new TextDecoder('latin1').decode(bytesOf(fields[3] || '')), Number(fields[2]));
        break;
      default:
        // The class's server's own lines: its race.
        devices.race?.take(line);
        break;
    }
  }

  // The page's time of a change the program made at its own `programMs`.
  #soundTime(programMs) {
    const now = performance.now();
    if (this.#soundOffsetMs === null || programMs - this.#lastSoundMs > soundStretchGapMs || programMs < this.#lastSoundMs)
      this.#soundOffsetMs = now - programMs;
    this.#lastSoundMs = programMs;
    return programMs + this.#soundOffsetMs;
  }

  #end(status, message, signalNumber) {
    this.#ended = true;
    for (const name of [...this.#fileWaiters.keys()]) this.#answerFile(name, this.#latestFiles.get(name) ?? null);
    this.#devices.screen.stop();
    this.#devices.ended(status, message, signalNumber);
  }

  // The connection closed without the program's end: the server took no
  // more players, or it went away.
  #closed() {
    if (this.#ended) return;
    this.#ended = true;
    for (const name of [...this.#fileWaiters.keys()]) this.#answerFile(name, null);
    this.#devices.screen.stop();
    if (this.#notice) {
      this.#devices.lost(this.#notice);
      return;
    }
    if (this.#opened) {
      this.#devices.lost('The connection to the server was lost.');
      return;
    }
    // Still there, the server refused the connection: it is full.
    fetch(location.href, { method: 'HEAD', cache: 'no-store' }).then(
      () => this.#devices.lost('The server plays with ' + this.#players +
        ' players at once, and all its places are taken: try again when a game has ended.'),
      () => this.#devices.lost('The server cannot be reached.'));
  }
}

function bytesOf(hex) {
  const bytes = new Uint8Array(hex.length >> 1);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  return bytes;
}
