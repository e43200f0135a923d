// The PC's keyboard in the page: every key pressed goes to the program as
// the browser gives it (its key, its code and the modifiers held), and the
// program says whether it takes it. The browser's own action for a key the
// program takes is held back.

export class Keyboard {
  #program;
  #onTaken;

  // `onTaken` is called after each key the program takes.
  constructor(target, program, onTaken) {
    this.#program = program;
    this.#onTaken = onTaken;
    target.addEventListener('keydown', (event) => this.#press(event));
  }

  #press(event) {
    // The keys of an input method composing a character are not the player's.
    if (event.isComposing) return;
    const pressed = {
      key: event.key,
      code: event.code,
      shift: event.shiftKey,
      ctrl: event.ctrlKey,
      alt: event.altKey,
      meta: event.metaKey,
    };
    if (!this.#program.sendKey(pressed)) return;
    event.preventDefault();
    this.#onTaken();
  }
}
