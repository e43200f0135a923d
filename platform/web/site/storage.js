// The program's files kept in the browser's storage for the site (IndexedDB),
// shared by all its tabs, and the site's lock on a file that the tabs share
// as the processes of a machine share a locked file.

const databaseName = 'klackk';
const storeName = 'files';
const lockPrefix = 'klackk:';
const rescuePrefix = 'klackk-rescue:';

// A short fingerprint of a file's contents; 'none' for a file not there.
function fingerprint(contents) {
  if (contents === null) return 'none';
  let hash = 0x811C9DC5;
  for (const byte of contents) hash = Math.imul(hash ^ byte, 0x01000193) >>> 0;
  return contents.length + ':' + hash;
}

function toBase64(contents) {
  let text = '';
  for (let i = 0; i < contents.length; i += 8192) text += String.fromCharCode(...contents.subarray(i, i + 8192));
  return btoa(text);
}

function fromBase64(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

// Settles once the transaction is over, whether it landed or not.
function finished(transaction) {
  return new Promise((resolve) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = transaction.onabort = () => resolve();
  });
}

export class FileStore {
  // The program's own copies of the files: read(name) gives the contents or
  // null, write(name, contents) replaces them.
  #files;
  #database = null;
  // The lock held on a file: how to give it up, and the fingerprint of the
  // copy it was taken on.
  #release = null;
  #lockedBase = 'none';

  constructor(files) {
    this.#files = files;
  }

  // Opens the site's storage; without one the files live as long as the page.
  open() {
    return new Promise((resolve) => {
      if (!window.indexedDB) { resolve(); return; }
      const request = indexedDB.open(databaseName, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(storeName);
      request.onsuccess = () => { this.#database = request.result; resolve(); };
      request.onerror = () => resolve();
    });
  }

  // The stored copies of these files over the program's own.
  load(names) {
    if (!this.#database) return Promise.resolve();
    const transaction = this.#database.transaction(storeName, 'readonly');
    const store = transaction.objectStore(storeName);
    for (const name of names) {
      const request = store.get(name);
      request.onsuccess = () => { if (request.result) this.#files.write(name, request.result); };
    }
    return finished(transaction);
  }

  // Starts storing the file; the promise is kept once it is stored.
  store(name) {
    const contents = this.#files.read(name);
    if (!this.#database || contents === null) return Promise.resolve();
    const transaction = this.#database.transaction(storeName, 'readwrite');
    transaction.objectStore(storeName).put(contents, name);
    return finished(transaction);
  }

  // Waits for the site's lock on the file, loads its latest stored copy, then
  // calls `locked`. Without locks in the browser (or when the page is going
  // away) the copy at hand is taken as it is, at once.
  lock(name, goingAway, locked) {
    if (goingAway || !navigator.locks) {
      this.#lockedBase = fingerprint(this.#files.read(name));
      locked();
      return;
    }
    navigator.locks.request(lockPrefix + name, () => new Promise((release) => {
      this.#release = release;
      this.load([name]).then(() => {
        this.#applyRescue(name);
        this.#lockedBase = fingerprint(this.#files.read(name));
        locked();
      });
    }));
  }

  // Stores the file, gives its lock up, then calls `unlocked`. A page going
  // away has no time to wait: the store is on its way, and a rescue copy is
  // kept too.
  unlock(name, goingAway, unlocked) {
    const release = this.#release;
    this.#release = null;
    const stored = this.store(name);
    if (goingAway) {
      this.#keepForRescue(name);
      if (release) release();
      unlocked();
      return;
    }
    stored.then(() => {
      if (release) release();
      unlocked();
    });
  }

  // A page going away may be frozen or gone before its last store lands, so
  // what it wrote after its hang-up is also kept in localStorage, which is
  // written at once, with a fingerprint of the copy it was written over. The
  // next page to take the lock puts it in place, unless another one has
  // changed the file since.
  #keepForRescue(name) {
    const contents = this.#files.read(name);
    if (contents === null) return;
    try {
      localStorage.setItem(rescuePrefix + name, JSON.stringify({ base: this.#lockedBase, data: toBase64(contents) }));
    } catch (e) { /* no room: the store may still land */ }
  }

  #applyRescue(name) {
    let kept = null;
    try { kept = JSON.parse(localStorage.getItem(rescuePrefix + name)); } catch (e) { kept = null; }
    if (!kept) return;
    localStorage.removeItem(rescuePrefix + name);
    if (fingerprint(this.#files.read(name)) !== kept.base) return;
    this.#files.write(name, fromBase64(kept.data));
  }
}
