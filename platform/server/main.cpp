/*
 * Starts the server's PC first, then runs the program on it.
 */
#include "app/start_up.h"
#include "platform/server/server_pc.h"

int main() {
    klackk::startServerPc();
    klackk::runProgram();
}
