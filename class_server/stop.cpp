/*
 * Ends the server in two stages: the first signal tells the classes' sessions and waits until no
 * program runs, then a timer gives the sessions a bounded time to end before the io context is
 * stopped. A later signal only prints how many programs are still awaited. The handlers hold a
 * bare this, so the Stop must outlive the running of server.io.
 */
#include "class_server/stop.h"

#include <signal.h>

#include <iostream>

#include "class_server/listener.h"
#include "class_server/page_session.h"
#include "class_server/server.h"
#include "class_server/teacher_session.h"

namespace klackk::class_server {
namespace {

// Once every program has ended: the time their last lines and the closing
// handshakes have to reach the pages, checked this often.
constexpr int lastLinesChecks = 100;
constexpr std::chrono::milliseconds lastLinesCheckEvery{20};

}  // namespace

Stop::Stop(Server& server, Listener& listener)
    : server_(server), listener_(listener), signals_(server.io, SIGINT, SIGTERM), timer_(server.io) {
    wait();
}

void Stop::wait() {
    signals_.async_wait([this](const boost::system::error_code& error, int) {
        if (error) return;
        if (server_.stopping) {
            std::cerr << "klackk-class: waiting for " << server_.programs.running()
                      << " programs of the game to put their last scores back\n";
        } else {
            begin();
        }
        wait();
    });
}

void Stop::begin() {
    server_.stopping = true;
    listener_.close();
    for (const auto& room : server_.classes) {
        room->forEachPage([](PageSession& page) { page.stopping(); });
        room->forEachTeacher([](TeacherSession& teacher) { teacher.stopping(); });
    }
    server_.programs.whenNoneRun([this] { finishWhenDone(); });
    if (server_.programs.running() == 0) finishWhenDone();
}

// Allows 100 checks, the first at once and the rest 20 ms apart, so the io context stops after
// about 2 seconds even if sessions remain.
void Stop::finishWhenDone() {
    lastsLeft_ = lastLinesChecks;
    timer_.expires_after(std::chrono::milliseconds(0));
    // The lambda is handed itself and copied into each handler, as the local check is gone when
    // the timer fires.
    const auto check = [this](auto& self) -> void {
        timer_.async_wait([this, self](const boost::system::error_code& error) {
            if (error) return;
            if (server_.sessions == 0 || --lastsLeft_ <= 0) {
                server_.io.stop();
                return;
            }
            timer_.expires_after(lastLinesCheckEvery);
            self(self);
        });
    };
    check(check);
}

}  // namespace klackk::class_server
