// A session of a page or of a teacher's page, counted while it lives: one
// of the server's connections, and one of its sessions.
#pragma once

namespace klackk::class_server {

struct Server;

class SessionCount {
public:
    explicit SessionCount(Server& server);
    ~SessionCount();
    SessionCount(const SessionCount&) = delete;
    SessionCount& operator=(const SessionCount&) = delete;

private:
    Server& server_;
};

}  // namespace klackk::class_server
