// The page KLACKK runs in: the PC's screen, keyboard, speaker and file
// store, wired to the program, with the page's own controls around them.
import { Keyboard } from './keys.js';
import { Screen } from './screen.js';
import { Speaker } from './speaker.js';
import { FileStore } from './storage.js';
import { download, upload } from './transfers.js';
import { WasmProgram } from './wasm_program.js';

const element = (id) => document.getElementById(id);

const program = new WasmProgram(new URLSearchParams(location.search).get('args') || '');
const screen = new Screen(element('screen'), element('text'), element('output'));
const speaker = new Speaker('klackk_speaker.wasm', 'speaker_worklet.js');
const store = new FileStore({
  read: (name) => program.readFile(name),
  write: (name, contents) => program.writeFile(name, contents),
});

// The page's messages, in its status line.
function tell(message) {
  element('message').textContent = message;
}

function showEnd(status, message, signalNumber) {
  const why = signalNumber ? 'hung up (status ' + status + ')' : 'ended with status ' + status;
  element('status').textContent = 'KLACKK ' + why + (message ? ': ' + message.trim() : '') + '.';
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
  const contents = await upload(event.target);
  if (contents === null || !files) return;
  await program.putFile(files.exportText, contents);
  tell(files.exportText + ' is in place: sign in as ' + files.importName + ' to import it.');
});

program.start({ screen, speaker, store, named: (named) => { files = named; }, ended: showEnd });
