// The PC's keyboard in the page: every key pressed in the game goes to the
// program as the browser gives it (its key, its code and the modifiers
// held), and the program says whether it takes it; the browser's own action
// for a key the program takes is held back, and the rest are the browser's.
// A phone's keyboard types into a text field instead, which is kept empty:
// what it types goes to the program character by character, as keys that
// type those characters, and so do the characters an input method makes.
// A text put in at once (a paste, a word taken from a list) comes as a
// burst of keys comes from a keyboard: as many as the PC's type-ahead
// holds, the rest dropped. The keys pressed while a control of the page has
// the focus are the control's.

// Alt with a comma, which gives the PC nothing, takes the player from the
// game to the page's controls.
export function leavesTheGame(event) {
  return event.altKey && !event.ctrlKey && !event.metaKey && (event.key === ',' || event.code === 'Comma');
}

// A modifier pressed alone, or a key that only moves the focus about.
export function movesOnly(event) {
  return ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'Tab'].includes(event.key) || leavesTheGame(event);
}

// A character that a key of the PC types as itself. An input method's
// composition gives these as they come (a phone's letters, the romaji of a
// Japanese word); the others wait for its end, since it may still turn them
// into other characters.
const typesAsItself = (character) => character >= ' ' && character <= '~';

const typed = (character) => ({ key: character, code: '', shift: false, ctrl: false, alt: false, meta: false });
const enter = { key: 'Enter', code: 'Enter', shift: false, ctrl: false, alt: false, meta: false };
const backspace = { key: 'Backspace', code: 'Backspace', shift: false, ctrl: false, alt: false, meta: false };

export class Keyboard {
  #program;
  #field;
  #onTaken;
  #onLeave;
  // What an input method has composed so far, and sent as it grew.
  #composed = '';
  // A dead key's character comes whole when its composition ends.
  #afterDeadKey = false;
  // The keys the PC's keyboard buffer holds, as the program says.
  #typeAheadKeys = Infinity;

  // `field` is the game's text field; `taken()` is called after each key the
  // program takes, `leave()` when the player asks for the controls.
  constructor(field, program, { taken, leave }) {
    this.#program = program;
    this.#field = field;
    this.#onTaken = taken;
    this.#onLeave = leave;
    window.addEventListener('keydown', (event) => this.#press(event));
    field.addEventListener('beforeinput', (event) => this.#beforeInput(event));
    field.addEventListener('input', (event) => this.#input(event));
    field.addEventListener('compositionstart', () => { this.#composed = ''; });
    field.addEventListener('compositionend', (event) => this.#compositionEnd(event));
  }

  // The program's facts of its keys: { typeAheadKeys, ... }.
  setFacts(facts) {
    this.#typeAheadKeys = facts.typeAheadKeys;
  }

  // The game has the keys while its field has the focus, or nothing has.
  inGame(event) {
    const target = event.target;
    return target === this.#field || target === document.body || target === document.documentElement;
  }

  #press(event) {
    if (event.defaultPrevented || !this.inGame(event)) return;
    if (leavesTheGame(event)) {
      event.preventDefault();
      this.#onLeave();
      return;
    }
    this.#afterDeadKey = event.key === 'Dead';
    // An input method's keys (229 on Android's keyboards): what they type
    // comes in the field's input events.
    if (event.isComposing || event.keyCode === 229 || event.key === 'Process' || event.key === 'Unidentified') return;
    const pressed = {
      key: event.key,
      code: event.code,
      shift: event.shiftKey,
      ctrl: event.ctrlKey,
      alt: event.altKey,
      meta: event.metaKey,
    };
    if (this.#send(pressed)) event.preventDefault();
  }

  #send(pressed) {
    if (!this.#program.sendKey(pressed)) return false;
    this.#onTaken();
    return true;
  }

  // The characters of a text that came at once, as a burst of keys.
  #type(text) {
    let keys = 0;
    for (const character of text) {
      if (keys++ === this.#typeAheadKeys) return;
      this.#send(typed(character));
    }
  }

  // What the field is about to be given, held back where the browser lets
  // it be; the rest comes in the input event after it.
  #beforeInput(event) {
    if (event.isComposing || event.inputType === 'insertCompositionText' || !event.cancelable) return;
    event.preventDefault();
    if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
      this.#send(enter);
    } else if (event.inputType.startsWith('delete') && event.inputType.endsWith('Backward')) {
      this.#send(backspace);
    } else if (event.inputType.startsWith('insert')) {
      this.#type(event.data ?? (event.dataTransfer ? event.dataTransfer.getData('text/plain') : ''));
    }
  }

  // While an input method composes, each character added at the end that
  // the PC types as itself is sent at once (a phone composing a word) and
  // each such character taken away is a Backspace; a text it replaces (a
  // correction, romaji turned into kana) stays as it was sent.
  #input(event) {
    const value = this.#field.value;
    if (event.isComposing) {
      if (this.#afterDeadKey) return;
      if (value.startsWith(this.#composed)) {
        this.#type([...value.slice(this.#composed.length)].filter(typesAsItself).join(''));
      } else if (this.#composed.startsWith(value)) {
        for (const character of this.#composed.slice(value.length)) if (typesAsItself(character)) this.#send(backspace);
      }
      this.#composed = value;
      return;
    }
    this.#type(value);
    this.#composed = '';
    this.#field.value = '';
  }

  // The text committed: what it adds at the end, and every character of it
  // that was not sent as it came (a kana, a word converted: the question
  // mark that stands for a character no key of the PC's types, which is a
  // miss in a game and never nothing).
  #compositionEnd(event) {
    const text = event.data || '';
    if (this.#afterDeadKey) {
      this.#type(text);
    } else {
      const added = text.startsWith(this.#composed) ? text.slice(this.#composed.length) : '';
      const held = [...text.slice(0, text.length - added.length)].filter((character) => !typesAsItself(character));
      this.#type(held.join('') + added);
    }
    this.#composed = '';
    this.#afterDeadKey = false;
    this.#field.value = '';
  }
}
