// The calls the program makes to its page (platform/web/page.h). Each hands
// over to the object the page's side of the program gives it, Module.page
// (site/wasm_program.js); the ones that wait suspend the program until the
// page wakes it.
mergeInto(LibraryManager.library, {
  klackk_page_take_keys: function (codes, capacity) {
    var keys = Module.page.takeKeys(capacity);
    for (var i = 0; i < keys.length; i++) {
      HEAPU8[codes + 2 * i] = keys[i][0];
      HEAPU8[codes + 2 * i + 1] = keys[i][1];
    }
    return keys.length;
  },
  klackk_page_sleep: function (milliseconds) {
    Asyncify.handleSleep(function (wakeUp) { Module.page.sleep(milliseconds, wakeUp); });
  },
  klackk_page_hung_up: function () { return Module.page.hungUp() ? 1 : 0; },
  klackk_page_keys_awaited: function (wait) { Module.page.keysAwaited(wait); },
  klackk_page_start: function (facts, length) { Module.page.start(UTF8ToString(facts, length)); },
  klackk_page_load_files: function () {
    Asyncify.handleSleep(function (wakeUp) { Module.page.loadFiles(wakeUp); });
  },
  klackk_page_present: function (cells, length, cursorRow, cursorColumn, cursorShown) {
    Module.page.present(HEAPU8.subarray(cells, cells + length), cursorRow, cursorColumn, cursorShown !== 0);
  },
  klackk_page_display_taken: function (taken) { Module.page.displayTaken(taken !== 0); },
  klackk_page_write_stdout: function (bytes, length) {
    Module.page.writeStdout(HEAPU8.slice(bytes, bytes + length));
  },
  // The page tells a failed store by its kind (platform/web/page.h).
  $storageFaultCodes: { denied: 1, full: 2, gone: 3, failed: 4 },
  $waitForStorage__deps: ['$storageFaultCodes'],
  $waitForStorage: function (call, name, length) {
    var fileName = UTF8ToString(name, length);
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page[call](fileName, function (fault) { wakeUp(fault ? storageFaultCodes[fault] : 0); });
    });
  },
  klackk_page_lock_member_file__deps: ['$waitForStorage'],
  klackk_page_lock_member_file: function (name, length) { return waitForStorage('lockFile', name, length); },
  klackk_page_unlock_member_file__deps: ['$waitForStorage'],
  klackk_page_unlock_member_file: function (name, length) { return waitForStorage('unlockFile', name, length); },
  klackk_page_store_file__deps: ['$waitForStorage'],
  klackk_page_store_file: function (name, length) { return waitForStorage('storeFile', name, length); },
  klackk_page_speaker_ready: function () {
    Asyncify.handleSleep(function (wakeUp) { Module.page.speakerReady(wakeUp); });
  },
  klackk_page_speaker: function (divisor, on) { Module.page.speaker(divisor, on !== 0); },
  klackk_page_end: function (status, message, length, signalNumber) {
    var text = '';
    for (var i = 0; i < length; i++) text += String.fromCharCode(HEAPU8[message + i]);
    Module.page.end(status, text, signalNumber);
  },
  klackk_page_command_tail: function (into, capacity) {
    var tail = Module.page.commandTail();
    var length = Math.min(tail.length, capacity);
    for (var i = 0; i < length; i++) HEAPU8[into + i] = tail.charCodeAt(i) & 0xFF;
    return length;
  },
});
