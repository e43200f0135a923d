// A player's page: its WebSocket and its program of the game, and the
// lines carried between them. From the page only keys and file requests
// pass, each checked, at the page's rate; from the program every line but
// the status lines, which are the server's. A page that breaks a bound is
// ended alone, as a hang-up of its program.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "class_server/programs.h"
#include "class_server/session_count.h"
#include "class_server/web_socket.h"

namespace klackk::class_server {

struct Server;
class ClassRoom;

// What the program says its player is doing (its status line).
struct PlayerStatus {
    std::string doing = "name";
    std::string name = "-";  // as the game stores it: 8 bytes of code page 437; - before the sign-in
    int score = 0;
    int hits = 0;
    int misses = 0;
    int secondsLeft = 0;
};

class PageSession : public std::enable_shared_from_this<PageSession> {
public:
    PageSession(Server& server, ClassRoom& room, std::unique_ptr<WebSocket> socket);

    // The WebSocket's handshake, then a place and a program for the page.
    void start(const Request& request);

    std::uint64_t id() const { return id_; }
    const boost::asio::ip::address& address() const { return socket_->address(); }
    const PlayerStatus& status() const { return status_; }
    bool playing() const { return program_ && !program_->ended(); }

    // The teacher ends the game: a hang-up of the program, told to the page.
    void endGame();
    // The server is stopping: the page is told, and its game ends as a hang-up.
    void stopping();

    // Lines of the server's own for the program (never the page's), and
    // for the page (a notice, a race's figures); each ends with '\n'.
    void sendToProgram(std::string_view lines);
    void sendToPage(std::string_view lines);

    // Ends the page if a write to it has taken longer than its limit.
    void checkStalled(std::int64_t nowUs);

private:
    void refuse(std::string_view notice);
    void startProgram();
    void readPage();
    void takeFromPage(std::string_view message);
    void writeToProgram();
    void readProgram();
    void takeProgramBytes(std::string_view bytes);
    void programOutputEnded();
    void takeLine(std::string_view line);
    void writeToPage();
    void programEnded(const ProgramEnd& end);
    void closeWhenSent();
    // The page is gone or has broken a bound: its connection ends now.
    void endPage(std::string_view why);

    Server& server_;
    SessionCount counted_;
    ClassRoom& room_;
    std::unique_ptr<WebSocket> socket_;
    std::uint64_t id_ = 0;
    bool placeTaken_ = false;
    std::shared_ptr<Program> program_;
    PlayerStatus status_;

    // From the page.
    boost::beast::flat_buffer fromPage_;
    std::int64_t windowStartUs_ = 0;
    int messagesInWindow_ = 0;
    std::string toProgram_;
    std::string writingToProgram_;

    // From the program: a line not yet whole, and the lines for the page.
    std::array<char, 16384> readBuffer_;
    std::string partialLine_;
    std::string toPage_;
    std::string writingToPage_;
    // When the write to the page under way began; 0 for none.
    std::int64_t writeStartedUs_ = 0;
    bool pageGone_ = false;
    bool programOutputDone_ = false;
    bool endSent_ = false;
    bool closing_ = false;
    boost::beast::websocket::close_code closeCode_ = boost::beast::websocket::close_code::normal;
};

}  // namespace klackk::class_server
