// The page KLACKK runs in: the PC's screen, keyboard, speaker and file
// store, wired to the program, with the page's own controls around them.
//
// A program for the page (wasm_program.js here) has start(devices),
// sendKey(pressed) telling whether it takes the key, hangUp(), readFile(name)
// (the contents, a promise of them, or null), putFile(name, contents) and
// takeAwayFile(name) (each a promise of the storage's fault, if any), and
// writeFile(name, contents) and removeFile(name) for the store.
// It calls on the devices: keyboard.setFacts(facts); screen.setFacts(facts),
// present(cells, row, column, shown), displayTaken(taken), writeOutput(bytes),
// writeOutputText(text), stop(); speaker.change(divisor, on), ready() before its first
// sound (a promise: see speaker.js); the store, over its own files;
// named(files) with the game's files; stored(name) when a file it wrote
// whole is kept; ended(status, message, signal); and a server's program
// lost(message) when it is gone without its end, told(message) with what
// the server says, and race.take(line) with the class's race.
import { Keyboard, leavesTheGame, movesOnly } from './keys.js';
import { Screen } from './screen.js';
import { Speaker } from './speaker.js';
import { SpokenLines } from './spoken_lines.js';
import { FileStore } from './storage.js';
import { download, upload } from './transfers.js';
import { ServerProgram } from './server_program.js';
import { WasmProgram } from './wasm_program.js';

const element = (id) => document.getElementById(id);

// How many players the server the page came from plays with at once, when
// it runs a program for every page (make together); else 0.
async function serverPlayers() {
  try {
    const response = await fetch(location.href, { method: 'HEAD', cache: 'no-store' });
    return Number(response.headers.get('X-Klackk-Players')) || 0;
  } catch (error) {
    return 0;
  }
}

// The page plays with the server's program where there is one, where the
// class's member file is; else with its own, in wasm.
// Its WebSocket is at the page's own folder (a class's of several on one server).
const players = await serverPlayers();
const folder = new URL('.', location.href);
const program = players > 0
  ? new ServerProgram((folder.protocol === 'https:' ? 'wss://' : 'ws://') + folder.host + folder.pathname, players, 'klackk_keys.wasm')
  : new WasmProgram(new URLSearchParams(location.search).get('args') || '');
// The race beside the screen, where a class's server runs the programs.
const race = players > 0 ? new (await import('./race_panel.js')).RacePanel(element('game'), () => layOut()) : null;
const controls = element('controls');
const main = document.querySelector('main');
const field = element('keys');
const mute = element('mute');
const screen = new Screen(element('screen'), element('text'), element('output'), new SpokenLines(element('said')));

// The page's messages, in its status line.
function tell(message) {
  element('message').textContent = message;
}

// Sound off is kept for the next visits (where the browser keeps anything).
const soundOffKey = 'klackk.soundOff';
function keptSoundOff() {
  try { return localStorage.getItem(soundOffKey) === '1'; } catch (error) { return false; }
}
function keepSoundOff(off) {
  try { localStorage.setItem(soundOffKey, off ? '1' : '0'); } catch (error) { /* kept for this visit */ }
}

// Before its first sound the program waits for a gesture of the player's,
// with which the page may sound: a key or a click outside the controls. The
// key only starts; meanwhile the keys that move the focus about do so (Tab
// to the controls, Alt with a comma), and Sound off ends the wait too.
let endGestureWait = null;
function askForGesture() {
  const prompt = 'Press a key or click to start';
  tell(prompt);
  return new Promise((resolve) => {
    const onKey = (event) => {
      if (!keyboard.inGame(event) || leavesTheGame(event)) return;
      event.stopImmediatePropagation();
      if (movesOnly(event)) return;
      event.preventDefault();
      end();
    };
    const onPointer = (event) => { if (!controls.contains(event.target)) end(); };
    const end = () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('pointerdown', onPointer, true);
      endGestureWait = null;
      if (element('message').textContent === prompt) tell('');
      resolve();
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('pointerdown', onPointer, true);
    endGestureWait = end;
  });
}
const speaker = new Speaker('klackk_speaker.wasm', 'speaker_worklet.js', askForGesture, tell);
mute.checked = keptSoundOff();
speaker.mute(mute.checked);

const store = new FileStore({
  read: (name) => program.readFile(name),
  write: (name, contents) => program.writeFile(name, contents),
  remove: (name) => program.removeFile(name),
}, tell);

function showEnd(status, message, signalNumber) {
  const why = signalNumber ? 'hung up (status ' + status + ')' : 'ended with status ' + status;
  const told = message ? ': ' + message.trim() : '';
  showLost('KLACKK ' + why + told + (told.endsWith('.') ? '' : '.'));
}

// The program is gone without its end (the server's, out of reach or full):
// the end is said in a live region, which was there from the start so that
// it is read out, and Play again has the focus; the game's field, which
// takes no more keys, is no Tab stop any more.
function showLost(message) {
  element('status').textContent = message;
  element('again').hidden = false;
  element('again').focus();
  field.hidden = true;
}

// The game's files, once the program has named them.
let files = null;

