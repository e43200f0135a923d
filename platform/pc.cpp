// The machine every implementation shares: the video buffer and cursor, the
// console device, the BIOS keyboard buffer with DOS's pending scan code, the
// clocks as BIOS and DOS give them, and PIT channel 2 with port 61h.
#include "platform/pc.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/backend.h"
#include "platform/common/pc_clock.h"
#include "platform/dos_errors.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"

namespace klackk {
namespace {

struct BiosKey {
    std::uint8_t ascii;
    std::uint8_t scanCode;
};

constexpr CursorShape defaultCursorShape(std::uint8_t mode) {
    return mode == monochromeTextMode ? monochromeCursorShape : CursorShape{0x06, 0x07};
}

struct Machine {
    VideoBuffer video{};
    machine::VideoChanges videoChanges;  // since the display last took them
    std::uint8_t videoMode = 3;
    CursorShape cursorShape = defaultCursorShape(3);
    int cursorRow = 0;  // 0-based, as the BIOS keeps it
    int cursorColumn = 0;

    std::array<BiosKey, keyboardBufferKeys> keys{};
    std::size_t firstKey = 0;
    std::size_t keyCount = 0;
    // DOS hands out an extended key as 0 and keeps its scan code for the next call.
    std::optional<std::uint8_t> pendingScanCode;
    // What the program's present wait for keys answers to.
    KeyWait keyWait = KeyWait::anyKey;

