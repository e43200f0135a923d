// What the page sends: keys for the keyboard buffer, and requests for the
// game's files. Anything else ends the connection.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/idle_reads.h"
#include "platform/machine.h"
#include "platform/server/page_keys.h"
#include "platform/server/page_link.h"
#include "platform/server/protocol.h"

namespace klackk::server {
namespace {

// Made at the first read, once the game has named its files.
bool takesClassLines = false;
// Built from machine::gameFiles() and takesClassLines, both read only at that moment, so a later
// change to either needs a reset.
std::optional<PageReader> reader;
std::vector<PageMessage> messages;

// File answers are few: one a second, after a burst of three.
constexpr int fileAnswersAtOnce = 3;
constexpr std::int64_t fileAnswerEveryUs = 1'000'000;
int fileAnswersLeft = fileAnswersAtOnce;
// The time up to which answers have been earned; it moves in whole seconds only.
std::int64_t fileAnswersCountedUs = 0;

// Takes one answer from the allowance, after adding those earned since the last count. With none
// left, counted up to 5,000,000, a request at 7,400,000 earns two, uses one and moves the mark to
// 7,000,000; the remaining 400,000 count towards the next.
bool mayAnswerFile(std::int64_t nowUs) {
    const std::int64_t earned = (nowUs - fileAnswersCountedUs) / fileAnswerEveryUs;
    if (earned > 0) {
        fileAnswersLeft = static_cast<int>(std::min<std::int64_t>(fileAnswersAtOnce, fileAnswersLeft + earned));
        fileAnswersCountedUs += earned * fileAnswerEveryUs;
    }
    if (fileAnswersLeft == 0) return false;
    --fileAnswersLeft;
    return true;
}

// The game's file of that name in the current directory, read as it is
// now: only a regular file, never one that a link points to.
std::optional<std::string> readGameFile(const std::string& name) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the type can be checked
    // only once the file is open.
    const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> contents;
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        contents.emplace();
        std::array<char, 8192> chunk;
        // Stops once more than fileBytesSent bytes are held, so a larger file comes back over that
        // limit by at most one chunk, and a growing one cannot hold the loop.
        while (contents->size() <= fileBytesSent) {
            const ssize_t count = read(fd, chunk.data(), chunk.size());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) {
                // A failed read gives none, never the part read so far.
                contents.reset();
                break;
            }
            if (count == 0) break;
            contents->append(chunk.data(), static_cast<std::size_t>(count));
        }
    }
    close(fd);
    return contents;
}

void answerFile(const std::string& name, std::int64_t nowUs) {
    // A request beyond the allowance is dropped without a reply.
    if (mayAnswerFile(nowUs)) sendGameFile(name);
}

void take(const PageMessage& message, std::int64_t nowUs) {
    switch (message.kind) {
    case PageMessage::Kind::key:
        if (const std::optional<common::PcKey> key = pcKeyOf(message.key)) {
            machine::typeKey(key->ascii, key->scanCode);
            idle::noteNews();
        }
        return;
    case PageMessage::Kind::fileRequest:
        answerFile(message.fileName, nowUs);
        return;
    case PageMessage::Kind::race:
        takeRace(message.race);
        idle::noteNews();
        return;
    }
}

constexpr std::string_view breachText(Breach breach) {
    switch (breach) {
    case Breach::tooLong: return "the page sent a message longer than a key";
    case Breach::notText: return "the page sent bytes that are not text";
    case Breach::unknownMessage: return "the page sent a message of no known form";
    case Breach::flood: return "the page sent more messages than anyone types";
    case Breach::none: break;
    }
    return "";
}

}  // namespace

void takeClassLines() {
    takesClassLines = true;
    reader.reset();
}

// Spends none of the allowance, which answerFile checks beforehand. A file that cannot be read
// still produces a message, made from the empty optional.
void sendGameFile(const std::string& name) {
    std::string message;
    appendFile(message, name, readGameFile(name));
    sendToPage(message);
}

void readPage(std::int64_t nowUs, bool readable) {
    // The descriptor is asked for again on each pass, since sending a file can find the page gone,
    // which closes the input.
    for (int fd = pageInputFd(); fd >= 0; fd = pageInputFd()) {
        if (!readable) {
            pollfd input{fd, POLLIN, 0};
            if (poll(&input, 1, 0) <= 0 || input.revents == 0) return;
        }
        std::array<char, 4096> bytes;
        const ssize_t count = read(fd, bytes.data(), bytes.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
        // Zero is the end of the input; it ends the link like a read error, with no reason
        // written.
        if (count <= 0) {
            notePageGone("");
            return;
        }
        messages.clear();
        if (!reader) reader.emplace(machine::gameFiles(), takesClassLines);
        const Breach breach = reader->feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)), nowUs, messages);
        // Messages completed ahead of a breach still take effect before the link ends.
        for (const PageMessage& message : messages) take(message, nowUs);
        if (breach != Breach::none) {
            notePageGone(breachText(breach));
            return;
        }
        // A short read has emptied the input. A full 4096 bytes may have more behind them, so the
        // next pass polls first, as a read with nothing there could block.
        if (static_cast<std::size_t>(count) < bytes.size()) return;
        readable = false;
    }
}

}  // namespace klackk::server
