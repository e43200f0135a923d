/*
 * Serves one teacher's page over its WebSocket, from the handshake to the close. Reads go one at a
 * time through take(), which accepts nothing but the secret at first and commands afterwards.
 * Answers pass through send() into a queue that writeNext() empties one message at a time. The
 * pending handlers hold the session by shared_ptr, and gone_ marks its end: once it is set,
 * nothing more is queued or written.
 */
#include "class_server/teacher_session.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <array>
#include <charconv>
#include <vector>

#include "class_server/class_room.h"
#include "class_server/json.h"
#include "class_server/names.h"
#include "class_server/page_session.h"
#include "class_server/server.h"
#include "class_server/teacher_operations.h"
#include "platform/common/code_page_437.h"
#include "platform/server/protocol.h"

namespace klackk::class_server {
namespace {

// What may wait for a teacher's page that takes nothing: a few exports.
constexpr std::size_t mostQueuedForTeacher = 64 << 20;

// An operation's outcome for the teacher's page: its end (the status, and
// the message that says what was done or what went wrong) and the file it
// handed over (the ranking its report, the export its text), named as the
// game names it, its bytes in base64 as the game writes them; the report,
// which the page reads, also as text.
std::string describe(std::string_view kind, const OperationOutcome& outcome) {
    std::string json = "{\"kind\":";
    appendJsonString(json, kind);
    if (!outcome.started) {
        json += ",\"status\":-1,\"message\":\"The server could not start the game's program.\",\"file\":null}";
        return json;
    }
    std::string message, file = "null";
    // The process's own status stands unless an end line in the output gives another; of several
    // file or end lines the last one counts.
    int status = outcome.end.status;
    std::string_view output(outcome.output);
    while (!output.empty()) {
        const std::size_t lineEnd = output.find('\n');
        const std::string_view line = output.substr(0, lineEnd);
        output.remove_prefix(lineEnd == std::string_view::npos ? output.size() : lineEnd + 1);
        if (const std::optional<server::FileLine> handed = server::readFile(line); handed && handed->contents) {
            file = "{\"name\":";
            appendJsonString(file, handed->name);
            file += ",\"bytes\":\"";
            appendBase64(file, *handed->contents);
            file += '"';
            if (kind == "ranking") {
                file += ",\"text\":";
                appendJsonString(file, common::cp437TextToUtf8(*handed->contents));
            }
            file += '}';
        } else if (const std::optional<server::EndLine> end = server::readEnd(line)) {
            status = end->status;
            message = end->message;
        }
    }
    json += ",\"status\":" + std::to_string(status) + ",\"signal\":" + std::to_string(outcome.end.signalNumber);
    json += ",\"message\":";
    appendJsonString(json, message);
    json += ",\"file\":" + file + "}";
    return json;
}

}  // namespace

TeacherSession::TeacherSession(Server& server, ClassRoom& room, std::unique_ptr<WebSocket> socket)
    : server_(server), counted_(server), room_(room), socket_(std::move(socket)), secretTimer_(server.io) {}

void TeacherSession::start(const Request& request) {
    socket_->accept(request, [self = shared_from_this()] {
        // The secret comes first, and soon.
        self->secretTimer_.expires_after(std::chrono::milliseconds(self->server_.settings.handshakeTimeoutMs));
        self->secretTimer_.async_wait([self](const boost::system::error_code& waited) {
            if (!waited && !self->trusted_) self->end();
        });
        self->read();
    });
}

void TeacherSession::read() {
    socket_->read(fromPage_, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        if (error) {
            self->end();
            return;
        }
        // The text is copied out so that the buffer can be emptied for the next message; the next
        // read starts only after take(), which keeps the messages in order.
        const std::string message = boost::beast::buffers_to_string(self->fromPage_.data());
        self->fromPage_.consume(self->fromPage_.size());
        self->take(message, self->socket_->gotText());
        if (!self->gone_) self->read();
    });
}

void TeacherSession::take(std::string_view message, bool text) {
    if (!trusted_) {
        // The prefix is compared first, so substr(2) is reached only when those two characters are
        // there; a shorter message fails the comparison and does not throw.
        if (!text || message.substr(0, 2) != "t " || !room_.isSecret(message.substr(2))) {
            end();
            return;
        }
        // Has to come before showClass(), which sends nothing while this is false.
        trusted_ = true;
        secretTimer_.cancel();
        // The most it takes of the teacher: the game's largest export text.
        socket_->setMessageMax(server_.facts.largestExportBytes + 64);
        room_.joinTeacher(shared_from_this());
        // The game's files as the program names them, once.
        send("{\"kind\":\"files\",\"files\":" + server_.facts.filesJson + "}");
        showClass();
        room_.showRaceTo(*this);
        return;
    }
    if (!text) {
        runOperation("import", std::string(message));
        return;
    }
    if (message == "ranking" || message == "export" || message == "new-term") {
        runOperation(message, {});
    } else if (message.substr(0, 5) == "race ") {
        // race <seconds>: a race whose join window lasts so long.
        int seconds = 0;
        const std::string_view digits = message.substr(5);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
        // The digits must be a whole number from 3 to 600: "race 30" asks for 30 seconds, while
        // "race 30s" leaves a character unread and "race 2" is under the minimum. openRace() comes
        // last, so it is never called with a number out of range.
        if (error != std::errc{} || end != digits.data() + digits.size() || seconds < minRaceWindowSeconds ||
            seconds > maxRaceWindowSeconds || !room_.openRace(std::chrono::seconds(seconds)))
            send("{\"kind\":\"race\",\"refused\":true,\"underWay\":true,\"lines\":\"\"}");
    } else if (message == "race-close") {
        room_.closeRaceWindow();
    } else if (message.substr(0, 4) == "end ") {
        std::uint64_t id = 0;
        const std::string_view digits = message.substr(4);
        std::from_chars(digits.data(), digits.data() + digits.size(), id);
        if (const auto page = room_.page(id)) page->endGame();
    }
}

