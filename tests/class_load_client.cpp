// Players through a class's server for tests/web/measure_together.py: many
// WebSocket connections in one process on epoll, each a player who signs in,
// plays and types the character under the marker at its pace, timing each
// key from its message to the present that draws it. A client that takes a
// few microseconds for a message measures the server and not itself, as a
// client in Python does once it serves hundreds of players.
//
//     class_load_client PORT
//
// It takes commands on its standard input, one a line, and answers each
// with one line, keeping every player going meanwhile (answering the
// server's pings):
//     add FIRST COUNT       players B<FIRST>... signed in and in a game: "ready", or "failed ..."
//     play SECONDS KEYS     every player types KEYS keys a second for SECONDS: the keys' times in ms
//     stop                  ends
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One thread drives every player: Client waits on epoll for commands and sockets, and hands each
// readable socket to Player::take, which cuts the bytes into WebSocket frames and lines and writes
// their cells into that player's Screen. The steps that sign in, tell a running game from a
// waiting one and choose the next key read that Screen, so nothing happens for a player until its
// presents have been taken in. A key's timing starts in typeNext, which notes the moment and the
// cell, and ends in takeLine when a present covers that cell. Players have to be added before a
// play command has anyone to type for.
constexpr int columns = 80;
constexpr int rows = 25;
constexpr unsigned char markerCode = 0xDC;  // the half block under the next character to type

// The monotonic clock, so that a change of the wall clock cannot stretch or turn round a key's
// time. Deadlines, key schedules and timings all use it and can be compared.
double nowSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Setting bit 0x20 folds capitals to small letters: 'B' becomes 'b', giving 11. The argument must
// be a hex digit, since nothing is checked.
int hexDigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

std::mt19937 randomBits(std::random_device{}());

// The screen as the program's presents leave it, read as a page shows it.
struct Screen {
    // Two bytes a cell, the character and then its attribute, row after row. The zeroes at the
    // start read as blanks, because a zero attribute shows nothing.
    std::array<unsigned char, 2 * columns * rows> cells{};

    // A row's character at a column (both 1-based): a blank where the
    // attribute shows nothing.
    char at(int row, int column) const {
        const std::size_t cell = 2 * static_cast<std::size_t>((row - 1) * columns + column - 1);
        // The mask leaves out the bits 0x08 and 0x80, so an attribute with only those set still
        // counts as blank.
        if ((cells[cell + 1] & 0x77) == 0) return ' ';
        return static_cast<char>(cells[cell]);
    }
    std::string text(int row, int first, int last) const {
        std::string part;
        for (int column = first; column <= last; ++column) part += at(row, column);
        return part;
    }
    // Searches row by row, so a text that runs over the end of a row is not found.
    bool shows(std::string_view wanted) const {
        for (int row = 1; row <= rows; ++row)
            if (text(row, 1, columns).find(wanted) != std::string::npos) return true;
        return false;
    }
    // The marker's column on row 10 (1-based), or 0.
    int markerColumn() const {
        // The code is cast because at() gives a char: where char is signed, 0xDC comes back as -36
        // and would not equal 220.
        for (int column = 1; column <= 40; ++column)
            if (at(10, column) == static_cast<char>(markerCode)) return column;
        return 0;
    }
    // The 55 characters of the clock's area, meant only for comparing with an earlier reading.
    // They are not turned into a number.
    std::string timeDigits() const {
        std::string digits;
        for (int row = 3; row <= 7; ++row) digits += text(row, 7, 17);
        return digits;
    }
};

