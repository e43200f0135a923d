/*
 * Joins one page's WebSocket to one program of the game, from the handshake until both have ended.
 * The work is split over two contexts: places, room, status_ and program_ are handled on the
 * server's, the socket, the program's pipes and the queues on the relay's. The halves reach each
 * other by posting steps with onRelay and onServer; writeStartedUs_ is the atomic that both read
 * directly. Lines flow from readPage to writeToProgram and from readProgram to writeToPage, each
 * direction with one buffer being written and one filling. The program's end closes the page once
 * the last lines are sent, and the page's end hangs up the program.
 */
#include "class_server/page_session.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <charconv>
#include <chrono>
#include <iostream>

#include "class_server/class_room.h"
#include "class_server/clock.h"
#include "class_server/json.h"
#include "class_server/server.h"
#include "platform/server/protocol.h"

namespace klackk::class_server {
namespace {

// The most of a line from the program kept until its end comes: above the
// longest it writes (a file of the game in hex).
constexpr std::size_t longestProgramLineBytes = 1 << 20;
// Keys waiting for a program that reads none: far above what a page may
// send while the program waits for the member file's lock.
constexpr std::size_t mostBytesForProgram = 64 * 1024;

}  // namespace

PageSession::PageSession(Server& server, ClassRoom& room, Relays::Place relay, std::unique_ptr<WebSocket> socket)
    : server_(server),
      counted_(server),
      room_(room),
      relay_(std::move(relay)),
      socket_(std::move(socket)),
      rate_(server.settings.messagesPerSecond) {}

// The step runs later, not inside this call, and the posted shared pointer keeps the session alive
// until then. So a step must own what it uses: a string_view from the caller has to be copied into
// it first.
template <typename Step>
void PageSession::onRelay(Step&& step) {
    boost::asio::post(relay_.io(), [self = shared_from_this(), step = std::forward<Step>(step)]() mutable { step(*self); });
}

template <typename Step>
void PageSession::onServer(Step&& step) {
    boost::asio::post(server_.io, [self = shared_from_this(), step = std::forward<Step>(step)]() mutable { step(*self); });
}

// Admission waits for the handshake, so that a refusal can reach the page as a notice over the
// open socket.
void PageSession::start(const Request& request) {
    socket_->accept(request, [self = shared_from_this()] {
        self->onServer([](PageSession& page) { page.admit(); });
    });
}

// ---- the class's part, on the server's context

void PageSession::admit() {
    const auto refused = [this](std::string notice) {
        onRelay([notice = std::move(notice)](PageSession& page) { page.refuse(notice); });
    };
    if (server_.stopping) {
        refused("The server is stopping: no game starts now.");
        return;
    }
    Places& places = room_.places();
    // A place that is taken must be given back exactly once: below if the program does not start,
    // otherwise in programEnded.
    switch (places.take(address())) {
    case Places::Refusal::full:
        refused("The server plays with " + std::to_string(places.total()) +
                " players at once, and all its places are taken: try again when a game has ended.");
        return;
    case Places::Refusal::address:
        refused("All " + std::to_string(places.perAddress()) +
                " places for one address are taken by pages from yours: try again when one of their games has ended.");
        return;
    case Places::Refusal::none:
        break;
    }
    placeTaken_ = true;
    std::error_code error;
    program_ = server_.programs.start(room_.directoryFd(), {"--class"}, error, &relay_.io());
    if (!program_) {
        // With no program there will be no programEnded, so the place goes back here.
        places.giveBack(address());
        placeTaken_ = false;
        std::cerr << "klackk-class: the game's program could not be started: " << error.message() << "\n";
        refused("The server could not start the game.");
        return;
    }
    // The relay carries the program before the class tells it anything.
    onRelay([program = program_](PageSession& page) { page.carry(program); });
    id_ = room_.join(shared_from_this());
    // The callback holds the session until the program has ended, even if the page goes long
    // before.
    program_->whenEnded([self = shared_from_this()](const ProgramEnd& end) { self->programEnded(end); });
}

// Has to run on the server's context, as it changes the places and the room. The place is free as
// soon as the program has ended, though the page may still be receiving its last lines. The end of
// the program and the end of its output can come in either order; endWhenProgramDone acts on the
// second.
void PageSession::programEnded(const ProgramEnd& end) {
    if (placeTaken_) {
        placeTaken_ = false;
        room_.places().giveBack(address());
        room_.leave(id_);
    }
    onRelay([end](PageSession& page) {
        page.programReaped_ = true;
        page.programEnd_ = end;
        page.endWhenProgramDone();
    });
}

void PageSession::sendToProgram(std::string_view lines) {
    onRelay([lines = std::string(lines)](PageSession& page) { page.queueForProgram(lines); });
}

void PageSession::sendToPage(std::string_view lines) {
    onRelay([lines = std::string(lines)](PageSession& page) { page.queueForPage(lines); });
}

void PageSession::checkStalled(std::int64_t now) {
    // The relay is asked only about a write that looks stalled from here.
    const std::int64_t started = writeStartedUs_.load(std::memory_order_relaxed);
    // A start of 0 means that no write is running. Milliseconds are brought to the clock's
    // microseconds: a limit of 10000 ms is passed after 10,000,000.
    if (started != 0 && now - started > std::int64_t{server_.settings.stalledPageMs} * 1000)
        onRelay([now](PageSession& page) { page.endIfStalled(now); });
}

// Ends only the program; the page stays open for the notice and the last lines and is closed by
// way of programEnded. The notice is queued ahead of closeInput, so it comes before whatever the
// program still writes in answer.
void PageSession::endGame() {
    if (!playing()) return;
    onRelay([](PageSession& page) {
        page.queueForPage(server::startOf(server::ClassLine::notice) + "The teacher has ended this game.\n");
        page.carried_->closeInput();
    });
    program_->signalHangUp(std::chrono::milliseconds(server_.settings.programExitGraceMs));
}

void PageSession::stopping() {
    // No program means not yet admitted or already refused; the flags keep a refused page from
    // getting a second refusal.
    if (!program_) {
        onRelay([](PageSession& page) {
            if (!page.pageGone_ && !page.closing_) page.refuse("The server is stopping: no game starts now.");
        });
        return;
    }
    onRelay([](PageSession& page) {
        if (page.pageGone_ || page.closing_) return;
        page.queueForPage(server::startOf(server::ClassLine::notice) +
                               "The server is stopping: the game ends now, and its last score is kept.\n");
        page.carried_->closeInput();
    });
    // Sent whether or not the page is still there, since the program may outlast it.
    program_->signalHangUp(std::chrono::milliseconds(server_.settings.programExitGraceMs));
}

// ---- the page's part, on the relay

void PageSession::refuse(std::string_view notice) {
    // Set before closeWhenSent, which may reach the socket's close, where the code is used, in the
    // same call.
    closeCode_ = boost::beast::websocket::close_code::try_again_later;
    queueForPage(server::startOf(server::ClassLine::notice) + std::string(notice) + "\n");
    closeWhenSent();
}

void PageSession::carry(std::shared_ptr<Program> program) {
    carried_ = std::move(program);
    // Read to its end in any case, so that a program whose page is gone
    // is never held up writing.
    readProgram();
    // The page ended before carried_ was set, so endPage could not hang up the program; it is done
    // here instead.
    if (pageGone_) {
        hangUpProgram();
        return;
    }
    readPage();
}

// The input is closed here on the relay, but program_ belongs to the server's side, so the signal
// is posted there.
void PageSession::hangUpProgram() {
    carried_->closeInput();
    onServer([](PageSession& page) {
        page.program_->signalHangUp(std::chrono::milliseconds(page.server_.settings.programExitGraceMs));
    });
}

// ---- from the page to the program

void PageSession::readPage() {
    // One read at a time: the next begins only after the message has been copied out and consumed,
    // so fromPage_ never holds two messages. An error, which includes the page closing normally,
    // ends the session without a line in the log.
    socket_->read(fromPage_, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        if (error) {
            self->endPage("");
            return;
        }
        if (!self->socket_->gotText()) {
            self->endPage("it sent a binary message");
            return;
        }
        const std::string message = boost::beast::buffers_to_string(self->fromPage_.data());
        self->fromPage_.consume(self->fromPage_.size());
        self->takeFromPage(message);
        if (!self->pageGone_) self->readPage();
    });
}

