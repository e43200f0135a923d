/*
 * Writes the lines the program and its page exchange, and reads them back. Each line is a letter,
 * a blank, fields parted by blanks and a line end; bytes that could hold a blank or a line end
 * travel as hex. The append functions add one whole line to the caller's string, while the read
 * functions take a line without its line end and give nothing unless its fields have the expected
 * form. What comes from the page goes through PageReader::feed, which joins pieces into lines,
 * then take, which counts and checks each, then parsePageMessage. Only PageReader keeps state from
 * one call to the next.
 */
#include "platform/server/protocol.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/common/append_number.h"

namespace klackk::server {
namespace {

using common::appendNumber;

constexpr std::string_view hexDigits = "0123456789abcdef";
// Cells, not bytes: cell n lies in a VideoBuffer at bytes 2n (its character) and 2n + 1 (its
// attribute).
constexpr std::size_t cellCount = screenColumns * screenRows;
// A key with its longest names is a line the page may send.
static_assert(std::string_view("k 15 ").size() + longestKeyName + 1 + longestKeyName <= longestPageLine);

void appendHex(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        // A plain char may be signed, and a byte from 0x80 up would then give a negative index. As
        // unsigned, 0xB0 gives digits 11 and 0, "b0".
        const auto byte = static_cast<std::uint8_t>(c);
        out += hexDigits[byte >> 4];
        out += hexDigits[byte & 0xF];
    }
}

// The line's letter and the blank after it.
void startLine(std::string& out, ProgramLine kind) {
    out += static_cast<char>(kind);
    out += ' ';
}

// The fields of a line after its letter, split at blanks; as many as
// `count`, the last taking the rest of the line; none for fewer.
template <std::size_t count>
std::optional<std::array<std::string_view, count>> fieldsAfterLetter(std::string_view line) {
    // A line of just the letter and the blank passes, with an empty rest: with a count of 1 that
    // is one empty field.
    if (line.size() < 2 || line[1] != ' ') return std::nullopt;
    std::string_view rest = line.substr(2);
    std::array<std::string_view, count> fields;
    // Only the first count - 1 fields need a blank behind them. With a count of 3, "e 0 0 " gives
    // "0", "0" and an empty last field, while "e 0 0" gives none. Two blanks in a row make an
    // empty field; they are not skipped.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) return std::nullopt;
        fields[i] = rest.substr(0, blank);
        rest.remove_prefix(blank + 1);
    }
    fields[count - 1] = rest;
    return fields;
}

// A decimal number of a program's line, with its sign.
template <typename Number>
bool readDecimal(std::string_view field, Number& into) {
    // from_chars stops at the first character that is no digit, so the end must be compared too:
    // "12x" would otherwise pass as 12. A number too large for the type is an error, and a minus
    // is taken only where Number is signed.
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), into);
    return !field.empty() && error == std::errc{} && end == field.data() + field.size();
}

