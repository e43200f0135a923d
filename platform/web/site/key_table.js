// The PC's key table (platform/common/browser_keys.h) in a small wasm of its
// own, klackk_keys.wasm, which decodes a key as the browser reports it into
// the PC's key codes: every program the page runs decodes by this one table,
// and the page learns at once whether the program takes a key.

const utf8 = new TextEncoder();

export class KeyTable {
  #exports;

  constructor(exports) {
    this.#exports = exports;
  }

  // The DOS key codes of a key pressed ({ key, code, shift, ctrl, alt, meta }
  // as the browser gives them), [character, scan code]; null for a key the
  // PC does not have, or one that the program's wait for keys (`keyWait`,
  // what it answers to: platform/pc.h) passes over.
  decode(pressed, keyWait) {
    const table = this.#exports;
    const key = utf8.encode(pressed.key);
    const code = utf8.encode(pressed.code);
    const at = table.klackk_key_names(key.length, code.length);
    if (at === 0) return null;
    const memory = new Uint8Array(table.memory.buffer);
    memory.set(key, at);
    memory.set(code, at + key.length);
    const found = table.klackk_decode_key(key.length, code.length, pressed.shift, pressed.ctrl, pressed.alt,
      pressed.meta, keyWait);
    return found < 0 ? null : [found & 0xFF, found >> 8];
  }
}

// The table from its wasm at `url`: a promise of a KeyTable, or of null
// when it cannot be had (no key is then the program's).
export async function loadKeyTable(url) {
  try {
    const response = await fetch(url);
    // Its one import ends it, which it never does but for a fault.
    const imports = { wasi_snapshot_preview1: { proc_exit: () => { throw new Error('the key table failed'); } } };
    const { instance } = await WebAssembly.instantiate(await response.arrayBuffer(), imports);
    instance.exports._initialize();
    return new KeyTable(instance.exports);
  } catch (error) {
    console.warn('no key table:', error);
    return null;
  }
}
