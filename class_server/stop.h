// The server's stop, at SIGTERM or Ctrl-C (SIGINT): no connection is taken
// any more, every page is told and its game ends as a hang-up, and the
// server waits for every program to put its last score back and end
// before it ends itself.
#pragma once

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

namespace klackk::class_server {

struct Server;
class Listener;

class Stop {
public:
    Stop(Server& server, Listener& listener);

private:
    void wait();
    void begin();
    void finishWhenDone();

    Server& server_;
    Listener& listener_;
    boost::asio::signal_set signals_;
    boost::asio::steady_timer timer_;
    int lastsLeft_ = 0;
};

}  // namespace klackk::class_server
