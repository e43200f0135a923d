// The teacher's page: a WebSocket like a player's, which is told more once
// its first message is the class's secret: who is connected and what they
// are doing, and the answers of the teacher's operations on the class.
//
// From the teacher's page (text messages; an upload as a binary one):
//   t <secret>     first of all, within the handshake's time limit
//   ranking | export | new-term
//   end <page>     ends that page's game, as a hang-up
//   race <seconds> opens a race with a join window of so many seconds
//   race-close     closes the race's join window at once
//   <binary>       an export text to import
// To it, one JSON object a message, its "kind" one of "class" (the places
// and the pages), "ranking", "export", "import", "new-term" (an operation's
// outcome: its status, its message and the file it handed over, named as
// the game names it), "race" (whether a race is under way, and the race
// panel's lines as a player's page is sent them, platform/server/protocol.h)
// and "stopping".
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "class_server/session_count.h"
#include "class_server/web_socket.h"

namespace klackk::class_server {

struct Server;
class ClassRoom;

// The most a teacher's page sends before it has shown the secret.
inline constexpr std::size_t teacherMessageBytes = 256;
// A race's join window, which the teacher chooses.
inline constexpr int minRaceWindowSeconds = 3;
inline constexpr int maxRaceWindowSeconds = 600;

class TeacherSession : public std::enable_shared_from_this<TeacherSession> {
public:
    TeacherSession(Server& server, ClassRoom& room, std::unique_ptr<WebSocket> socket);

    void start(const Request& request);
    // Sends the class as it is now: places, pages, what each player does.
    void showClass();
    void stopping();
    void send(std::string message);

private:
    void read();
    void take(std::string_view message, bool text);
    void runOperation(std::string_view kind, std::string input);
    void writeNext();
    void end();

    Server& server_;
    SessionCount counted_;
    ClassRoom& room_;
    std::unique_ptr<WebSocket> socket_;
    boost::beast::flat_buffer fromPage_;
    boost::asio::steady_timer secretTimer_;
    bool trusted_ = false;
    bool gone_ = false;
    bool operationRunning_ = false;
    bool closeWhenSent_ = false;
    std::deque<std::string> toPage_;
    std::string writing_;
    std::size_t queuedBytes_ = 0;
};

}  // namespace klackk::class_server
