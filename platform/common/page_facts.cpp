/*
 * Builds one JSON object by appending to a single string, front to back, with no tree in between.
 * Names and texts passed as fields go through one quoting routine, while the fixed keys, braces
 * and separating commas are written as literals by whoever joins two pieces. Each helper therefore
 * has to leave the string where its caller's next literal fits. The glyphs and looks are plain
 * arrays, whose positions carry the meaning.
 */
#include "platform/common/page_facts.h"

#include <cstdint>
#include <initializer_list>

#include "platform/common/append_number.h"
#include "platform/common/code_page_437.h"
#include "platform/common/monochrome_screen.h"

namespace klackk::common {
namespace {

// A JSON string of ASCII text, as the game's file names are.
void appendText(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        // A quote or backslash gets a backslash before it, so a"b comes out as "a\"b". JSON allows
        // no raw control characters in a string, so those become question marks. The cast keeps
        // bytes from 80h up, negative where char is signed, from being taken for control
        // characters.
        if (c == '"' || c == '\\') out += '\\';
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
    out += '"';
}

// Both overloads must stand before `appendMembers`: for these value types, argument-dependent
// lookup would not find them in this namespace later.
void appendValue(std::string& out, std::uint32_t number) { appendNumber(out, number); }
void appendValue(std::string& out, std::string_view text) { appendText(out, text); }

template <typename Value>
struct Field {
    std::string_view name;
    Value value;
};

// An object's members, numbers or texts, without its braces.
template <typename Value>
void appendMembers(std::string& out, std::initializer_list<Field<Value>> fields) {
    // The comma goes before every member but the first, so none trails, and an empty list writes
    // nothing.
    bool first = true;
    for (const Field<Value>& field : fields) {
        if (!first) out += ',';
        first = false;
        appendText(out, field.name);
        out += ':';
        appendValue(out, field.value);
    }
}

// A template cannot deduce its type from nested braces; these two overloads give the lists a
// concrete type to convert to.
void appendFields(std::string& out, std::initializer_list<Field<std::uint32_t>> fields) { appendMembers(out, fields); }
void appendFields(std::string& out, std::initializer_list<Field<std::string_view>> fields) { appendMembers(out, fields); }

void appendScreen(std::string& out) {
    out += "{";
    appendFields(out, {{"columns", screenColumns},
                       {"rows", screenRows},
                       {"gameColumns", common::gameColumns},
                       {"gameRows", common::gameRows}});
    out += ",\"cell\":{";
    // Braces forbid narrowing an int to unsigned unless it is a constant that fits; the members
    // stay constants through this reference because `monochromeCell` is constexpr.
    const common::CellDots& cell = common::monochromeCell;
    appendFields(out, {{"width", cell.width},
                       {"height", cell.height},
                       {"underlineRow", cell.underlineRow},
                       {"cursorFirstRow", cell.cursorFirstRow},
                       {"cursorLastRow", cell.cursorLastRow}});
    out += "},\"glyphs\":[";
    // The index is the code itself, so all 256 entries must be written in order. The counter is an
    // int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    for (int code = 0; code < 256; ++code) {
        if (code > 0) out += ',';
        appendNumber(out, static_cast<std::uint32_t>(common::cp437ToUnicode(static_cast<std::uint8_t>(code))));
    }
    // Each attribute's look: ink, paper and the cursor's ink, then whether
    // it shows nothing, is underlined, blinks.
    out += "],\"looks\":[";
    for (int attribute = 0; attribute < 256; ++attribute) {
        const common::MonochromeLook look = common::monochromeLook(static_cast<std::uint8_t>(attribute));
        const common::PaintedLook painted = common::paintedLook(look);
        out += attribute > 0 ? ",[" : "[";
        // Each colour takes a comma after it, since the three flags always follow. Reverse and
        // bright get no flag of their own: only the colours from `paintedLook` can convey them.
        for (const std::uint32_t number : {painted.ink, painted.paper, painted.cursorInk}) {
            appendNumber(out, number);
            out += ',';
        }
        out += look.invisible ? "true," : "false,";
        out += look.underline ? "true," : "false,";
        out += look.blink ? "true]" : "false]";
    }
    out += "]}";
}

// The keys: how many the type-ahead holds, and what a key the page sends
// may be (the modifiers' bits and the longest name).
void appendKeys(std::string& out) {
    out += "{";
    appendFields(out, {{"typeAheadKeys", static_cast<std::uint32_t>(keyboardBufferKeys)},
                       {"longestName", static_cast<std::uint32_t>(longestKeyName)}});
    out += ",\"modifiers\":{";
    appendFields(out, {{"shift", shiftModifier}, {"ctrl", controlModifier}, {"alt", altModifier}, {"meta", metaModifier}});
    out += "}}";
}

void appendFiles(std::string& out, std::string_view directory, const GameFiles& files) {
    out += '{';
    appendFields(out, {{"directory", directory},
                       {"member", files.memberFile},
                       {"report", files.report},
                       {"exportText", files.exportText},
                       {"importName", files.importName}});
    // One list holds values of one type, so the number needs a second call, and this comma joins
    // the two runs of members.
    out += ',';
    appendFields(out, {{"largestExportBytes", static_cast<std::uint32_t>(files.largestExportBytes)}});
    out += '}';
}

}  // namespace

std::string pageFacts(std::string_view filesDirectory, const GameFiles& files) {
    std::string out = "{\"screen\":";
    appendScreen(out);
    // The PC's timer, by which the program stamps its speaker's changes.
    out += ",\"timer\":{";
    appendFields(out, {{"hz", static_cast<std::uint32_t>(pitHz)}});
    out += "},\"keys\":";
    appendKeys(out);
    out += ",\"files\":";
    appendFiles(out, filesDirectory, files);
    out += '}';
    return out;
}

}  // namespace klackk::common
