/*
 * Runs the game's program once for an operation, feeding its input and gathering its output at the
 * same time. A shared Run holds the state, and the pending handlers keep it alive. The result is
 * handed over once the output and the program have both ended, in either order.
 */
#include "class_server/teacher_operations.h"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <iostream>
#include <memory>

#include "class_server/class_room.h"
#include "class_server/server.h"

namespace klackk::class_server {
namespace {

struct Run : std::enable_shared_from_this<Run> {
    std::shared_ptr<Program> program;
    std::string input;
    OperationOutcome outcome;
    std::array<char, 65536> buffer;
    bool outputDone = false;
    std::function<void(OperationOutcome)> done;

    // Called at both ends, and whichever comes second passes the check. done is emptied before the
    // call, so it runs only once.
    void finishIfDone() {
        if (!outputDone || !program->ended() || !done) return;
        outcome.end = program->end();
        auto then = std::move(done);
        done = nullptr;
        then(std::move(outcome));
    }

    void read() {
        program->output().async_read_some(boost::asio::buffer(buffer), [self = shared_from_this()](
                                                                            const boost::system::error_code& error,
                                                                            std::size_t count) {
            if (error) {
                self->outputDone = true;
                self->finishIfDone();
                return;
            }
            // Over the bound the chunk is dropped but reading goes on, since only a read that
            // fails, as at the end of the output, sets outputDone.
            if (self->outcome.output.size() + count > mostOperationOutputBytes) {
                // Far more than any of the operations writes: it is ended.
                self->program->hangUp(std::chrono::milliseconds(0));
            } else {
                self->outcome.output.append(self->buffer.data(), count);
            }
            self->read();
        });
    }
};

}  // namespace

void runOperation(Server& server, ClassRoom& room, std::vector<std::string> arguments, std::string input,
                  std::function<void(OperationOutcome)> done) {
    std::error_code error;
    auto program = server.programs.start(room.directoryFd(), arguments, error);
    if (!program) {
        std::cerr << "klackk-class: the game's program could not be started: " << error.message() << "\n";
        // Here done runs before this function returns, so a caller must set its own state before
        // the call.
        done(OperationOutcome{});
        return;
    }
    auto run = std::make_shared<Run>();
    run->program = program;
    run->input = std::move(input);
    run->outcome.started = true;
    run->done = std::move(done);
    program->whenEnded([run](const ProgramEnd&) { run->finishIfDone(); });
    // The bytes are sent straight from run->input, which the handler keeps alive; the input is
    // closed even after an error, so that the program sees its end.
    boost::asio::async_write(program->input(), boost::asio::buffer(run->input),
                             [run](const boost::system::error_code&, std::size_t) { run->program->closeInput(); });
    run->read();
}

}  // namespace klackk::class_server
