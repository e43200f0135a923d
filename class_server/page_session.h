// A player's page: its WebSocket and its program of the game, and the
// lines carried between them on one of the server's relays. From the page
// only keys and file requests pass, each checked, at the page's rate; from
// the program every line but the status lines, which are the server's. A
// page that breaks a bound is ended alone, as a hang-up of its program.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "class_server/programs.h"
#include "class_server/relays.h"
#include "class_server/session_count.h"
#include "platform/server/protocol.h"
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
    // The page's WebSocket is on its relay's context, where its lines are
    // carried; what the class knows of it is on the server's (server.io).
    PageSession(Server& server, ClassRoom& room, Relays::Place relay, std::unique_ptr<WebSocket> socket);

    // On the relay: the WebSocket's handshake, then (on the server's
    // context) a place and a program for the page.
    void start(const Request& request);
    boost::asio::io_context& relayContext() const { return relay_.io(); }

    // ---- on the server's context

    std::uint64_t id() const { return id_; }
    const boost::asio::ip::address& address() const { return socket_->address(); }
    // As the program last told it.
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
    // Runs `step` on the relay, or on the server's context.
    template <typename Step>
    void onRelay(Step&& step);
    template <typename Step>
    void onServer(Step&& step);

    // ---- on the server's context
    void admit();
    void programEnded(const ProgramEnd& end);

    // ---- on the relay
    void refuse(std::string_view notice);
    // Carries the lines of the page and of its program from now on.
    void carry(std::shared_ptr<Program> program);
    bool carrying() const { return carried_ && !programReaped_; }
    void readPage();
    void takeFromPage(std::string_view message);
    void queueForProgram(std::string_view lines);
    void writeToProgram();
    void readProgram();
    void takeProgramBytes(std::string_view bytes);
    void programOutputEnded();
    void takeLine(std::string_view line);
    void queueForPage(std::string_view lines);
    void writeToPage();
    void endWhenProgramDone();
    void closeWhenSent();
    void hangUpProgram();
    void endIfStalled(std::int64_t nowUs);
    // The page is gone or has broken a bound: its connection ends now.
    void endPage(std::string_view why);

    Server& server_;
    SessionCount counted_;
    ClassRoom& room_;
    Relays::Place relay_;
    std::unique_ptr<WebSocket> socket_;

    // The server's context's.
    std::uint64_t id_ = 0;
    bool placeTaken_ = false;
    std::shared_ptr<Program> program_;
    PlayerStatus status_;

    // The relay's. The program whose pipes it carries, once started, and
    // how it ended once reaped.
    std::shared_ptr<Program> carried_;
    bool programReaped_ = false;
    ProgramEnd programEnd_;

    // From the page.
    boost::beast::flat_buffer fromPage_;
    server::MessageRate rate_;
    std::string toProgram_;
    std::string writingToProgram_;

    // From the program: a line not yet whole, and the lines for the page.
    std::array<char, 16384> readBuffer_;
    std::string partialLine_;
    std::string toPage_;
    std::string writingToPage_;
    // When the write to the page under way began; 0 for none. The class
    // looks at it now and then from the server's context.
    std::atomic<std::int64_t> writeStartedUs_ = 0;
    bool pageGone_ = false;
    bool programOutputDone_ = false;
    bool endSent_ = false;
    bool closing_ = false;
    boost::beast::websocket::close_code closeCode_ = boost::beast::websocket::close_code::normal;
};

}  // namespace klackk::class_server