void PageSession::takeFromPage(std::string_view message) {
    const std::int64_t now = nowUs();
    // Charged before the message is looked at, so malformed messages count against the rate too.
    if (!rate_.take(now)) {
        endPage("it sent more messages than anyone types");
        return;
    }
    // The length is tested first, so an overlong message is never parsed.
    if (message.size() > longestPageLine || !server::parsePageMessage(message)) {
        endPage("it sent a message of no known form");
        return;
    }
    if (!carrying()) return;
    toProgram_ += message;
    toProgram_ += '\n';
    // Counts only what waits behind the write now running; writingToProgram_ comes on top of it.
    if (toProgram_.size() > mostBytesForProgram) {
        endPage("its program takes no keys");
        return;
    }
    writeToProgram();
}

void PageSession::queueForProgram(std::string_view lines) {
    if (!carrying()) return;
    toProgram_ += lines;
    writeToProgram();
}

void PageSession::writeToProgram() {
    // A filled writingToProgram_ is the sign of a running write, and its bytes must not move until
    // that write completes. Lines that come meanwhile gather in toProgram_, and the completion
    // sends them together.
    if (!writingToProgram_.empty() || toProgram_.empty() || !carried_->input().is_open()) return;
    writingToProgram_.swap(toProgram_);
    boost::asio::async_write(carried_->input(), boost::asio::buffer(writingToProgram_),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                 self->writingToProgram_.clear();
                                 if (!error) self->writeToProgram();
                             });
}