class Player {
public:
    // Connects and shakes hands while the socket still blocks. A failure throws nothing but sets
    // closed_, which the caller has to look at before using the player.
    Player(int port, std::string name) : name_(std::move(name)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int yes = 1;
        // Without this the kernel may hold back a small key frame until earlier bytes are
        // acknowledged, and that wait would be counted as the server's.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            closed_ = true;
            return;
        }
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const std::string request = "GET / HTTP/1.1\r\nHost: " + host +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                    "Origin: http://" + host + "\r\n\r\n";
        sendAll(request);
        std::string head;
        // Read one byte at a time so that nothing after the blank line is consumed: frames sent
        // right behind the head stay in the socket for take().
        char byte = 0;
        while (head.find("\r\n\r\n") == std::string::npos && recv(fd_, &byte, 1, 0) == 1) head += byte;
        if (head.rfind("HTTP/1.1 101", 0) != 0) closed_ = true;
        // take() reads until the socket has nothing more, which would block the whole process
        // without this.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~Player() {
        if (fd_ >= 0) close(fd_);
    }
    // The player owns its socket, and epoll keeps the player's address, so it may be neither
    // copied nor moved.
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    int fd() const { return fd_; }
    bool closed() const { return closed_; }
    std::vector<double>& latencies() { return latencies_; }

    // Reads what has come, at `now`.
    void take(double now) {
        std::array<char, 65536> chunk;
        for (;;) {
            const ssize_t count = recv(fd_, chunk.data(), chunk.size(), 0);
            if (count > 0) {
                input_.append(chunk.data(), static_cast<std::size_t>(count));
                continue;
            }
            // A count of 0 means that the server closed the connection, and EAGAIN only that
            // everything has been read. What was received before is still parsed below.
            if (count == 0 || errno != EAGAIN) closed_ = true;
            break;
        }
        // Counts the bytes of whole frames already handled. They are erased together after the
        // loop, since payload is a view into input_ and would dangle if the buffer changed
        // earlier.
        std::size_t used = 0;
        while (input_.size() - used >= 2) {
            const auto* frame = reinterpret_cast<const unsigned char*>(input_.data() + used);
            const int opcode = frame[0] & 0x0F;
            // Lengths up to 125 stand in this byte; 126 and 127 announce 2 or 8 further bytes,
            // highest first. The bytes 7E 01 2C give 1 << 8 | 0x2C = 300, with the payload from
            // byte 4. A server's frames carry no mask, so the payload follows directly.
            std::uint64_t length = frame[1] & 0x7F;
            std::size_t at = 2;
            if (length == 126) {
                if (input_.size() - used < 4) break;
                length = static_cast<std::uint64_t>(frame[2]) << 8 | frame[3];
                at = 4;
            } else if (length == 127) {
                if (input_.size() - used < 10) break;
                length = 0;
                for (int i = 2; i < 10; ++i) length = length << 8 | frame[i];
                at = 10;
            }
            // A frame that has come only in part stays in input_ and is tried again from its first
            // byte at the next take().
            if (input_.size() - used < at + length) break;
            const std::string_view payload(input_.data() + used + at, length);
            used += at + length;
            if (opcode == 8) {
                closed_ = true;
            } else if (opcode == 9) {
                sendFrame(10, payload);
            } else {
                // A payload may hold several lines. One that ends in a newline gives an empty last
                // line, which takeLine ignores.
                for (std::size_t start = 0; start <= payload.size();) {
                    std::size_t end = payload.find('\n', start);
                    if (end == std::string_view::npos) end = payload.size();
                    takeLine(payload.substr(start, end - start), now);
                    start = end + 1;
                }
            }
        }
        input_.erase(0, used);
    }

    // The screen read as a player reads it: now and then, not at every change.
    void look(double now) {
        // Searching the screen costs far more than taking a message, so it is done 20 times a
        // second while signing in and once a second in a game, where only the question at its end
        // matters.
        if (now - lookedAt_ < (state_ != State::game ? 0.05 : 1.0)) return;
        lookedAt_ = now;
        if (state_ == State::name && screen_.shows("Your Name?")) {
            for (const char c : name_) key(std::string(1, c));
            key("Enter", "Enter");
            // Moving on at once keeps the name from being typed again while the prompt is still on
            // the screen at the next look.
            state_ = State::confirm;
        } else if (state_ == State::confirm && screen_.shows("OK? (Yes/No/Quit)")) {
            key("y");
            state_ = State::game;
        } else if (state_ == State::game && screen_.shows("Try again? (Y/N)")) {
            // A key still waiting for its drawing is given up, since typeNext would otherwise type
            // nothing in the next game.
            sentAt_ = 0;
            key("y");
        }
    }

    // In a game whose clock runs: the marker shows from the start signal
    // on, and a key typed during the signal waits for its end.
    bool inGame() {
        // Has to be called repeatedly: the first call that finds the marker only remembers the
        // clock's area and returns false, and later calls return true once it looks different.
        // Losing the marker or reading GAME OVER forgets it, so the next game is detected afresh.
        if (state_ != State::game || screen_.markerColumn() == 0 ||
            screen_.text(9, 1, 40).find("GAME OVER") != std::string::npos) {
            startDigits_.clear();
            return false;
        }
        const std::string digits = screen_.timeDigits();
        if (startDigits_.empty()) startDigits_ = digits;
        return digits != startDigits_;
    }

    // Types the character under the marker, timing it; ends the game with
    // Escape before its score could earn a bonus time, whose fanfare keeps
    // a key waiting for seconds (the game's, not the server's).
    void typeNext(double now) {
        const int at = screen_.markerColumn();
        // One key at a time: while one is not yet drawn, the next is left out, so a slow server
        // lowers the rate instead of building up a queue.
        if (at == 0 || sentAt_ != 0) return;
        if (gameStarted_ == 0) gameStarted_ = now;
        const std::string hits = screen_.text(1, 23, 25);
        int hitCount = 0;
        // from_chars does not skip blanks, so the field is read from its first other character: "
        // 87" gives 87, and a blank field leaves 0.
        const std::size_t digits = hits.find_first_not_of(' ');
        if (digits != std::string::npos) std::from_chars(hits.data() + digits, hits.data() + hits.size(), hitCount);
        if (hitCount >= 90 || now - gameStarted_ > 50) {
            key("Escape", "Escape");
            gameStarted_ = 0;
            return;
        }
        // The marker's own cell on row 10, counted from 0: at column 5 it is 9 * 80 + 4 = 724. A
        // present covering it is taken as the key's drawing.
        sentCell_ = 9 * columns + at - 1;
        // Read anew rather than taken from `now`, which was read before the other players of this
        // pass were served and would add their work to this key's time.
        sentAt_ = nowSeconds();
        key(std::string(1, screen_.at(9, at)));
    }

