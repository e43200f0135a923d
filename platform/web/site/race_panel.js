// The class's race beside the game's screen, never on it: the players of
// the class in a game (while a race runs, that race's players alone) sorted
// by score, as a table a screen reader reads at any time; the notice of a
// race whose join window is open; and the race's result, the one thing read
// out. The figures come from the class's server, which has them from the
// game programs, never from a page. Its lines are described in
// platform/server/protocol.h.

// A table with its caption and column headings, and its body.
function table(parent, caption, columns) {
  const element = parent.appendChild(document.createElement('table'));
  element.createCaption().textContent = caption;
  const headings = element.createTHead().insertRow();
  for (const text of columns) {
    const heading = headings.appendChild(document.createElement('th'));
    heading.scope = 'col';
    heading.textContent = text;
    if (text === 'Name') heading.className = 'name';
  }
  return element.createTBody();
}

// A name as the game stores it: 8 characters, blank-filled; shown without the blanks behind.
const shown = (name) => name.replace(/ +$/, '');

// A row's cells, the name's as its column's heading is.
function setCells(row, texts, nameAt = 0) {
  texts.forEach((text, i) => {
    const cell = row.cells[i] || row.insertCell();
    if (i === nameAt) cell.className = 'name';
    if (cell.textContent !== text) cell.textContent = text;
  });
}

export class RacePanel {
  #aside;
  #notice;
  #players = new Map();
  #body;
  #result;
  #resultBody;
  #said;
  #changed;
  #closesAt = 0;
  #timer = 0;
  #expected = 0;
  #rows = [];

  // Put after `beside` (the game's screen); `changed` is called when the
  // panel shows or goes, so that the page lays itself out anew.
  constructor(beside, changed) {
    this.#changed = changed;
    const aside = this.#aside = document.createElement('aside');
    aside.id = 'race';
    aside.setAttribute('aria-label', 'Race');
    aside.hidden = true;
    this.#notice = aside.appendChild(document.createElement('p'));
    this.#body = table(aside, 'Players in a game', ['Name', 'Score', 'Misses', 'Seconds left']);
    this.#result = aside.appendChild(document.createElement('div'));
    this.#resultBody = table(this.#result, 'Race result', ['Place', 'Name', 'Score', 'Hits', 'Misses', 'Miss rate']);
    // Outside the panel, which may come with the news: a live region is
    // heard once it was there before its words.
    this.#said = document.createElement('p');
    this.#said.className = 'unseen';
    this.#said.setAttribute('aria-live', 'polite');
    beside.after(aside, this.#said);
    this.#show();
  }

  // A line from the class's server; false when it is none of the race's.
  take(line) {
    const fields = line.split(' ');
    switch (fields[0]) {
      case 'N':
        this.#closesAt = performance.now() + Number(fields[1]);
        this.#countDown();
        break;
      case 'P': {
        const row = this.#players.get(fields[1]) || this.#body.insertRow();
        setCells(row, [shown(decodeURIComponent(fields[2]))]);
        this.#players.set(fields[1], row);
        break;
      }
      case 'S':
        for (const figures of fields.slice(1)) {
          const [player, score, misses, seconds] = figures.split(':');
          const row = this.#players.get(player);
          if (row) setCells(row, [row.cells[0].textContent, score, misses, seconds]);
        }
        this.#sort();
        break;
      case 'G':
        this.#players.get(fields[1])?.remove();
        this.#players.delete(fields[1]);
        break;
      case 'R':
        this.#expected = Number(fields[1]);
        this.#rows = [];
        break;
      case 'T':
        this.#rows.push({ place: fields[1], name: decodeURIComponent(fields[2]), figures: fields.slice(3, 7) });
        if (this.#rows.length === this.#expected) this.#showResult();
        break;
      default:
        return false;
    }
    this.#show();
    return true;
  }

  // The result as a CSV text: one line per player, names as the game stores them.
  get resultCsv() {
    const quoted = (text) => '"' + text.replace(/"/g, '""') + '"';
    return ['Place,Name,Score,Hits,Misses,Miss rate', ...this.#rows.map((row) => [row.place, quoted(row.name), ...row.figures].join(','))]
      .map((line) => line + '\r\n').join('');
  }

  #sort() {
    const rows = [...this.#players.values()];
    const score = (row) => Number(row.cells[1]?.textContent) || 0;
    rows.sort((a, b) => score(b) - score(a));
    rows.forEach((row, i) => { if (this.#body.rows[i] !== row) this.#body.insertBefore(row, this.#body.rows[i] || null); });
  }

  #countDown() {
    clearTimeout(this.#timer);
    const left = Math.ceil((this.#closesAt - performance.now()) / 1000);
    this.#notice.textContent = left > 0 ? 'Race in ' + left + ' s \u2014 sign in and press Y to join' : '';
    if (left > 0) this.#timer = setTimeout(() => { this.#countDown(); this.#show(); }, (this.#closesAt - performance.now()) % 1000 + 1);
  }

  #showResult() {
    this.#resultBody.replaceChildren();
    for (const row of this.#rows) setCells(this.#resultBody.insertRow(), [row.place, shown(row.name), ...row.figures], 1);
    this.#said.textContent = 'Race over: ' + this.#rows.map((row) => row.place + ' ' + shown(row.name) + ' ' + row.figures[0]).join(', ');
  }

  #show() {
    const body = this.#body.parentElement;
    body.hidden = this.#players.size === 0;
    this.#notice.hidden = !this.#notice.textContent;
    this.#result.hidden = this.#resultBody.rows.length === 0;
    const hidden = body.hidden && this.#notice.hidden && this.#result.hidden;
    if (hidden !== this.#aside.hidden) {
      this.#aside.hidden = hidden;
      this.#changed();
    }
  }

  get shown() { return !this.#aside.hidden; }
}