// ---- from the program to the page

void PageSession::readProgram() {
    carried_->output().async_read_some(
        boost::asio::buffer(readBuffer_), [self = shared_from_this()](const boost::system::error_code& error,
                                                                      std::size_t count) {
            // The end of the output arrives here as an error too.
            if (error) {
                self->programOutputEnded();
                return;
            }
            self->takeProgramBytes(std::string_view(self->readBuffer_.data(), count));
            // Called once for the whole chunk, so lines that were read together can go to the page
            // as one message.
            self->writeToPage();
            self->readProgram();
        });
}

void PageSession::programOutputEnded() {
    programOutputDone_ = true;
    // Sends what is still queued before the closing is considered.
    writeToPage();
    endWhenProgramDone();
}

// Cuts the stream into lines wherever the reads happen to split it: "ab\ncd" and then "e\n" give
// "ab" and "cde". A line that lies whole in one chunk is passed on without a copy.
void PageSession::takeProgramBytes(std::string_view bytes) {
    for (std::size_t lineEnd; (lineEnd = bytes.find('\n')) != std::string_view::npos;) {
        if (partialLine_.empty()) {
            takeLine(bytes.substr(0, lineEnd));
        } else {
            partialLine_.append(bytes.substr(0, lineEnd));
            const std::string line = std::move(partialLine_);
            // A moved-from string has no certain content, so it is cleared before it gathers the
            // next line.
            partialLine_.clear();
            takeLine(line);
        }
        bytes.remove_prefix(lineEnd + 1);
    }
    partialLine_.append(bytes);
    if (partialLine_.size() > longestProgramLineBytes) {
        // Only the page is ended; the output is still read to its end, and takeLine drops what was
        // meant for the page.
        partialLine_.clear();
        endPage("its program wrote a line longer than any of the game's");
    }
}

// Sorts each line by its kind: status goes to the room's view of the player, race lines to the
// room, all others to the page. The first two are handled even after the page has gone.
void PageSession::takeLine(std::string_view line) {
    const std::optional<server::ProgramLine> kind = server::programLineKind(line);
    if (kind == server::ProgramLine::playerStatus) {
        if (std::optional<server::PlayerStatusLine> read = server::readPlayerStatus(line)) {
            // An empty name becomes "-", the mark that storedNameText turns into no name. A status
            // line that cannot be read is dropped.
            PlayerStatus status{std::move(read->doing), read->name.empty() ? "-" : std::move(read->name), read->score,
                                read->hits, read->misses, read->secondsLeft};
            onServer([status = std::move(status)](PageSession& page) {
                page.status_ = status;
                page.room_.noteChange();
            });
        }
        return;
    }
    // The program's word to the race (it joined, its game is stored): the server's alone.
    if (kind == server::ProgramLine::raceJoined || kind == server::ProgramLine::raceGame) {
        // id_ is read in the posted step, on the server's context, where admit sets it; read here
        // it could still be unset.
        onServer([line = std::string(line)](PageSession& page) { page.room_.raceLine(page.id_, line); });
        return;
    }
    if (pageGone_) return;
    // Noted so that endWhenProgramDone does not add a second end line.
    if (kind == server::ProgramLine::end) endSent_ = true;
    toPage_ += line;
    toPage_ += '\n';
    if (toPage_.size() > server_.settings.maxQueuedBytes) endPage("it took nothing of what it was sent");
}

