// Reading the export's text: numbers and fields token by token, line ends
// and the end of the text, and the runtime error of a number that is
// malformed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/text_checks.h"
#include "text/number_format.h"
#include "text/short_string.h"
#include "text/text_file.h"

namespace klackk {
namespace {

using testing::Ended;
using testing::isRuntimeErrorMessage;
using testing::runOnSimPc;
using testing::str;

// ---- numbers token by token ---------------------------------------------------

TEST(ReadInt, TokensAfterBlanksAndControlCodes) {
    // positionAfter shows that the reader stops on the character that ends the token: in "  -12 "
    // the token fills places 2 to 4, so the position is 5 and the last blank is still unread. A
    // Ctrl-Z is not stepped over either, which is why " \x1A 5" stops at 1 and gives 0.
    const struct {
        std::string_view data;
        std::int32_t value;
        std::size_t positionAfter;
    } cases[] = {
        {"  -12 ", -12, 5},
        {"$1F", 31, 3},
        {"\t\r\n\x01 42\r\n", 42, 7},
        {"12\x1A", 12, 2},
        {"", 0, 0},
        {"   ", 0, 3},
        {" \x1A 5", 0, 1},
    };
    for (const auto& c : cases) {
        TextReader reader{c.data};
        EXPECT_EQ(readInt(reader), c.value) << '"' << c.data << '"';
        EXPECT_EQ(reader.position, c.positionAfter) << '"' << c.data << '"';
    }
}

TEST(ReadInt, ATokenLongerThan32CharactersLeavesTheRestForTheNextRead) {
    // The first read takes the 32 zeros and stops at position 32, so "17" is left over and comes
    // back as a number of its own.
    const std::string data = std::string(32, '0') + "17 5";
    TextReader reader{data};
    EXPECT_EQ(readInt(reader), 0);
    EXPECT_EQ(readInt(reader), 17);
    EXPECT_EQ(readInt(reader), 5);
    EXPECT_TRUE(textAtEnd(reader));
}

TEST(ReadReal, AcceptedTokens) {
    // "\x1A" "5" is written as two literals because a hexadecimal escape takes in every hex digit
    // after it, and the 5 would become part of the code.
    const struct {
        std::string_view data;
        double value;
    } cases[] = {
        {" 2.4333333333E+02", 243.33333333},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"1.", 1.0},
        {"+7", 7.0},
        {"-6.2500000000E-02", -0.0625},
        {"0.0000000000E+00", 0.0},
        {"1E-063", 1e-63},
        {"1.7e38", 1.7e38},
        {"1.7014118346E+38", 1.7014118346e38},
        {"\x1A" "5", 0.0},
        {"", 0.0},
    };
    for (const auto& c : cases) {
        TextReader reader{c.data};
        EXPECT_DOUBLE_EQ(readReal(reader), c.value) << '"' << c.data << '"';
    }
}

TEST(ReadReal, ATokenEndsAtTheFirstControlCodeAndIsLimitedTo64Characters) {
    TextReader reader{std::string_view("2.5\r\n-1")};
    EXPECT_EQ(readReal(reader), 2.5);
    EXPECT_EQ(reader.position, 3u);
    EXPECT_EQ(readReal(reader), -1.0);

    // "0." and 62 zeros make exactly 64 characters, so the first token is a plain zero and "25"
    // starts the second.
    const std::string data = "0." + std::string(62, '0') + "25";
    TextReader longToken{data};
    EXPECT_EQ(readReal(longToken), 0.0);
    EXPECT_EQ(readReal(longToken), 25.0);
}

// ---- malformed numbers end the program ------------------------------------------

TEST(MalformedNumber, EndsTheProgramWithRuntimeError106) {
    // `real` picks the reader, since the two accept different tokens: "$10" is refused as a real,
    // though "$1F" is a good integer, and "1.5" is refused as an integer. "1E63" has a well-formed
    // exponent and fails for its size.
    const struct {
        bool real;
        std::string_view data;
    } cases[] = {
        {false, "12a"},         {false, "+"},          {false, "-"},           {false, "$"},
        {false, "1.5"},         {false, "2147483648"}, {false, "$1FFFFFFFF"}, {false, "x"},
        {false, "1,000"},       {false, "\xFF"},       {true, "e5"},           {true, "."},
        {true, "-."},           {true, "1e"},          {true, "1e+"},          {true, "1.2.3"},
        {true, "1e64"},         {true, "1e-64"},       {true, "--1"},          {true, "1,5"},
        {true, "12a"},          {true, "+"},           {true, "0x10"},         {true, "inf"},
        {true, "nan"},          {true, "1.71e38"},     {true, "1E63"},         {true, "$10"},
    };
    for (const auto& c : cases) {
        const Ended ended = runOnSimPc([&] {
            TextReader reader{c.data, 0, "klackk.tmp"};
            if (c.real)
                readReal(reader);
            else
                readInt(reader);
        });
        EXPECT_EQ(ended.status, 106) << '"' << c.data << '"';
        // The runtime error, and a line that says what was malformed.
        const std::size_t secondLine = ended.transcript.find("\r\n") + 2;
        // The line end belongs to the first part, because the check wants the error line complete
        // with its "\r\n".
        EXPECT_TRUE(isRuntimeErrorMessage(ended.transcript.substr(0, secondLine), 106))
            << '"' << c.data << "\" gave " << ended.transcript;
        // 0xFF is not printable ASCII, so the message shows a question mark in its place.
        const std::string shown = c.data == "\xFF" ? "?" : std::string(c.data);
        EXPECT_EQ(ended.transcript.substr(secondLine), "klackk: klackk.tmp: line 1: a malformed number, \"" + shown + "\"\n")
            << '"' << c.data << '"';
    }
}

// Lines end as the import reads them: a carriage return, a line feed, or both.
TEST(MalformedNumber, ItsLineIsNamedAndItsTokenShownInPrintableAscii) {
    const struct {
        std::string_view data;
        std::string_view cause;
    } cases[] = {
        {"1\r\n2\n3\r4 5x", "klackk: line 4: a malformed number, \"5x\"\n"},
        {"1\r\r\n\n\"y\"", "klackk: line 4: a malformed number, \"?y?\"\n"},
        {"\r\n \xC2\x9B" "2J", "klackk: line 2: a malformed number, \"??2J\"\n"},  // a terminal's CSI in UTF-8
    };
    for (const auto& c : cases) {
        // The loop has no other way to fail: the good numbers before the bad token are read and
        // dropped, and the malformed one ends the run.
        const Ended ended = runOnSimPc([&] {
            TextReader reader{c.data};
            while (!textAtEnd(reader)) readInt(reader);
        });
        EXPECT_EQ(ended.status, 106);
        EXPECT_EQ(ended.transcript.substr(ended.transcript.find("\r\n") + 2), c.cause) << ended.transcript;
    }
}

TEST(MalformedNumber, TheRecordsBeforeItAreRead) {
    // The sum is 1 + 2 = 3. Were the malformed read to return, the line after it would put -1
    // here.
    int readBefore = 0;
    const Ended ended = runOnSimPc([&] {
        TextReader reader{std::string_view("1 2 3x 4")};
        readBefore += readInt(reader);
        readBefore += readInt(reader);
        readInt(reader);
        readBefore = -1;
    });
    EXPECT_EQ(ended.status, 106);
    EXPECT_EQ(readBefore, 3);
}

// ---- fields and line ends -------------------------------------------------------

TEST(ReadField, StopsBeforeALineEndOrCtrlZ) {
    // A field's length is a maximum: "TARO" comes back with 4 characters, not filled up to 8.
    TextReader alone{std::string_view("TARO\r\nX")};
    EXPECT_EQ(readField<8>(alone).view(), "TARO");
    EXPECT_EQ(alone.position, 4u);
    EXPECT_EQ(readField<8>(alone).view(), "");  // the line end is never consumed

    TextReader padded{std::string_view("TARO    1995")};
    // Exactly 8 characters are taken and the blanks at the end are kept, so the next field starts
    // at "1995" with no separator between.
    EXPECT_EQ(readField<8>(padded).view(), "TARO    ");
    EXPECT_EQ(readField<10>(padded).view(), "1995");

    // The literal is split because C and D are hex digits and would otherwise belong to the
    // escape.
    TextReader atCtrlZ{std::string_view("AB\x1A" "CD")};
    EXPECT_EQ(readField<8>(atCtrlZ).view(), "AB");
    EXPECT_TRUE(textAtEnd(atCtrlZ));

    // A line feed alone ends a line too.
    TextReader lineFeed{std::string_view("AB\nCD\r\n")};
    EXPECT_EQ(readField<8>(lineFeed).view(), "AB");
    EXPECT_EQ(lineFeed.position, 2u);
}

TEST(ReadField, TheExportLineOfTaroReadsBackFieldByField) {
    // Name and date have fixed widths of 8 and 10 and stand side by side; the numbers are set
    // apart by blanks. The real brings a blank of its own in the sign's place, hence the two
    // blanks before 2.4333333333E+02.
    const Text line = concat({"TARO    ", "1995- 3- 5", " ", formatInt(12, 0), " ", formatInt(3000, 0), " ",
                              formatInt(150, 0), " ", formatInt(260, 0), " ", formatRealSci(730.0 / 3, 17), " ",
                              formatInt(250, 0), " ", formatInt(240, 0), "\r\n"});
    EXPECT_EQ(str(line), "TARO    1995- 3- 5 12 3000 150 260  2.4333333333E+02 250 240\r\n");

    TextReader reader{line.view()};
    EXPECT_EQ(readField<8>(reader).view(), "TARO    ");
    EXPECT_EQ(readField<10>(reader).view(), "1995- 3- 5");
    EXPECT_EQ(readInt(reader), 12);
    EXPECT_EQ(readInt(reader), 3000);
    EXPECT_EQ(readInt(reader), 150);
    EXPECT_EQ(readInt(reader), 260);
    // The text carries 11 significant digits, so what comes back is 243.33333333 and not 730.0 /
    // 3.
    EXPECT_DOUBLE_EQ(readReal(reader), 243.33333333);
    EXPECT_EQ(readInt(reader), 250);
    EXPECT_EQ(readInt(reader), 240);
    // Reading the last number leaves its "\r\n" unread, so the text counts as ended only after
    // readLineEnd.
    EXPECT_FALSE(textAtEnd(reader));
    readLineEnd(reader);
    EXPECT_TRUE(textAtEnd(reader));
    // One more empty line reads as a record of empty fields and zeros.
    EXPECT_EQ(readField<8>(reader).view(), "");
    EXPECT_EQ(readInt(reader), 0);
    EXPECT_EQ(readReal(reader), 0.0);
}

TEST(ReadLineEnd, SkipsThroughACarriageReturnAndALineFeedRightAfterItOrEitherAlone) {
    // In "\r\r\n" the first carriage return is followed by another, so it ends a line alone and
    // the position is 1. A line feed does not join with a carriage return after it: "\n\r\n" also
    // stops at 1. At a Ctrl-Z the reader stays in front of it.
    const struct {
        std::string_view data;
        std::size_t positionAfter;
        bool atEnd;
    } cases[] = {
        {"abc\r\nX", 5, false},   {"abc\rX", 4, false},      {"\r\r\n", 1, false},
        {"a\nb\r\nY", 2, false},  {"abc\nX", 4, false},      {"\n\r\n", 1, false},       {"abc\x1A\r\n", 3, true},
        {"abc", 3, true},         {"", 0, true},             {"\r\n\x1A", 2, true},
    };
    for (const auto& c : cases) {
        TextReader reader{c.data};
        readLineEnd(reader);
        EXPECT_EQ(reader.position, c.positionAfter) << '"' << c.data << '"';
        EXPECT_EQ(textAtEnd(reader), c.atEnd) << '"' << c.data << '"';
    }
}

TEST(TextAtEnd, AtTheEndOrBeforeACtrlZ) {
    // A lone line end or blank still counts as text to come, so a loop on textAtEnd goes round
    // once more for it.
    EXPECT_TRUE(textAtEnd(TextReader{std::string_view("")}));
    EXPECT_TRUE(textAtEnd(TextReader{std::string_view("\x1A" "more")}));
    EXPECT_FALSE(textAtEnd(TextReader{std::string_view("\r\n")}));
    EXPECT_FALSE(textAtEnd(TextReader{std::string_view(" ")}));
    // The second value is the starting position, here just past the last character.
    EXPECT_TRUE(textAtEnd(TextReader{std::string_view("ab"), 2}));
}

}  // namespace
}  // namespace klackk