private:
    enum class State { name, confirm, game };

    void takeLine(std::string_view line, double now) {
        if (line.size() < 2 || line[0] != 'p' || line[1] != ' ') return;
        bool coversKey = false;
        // p <row> <column> <shown> <start>:<hex>...
        std::size_t fieldStart = 2;
        // The first three fields are skipped by their number, and every later one is a run of
        // cells.
        for (int field = 0; fieldStart < line.size(); ++field) {
            std::size_t fieldEnd = line.find(' ', fieldStart);
            if (fieldEnd == std::string_view::npos) fieldEnd = line.size();
            const std::string_view run = line.substr(fieldStart, fieldEnd - fieldStart);
            fieldStart = fieldEnd + 1;
            if (field < 3) continue;
            const std::size_t colon = run.find(':');
            if (colon == std::string_view::npos) continue;
            int start = 0;
            std::from_chars(run.data(), run.data() + colon, start);
            const std::string_view hex = run.substr(colon + 1);
            const int cells = static_cast<int>(hex.size() / 4);
            // The index i counts hex digits, two to a byte and four to a cell: "724:dc07" writes
            // 0xDC to byte 1448 and 0x07 to byte 1449. The check against the size cuts off a run
            // that reaches past the screen.
            for (std::size_t i = 0; i + 1 < hex.size() && 2 * start + i / 2 < screen_.cells.size(); i += 2)
                screen_.cells[2 * start + i / 2] = static_cast<unsigned char>(hexDigit(hex[i]) << 4 | hexDigit(hex[i + 1]));
            if (start <= sentCell_ && sentCell_ < start + cells) coversKey = true;
        }
        if (sentAt_ == 0) return;
        // A key typed as the time ran out is not drawn: the game is over,
        // and the drawing that says so is no key's.
        if (screen_.text(9, 1, 40).find("GAME OVER") != std::string::npos) {
            sentAt_ = 0;
        } else if (coversKey) {
            // `now` is when epoll reported the messages, the same for all players of a pass, so
            // the time spent parsing for others before this one is not counted.
            latencies_.push_back((now - sentAt_) * 1000);
            sentAt_ = 0;
        }
    }

    // With no code two blanks stand in a row: key("y") sends "k 0  y".
    void key(const std::string& key, const std::string& code = "") { sendFrame(1, "k 0 " + code + " " + key); }

    // Builds one whole frame, with the mask that the protocol demands of a client. Only the short
    // and the 2-byte length are written, so a payload must stay below 65536 bytes.
    void sendFrame(int opcode, std::string_view payload) {
        std::string frame;
        frame += static_cast<char>(0x80 | opcode);
        if (payload.size() < 126) {
            frame += static_cast<char>(0x80 | payload.size());
        } else {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(payload.size() >> 8);
            frame += static_cast<char>(payload.size() & 0xFF);
        }
        std::array<unsigned char, 4> mask{};
        const std::uint32_t bits = randomBits();
        std::memcpy(mask.data(), &bits, 4);
        frame.append(reinterpret_cast<const char*>(mask.data()), 4);
        for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
        sendAll(frame);
    }

    void sendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a send on a broken connection into an error for this player; the
            // signal would by default end the process with all its players.
            const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
            } else if (sent < 0 && errno == EAGAIN) {
                // The socket's buffer is full. The thread sleeps here until there is room, and all
                // the other players wait with it.
                usleep(100);
            } else {
                closed_ = true;
                return;
            }
        }
    }

    std::string name_;
    int fd_ = -1;
    bool closed_ = false;
    std::string input_;
    Screen screen_;
    State state_ = State::name;
    double lookedAt_ = 0;
    std::string startDigits_;
    double gameStarted_ = 0;
    // 0 means that no key is waiting for its drawing.
    double sentAt_ = 0;
    int sentCell_ = -1;
    std::vector<double> latencies_;
};

