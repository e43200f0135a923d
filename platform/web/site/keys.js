// The PC's keyboard in the page: every key pressed in the game goes to the
// program as the browser gives it (its key, its code and the modifiers
// held), and the program says whether it takes it; the browser's own action
// for a key the program takes is held back, and the rest are the browser's.
// A phone's keyboard types into a text field instead, which is kept empty:
// what it types goes to the program character by character, as keys that
// type those characters, and so do the characters an input method makes.
// The keys pressed while a control of the page has the focus are the
// control's.

// Alt with a comma, which gives the PC nothing, takes the player from the
// game to the page's controls.
export function leavesTheGame(event) {
  return event.altKey && !event.ctrlKey && !event.metaKey && (event.key === ',' || event.code === 'Comma');
}

// A modifier pressed alone, or a key that only moves the focus about.
export function movesOnly(event) {
  return ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'Tab'].includes(event.key) || leavesTheGame(event);
}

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

  #type(text) {
    for (const character of text) this.#send(typed(character));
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

  // While an input method composes, each character added is sent at once
  // (a phone composing a word) and each taken away is a Backspace; a text it
  // replaces (a correction) stays as it was sent.
  #input(event) {
    const value = this.#field.value;
    if (event.isComposing) {
      if (this.#afterDeadKey) return;
      if (value.startsWith(this.#composed)) {
        this.#type(value.slice(this.#composed.length));
      } else if (this.#composed.startsWith(value)) {
        for (let i = value.length; i < this.#composed.length; i++) this.#send(backspace);
      }
      this.#composed = value;
      return;
    }
    this.#type(value);
    this.#composed = '';
    this.#field.value = '';
  }

  #compositionEnd(event) {
    const text = event.data || '';
    if (this.#afterDeadKey) {
      this.#type(text);
    } else if (text.startsWith(this.#composed)) {
      this.#type(text.slice(this.#composed.length));
    }
    this.#composed = '';
    this.#afterDeadKey = false;
    this.#field.value = '';
  }
}