async function offerDownload(name) {
  const contents = await program.readFile(name);
  if (contents === null) {
    tell(name + ' has not been written yet.');
    return;
  }
  download(name, contents);
}

// A file the program wrote whole, now in the storage.
function stored(name) {
  const button = { [files.report]: 'Download report', [files.exportText]: 'Download export text' }[name];
  if (button) tell('"' + button + '" now holds ' + name + ', just written.');
}

const keyboard = new Keyboard(field, program, {
  taken: () => speaker.allow(),
  leave: () => {
    unfoldControls();
    controls.querySelector('input:not([hidden]), button:not([hidden])').focus();
  },
});
// The page going away hangs its program up; a page going into the
// back/forward cache starts no storage work on the way. One that comes back
// from that cache has a program that has ended: it starts afresh.
window.addEventListener('pagehide', (event) => {
  store.leave(event.persisted);
  program.hangUp();
});
window.addEventListener('pageshow', (event) => {
  if (event.persisted) location.reload();
});

// The screen as large as the width allows and the height left under the
// controls, with a line's room for what the page says under it, and at
// least half the height seen: the height that the player sees, which a
// phone's on-screen keyboard takes from. The controls' size changes the
// room too (their font come late, a line of theirs wrapped).
// The race panel, while it shows, stands right of the screen in a wide
// window, and below it elsewhere (a phone, a window taller than wide).
// Controls that would take more than a quarter of the height seen (a phone
// in landscape with its keyboard up) fold into one button that unfolds them.
const showControls = element('show-controls');
let controlsHeight = 0;
let controlsOpened = false;
function foldControls(seen) {
  if (!controls.classList.contains('folded')) controlsHeight = controls.offsetHeight;
  const folded = !controlsOpened && controlsHeight > seen / 4;
  controls.classList.toggle('folded', folded);
  showControls.hidden = !folded && !controlsOpened;
  showControls.setAttribute('aria-expanded', String(!folded));
}
function unfoldControls() {
  if (!controls.classList.contains('folded')) return;
  controlsOpened = true;
  layOut();
}
showControls.addEventListener('click', () => {
  controlsOpened = !controlsOpened;
  layOut();
});

function layOut() {
  const seen = window.visualViewport ? window.visualViewport.height : window.innerHeight;
  const said = 2.5 * parseFloat(getComputedStyle(document.body).fontSize);
  const width = document.documentElement.clientWidth;
  foldControls(seen);
  const beside = race?.shown && width >= 800 && width > 1.4 * seen ? Math.round(Math.min(width * 0.3, 420)) : 0;
  main.classList.toggle('beside', beside > 0);
  main.style.setProperty('--race-width', beside + 'px');
  screen.layOut(width - beside, Math.max(seen - controls.offsetHeight - said, seen / 2));
}
layOut();
window.addEventListener('resize', layOut);
if (window.ResizeObserver) new ResizeObserver(() => requestAnimationFrame(layOut)).observe(controls);
if (window.visualViewport) window.visualViewport.addEventListener('resize', layOut);

// A click or a tap on the page outside its controls gives the game the keys
// (a tap on the screen lands on the game's field itself); a control used
// with the mouse gives them back.
window.addEventListener('pointerdown', (event) => {
  speaker.allow();
  const target = event.target;
  if (!controls.contains(target) && target !== element('again') && target !== field && !element('output').contains(target)) {
    event.preventDefault();
    field.focus({ preventScroll: true });
  }
});
controls.addEventListener('click', (event) => {
  if (event.pointerType === 'mouse' || (event.detail > 0 && !event.pointerType)) field.focus({ preventScroll: true });
});
field.focus({ preventScroll: true });

element('again').addEventListener('click', () => location.reload());
mute.addEventListener('change', () => {
  speaker.mute(mute.checked);
  keepSoundOff(mute.checked);
  if (mute.checked && endGestureWait) endGestureWait();
});
element('get-report').addEventListener('click', () => {
  if (files) offerDownload(files.report);
});
element('get-export').addEventListener('click', () => {
  if (files) offerDownload(files.exportText);
});
element('put-export').addEventListener('change', async (event) => {
  if (!files) return;
  const chosen = await upload(event.target, files.largestExportBytes);
  if (chosen === null) return;
  if (chosen.contents === null) {
    tell(chosen.name + ' is not taken: at ' + chosen.size + ' bytes it is larger than any export text can be (' +
         files.largestExportBytes + ' bytes).');
    return;
  }
  if (!await program.putFile(files.exportText, chosen.contents))
    tell(files.exportText + ' is in place: sign in as ' + files.importName + ' to import it.');
});
element('remove-export').addEventListener('click', async () => {
  if (files && !await program.takeAwayFile(files.exportText)) tell(files.exportText + ' is removed.');
});

// The server's files are the class's: they are not replaced or removed from a page.
if (program.takesUploads === false) {
  element('put-export').closest('label').hidden = true;
  element('remove-export').hidden = true;
}
// Browsers give a page its sound only in a secure context (https, or this machine itself).
if (!window.isSecureContext) tell('This page is not secure (not https): the game plays silently.');

program.start({ screen, keyboard, speaker, store, race, named: (named) => { files = named; }, stored, ended: showEnd, lost: showLost, told: tell });
