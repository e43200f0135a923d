// The page KLACKK runs in: the PC's screen, keyboard, speaker and file
// store, wired to the program, with the page's own controls around them.
//
// A program for the page (wasm_program.js here) has start(devices),
// sendKey(pressed) telling whether it takes the key, hangUp(), readFile(name)
// (the contents, a promise of them, or null), putFile(name, contents) and
// takeAwayFile(name) (each a promise of the storage's fault, if any), and
// writeFile(name, contents) and removeFile(name) for the store.
// It calls on the devices: screen.setFacts(facts), present(cells, row,
// column, shown), displayTaken(taken), writeOutput(bytes), writeOutputText
// (text), stop(); speaker.change(divisor, on); the store, over its own
// files; named(files) with the game's files; stored(name) when a file it
// wrote whole is kept; ended(status, message, signal).
import { Keyboard } from './keys.js';
import { Screen } from './screen.js';
import { Speaker } from './speaker.js';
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
const players = await serverPlayers();
const program = players > 0
  ? new ServerProgram((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/', players, 'klackk_keys.wasm')
  : new WasmProgram(new URLSearchParams(location.search).get('args') || '');
const screen = new Screen(element('screen'), element('text'), element('output'));
const speaker = new Speaker('klackk_speaker.wasm', 'speaker_worklet.js');
// The page's messages, in its status line.
function tell(message) {
  element('message').textContent = message;
}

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

// The program is gone without its end (the server's, out of reach or full).
function showLost(message) {
  element('status').textContent = message;
  element('ended').hidden = false;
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

new Keyboard(window, program, () => speaker.allow());
window.addEventListener('pagehide', () => program.hangUp());
window.addEventListener('resize', () => screen.layOut());

element('again').addEventListener('click', () => location.reload());
element('mute').addEventListener('change', (event) => {
  event.target.blur();
  speaker.mute(event.target.checked);
});
element('get-report').addEventListener('click', (event) => {
  event.target.blur();
  if (files) offerDownload(files.report);
});
element('get-export').addEventListener('click', (event) => {
  event.target.blur();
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
element('remove-export').addEventListener('click', async (event) => {
  event.target.blur();
  if (files && !await program.takeAwayFile(files.exportText)) tell(files.exportText + ' is removed.');
});

// The server's files are the class's: they are not replaced or removed from a page.
if (program.takesUploads === false) {
  element('put-export').closest('label').hidden = true;
  element('remove-export').hidden = true;
}
// Browsers give a page its sound only in a secure context (https, or this machine itself).
if (!window.isSecureContext) tell('This page is not secure (not https): the game plays silently.');

program.start({ screen, speaker, store, named: (named) => { files = named; }, stored, ended: showEnd, lost: showLost });