    // PIT channel 2 in mode 3, loaded low byte then high byte.
    enum class PitLoad : std::uint8_t { idle, lowByte, highByte } pitLoad = PitLoad::idle;
    std::uint8_t pitLowByte = 0;
    std::uint16_t toneDivisor = 0;
    std::uint8_t systemControl = 0;
};

Machine pc;

void markCell(std::size_t cell) {
    const int row = static_cast<int>(cell / screenColumns);
    const auto column = static_cast<std::uint8_t>(cell % screenColumns);
    machine::VideoChanges& changes = pc.videoChanges;
    if (!changes.rowMarked(row)) {
        changes.rows |= std::uint32_t{1} << row;
        changes.firstColumn[static_cast<std::size_t>(row)] = column;
        changes.endColumn[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(column + 1);
        return;
    }
    std::uint8_t& first = changes.firstColumn[static_cast<std::size_t>(row)];
    std::uint8_t& end = changes.endColumn[static_cast<std::size_t>(row)];
    if (column < first) first = column;
    if (column >= end) end = static_cast<std::uint8_t>(column + 1);
}

void markEveryCell() {
    machine::VideoChanges& changes = pc.videoChanges;
    changes.rows = (std::uint32_t{1} << screenRows) - 1;
    changes.firstColumn.fill(0);
    changes.endColumn.fill(screenColumns);
}

void storeCharacter(std::size_t cell, std::uint8_t character) {
    std::uint8_t& stored = pc.video[cell * 2];
    if (stored == character) return;
    stored = character;
    markCell(cell);
}

void fillScreen(std::uint8_t character, std::uint8_t attribute) {
    for (std::size_t cell = 0; cell < screenColumns * screenRows; ++cell) storeCell(cell, character, attribute);
}

bool speakerSounds() { return (pc.systemControl & 0x03) == 0x03; }

// ---- keyboard buffer

bool keyWaiting() { return pc.pendingScanCode.has_value() || pc.keyCount > 0; }

BiosKey takeKey() {
    const BiosKey key = pc.keys[pc.firstKey];
    pc.firstKey = (pc.firstKey + 1) % keyboardBufferKeys;
    --pc.keyCount;
    return key;
}

void emptyKeyboard() {
    pc.keyCount = 0;
    pc.pendingScanCode.reset();
}

// DOS looks at the next key during console I/O; a Ctrl-C there is a break.
void checkForBreak() {
    if (pc.keyCount > 0 && pc.keys[pc.firstKey].ascii == 0x03) {
        takeKey();
        keyboardBreak();
    }
}

// ---- console device: the BIOS teletype at the hardware cursor

void scrollUp() {
    constexpr std::size_t rowBytes = screenColumns * 2;
    std::copy(pc.video.begin() + rowBytes, pc.video.end(), pc.video.begin());
    for (std::size_t i = pc.video.size() - rowBytes; i < pc.video.size(); i += 2) {
        pc.video[i] = ' ';
        pc.video[i + 1] = 0x07;
    }
    markEveryCell();
}

void lineFeed() {
    if (++pc.cursorRow >= screenRows) {
        scrollUp();
        pc.cursorRow = screenRows - 1;
    }
}

void teletype(std::uint8_t c) {
    switch (c) {
    case 0x07:  // the bell is not part of the game's sound
        return;
    case 0x08:
        if (pc.cursorColumn > 0) --pc.cursorColumn;
        return;
    case 0x0D:
        pc.cursorColumn = 0;
        return;
    case 0x0A:
        lineFeed();
        return;
    default:
        break;
    }
    // The teletype writes the character only: the cell keeps its attribute.
    const int row = std::clamp(pc.cursorRow, 0, screenRows - 1);
    const int column = std::clamp(pc.cursorColumn, 0, screenColumns - 1);
    storeCharacter(static_cast<std::size_t>(row * screenColumns + column), c);
    if (++pc.cursorColumn >= screenColumns) {
        pc.cursorColumn = 0;
        lineFeed();
    }
}

// Output of the console device itself (echo): on the display when it is ours.
void consoleOut(std::string_view bytes) {
    if (pc.videoMode == monochromeTextMode) {
        for (const char c : bytes) teletype(static_cast<std::uint8_t>(c));
    } else {
        backend::writeRawStdout(bytes);
    }
}

void consoleOut(std::uint8_t c) {
    const char ch = static_cast<char>(c);
    consoleOut(std::string_view(&ch, 1));
}

}  // namespace

// ---- video

const VideoBuffer& videoBuffer() { return pc.video; }

void storeCell(std::size_t cell, std::uint8_t character, std::uint8_t attribute) {
    if (cell >= screenColumns * screenRows) return;
    std::uint8_t* stored = &pc.video[cell * 2];
    if (stored[0] == character && stored[1] == attribute) return;
    stored[0] = character;
    stored[1] = attribute;
    markCell(cell);
}

void storeCells(std::size_t firstCell, std::string_view characters, std::uint8_t attribute) {
    constexpr std::size_t cells = screenColumns * screenRows;
    if (firstCell >= cells) return;
    const std::size_t count = std::min(characters.size(), cells - firstCell);
    std::uint8_t* stored = &pc.video[firstCell * 2];
    for (std::size_t i = 0; i < count; ++i, stored += 2) {
        const auto character = static_cast<std::uint8_t>(characters[i]);
        if (stored[0] == character && stored[1] == attribute) continue;
        stored[0] = character;
        stored[1] = attribute;
        markCell(firstCell + i);
    }
}

std::uint8_t biosGetVideoMode() { return pc.videoMode; }

void biosSetVideoMode(std::uint8_t mode) {
    pc.videoMode = mode;
    fillScreen(' ', 0x07);
    pc.cursorRow = 0;
    pc.cursorColumn = 0;
    pc.cursorShape = defaultCursorShape(mode);
    backend::displayTaken(mode == monochromeTextMode);
}

CursorShape biosGetCursorShape() { return pc.cursorShape; }
void biosSetCursorShape(CursorShape shape) { pc.cursorShape = shape; }

void biosSetCursorPosition(int row, int column) {
    pc.cursorRow = row;
    pc.cursorColumn = column;
}
int biosCursorRow() { return pc.cursorRow; }
int biosCursorColumn() { return pc.cursorColumn; }

// ---- DOS standard output and input

void dosWriteStdout(std::string_view bytes) {
    checkForBreak();
    if (const int error = backend::stdoutWritten(bytes)) runtimeError(dosErrorCode(error, FileOperation::write));
    if (pc.videoMode == monochromeTextMode) {
        for (const char c : bytes) teletype(static_cast<std::uint8_t>(c));
        return;
    }
    if (const int error = backend::writeRawStdout(bytes)) runtimeError(dosErrorCode(error, FileOperation::write));
}

// The face is told each wait as it begins and ends, however it ends.
KeysAwaited::KeysAwaited(KeyWait wait) : outer(pc.keyWait) {
    pc.keyWait = wait;
    if (wait != outer) backend::keysAwaited(wait);
}

KeysAwaited::~KeysAwaited() {
    if (pc.keyWait != outer) backend::keysAwaited(outer);
    pc.keyWait = outer;
}

std::size_t dosReadLine(char* into, std::size_t maxChars) {
    // The scan code left of an extended key is no part of a line.
    pc.pendingScanCode.reset();
    const KeysAwaited awaited(KeyWait::line);
    std::size_t length = 0;
    for (;;) {
        while (pc.keyCount == 0) backend::waitForKey();
        const BiosKey key = takeKey();
        backend::noteKeyDelivered();
        switch (key.ascii) {
        case 0x03:
            consoleOut("^C\r\n");
            keyboardBreak();
        case 0x0D:
            consoleOut(0x0D);
            return length;
        case 0x08:
            if (length > 0) {
                --length;
                consoleOut("\b \b");
            }
            break;
        default:
            if (lineInputTakes(key.ascii) && length < maxChars) {
                into[length++] = static_cast<char>(key.ascii);
                consoleOut(key.ascii);
            }
            break;
        }
    }
}

// ---- keyboard

std::uint8_t dosPollKey() {
    backend::readPoint(backend::ReadKind::keyPoll, keyWaiting());
    if (pc.pendingScanCode) {
        const std::uint8_t scan = *pc.pendingScanCode;
        pc.pendingScanCode.reset();
        backend::noteKeyDelivered();
        return scan;
    }
    if (pc.keyCount == 0) return 0;
    const BiosKey key = takeKey();
    backend::noteKeyDelivered();
    if (key.ascii == 0) pc.pendingScanCode = key.scanCode;
    return key.ascii;
}

void dosFlushKeys() {
    backend::readPoint(backend::ReadKind::keyFlush, true);
    emptyKeyboard();
}

std::uint8_t dosFlushAndReadKey() {
    dosFlushKeys();
    while (pc.keyCount == 0) backend::waitForKey();
    const BiosKey key = takeKey();
    backend::noteKeyDelivered();
    if (key.ascii == 0x03) {
        consoleOut("^C\r\n");
        keyboardBreak();
    }
    // Only the first code of an extended key is read; its scan code waits.
    if (key.ascii == 0) pc.pendingScanCode = key.scanCode;
    consoleOut(key.ascii);
    return key.ascii;
}

// ---- clocks

std::uint32_t biosTickCount() {
    backend::readPoint(backend::ReadKind::ticks, keyWaiting());
    return common::ticksOfDay(backend::now().tickMicrosecondsOfDay);
}

DosTime dosGetTime() {
    backend::readPoint(backend::ReadKind::timeOfDay, keyWaiting());
    const std::int64_t us = backend::now().microsecondsOfDay;
    // Both below 2^32: a day's seconds, a second's microseconds.
    const auto seconds = static_cast<std::uint32_t>(us / microsecondsPerSecond);
    const auto fraction = static_cast<std::uint32_t>(us % microsecondsPerSecond);
    return DosTime{static_cast<std::uint8_t>(seconds / 3600), static_cast<std::uint8_t>(seconds / 60 % 60),
                   static_cast<std::uint8_t>(seconds % 60), static_cast<std::uint8_t>(fraction / 10'000)};
}

DosDate dosGetDate() {
    backend::readPoint(backend::ReadKind::date, keyWaiting());
    return backend::now().date;
}

// ---- speaker ports

void portOut(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case pitControlPort:
        // Channel 2, low byte then high byte; other channels are not wired here.
        if ((value & 0xC0) == 0x80 && (value & 0x30) == 0x30) pc.pitLoad = Machine::PitLoad::lowByte;
        return;
    case pitChannel2Port:
        if (pc.pitLoad == Machine::PitLoad::lowByte) {
            pc.pitLowByte = value;
            pc.pitLoad = Machine::PitLoad::highByte;
        } else if (pc.pitLoad == Machine::PitLoad::highByte) {
            pc.toneDivisor = static_cast<std::uint16_t>(pc.pitLowByte | value << 8);
            pc.pitLoad = Machine::PitLoad::idle;
            backend::speakerChanged(pc.toneDivisor, speakerSounds());
        }
        return;
    case systemControlPort: {
        const bool before = speakerSounds();
        pc.systemControl = value;
        if (speakerSounds() != before) {
            backend::speakerChanged(pc.toneDivisor, speakerSounds());
        } else if (!speakerSounds()) {
            backend::speakerTouched();
        }
        return;
    }
    default:
        return;
    }
}

std::uint8_t portIn(std::uint16_t port) { return port == systemControlPort ? pc.systemControl : 0xFF; }

// ---- heap and process

namespace {

// Kept apart from the machine, which a reset sets back to power-on.
GameFiles startedFiles;

}  // namespace

void startPc(int argc, char** argv, const GameFiles& files) {
    startedFiles = files;
    backend::start(argc, argv);
    machine::reset(3);
}

bool heapCanSupply(std::size_t bytes) { return backend::heapCanSupply(bytes); }

std::string_view dosCommandTail() { return backend::commandTail(); }

void dosExit(int status) { backend::terminate(status, {}); }

void keyboardBreak() { backend::terminate(255, {}); }

void endBySignal(int signalNumber, std::string_view message) { backend::terminateBySignal(signalNumber, message); }

// ---- machine state for the implementations

namespace machine {

void typeKey(std::uint8_t ascii, std::uint8_t scanCode) {
    if (pc.keyCount == keyboardBufferKeys) return;  // the BIOS beeps and drops it
    pc.keys[(pc.firstKey + pc.keyCount) % keyboardBufferKeys] = BiosKey{ascii, scanCode};
    ++pc.keyCount;
}

std::size_t keysWaiting() { return pc.keyCount; }

bool cursorShown() { return (pc.cursorShape.startLine & 0x20) == 0; }

std::uint8_t videoMode() { return pc.videoMode; }

VideoChanges takeVideoChanges() { return std::exchange(pc.videoChanges, VideoChanges{}); }

const VideoChanges& videoChanges() { return pc.videoChanges; }

// A row's columns are set afresh when it is marked again.
void forgetVideoChanges() { pc.videoChanges.rows = 0; }

const GameFiles& gameFiles() { return startedFiles; }

void reset(std::uint8_t initialVideoMode) {
    forgetHostStatus();
    pc = Machine{};
    pc.videoMode = initialVideoMode;
    pc.cursorShape = defaultCursorShape(initialVideoMode);
    fillScreen(' ', 0x07);
}

}  // namespace machine
}  // namespace klackk