std::optional<std::string> bytesOfHex(std::string_view hex) {
    // Each byte takes two digits. An empty text is valid and gives an empty string, which callers
    // must keep apart from none.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned byte = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
        // A pair such as "4g" reads as 4 without an error; only the end, one digit short, shows
        // that it is malformed.
        if (error != std::errc{} || end != hex.data() + i + 2) return std::nullopt;
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

// A stored name: its 8 bytes in hex.
std::optional<std::string> storedNameOfHex(std::string_view hex) {
    // Hex of another length is refused even when well formed, so a name read back always has its
    // full 8 bytes, from 16 digits.
    if (hex.size() != 2 * sizeof(host::PlayerStatus::name)) return std::nullopt;
    return bytesOfHex(hex);
}

// The miss rate as a game's result line writes it: digits, a point, one digit.
bool isMissRate(std::string_view text) {
    // The length is tested first: for a text under two characters, size() - 2 would wrap round.
    // "25.0" has its point at index 2, the last but one; the shortest form is "0.0", the longest
    // has four digits before the point.
    if (text.size() < 3 || text.size() > 6 || text[text.size() - 2] != '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != text.size() - 2 && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

// readPlayerStatus accepts the words of these values alone. A new Doing needs its place here as
// well as its word in doingWord, or its lines are refused when read back.
constexpr std::array<host::Doing, 6> everyDoing = {host::Doing::name, host::Doing::confirm, host::Doing::wait,
                                                   host::Doing::game, host::Doing::result, host::Doing::ranking};

// The attribute counts as much as the character: a letter that only changes colour is a changed
// cell.
bool sameCell(const VideoBuffer& a, const VideoBuffer& b, std::size_t cell) {
    return a[2 * cell] == b[2 * cell] && a[2 * cell + 1] == b[2 * cell + 1];
}

// The length of a well-formed UTF-8 sequence starting at `at`, or 0.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    // `at` must lie within the text. Every byte below 0x80 counts as a sequence of one, controls
    // included; isText refuses those before it calls.
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    char32_t point = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        point = lead & 0x07;
    } else {
        // A continuation byte in the lead's place, or a lead of 0xF8 and up, begins no sequence.
        return 0;
    }
    // Keeps the loop below from reading past the end when the text breaks off inside a sequence.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        point = point << 6 | (next & 0x3F);
    }
    // The smallest code point that needs each length, indexed by the length, so that no character
    // has a second, longer spelling. The bytes C0 AF decode to 0x2F, which is below 0x80, and are
    // refused. The surrogates, D800 to DFFF, are no characters in UTF-8 either.
    constexpr std::array<char32_t, 5> smallest = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    // The C1 controls are no more text than the C0 ones.
    if (point >= 0x80 && point <= 0x9F) return 0;
    return length;
}

// Printable ASCII and well-formed UTF-8 above it: what a browser's key
// names and a file name are made of.
bool isText(std::string_view text) {
    // Steps by whole sequences, so that continuation bytes are never judged as leads. An empty
    // text passes; callers that need something in it test for that themselves.
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<std::uint8_t>(text[at]);
        if (byte < 0x20 || byte == 0x7F) return false;
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// A key's code names its place: letters and digits ("KeyA", "Digit1",
// "ArrowLeft"), none for a key the browser cannot place.
bool isKeyCode(std::string_view code) {
    // An empty code passes, since the browser may have no place for a key: "k 0  a", with two
    // blanks, is such a line.
    if (code.size() > longestKeyName) return false;
    for (const char c : code) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// A DOS file's name: up to eight letters, digits, '_' or '-', then a dot and
// up to three more, or none. No folder, no link to follow.
bool isDosFileName(std::string_view name) {
    // Split at the first dot: a second one falls into the extension, where the character test
    // refuses it. "klackk.rnk" passes; "a." fails for its empty extension and ".." for its empty
    // base.
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || (dot != std::string_view::npos && (extension.empty() || extension.size() > 3)))
        return false;
    for (const std::string_view part : {base, extension})
        for (const char c : part)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
                return false;
    return true;
}

bool isFileForThePage(std::string_view name, const GameFiles* files) {
    if (!files) return isDosFileName(name);
    return name == files->report || name == files->exportText;
}

std::optional<PageMessage> parseKey(std::string_view rest) {
    const std::size_t modifiersEnd = rest.find(' ');
    // One or two digits, so the value stays small whatever is sent. In "k 5 KeyA A" the 5 is Shift
    // and Alt, 1 + 4; a bit outside allModifiers refuses the line.
    if (modifiersEnd == std::string_view::npos || modifiersEnd == 0 || modifiersEnd > 2) return std::nullopt;
    unsigned modifiers = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + modifiersEnd, modifiers);
    if (error != std::errc{} || end != rest.data() + modifiersEnd || (modifiers & ~allModifiers) != 0) return std::nullopt;
    rest.remove_prefix(modifiersEnd + 1);
    const std::size_t codeEnd = rest.find(' ');
    if (codeEnd == std::string_view::npos) return std::nullopt;
    const std::string_view code = rest.substr(0, codeEnd);
    // The key is the rest of the line: a blank is the space bar's.
    const std::string_view key = rest.substr(codeEnd + 1);
    if (!isKeyCode(code) || key.empty() || key.size() > longestKeyName) return std::nullopt;
    PageMessage message;
    message.kind = PageMessage::Kind::key;
    message.key = PageKey{modifiers, std::string(code), std::string(key)};
    return message;
}