// Each text must end in a newline, because writeToPage cuts off the last character of what it
// sends. Once closing_ is set nothing more is taken in.
void PageSession::queueForPage(std::string_view lines) {
    if (pageGone_ || closing_) return;
    toPage_ += lines;
    if (toPage_.size() > server_.settings.maxQueuedBytes) {
        endPage("it took nothing of what it was sent");
        return;
    }
    writeToPage();
}

void PageSession::writeToPage() {
    if (pageGone_ || !writingToPage_.empty()) return;
    // An empty queue is the only point at which a closing session closes its socket, so all that
    // was queued goes out first.
    if (toPage_.empty()) {
        if (closing_) {
            socket_->close(closeCode_, {}, [self = shared_from_this()] { self->pageGone_ = true; });
        }
        return;
    }
    writingToPage_.swap(toPage_);
    // The lines go as one message, without the last line's end.
    std::string_view message(writingToPage_);
    // At least one character is there, as toPage_ was not empty: "a\nb\n" is sent as "a\nb". The
    // view points into writingToPage_, which must stay unchanged until the write completes.
    message.remove_suffix(1);
    // Its class looks now and then for a write that takes too long (a timer
    // for each write would cost more than the write).
    writeStartedUs_.store(nowUs(), std::memory_order_relaxed);
    socket_->write(message, false, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        // Reset before writeToPage below, which may start another write and store its own time.
        self->writeStartedUs_.store(0, std::memory_order_relaxed);
        self->writingToPage_.clear();
        if (error) {
            self->endPage("");
            return;
        }
        self->writeToPage();
    });
}

// Looks again on the relay, where writes start and finish: the slow write seen by checkStalled may
// have completed since, and a newer one has its own start.
void PageSession::endIfStalled(std::int64_t now) {
    const std::int64_t started = writeStartedUs_.load(std::memory_order_relaxed);
    if (started != 0 && now - started > std::int64_t{server_.settings.stalledPageMs} * 1000)
        endPage("it took nothing of what it was sent for a long while");
}

void PageSession::closeWhenSent() {
    if (closing_) return;
    // Set first, since it is what makes writeToPage close the socket on an empty queue. If a write
    // is running, its completion calls writeToPage again and the close follows then.
    closing_ = true;
    writeToPage();
}

// ---- the ends

void PageSession::endWhenProgramDone() {
    // Its last lines are read before the page is closed.
    if (!programReaped_ || !programOutputDone_) return;
    // A program that ended without its own end line, killed by a signal for instance, gets one
    // made from its status and signal number, so the page still learns of the end.
    if (!endSent_ && !pageGone_) {
        std::string line;
        server::appendEnd(line, programEnd_.status, programEnd_.signalNumber, {});
        endSent_ = true;
        toPage_ += line;
    }
    closeWhenSent();
}

void PageSession::endPage(std::string_view why) {
    if (pageGone_) return;
    // Set before the abort: pending reads and writes then fail and call endPage again, and those
    // calls return at once. The first reason is thus the only one logged.
    pageGone_ = true;
    writeStartedUs_.store(0, std::memory_order_relaxed);
    toPage_.clear();
    socket_->abort();
    if (!why.empty()) std::cerr << "klackk-class: a page from " << address().to_string() << " is ended: " << why << "\n";
    // The session lives on until the program has ended; without carried_, carry does the hanging
    // up when it comes.
    if (carried_) hangUpProgram();
}

}  // namespace klackk::class_server