void TeacherSession::runOperation(std::string_view kind, std::string input) {
    // One operation at a time for this session, and none once the server is stopping, as the stop
    // waits until no program runs.
    if (operationRunning_ || server_.stopping) {
        std::string json = "{\"kind\":";
        appendJsonString(json, kind);
        json += ",\"status\":-1,\"message\":\"Another operation is under way: try again when it has ended.\",\"file\":null}";
        send(std::move(json));
        return;
    }
    // Set before the call, as a program that cannot be started calls back at once: set afterwards,
    // it would undo the callback's false and refuse every later operation.
    operationRunning_ = true;
    class_server::runOperation(server_, room_, {"--" + std::string(kind)}, std::move(input),
                               [self = shared_from_this(), kind = std::string(kind)](OperationOutcome outcome) {
                                   self->operationRunning_ = false;
                                   self->send(describe(kind, outcome));
                               });
}

void TeacherSession::showClass() {
    if (!trusted_) return;
    std::string json = "{\"kind\":\"class\",\"name\":";
    appendJsonString(json, room_.name());
    Places& places = room_.places();
    json += ",\"players\":" + std::to_string(places.total()) + ",\"perAddress\":" +
            std::to_string(places.perAddress()) + ",\"free\":" + std::to_string(places.free()) +
            ",\"pages\":[";
    bool first = true;
    room_.forEachPage([&](PageSession& page) {
        if (!page.playing()) return;
        // The comma depends on what was written, not on the page's place, since skipped pages
        // leave no entry.
        if (!first) json += ',';
        first = false;
        const PlayerStatus& status = page.status();
        json += "{\"id\":" + std::to_string(page.id()) + ",\"address\":";
        appendJsonString(json, page.address().to_string());
        json += ",\"doing\":";
        appendJsonString(json, status.doing);
        json += ",\"name\":";
        appendJsonString(json, storedNameText(status.name));
        json += ",\"score\":" + std::to_string(status.score) + ",\"hits\":" + std::to_string(status.hits) +
                ",\"misses\":" + std::to_string(status.misses) + ",\"secondsLeft\":" +
                std::to_string(status.secondsLeft) + "}";
    });
    json += "]}";
    send(std::move(json));
}

void TeacherSession::stopping() {
    send("{\"kind\":\"stopping\"}");
    closeWhenSent_ = true;
    // Closes at once if nothing is queued or being written; otherwise the handler of the last
    // write does it, so what is queued still goes out first.
    writeNext();
}

void TeacherSession::send(std::string message) {
    if (gone_) return;
    // Counts what waits, without the message being written; more than 64 MiB waiting ends the
    // session instead of holding ever more memory.
    queuedBytes_ += message.size();
    toPage_.push_back(std::move(message));
    if (queuedBytes_ > mostQueuedForTeacher) {
        end();
        return;
    }
    writeNext();
}

void TeacherSession::writeNext() {
    // A non-empty writing_ marks the write under way and is also the memory the socket reads from,
    // so it is cleared only in the handler. A message must therefore not be empty.
    if (gone_ || !writing_.empty()) return;
    if (toPage_.empty()) {
        if (closeWhenSent_) {
            // Set before the closing handshake, so later messages are dropped; the empty handler
            // keeps the session, and with it the socket, until the close is done.
            gone_ = true;
            room_.leaveTeacher(this);
            socket_->close(boost::beast::websocket::close_code::going_away, {}, [self = shared_from_this()] {});
        }
        return;
    }
    writing_ = std::move(toPage_.front());
    toPage_.pop_front();
    queuedBytes_ -= writing_.size();
    socket_->write(writing_, false, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        self->writing_.clear();
        if (error) {
            self->end();
            return;
        }
        self->writeNext();
    });
}

void TeacherSession::end() {
    // The timer, a read and a write may each come here, and only the first call acts. It can come
    // before joinTeacher(), so leaveTeacher() must take a session that never joined.
    if (gone_) return;
    gone_ = true;
    secretTimer_.cancel();
    room_.leaveTeacher(this);
    socket_->abort();
}

}  // namespace klackk::class_server