// A whole number of the line, the digits alone, no sign and no leading zero.
template <typename Number>
bool parseNumberField(std::string_view field, Number& into) {
    // Nineteen digits can still exceed what an int64 holds, and a 32-bit field overflows far
    // sooner, so the error of from_chars is needed as well: 4294967296 is refused for a race's
    // number. "0" passes, "07" does not.
    if (field.empty() || field.size() > 19 || (field.size() > 1 && field[0] == '0')) return false;
    for (const char c : field)
        if (c < '0' || c > '9') return false;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), into);
    return error == std::errc{} && end == field.data() + field.size();
}

std::optional<PageMessage> parseRace(std::string_view rest) {
    std::array<std::string_view, 3> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t end = rest.find(' ');
        // A blank must follow each field but the last, and none may follow the last: "7 12" fails
        // at the second field, "7 12 5 9" and "7 12 5 " at the third.
        if ((end == std::string_view::npos) != (i + 1 == fields.size())) return std::nullopt;
        fields[i] = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    PageMessage message;
    message.kind = PageMessage::Kind::race;
    if (!parseNumberField(fields[0], message.race.race) || !parseNumberField(fields[1], message.race.seed) ||
        !parseNumberField(fields[2], message.race.closeUs))
        return std::nullopt;
    return message;
}

}  // namespace

// Used both ways: appendPlayerStatus writes the word and readPlayerStatus compares with it, so a
// word changed here changes what is written and what is accepted together.
std::string_view doingWord(host::Doing doing) {
    switch (doing) {
    case host::Doing::name: return "name";
    case host::Doing::confirm: return "confirm";
    case host::Doing::wait: return "wait";
    case host::Doing::game: return "game";
    case host::Doing::result: return "result";
    case host::Doing::ranking: return "ranking";
    }
    return "name";
}

// ---- from the program

void appendFacts(std::string& out, std::string_view factsJson) {
    // The JSON goes out as it is, so it must hold no line end: one would cut the line in two.
    startLine(out, ProgramLine::facts);
    out += factsJson;
    out += '\n';
}

void appendDisplayTaken(std::string& out, bool taken) {
    startLine(out, ProgramLine::display);
    out += taken ? "1\n" : "0\n";
}

void appendKeysAwaited(std::string& out, KeyWait wait) {
    startLine(out, ProgramLine::keysAwaited);
    // One digit, which holds only while the values of KeyWait stay below 10.
    out += static_cast<char>('0' + static_cast<int>(wait));
    out += '\n';
}

void appendStdout(std::string& out, std::string_view bytes) {
    startLine(out, ProgramLine::stdoutBytes);
    appendHex(out, bytes);
    out += '\n';
}

void appendPresent(std::string& out, const VideoBuffer& before, const VideoBuffer& now, CursorState cursor) {
    // The whole screen as a single span. This form drops the answer whether any cell differed; a
    // caller that needs it calls the other one.
    const std::array<CellSpan, 1> wholeScreen{CellSpan{0, cellCount}};
    appendPresent(out, before, now, cursor, wholeScreen);
}

