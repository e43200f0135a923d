// The program's files kept in the browser's storage for the site (IndexedDB),
// shared by all its tabs, and the site's lock on a file that the tabs share
// as the processes of a machine share a locked file.
//
// Whatever the storage does, every call here ends by saying how it went:
// null when all is well, else the kind of fault, as a file system's error
// would tell it: 'denied' (the browser keeps no data for the site: its
// cookies and site data are blocked), 'full' (the site's quota is reached),
// 'gone' (the site's data were cleared while the page had them open) or
// 'failed'. A failed store leaves the stored copy as it was.

const databaseName = 'klackk';
const storeName = 'files';
const lockPrefix = 'klackk:';
const rescuePrefix = 'klackk-rescue:';

// What the player is told in the page's status line for each fault.
const faultMessages = {
  denied: 'The browser keeps no data for this site (its cookies and site data are blocked): no file can be kept.',
  full: "The browser's storage for this site is full: the last change to a file was not kept.",
  gone: "This site's data were cleared while the game had them open: the last change to a file was not kept.",
  failed: "The browser's storage failed: the last change to a file was not kept.",
};

// A short fingerprint of a file's contents; 'none' for a file not there.
function fingerprint(contents) {
  if (contents === null) return 'none';
  let hash = 0x811C9DC5;
  for (let i = 0; i < contents.length; i++) hash = Math.imul(hash ^ contents[i], 0x01000193) >>> 0;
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

// The fault that a failed request or transaction stands for. A connection
// closed under the page (its data cleared) aborts what was under way.
function faultOf(error) {
  switch (error && error.name) {
    case 'QuotaExceededError': return 'full';
    case 'InvalidStateError':
    case 'AbortError': return 'gone';
    case 'SecurityError': return 'denied';
    default: return 'failed';
  }
}

// localStorage, which a browser that blocks the site's data refuses outright.
function localItem(name) {
  try { return localStorage.getItem(name); } catch (e) { return null; }
}

function setLocalItem(name, value) {
  try {
    if (value === null) localStorage.removeItem(name);
    else localStorage.setItem(name, value);
  } catch (e) { /* refused or no room: what it would keep is lost */ }
}

export class FileStore {
  // The program's own copies of the files: read(name) gives the contents or
  // null, write(name, contents) replaces them, remove(name) removes them.
  #files;
  #tell;
  #database = null;
  // The fault that ended the storage for this page (denied at the open, or
  // gone with the connection), told by every later call.
  #lostWith = null;
  // The lock held on a file: how to give it up, and the fingerprint of the
  // copy it was taken on.
  #release = null;
  #lockedBase = 'none';
  // The page is going into the browser's back/forward cache, where it is
  // frozen: a transaction it started then would hold the store for every
  // other page until it came back, and never be committed.
  #goingIntoCache = false;

  // tell(message) puts a message in the page's status line.
  constructor(files, tell) {
    this.#files = files;
    this.#tell = tell;
  }

  // Opens the site's storage. A browser without one keeps the files as long
  // as the page; one that refuses it is told at the first file's lock or store.
  open() {
    return new Promise((resolve) => {
      if (!window.indexedDB) { resolve(); return; }
      let request;
      try {
        request = indexedDB.open(databaseName, 1);
      } catch (e) {
        this.#lostWith = 'denied';
        resolve();
        return;
      }
      request.onupgradeneeded = () => request.result.createObjectStore(storeName);
      request.onsuccess = () => {
        this.#database = request.result;
        this.#database.onclose = () => { this.#database = null; this.#lostWith = 'gone'; };
        resolve();
      };
      // The browser gives no finer reason when it refuses the site its data.
      request.onerror = () => { this.#lostWith = 'denied'; resolve(); };
    });
  }

  // The stored copies of these files over the program's own.
  load(names) {
    return this.#transact('readonly', (store) => {
      for (const name of names) {
        const request = store.get(name);
        request.onsuccess = () => { if (request.result) this.#files.write(name, request.result); };
      }
    });
  }

  // Stores the file as the program has it.
  store(name) {
    const contents = this.#files.read(name);
    if (contents === null) return Promise.resolve(null);
    return this.#transact('readwrite', (store) => store.put(contents, name));
  }

  // Removes the file, the program's copy and the stored one.
  remove(name) {
    this.#files.remove(name);
    return this.#transact('readwrite', (store) => store.delete(name));
  }

  // Waits for the site's lock on the file, loads its latest stored copy, then
  // calls `locked(fault)`; after a fault the lock is not held. Without locks in
  // the browser (or when the page is going away) the copy at hand is taken as
  // it is, at once.
  lock(name, goingAway, locked) {
    if (goingAway || !navigator.locks) {
      this.#lockedBase = fingerprint(this.#files.read(name));
      locked(this.#lostWith);
      return;
    }
    let answered = false;
    const answer = (fault) => {
      if (answered) return;
      answered = true;
      locked(this.#noted(fault));
    };
    const held = (release) => this.load([name]).then((fault) => {
      if (fault) {
        release();
        answer(fault);
        return;
      }
      this.#release = release;
      // The stored copy's fingerprint: a rescue put in place is a change to store.
      this.#lockedBase = fingerprint(this.#files.read(name));
      this.#applyRescue(name);
      answer(null);
    });
    try {
      navigator.locks.request(lockPrefix + name, () => new Promise(held)).catch((error) => answer(faultOf(error)));
    } catch (error) {
      answer(faultOf(error));
    }
  }

  // Stores the file if it changed under the lock, gives the lock up, then
  // calls `unlocked(fault)`. A page going away has no time to wait: the store
  // is on its way, and a rescue copy is kept too.
  unlock(name, goingAway, unlocked) {
    const release = this.#release;
    this.#release = null;
    const changed = fingerprint(this.#files.read(name)) !== this.#lockedBase;
    const stored = changed ? this.store(name) : Promise.resolve(null);
    if (goingAway) {
      if (changed) this.#keepForRescue(name);
      if (release) release();
      unlocked(null);
      return;
    }
    stored.then((fault) => {
      if (release) release();
      unlocked(this.#noted(fault));
    });
  }

  // The page is going away, into the back/forward cache if `cached`: from
  // then on it starts no storage work, and what it changes under the lock
  // is kept as a rescue copy alone, which the next page puts in place.
  leave(cached) {
    if (cached) this.#goingIntoCache = true;
  }

  // Every fault met is told in the status line.
  #noted(fault) {
    if (fault) this.#tell(faultMessages[fault]);
    return fault;
  }

  // Runs `work` on the files in one transaction; settles once it is over
  // with the fault that stopped it, if any. Without a storage it does nothing.
  #transact(mode, work) {
    if (this.#goingIntoCache) return Promise.resolve(null);
    if (this.#lostWith || !this.#database) return Promise.resolve(this.#noted(this.#lostWith));
    return new Promise((resolve) => {
      let transaction;
      try {
        transaction = this.#database.transaction(storeName, mode);
        work(transaction.objectStore(storeName));
      } catch (error) {
        try { if (transaction) transaction.abort(); } catch (e) { /* over already */ }
        resolve(this.#noted(this.#lostWith || faultOf(error)));
        return;
      }
      transaction.oncomplete = () => resolve(null);
      transaction.onabort = () => resolve(this.#noted(this.#lostWith || faultOf(transaction.error)));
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
    setLocalItem(rescuePrefix + name, JSON.stringify({ base: this.#lockedBase, data: toBase64(contents) }));
  }

  #applyRescue(name) {
    let kept = null;
    try { kept = JSON.parse(localItem(rescuePrefix + name)); } catch (e) { kept = null; }
    if (!kept) return;
    setLocalItem(rescuePrefix + name, null);
    if (fingerprint(this.#files.read(name)) !== kept.base) return;
    this.#files.write(name, fromBase64(kept.data));
  }
}