class Client {
public:
    explicit Client(int port) : port_(port), epoll_(epoll_create1(EPOLL_CLOEXEC)) {
        // The null pointer marks standard input among the events; a socket's event carries its
        // Player.
        epoll_event event{EPOLLIN, {.ptr = nullptr}};
        epoll_ctl(epoll_, EPOLL_CTL_ADD, STDIN_FILENO, &event);
    }

    void run() {
        for (;;) {
            // A short turn that keeps pings answered and games going between commands. Commands
            // are carried out one after another, and lines that arrive meanwhile wait in
            // commands_.
            pump(0.001, false, 0);
            if (!commandReady_) continue;
            commandReady_ = false;
            std::istringstream command(takeCommand());
            std::string verb;
            command >> verb;
            if (verb == "add") {
                int first = 0, count = 0;
                command >> first >> count;
                answer(add(first, count));
            } else if (verb == "play") {
                double seconds = 0, keys = 0;
                command >> seconds >> keys;
                answer(play(seconds, keys));
            } else if (verb == "stop" || verb.empty()) {
                return;
            }
        }
    }

private:
    std::string add(int first, int count) {
        std::vector<Player*> added;
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "B%05d", first + i);
            players_.push_back(std::make_unique<Player>(port_, name));
            // Growing players_ moves only the unique_ptrs, so this reference and the pointers
            // given to epoll stay valid.
            Player& player = *players_.back();
            if (player.closed()) return "failed: a connection was refused";
            epoll_event event{EPOLLIN, {.ptr = &player}};
            epoll_ctl(epoll_, EPOLL_CTL_ADD, player.fd(), &event);
            added.push_back(&player);
        }
        // A minute plus a fifth of a second for each player: 100 players get 80 seconds.
        const double deadline = nowSeconds() + 60 + count / 5.0;
        for (;;) {
            int inGame = 0;
            for (Player* player : added) inGame += player->inGame();
            // All the new players must be in a running game in the same pass; one whose game has
            // just ended counts as missing until its next one runs.
            if (inGame == count) return "ready";
            if (nowSeconds() > deadline)
                return "failed: " + std::to_string(inGame) + " of " + std::to_string(count) + " players in a game";
            pump(0.01, false, 0);
        }
    }

    std::string play(double seconds, double keysPerSecond) {
        for (auto& player : players_) player->latencies().clear();
        pump(seconds, true, keysPerSecond);
        std::string times;
        char figure[32];
        for (auto& player : players_) {
            for (const double latency : player->latencies()) {
                std::snprintf(figure, sizeof figure, "%.4f ", latency);
                times += figure;
            }
        }
        return times;
    }

    // Keeps every player going for `seconds`, typing at its pace when asked to.
    void pump(double seconds, bool typing, double keysPerSecond) {
        const double end = nowSeconds() + seconds;
        if (typing) {
            // Each player starts at a random point within one key interval, so the keys are spread
            // out instead of arriving together: at 5 keys a second, over 0.2 s. The rate must be
            // above 0.
            std::uniform_real_distribution<double> phase(0, 1 / keysPerSecond);
            nextKeys_.assign(players_.size(), 0);
            const double now = nowSeconds();
            for (double& next : nextKeys_) next = now + phase(randomBits);
        }
        std::array<epoll_event, 256> events;
        // Runs at least once, however short the time. A waiting command cuts short only a brief
        // turn without typing, so a play lasts its full time.
        do {
            const int ready = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 1);
            const double now = nowSeconds();
            for (int i = 0; i < ready; ++i) {
                if (events[i].data.ptr == nullptr) {
                    readCommand();
                    continue;
                }
                auto* player = static_cast<Player*>(events[i].data.ptr);
                player->take(now);
            }
            for (std::size_t i = 0; i < players_.size(); ++i) {
                Player& player = *players_[i];
                if (player.closed()) continue;
                player.look(now);
                if (typing && now >= nextKeys_[i]) {
                    // Counted from now and not from the planned moment, so a late pass is not
                    // followed by a burst of keys.
                    nextKeys_[i] = now + 1 / keysPerSecond;
                    if (player.inGame()) player.typeNext(now);
                }
            }
        } while (nowSeconds() < end && !(commandReady_ && !typing && seconds < 0.5));
    }

    void readCommand() {
        char chunk[4096];
        const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            // The end of the input, or an error on it, counts as a stop, so the process does not
            // outlive whoever was sending it commands.
            commands_ += "stop\n";
        } else {
            commands_.append(chunk, static_cast<std::size_t>(count));
        }
        commandReady_ = commands_.find('\n') != std::string::npos;
    }

    // Needs a whole line in commands_. The flag is worked out again because one read may have
    // brought several commands.
    std::string takeCommand() {
        const std::size_t end = commands_.find('\n');
        std::string command = commands_.substr(0, end);
        commands_.erase(0, end + 1);
        commandReady_ = commands_.find('\n') != std::string::npos;
        return command;
    }

    static void answer(const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        // Into a pipe, stdout is buffered in blocks: unflushed, the answer would stay here while
        // its reader waits for it.
        std::fflush(stdout);
    }

    int port_;
    int epoll_;
    std::vector<std::unique_ptr<Player>> players_;
    std::vector<double> nextKeys_;
    std::string commands_;
    bool commandReady_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: class_load_client PORT\n");
        return 2;
    }
    Client(std::atoi(argv[1])).run();
    return 0;
}
