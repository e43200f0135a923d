// The PC speaker in the audio thread: klackk_speaker.wasm renders the square
// wave of the changes the page posts, stamped in seconds of the audio clock.

class SpeakerProcessor extends AudioWorkletProcessor {
  #synth;
  #clockSet = false;
  #muted = false;

  constructor(options) {
    super();
    const module = new WebAssembly.Module(options.processorOptions.wasm);
    this.#synth = new WebAssembly.Instance(module, {}).exports;
    this.#synth._initialize();
    this.#synth.speaker_start(sampleRate, currentTime);
    this.port.onmessage = (event) => {
      const message = event.data;
      for (const change of message.changes || []) this.#synth.speaker_change(change.at, change.divisor, change.on ? 1 : 0);
      if ('muted' in message) this.#muted = message.muted;
    };
  }

  process(inputs, outputs) {
    if (!this.#clockSet) {
      // The audio clock at the first sample really rendered.
      this.#synth.speaker_clock(currentFrame / sampleRate);
      this.#clockSet = true;
    }
    const channels = outputs[0];
    const frames = channels[0].length;
    const at = this.#synth.speaker_render(frames);
    const samples = new Float32Array(this.#synth.memory.buffer, at, frames);
    if (!this.#muted) for (const channel of channels) channel.set(samples);
    return true;
  }
}

registerProcessor('klackk-speaker', SpeakerProcessor);
