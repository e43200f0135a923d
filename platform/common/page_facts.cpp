#include "platform/common/page_facts.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "platform/common/code_page_437.h"
#include "platform/common/monochrome_screen.h"

namespace klackk::common {
namespace {

void appendNumber(std::string& out, std::uint32_t number) {
    std::array<char, 12> digits;
    out.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr);
}

// A JSON string of ASCII text, as the game's file names are.
void appendText(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
    out += '"';
}

void appendField(std::string& out, std::string_view name, std::uint32_t number) {
    appendText(out, name);
    out += ':';
    appendNumber(out, number);
}

void appendScreen(std::string& out) {
    out += "{";
    appendField(out, "columns", screenColumns);
    out += ',';
    appendField(out, "rows", screenRows);
    out += ',';
    appendField(out, "gameColumns", common::gameColumns);
    out += ',';
    appendField(out, "gameRows", common::gameRows);
    out += ",\"cell\":{";
    const common::CellDots& cell = common::monochromeCell;
    appendField(out, "width", cell.width);
    out += ',';
    appendField(out, "height", cell.height);
    out += ',';
    appendField(out, "underlineRow", cell.underlineRow);
    out += ',';
    appendField(out, "cursorFirstRow", cell.cursorFirstRow);
    out += ',';
    appendField(out, "cursorLastRow", cell.cursorLastRow);
    out += "},\"glyphs\":[";
    for (int code = 0; code < 256; ++code) {
        if (code > 0) out += ',';
        appendNumber(out, common::cp437ToUnicode(static_cast<std::uint8_t>(code)));
    }
    // Each attribute's look: ink, paper and the cursor's ink, then whether
    // it shows nothing, is underlined, blinks.
    out += "],\"looks\":[";
    for (int attribute = 0; attribute < 256; ++attribute) {
        const common::MonochromeLook look = common::monochromeLook(static_cast<std::uint8_t>(attribute));
        const common::PaintedLook painted = common::paintedLook(look);
        out += attribute > 0 ? ",[" : "[";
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
    appendField(out, "typeAheadKeys", static_cast<std::uint32_t>(keyboardBufferKeys));
    out += ',';
    appendField(out, "longestName", static_cast<std::uint32_t>(longestKeyName));
    out += ",\"modifiers\":{";
    appendField(out, "shift", shiftModifier);
    out += ',';
    appendField(out, "ctrl", controlModifier);
    out += ',';
    appendField(out, "alt", altModifier);
    out += ',';
    appendField(out, "meta", metaModifier);
    out += "}}";
}

void appendFiles(std::string& out, std::string_view directory, const GameFiles& files) {
    out += "{\"directory\":";
    appendText(out, directory);
    out += ",\"member\":";
    appendText(out, files.memberFile);
    out += ",\"report\":";
    appendText(out, files.report);
    out += ",\"exportText\":";
    appendText(out, files.exportText);
    out += ",\"importName\":";
    appendText(out, files.importName);
    out += ",\"largestExportBytes\":";
    appendNumber(out, static_cast<std::uint32_t>(files.largestExportBytes));
    out += '}';
}

}  // namespace

std::string pageFacts(std::string_view filesDirectory, const GameFiles& files) {
    std::string out = "{\"screen\":";
    appendScreen(out);
    // The PC's timer, by which the program stamps its speaker's changes.
    out += ",\"timer\":{";
    appendField(out, "hz", static_cast<std::uint32_t>(pitHz));
    out += "},\"keys\":";
    appendKeys(out);
    out += ",\"files\":";
    appendFiles(out, filesDirectory, files);
    out += '}';
    return out;
}

}  // namespace klackk::common