// The line is written even when no cell differs, since the cursor alone may have moved. The result
// speaks of the cells only, so a caller that skips idle lines must compare the cursor itself.
bool appendPresent(std::string& out, const VideoBuffer& before, const VideoBuffer& now, CursorState cursor,
                   std::span<const CellSpan> lookAt) {
    startLine(out, ProgramLine::present);
    appendNumber(out, cursor.row);
    out += ' ';
    appendNumber(out, cursor.column);
    out += cursor.shown ? " 1" : " 0";
    const std::string_view cells(reinterpret_cast<const char*>(now.data()), now.size());
    bool differed = false;
    for (const CellSpan span : lookAt) {
        // A span reaching past the screen is cut to it, which keeps the reads within the buffers;
        // a span that begins at or after its end sends nothing.
        const std::size_t last = std::min(span.end, cellCount);
        std::size_t cell = span.first;
        while (cell < last) {
            if (sameCell(before, now, cell)) {
                ++cell;
                continue;
            }
            // A run goes on over one unchanged cell: sending it costs less
            // than starting the next run.
            std::size_t end = cell + 1;
            // With cells 10 and 12 changed, 11 is taken in because 12 differs, and the run stops
            // at 13 if 13 and 14 are unchanged: "10:" and the 12 hex digits of three cells. Two
            // unchanged cells in a row end a run, and so does one at the end of the span.
            while (end < last && (!sameCell(before, now, end) || (end + 1 < last && !sameCell(before, now, end + 1))))
                ++end;
            out += ' ';
            appendNumber(out, cell);
            out += ':';
            appendHex(out, cells.substr(2 * cell, 2 * (end - cell)));
            cell = end;
            differed = true;
        }
    }
    out += '\n';
    return differed;
}

void appendSpeaker(std::string& out, std::int64_t timerCount, std::uint16_t divisor, bool on) {
    startLine(out, ProgramLine::speaker);
    appendNumber(out, timerCount);
    out += ' ';
    appendNumber(out, divisor);
    out += on ? " 1\n" : " 0\n";
}

void appendFile(std::string& out, std::string_view name, const std::optional<std::string>& contents) {
    startLine(out, ProgramLine::file);
    // The name is written as it is and must hold no blank, since readFile ends it at the first
    // one.
    out += name;
    if (!contents) {
        out += " -\n";
    } else if (contents->size() > fileBytesSent) {
        out += " +\n";
    } else {
        out += ' ';
        appendHex(out, *contents);
        out += '\n';
    }
}

void appendEnd(std::string& out, int status, int signalNumber, std::string_view message) {
    startLine(out, ProgramLine::end);
    appendNumber(out, status);
    out += ' ';
    appendNumber(out, signalNumber);
    out += ' ';
    // In hex a message of several lines stays on one. An empty one leaves "e 0 0 " with its last
    // blank, which readEnd needs to find the third field.
    appendHex(out, message);
    out += '\n';
}

void appendPlayerStatus(std::string& out, const host::PlayerStatus& status) {
    startLine(out, ProgramLine::playerStatus);
    out += doingWord(status.doing);
    out += ' ';
    // A dash keeps the field from being empty. The reader takes either the dash or exactly 16 hex
    // digits.
    if (status.nameLength == 0) {
        out += '-';
    } else {
        appendHex(out, status.nameView());
    }
    // The order is the one readPlayerStatus assigns by position; change both together.
    for (const std::int16_t figure : {status.score, status.hits, status.misses, status.secondsLeft}) {
        out += ' ';
        appendNumber(out, figure);
    }
    out += '\n';
}

// The same form as appendFile's line, so readFile reads either, but without the size limit and the
// two marks. Empty contents are read back as an empty string, not as none.
void appendWholeFile(std::string& out, std::string_view name, std::string_view contents) {
    startLine(out, ProgramLine::file);
    out += name;
    out += ' ';
    appendHex(out, contents);
    out += '\n';
}

void appendRaceJoined(std::string& out, std::uint32_t race) {
    startLine(out, ProgramLine::raceJoined);
    appendNumber(out, race);
    out += '\n';
}

void appendRaceGame(std::string& out, std::uint32_t race, const RaceGame& game) {
    startLine(out, ProgramLine::raceGame);
    appendNumber(out, race);
    out += ' ';
    appendHex(out, game.name);
    for (const int figure : {game.score, game.hits, game.misses}) {
        out += ' ';
        appendNumber(out, figure);
    }
    out += ' ';
    // Written as it is: a rate that isMissRate would not accept, or a name that is not 8 bytes
    // long, makes readRaceGame refuse the whole line.
    out += game.missRate;
    out += '\n';
}

