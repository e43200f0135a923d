// The teacher's page of a class: who is connected and what each is doing,
// the class's ranking, its export and import, a new term, and ending a
// page's game. It speaks to the class server over a WebSocket that is told
// more than a player's because its first message is the class's secret,
// which the page's address holds after its '#'.
import { RacePanel } from '../race_panel.js';

const element = (id) => document.getElementById(id);

// The secret is taken out of the address bar (a projected page shows it),
// and kept for this tab's reloads.
const secretKey = 'klackk.teacherSecret';
const secret = location.hash.slice(1) || sessionStorage.getItem(secretKey) || '';
if (location.hash) {
  sessionStorage.setItem(secretKey, secret);
  history.replaceState(null, '', location.pathname + location.search);
}

// The game's files as its program names them, which the server tells
// first: the member file, the report, the export text, and the largest
// export text there can be (the most the server takes of an upload).
let files = null;
const doingNames = {
  name: 'Signing in', confirm: 'Asked OK? (Yes/No/Quit)', wait: 'Waiting', game: 'In a game',
  result: 'Seeing the result', ranking: 'Seeing the ranking',
};

function tell(text) {
  element('message').textContent = text;
}

function bytesOf(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function download(name, bytes) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// ---- who is connected

const rows = new Map();

function cell(row, index, text, number = false) {
  const td = row.cells[index];
  if (td.textContent !== text) td.textContent = text;
  if (number) td.className = 'number';
}

function rowFor(page) {
  let row = rows.get(page.id);
  if (row) return row;
  row = document.createElement('tr');
  for (let i = 0; i < 7; i++) row.append(document.createElement('td'));
  const end = document.createElement('button');
  end.type = 'button';
  end.textContent = 'End game';
  end.addEventListener('click', () => {
    socket.send('end ' + page.id);
    tell('The game of ' + row.dataset.who + ' is ended.');
  });
  const last = document.createElement('td');
  last.append(end);
  row.append(last);
  rows.set(page.id, row);
  return row;
}

// The race's result is named after the member file: klackk-race.csv beside klackk.mem.
const raceResultName = () => files.member.replace(/\.[^.]*$/, '') + '-race.csv';

function showFiles(told) {
  files = told;
  // The export text's own ending first among those offered.
  element('import').accept = [files.exportText.replace(/^[^.]*/, ''), '.txt', 'text/plain'].join(',');
}

function showClass(room) {
  element('class-name').textContent = room.name ? ': class ' + room.name : '';
  document.title = 'KLACKK: the teacher\'s page' + (room.name ? ' of class ' + room.name : '');
  element('places').textContent = room.free + ' of ' + room.players + ' places free (at most ' + room.perAddress +
    ' for pages from one address).';
  const body = element('connected').tBodies[0];
  const seen = new Set();
  room.pages.forEach((page, index) => {
    seen.add(page.id);
    const row = rowFor(page);
    const signedIn = page.name !== '';
    const playing = page.doing === 'game';
    row.dataset.who = (signedIn ? page.name : 'the page') + ' at ' + page.address;
    cell(row, 0, signedIn ? page.name : '(not signed in)');
    cell(row, 1, doingNames[page.doing] || page.doing);
    cell(row, 2, signedIn ? String(page.score) : '', true);
    cell(row, 3, signedIn ? String(page.hits) : '', true);
    cell(row, 4, signedIn ? String(page.misses) : '', true);
    cell(row, 5, playing ? page.secondsLeft + ' s' : '', true);
    cell(row, 6, page.address);
    row.cells[7].firstChild.setAttribute('aria-label', 'End the game of ' + row.dataset.who);
    if (body.rows[index] !== row) body.insertBefore(row, body.rows[index] || null);
  });
  for (const [id, row] of rows) {
    if (!seen.has(id)) {
      row.remove();
      rows.delete(id);
    }
  }
  element('connected').hidden = room.pages.length === 0;
  element('nobody').hidden = room.pages.length !== 0;
}

// ---- the race: the panel as the players' pages show it, its result as CSV

const race = new RacePanel(element('race-place'), () => {});
// The window may be closed while it is open: till the close its notice gives.
let windowTimer = 0;
function showRace(answer) {
  for (const line of answer.lines.split('\n')) if (line) race.take(line);
  if (/^R /m.test(answer.lines)) {
    element('get-race').disabled = false;
    tell('The race is over: its result is below.');
  }
  element('open-race').disabled = answer.underWay;
  const notice = /^N (\d+)$/m.exec(answer.lines);
  if (notice || !answer.underWay) {
    clearTimeout(windowTimer);
    const left = answer.underWay && notice ? Number(notice[1]) : 0;
    element('close-race').disabled = left === 0;
    if (left > 0) windowTimer = setTimeout(() => { element('close-race').disabled = true; }, left);
  }
  if (answer.refused) tell('A race is under way: a new one opens once it is over.');
}
element('open-race').addEventListener('click', () => {
  socket.send('race ' + Math.round(Number(element('race-window').value) || 20));
  tell('The race is open: the players who press Y to play before the window closes race together.');
});
element('close-race').addEventListener('click', () => socket.send('race-close'));
element('get-race').addEventListener('click', () => download(raceResultName(), new TextEncoder().encode(race.resultCsv)));
element('project-race').addEventListener('click', (event) => {
  const on = document.body.classList.toggle('projector');
  event.target.setAttribute('aria-pressed', String(on));
});

// ---- the operations

// The report's rows: rank, Recent, Name, Rank title, Average, Best, Miss%,
// cut where the report's own heading line puts its columns: the name and
// the title are texts that may hold blanks, between figures that blanks part.
function rankedRows(text) {
  const lines = text.split('\r\n');
  const heading = lines.findIndex((line) => /Recent +Name +Rank +Average /.test(line));
  if (heading < 0) return [];
  const [name, title, average] = ['Name', 'Rank', 'Average'].map((word) => lines[heading].indexOf(word));
  const rows = [];
  for (const line of lines.slice(heading + 1)) {
    const before = line.slice(0, name).trim().split(/ +/);
    const after = line.slice(average).trim().split(/ +/);
    if (before.length !== 2 || after.length !== 3 || !after[2].endsWith('%')) continue;
    rows.push([...before, line.slice(name, title).trim(), line.slice(title, average).trim(), after[0], after[1],
      after[2].slice(0, -1)]);
  }
  return rows;
}

// The report as the ranking handed it over, under the name the game gives it.
let report = null;
// What an operation that changed the member file told, which the ranking
// that it asks for then adds to.
let changeTold = '';
const done = {
  ranking(answer) {
    const told = changeTold;
    changeTold = '';
    if (answer.status !== 0 || !answer.file) return tell((told ? told + '\n' : '') + failure('The ranking', answer));
    report = { name: answer.file.name, bytes: bytesOf(answer.file.bytes) };
    const rows = rankedRows(answer.file.text);
    const table = element('ranking');
    table.tBodies[0].replaceChildren(...rows.map((fields) => {
      const row = document.createElement('tr');
      fields.forEach((field, index) => {
        const td = document.createElement('td');
        td.textContent = field;
        if (index !== 2 && index !== 3) td.className = 'number';
        row.append(td);
      });
      return row;
    }));
    table.hidden = rows.length === 0;
    element('nobody-ranked').hidden = rows.length !== 0;
    element('get-ranking').disabled = false;
    tell(told ? told + ' The ranking below is the member file\'s now.' : 'The ranking is as the member file holds it now.');
  },
  export(answer) {
    // A class with no members exports an empty text, which is a text all the same.
    if (answer.status !== 0 || !answer.file) return tell(failure('The export', answer));
    download(answer.file.name, bytesOf(answer.file.bytes));
    tell('The export text of the member file is downloaded as ' + answer.file.name + '.');
  },
  import(answer) {
    if (answer.status !== 0) return tell(failure('The import', answer));
    // The member file is the text as the game read it, whatever the text
    // held: the ranking shows what it holds now.
    rankAfter('The export text is imported. ' + answer.message.trim());
  },
  'new-term'(answer) {
    if (answer.status !== 0) return tell(failure('The new term', answer));
    rankAfter('The new term has begun, on an empty member file. ' + answer.message.trim());
  },
};

function rankAfter(told) {
  changeTold = told;
  tell(told);
  socket.send('ranking');
}

// The program's last message as a terminal shows it: a runtime error, and
// on a line of its own what went wrong.
function failure(what, answer) {
  const message = answer.message.trim().replace(/\r\n/g, '\n');
  return what + ' did not succeed' + (message ? ': ' + message : '.');
}

// ---- the connection

let socket = null;
function connect() {
  const folder = new URL('.', location.href);
  socket = new WebSocket((folder.protocol === 'https:' ? 'wss://' : 'ws://') + folder.host + folder.pathname);
  socket.binaryType = 'arraybuffer';
  let trusted = false;
  let stopping = false;
  socket.onopen = () => socket.send('t ' + secret);
  socket.onmessage = (event) => {
    const answer = JSON.parse(event.data);
    if (answer.kind === 'files') {
      showFiles(answer.files);
    } else if (answer.kind === 'class') {
      trusted = true;
      showClass(answer);
    } else if (answer.kind === 'race') {
      showRace(answer);
    } else if (answer.kind === 'stopping') {
      stopping = true;
    } else if (done[answer.kind]) {
      done[answer.kind](answer);
    }
  };
  socket.onclose = () => {
    if (stopping) tell('The server is stopping: every game ends now, and its last score is kept.');
    else if (!trusted) tell('This address does not open the teacher\'s page: use the one the server printed.');
    else tell('The connection to the server is lost: reload the page once the server runs again.');
    for (const button of document.querySelectorAll('button, input')) button.disabled = true;
  };
}

element('show-ranking').addEventListener('click', () => socket.send('ranking'));
element('get-ranking').addEventListener('click', () => { if (report) download(report.name, report.bytes); });
element('export').addEventListener('click', () => socket.send('export'));
element('import').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (!file) return;
  if (file.size > files.largestExportBytes) {
    tell(file.name + ' is not taken: at ' + file.size + ' bytes it is larger than any export text can be (' +
         files.largestExportBytes + ' bytes).');
    return;
  }
  socket.send(await file.arrayBuffer());
  tell('Importing ' + file.name + '…');
});
element('new-term').addEventListener('click', () => element('new-term-confirm').showModal());
element('new-term-confirm').addEventListener('close', () => {
  if (element('new-term-confirm').returnValue === 'yes') socket.send('new-term');
});

connect();
