/*
 * Spawns child processes with a pipe each way and collects their ends through SIGCHLD. start()
 * enters a program by pid among the running ones; a signal leads waitForEnds() to reap(), which
 * takes the entry out and hands the wait status to noteEnded(), and that calls what whenEnded()
 * left. The flags and the kill timer have no lock, so what touches them belongs on io's context,
 * and work on the pipes on theirs.
 */
#include "class_server/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace klackk::class_server {

Program::Program(boost::asio::io_context& io, boost::asio::io_context& pipes, pid_t pid, int input, int output)
    : pid_(pid), input_(pipes, input), output_(pipes, output), killTimer_(io) {}

Program::~Program() {
    boost::system::error_code ignored;
    input_.close(ignored);
    output_.close(ignored);
}

void Program::whenEnded(std::function<void(const ProgramEnd&)> then) {
    if (ended_) {
        then(end_);
        return;
    }
    then_ = std::move(then);
}

void Program::closeInput() {
    boost::system::error_code ignored;
    input_.close(ignored);
}

void Program::hangUp(std::chrono::milliseconds grace) {
    closeInput();
    signalHangUp(grace);
}

// Only the first call counts: a later one neither signals again nor extends the grace.
void Program::signalHangUp(std::chrono::milliseconds grace) {
    if (ended_ || hungUp_) return;
    hungUp_ = true;
    kill(pid_, SIGHUP);
    killTimer_.expires_after(grace);
    killTimer_.async_wait([this](const boost::system::error_code& error) {
        // The timer may have expired just before noteEnded() cancelled it; once reaped, the pid
        // may belong to another process.
        if (!error && !ended_) kill(pid_, SIGKILL);
    });
}

void Program::noteEnded(int waitStatus) {
    ended_ = true;
    killTimer_.cancel();
    if (WIFSIGNALED(waitStatus)) {
        end_.signalNumber = WTERMSIG(waitStatus);
        // Killed by SIGKILL (9), a program gets status 137; after a plain exit signalNumber stays
        // 0.
        end_.status = 128 + end_.signalNumber;
    } else {
        end_.status = WEXITSTATUS(waitStatus);
    }
    if (then_) {
        // Moved out first, so the callback runs once and what it holds is released after the call.
        auto then = std::move(then_);
        then_ = nullptr;
        then(end_);
    }
}

Programs::Programs(boost::asio::io_context& io, std::string program)
    : io_(io), program_(std::move(program)), childSignals_(io, SIGCHLD) {
    for (const char* name : {"PATH", "TZ"}) {
        if (const char* value = std::getenv(name)) environment_.push_back(std::string(name) + "=" + value);
    }
    waitForEnds();
}

std::shared_ptr<Program> Programs::start(int directoryFd, const std::vector<std::string>& arguments,
                                         std::error_code& error, boost::asio::io_context* pipes) {
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        error.assign(errno, std::generic_category());
        return nullptr;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        error.assign(errno, std::generic_category());
        close(input[0]);
        close(input[1]);
        return nullptr;
    }
    // The actions run in the order added: the directory's descriptor must still be open for the
    // fchdir, so closefrom comes last.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addfchdir_np(&actions, directoryFd);
    // Nothing of the server's but the three: not another page's socket.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals and the blocked mask would pass through exec; a program ignoring SIGHUP
    // would miss its hang-up.
    for (const int signalNumber : {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGCHLD}) sigaddset(&defaults, signalNumber);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(program_.data());
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment_) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child has its own copies. Were output[1] kept open here, reading the program's output
    // would never reach its end.
    close(input[0]);
    close(output[1]);
    if (failed != 0) {
        error.assign(failed, std::generic_category());
        close(input[1]);
        close(output[0]);
        return nullptr;
    }
    // Only the server's ends become non-blocking; the program's stay blocking.
    fcntl(input[1], F_SETFL, O_NONBLOCK);
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    auto started = std::make_shared<Program>(io_, pipes != nullptr ? *pipes : io_, pid, input[1], output[0]);
    running_[pid] = started;
    return started;
}

void Programs::waitForEnds() {
    childSignals_.async_wait([this](const boost::system::error_code& error, int) {
        if (error) return;
        reap();
        waitForEnds();
    });
}

// Several ends may arrive as one SIGCHLD, so this waits until no ended child is left. It takes any
// child of the process; one not in the map is dropped.
void Programs::reap() {
    for (;;) {
        int waitStatus = 0;
        const pid_t pid = waitpid(-1, &waitStatus, WNOHANG);
        if (pid <= 0) break;
        const auto found = running_.find(pid);
        if (found == running_.end()) continue;
        // Holds the program through noteEnded(), whose callback already finds it gone from
        // running().
        const std::shared_ptr<Program> ended = std::move(found->second);
        running_.erase(found);
        ended->noteEnded(waitStatus);
    }
    if (running_.empty() && noneRun_) noneRun_();
}

}  // namespace klackk::class_server
