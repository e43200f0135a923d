// The game's programs that the server runs: one for each page, and the
// teacher's operations. Each is started in its class's directory with its
// standard input and output on pipes of the server's, its standard error
// the server's own (never the page's), in a process group of its own (a
// Ctrl-C at the server's terminal is the server's to pass on as a hang-up),
// and reaped when it ends.
#pragma once

#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace klackk::class_server {

// How a program ended, from its wait status.
struct ProgramEnd {
    int status = 0;  // the exit status, or 128 and the signal
    int signalNumber = 0;
};

class Program {
public:
    // The pipes are on `pipes`' context (a page's relay), the rest on `io`'s.
    Program(boost::asio::io_context& io, boost::asio::io_context& pipes, pid_t pid, int input, int output);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    // The program's standard input and output.
    boost::asio::posix::stream_descriptor& input() { return input_; }
    boost::asio::posix::stream_descriptor& output() { return output_; }
    bool ended() const { return ended_; }
    const ProgramEnd& end() const { return end_; }

    // Called once when the program has ended and is reaped.
    void whenEnded(std::function<void(const ProgramEnd&)> then);
    // A hang-up: its input closed and SIGHUP; once `grace` has passed with
    // the program still there, SIGKILL.
    void hangUp(std::chrono::milliseconds grace);
    // The hang-up but for the input, whose pipe is its relay's to close.
    void signalHangUp(std::chrono::milliseconds grace);
    void closeInput();

    // Reaped: called by the programs' reaper.
    void noteEnded(int waitStatus);

private:
    pid_t pid_;
    boost::asio::posix::stream_descriptor input_;
    boost::asio::posix::stream_descriptor output_;
    boost::asio::steady_timer killTimer_;
    bool ended_ = false;
    bool hungUp_ = false;
    ProgramEnd end_;
    std::function<void(const ProgramEnd&)> then_;
};

class Programs {
public:
    // program: the game's program; its environment is the server's PATH and TZ alone.
    Programs(boost::asio::io_context& io, std::string program);

    // Starts the program with these arguments in the directory (an open
    // descriptor of it), its pipes on `pipes` (else on the programs' own
    // context); none when it could not be started.
    std::shared_ptr<Program> start(int directoryFd, const std::vector<std::string>& arguments, std::error_code& error,
                                   boost::asio::io_context* pipes = nullptr);

    std::size_t running() const { return running_.size(); }
    // Called each time a program has been reaped and none is left running.
    void whenNoneRun(std::function<void()> then) { noneRun_ = std::move(then); }

private:
    void waitForEnds();
    void reap();

    boost::asio::io_context& io_;
    std::string program_;
    std::vector<std::string> environment_;
    boost::asio::signal_set childSignals_;
    // Kept until reaped, whoever else lets go of them.
    std::map<pid_t, std::shared_ptr<Program>> running_;
    std::function<void()> noneRun_;
};

}  // namespace klackk::class_server