void appendRace(std::string& out, const RaceLine& race) {
    // The letter is a PageLine's, as this line goes to the program, where parseRace reads it. That
    // takes digits alone, so a negative closeUs would be refused there.
    out += static_cast<char>(PageLine::race);
    out += ' ';
    appendNumber(out, race.race);
    out += ' ';
    appendNumber(out, race.seed);
    out += ' ';
    appendNumber(out, race.closeUs);
    out += '\n';
}

// ---- the program's lines read back

std::optional<ProgramLine> programLineKind(std::string_view line) {
    if (line.size() < 2 || line[1] != ' ') return std::nullopt;
    // A kind left out of this list is unknown to every reader below, whatever its letter; a new
    // ProgramLine has to be added here too.
    for (const ProgramLine kind : {ProgramLine::facts, ProgramLine::display, ProgramLine::keysAwaited,
                                   ProgramLine::stdoutBytes, ProgramLine::present, ProgramLine::speaker,
                                   ProgramLine::file, ProgramLine::end, ProgramLine::raceJoined, ProgramLine::raceGame,
                                   ProgramLine::playerStatus})
        if (line[0] == static_cast<char>(kind)) return kind;
    return std::nullopt;
}

std::optional<std::string_view> readFacts(std::string_view line) {
    if (programLineKind(line) != ProgramLine::facts) return std::nullopt;
    // A view into the caller's line, valid only as long as that line is. The JSON itself is not
    // checked.
    return line.substr(2);
}

std::optional<FileLine> readFile(std::string_view line) {
    if (programLineKind(line) != ProgramLine::file) return std::nullopt;
    const auto fields = fieldsAfterLetter<2>(line);
    if (!fields) return std::nullopt;
    const auto& [name, contents] = *fields;
    FileLine file{std::string(name), std::nullopt};
    // Both marks give a file without contents: the reader learns that nothing came, not whether
    // the file was missing or too long.
    if (contents == "-" || contents == "+") return file;
    file.contents = bytesOfHex(contents);
    // Malformed hex refuses the line, so that missing contents in a result can only come from a
    // mark.
    if (!file.contents) return std::nullopt;
    return file;
}

std::optional<EndLine> readEnd(std::string_view line) {
    if (programLineKind(line) != ProgramLine::end) return std::nullopt;
    const auto fields = fieldsAfterLetter<3>(line);
    EndLine end;
    // The fields are tested first because the rest looks into them. "e 2 0 6f6b" gives status 2,
    // signal 0 and the message "ok".
    if (!fields || !readDecimal((*fields)[0], end.status) || !readDecimal((*fields)[1], end.signalNumber))
        return std::nullopt;
    std::optional<std::string> message = bytesOfHex((*fields)[2]);
    if (!message) return std::nullopt;
    end.message = std::move(*message);
    return end;
}

std::optional<std::uint32_t> readRaceJoined(std::string_view line) {
    std::uint32_t race = 0;
    // The kind goes first: it makes sure of the two characters that substr(2) needs, which would
    // throw on a shorter line.
    if (programLineKind(line) != ProgramLine::raceJoined || !readDecimal(line.substr(2), race)) return std::nullopt;
    return race;
}

std::optional<RaceGameLine> readRaceGame(std::string_view line) {
    if (programLineKind(line) != ProgramLine::raceGame) return std::nullopt;
    const auto fields = fieldsAfterLetter<6>(line);
    if (!fields) return std::nullopt;
    const auto& [race, name, score, hits, misses, missRate] = *fields;
    RaceGameLine game;
    std::optional<std::string> stored = storedNameOfHex(name);
    // The miss rate, as the last field, holds whatever is left of the line; its check thereby also
    // refuses a line with a field too many. It stays text, so it is shown just as the game wrote
    // it.
    if (!stored || !readDecimal(race, game.race) || !readDecimal(score, game.score) || !readDecimal(hits, game.hits) ||
        !readDecimal(misses, game.misses) || !isMissRate(missRate))
        return std::nullopt;
    game.name = std::move(*stored);
    game.missRate = std::string(missRate);
    return game;
}

