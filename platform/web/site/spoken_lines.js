// What a screen reader is told as the program writes to the screen: a line
// that the program writes anew, read out politely; the whole screen is there
// as text to be read at any time, but it is no live region, changing as it
// does many times a second. A line written anew is a prompt, a new line to
// type, a result: most of its row changed at once, with a word among the
// changes. The counts, clocks and keys typed, which change a cell or a few
// at a time, are not read out. A new screen is read by its first line and
// the line of the cursor.

// Fewer cells than this changed in a row is a count or keys typed.
const leastCellsWritten = 5;
// So many rows written at once are a new screen.
const newScreenRows = 4;
// The lines read out that stay in the log.
const keptLines = 8;

const blockGlyphs = /[\u2580-\u259F]/g;
const letter = /[A-Za-z]/;

// Whether the program wrote a row anew, from its text before and after.
function writtenAnew(before, after) {
  let changed = 0;
  let lettersInARun = 0;
  let word = false;
  for (let i = 0; i < after.length; i++) {
    if (after[i] === before[i]) {
      lettersInARun = 0;
      continue;
    }
    ++changed;
    lettersInARun = letter.test(after[i]) ? lettersInARun + 1 : 0;
    if (lettersInARun >= 2) word = true;
  }
  // A count or a clock (the most drawings) is known before the row is read whole.
  if (!word || changed < leastCellsWritten) return false;
  return 2 * changed >= after.replace(/\s/g, '').length;
}

// A row as it is read: its words, without the blocks of the big digits,
// the logo and the marker.
function spoken(text) {
  return text.replace(blockGlyphs, ' ').replace(/\s+/g, ' ').trim();
}

// What a row written anew says: all of it, but for a row whose words all
// stay where they were (a result line finished after a sound, "New record!"
// and then its rank), which says what was added, its words said already.
function news(before, after) {
  let added = '';
  let kept = true;
  for (let i = 0; i < after.length; i++) {
    if (after[i] === before[i]) {
      added += ' ';
    } else {
      if (before[i] !== ' ' && before[i] !== undefined) kept = false;
      added += after[i];
    }
  }
  return kept && spoken(before) ? added : after;
}

export class SpokenLines {
  #log;

  constructor(log) {
    this.#log = log;
  }

  // The rows that changed in one drawing ({ row, before, after } in order),
  // and the cursor's row while it shows (else -1).
  written(changes, cursorRow) {
    let lines = changes.filter(({ before, after }) => writtenAnew(before, after));
    if (lines.length >= newScreenRows) lines = lines.filter((line, i) => i === 0 || line.row === cursorRow);
    for (const { before, after } of lines) this.#say(spoken(news(before, after)));
  }

  #say(text) {
    if (!text) return;
    const line = document.createElement('div');
    line.textContent = text;
    this.#log.append(line);
    while (this.#log.childElementCount > keptLines) this.#log.firstElementChild.remove();
  }
}
