// The PC's speaker in the page: an AudioWorklet renders the square wave of
// the program's speaker changes with the synthesizer's own wasm. Browsers let
// a page sound only after a gesture of the player's, so the audio starts at
// the first gesture once the program has sound to play; before the program's
// first sound it may ask for that gesture (ready). With the sound off, or a
// program that never sounds, no audio is started at all.

// How far ahead of the audio clock a change is stamped, so that it reaches
// the audio thread before its time comes.
const soundLeadSeconds = 0.05;
// The audio thread rests once the speaker has been silent this long.
const restAfterMilliseconds = 5000;

// The longest a program waits for the audio to run after the gesture; a
// browser that does not start it then lets the program on, to sound late.
const readyWaitMilliseconds = 2000;
// The shortest silence that may give up some of the lag of a late start:
// longer than the second between the count's ticks, so that no tune and no
// count is bunched up by it.
const catchUpSilenceSeconds = 1.5;

const audioContextType = () => window.AudioContext || window.webkitAudioContext;
const waited = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

export class Speaker {
  #synthesizer;
  #workletUrl;
  #askForGesture;
  #tell;
  #context = null;
  #port = null;
  // The start of the audio, once begun: settles when it runs (or failed).
  #starting = null;
  #resuming = false;
  #muted = false;
  // A gesture of the player's has been made: the page may sound.
  #allowed = false;
  // The program has sound to play.
  #wanted = false;
  #restTimer = null;
  // Changes made since the last were sent, with their page times.
  #pending = [];
  // Seconds the sound runs behind the program after a late start.
  #shift = 0;
  // The audio time of the last change sent, and whether it left the speaker on.
  #lastAt = 0;
  #gateOn = false;

  // `askForGesture()` asks the player for a gesture: a promise that settles
  // at it (or once no sound is wanted any more); `tell(message)` says in the
  // page's status line that no sound comes.
  constructor(synthesizerUrl, workletUrl, askForGesture, tell) {
    this.#synthesizer = fetch(synthesizerUrl).then((response) => response.arrayBuffer()).catch(() => null);
    this.#workletUrl = workletUrl;
    this.#askForGesture = askForGesture;
    this.#tell = tell;
  }

  // The speaker sounds the PC's timer's rate over the divisor, in Hz, while
  // `on` holds, from the page's time `at` (a program far away says when it
  // made the change).
  change(divisor, on, at = performance.now()) {
    this.#wanted = true;
    if (!this.#port) {
      // With the sound off nothing is kept for later.
      if (this.#muted) return;
      this.#pending.push({ t: at, divisor, on });
      if (this.#allowed) this.#begin();
      return;  // #start sends them
    }
    this.#pending.push({ t: at, divisor, on });
    if (this.#context.state === 'running') {
      this.#flush();
    } else if (!this.#resuming) {
      this.#resuming = true;
      this.#context.resume().then(() => {
        this.#resuming = false;
        this.#flush();
      });
    }
  }

  // Sound is coming: a promise that settles once it can play in time, at
  // once when the sound is off, else when the audio runs, after a gesture
  // asked for if the player has made none yet.
  ready() {
    this.#wanted = true;
    if (this.#muted || !audioContextType()) return Promise.resolve();
    const running = () => Promise.race([this.#begin(), waited(readyWaitMilliseconds)]);
    if (this.#allowed) return running();
    return this.#askForGesture().then(() => {
      this.#allowed = true;
      return running();
    });
  }

  // A gesture of the player's: the audio may start. It takes a while to
  // start, so after a key it starts once the key's cells are on the screen.
  allow() {
    if (this.#allowed) return;
    this.#allowed = true;
    if (this.#wanted) requestAnimationFrame(() => setTimeout(() => this.#begin(), 0));
  }

  get muted() { return this.#muted; }

  mute(muted) {
    this.#muted = muted;
    if (this.#port) {
      this.#port.postMessage({ muted });
    } else if (muted) {
      this.#pending = [];
    } else if (this.#wanted && this.#allowed) {
      this.#begin();
    }
  }

  #begin() {
    if (this.#muted) return Promise.resolve();
    if (!this.#starting) this.#starting = this.#start();
    return this.#starting;
  }

  async #start() {
    const AudioContextType = audioContextType();
    if (!AudioContextType) return;
    this.#context = new AudioContextType();
    try {
      const wasm = await this.#synthesizer;
      await this.#context.audioWorklet.addModule(this.#workletUrl);
      const node = new AudioWorkletNode(this.#context, 'klackk-speaker',
        { numberOfInputs: 0, outputChannelCount: [1], processorOptions: { wasm } });
      node.connect(this.#context.destination);
      this.#port = node.port;
      if (this.#muted) this.#port.postMessage({ muted: true });
      // A browser with no audio device to play on (Firefox) may never let
      // the audio run: the player is told, as the program plays on.
      const running = this.#context.resume().then(() => true);
      if (!await Promise.race([running, waited(readyWaitMilliseconds).then(() => false)])) this.#tellSilent();
      await running;
      this.#flush();
    } catch (error) {
      console.warn('no sound:', error);
      this.#tellSilent();
    }
  }

  #tellSilent() {
    this.#tell('The browser plays no sound for this page (no audio device answers it): the game plays silently.');
  }

  #audioTimeAt(pageMilliseconds) {
    return this.#context.currentTime + (pageMilliseconds - performance.now()) / 1000;
  }

  // Each change at its own time on the audio clock; changes that were made
  // before the audio ran keep their spacing and play from now, and what
  // follows them waits its turn, so no note is lost or shortened.
  #flush() {
    const changes = [];
    for (const change of this.#pending) {
      const natural = this.#audioTimeAt(change.t) + soundLeadSeconds;
      // A long silence gives up the lag, as far as it keeps half its length;
      // a shorter one keeps its whole length, as the program spaced its notes.
      const silence = natural + this.#shift - this.#lastAt;
      if (!this.#gateOn && silence >= catchUpSilenceSeconds) this.#shift = Math.max(0, this.#shift - silence / 2);
      const earliest = this.#context.currentTime + soundLeadSeconds;
      if (natural + this.#shift < earliest) this.#shift = earliest - natural;
      const at = Math.max(natural + this.#shift, this.#lastAt);
      this.#lastAt = at;
      this.#gateOn = change.on;
      changes.push({ at, divisor: change.divisor, on: change.on });
    }
    this.#pending = [];
    this.#port.postMessage({ changes });
    this.#restLater();
  }

  // The audio thread rests while the speaker has long been silent.
  #restLater() {
    clearTimeout(this.#restTimer);
    this.#restTimer = setTimeout(() => {
      if (!this.#gateOn && this.#pending.length === 0 && this.#context.currentTime > this.#lastAt + 1)
        this.#context.suspend();
    }, restAfterMilliseconds);
  }
}
