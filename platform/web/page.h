// What the web implementation asks of the page it runs in (page_library.js):
// the wasm calls out to the page, never the other way round, so nothing runs
// in the program while one of its waits is suspended. The page decodes keys
// by a wasm of their own (page_keys.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- keys: the page queues the DOS key codes that page_keys.cpp made of its key presses

// Moves up to `capacity` queued keys into `codes` as (character, scan code)
// pairs; returns how many keys were moved.
int klackk_page_take_keys(std::uint8_t* codes, int capacity);

// Sleeps until a key comes or `milliseconds` pass (negative: until a key).
// Suspends the program (ASYNCIFY).
void klackk_page_sleep(int milliseconds);

// The page is going away: the program is to hang up.
int klackk_page_hung_up();

// The program's wait for keys is now this one (a klackk::KeyWait): the page
// leaves the browser the keys the wait passes over (its decoding is told).
void klackk_page_keys_awaited(int wait);

// ---- start

// What the PC is, as JSON (platform/common/page_facts.h), once before anything else.
void klackk_page_start(const char* facts, std::size_t length);
// Loads the stored copies of the game's files. Suspends the program.
void klackk_page_load_files();

// ---- screen

// The cells (character, attribute), row by row, and the hardware cursor.
void klackk_page_present(const std::uint8_t* cells, std::size_t length, int cursorRow, int cursorColumn,
                         int cursorShown);
void klackk_page_display_taken(int taken);
void klackk_page_write_stdout(const char* bytes, std::size_t length);

// ---- files in the browser's storage, shared by the tabs of the site

// What the page's storage answered: fine, or why it failed.
enum PageFileFault : int {
    pageFileFine = 0,
    pageStorageDenied = 1,  // the browser keeps no data for the site (blocked)
    pageStorageFull = 2,    // the site's quota is reached
    pageStorageGone = 3,    // the site's data were cleared under the page
    pageStorageFailed = 4,  // anything else
};

// Waits for the site's lock on the member file, then loads the file's
// latest stored copy. Suspends the program. A fault leaves the lock untaken.
int klackk_page_lock_member_file(const char* name, std::size_t length);
// Stores the file if it changed under the lock, then gives the lock up.
// Suspends the program.
int klackk_page_unlock_member_file(const char* name, std::size_t length);
// Stores a file just renamed into place whole. Suspends the program.
int klackk_page_store_file(const char* name, std::size_t length);

// ---- speaker and the end

void klackk_page_speaker(int divisor, int on);
// Sound is coming: returns once the page can play it in time (the page may
// sound only after a gesture of the player's, which it may ask for first),
// or will not play it (no sound wanted). Suspends the program.
void klackk_page_speaker_ready();
// The program has ended with this status and message; never returns.
void klackk_page_end(int status, const char* message, std::size_t length, int signalNumber);

// The command tail the page was given (?args=), copied into `into`; its length.
int klackk_page_command_tail(char* into, int capacity);
}

namespace klackk::web {

// Sends the cells and the cursor to the page if they changed since last sent.
void presentScreen();

}  // namespace klackk::web