std::optional<PlayerStatusLine> readPlayerStatus(std::string_view line) {
    if (programLineKind(line) != ProgramLine::playerStatus) return std::nullopt;
    const auto fields = fieldsAfterLetter<6>(line);
    if (!fields) return std::nullopt;
    const auto& [doing, name, score, hits, misses, secondsLeft] = *fields;
    PlayerStatusLine status;
    // The word must be a known one, since it is handed on as text. The seconds take the rest of
    // the line, so a seventh field fails as a malformed number.
    if (std::none_of(everyDoing.begin(), everyDoing.end(), [&](host::Doing d) { return doingWord(d) == doing; }) ||
        !readDecimal(score, status.score) || !readDecimal(hits, status.hits) || !readDecimal(misses, status.misses) ||
        !readDecimal(secondsLeft, status.secondsLeft))
        return std::nullopt;
    status.doing = std::string(doing);
    if (name != "-") {
        std::optional<std::string> stored = storedNameOfHex(name);
        if (!stored) return std::nullopt;
        status.name = std::move(*stored);
    }
    return status;
}

// ---- from the page

std::optional<PageMessage> parsePageMessage(std::string_view line, bool takesClassLines, const GameFiles* files) {
    // PageReader::take has already checked the text, to tell notText from unknownMessage; a caller
    // that comes here directly relies on this check.
    if (line.size() < 2 || line[1] != ' ' || !isText(line)) return std::nullopt;
    const std::string_view rest = line.substr(2);
    // The letter may be any character: one that matches no case falls through to the end and gives
    // none.
    switch (static_cast<PageLine>(line[0])) {
    case PageLine::key:
        return parseKey(rest);
    case PageLine::fileRequest: {
        if (!isFileForThePage(rest, files)) return std::nullopt;
        PageMessage message;
        message.kind = PageMessage::Kind::fileRequest;
        message.fileName = std::string(rest);
        return message;
    }
    case PageLine::race:
        // Where these lines are not taken, the race is refused before its fields are looked at,
        // and take reports it like any unknown letter.
        if (!takesClassLines) return std::nullopt;
        return parseRace(rest);
    }
    return std::nullopt;
}

// A breach lasts: later calls return it without reading their bytes. Messages completed before it,
// even in the same call, are already in `into`. All lines of one call share its time, so together
// they count toward one second's most.
Breach PageReader::feed(std::string_view bytes, std::int64_t nowUs, std::vector<PageMessage>& into) {
    while (breach_ == Breach::none && !bytes.empty()) {
        const std::size_t lineEnd = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, lineEnd);
        // Judged as it comes: a long line is refused before the rest of it is read.
        if (partial_.size() + piece.size() > longestPageLine) {
            breach_ = Breach::tooLong;
            break;
        }
        if (lineEnd == std::string_view::npos) {
            partial_ += piece;
            break;
        }
        bytes.remove_prefix(lineEnd + 1);
        // A line that came in one piece is judged where it lies, without a copy.
        if (partial_.empty()) {
            breach_ = take(piece, nowUs, into);
        } else {
            partial_ += piece;
            const std::string line = std::move(partial_);
            // A moved-from string may hold anything; clearing it makes sure the next line starts
            // from nothing.
            partial_.clear();
            breach_ = take(line, nowUs, into);
        }
    }
    if (breach_ != Breach::none) partial_.clear();
    return breach_;
}

Breach PageReader::take(std::string_view line, std::int64_t nowUs, std::vector<PageMessage>& into) {
    // Counted before it is judged, so a line over the most is a flood whatever it holds. With 100
    // a second, 101 good lines in one call, at the start of a fresh second, leave 100 messages and
    // a flood.
    if (!rate_.take(nowUs)) return Breach::flood;
    if (!isText(line)) return Breach::notText;
    // files_ is never null here, so a reader grants only the report and the export text; the
    // looser test by a DOS name's form is for callers that pass no files.
    std::optional<PageMessage> message = parsePageMessage(line, takesClassLines_, files_);
    if (!message) return Breach::unknownMessage;
    into.push_back(std::move(*message));
    return Breach::none;
}

}  // namespace klackk::server
