/*
 * Prepares the web PC first, then runs the program on it.
 */
#include "app/start_up.h"
#include "platform/web/web_pc.h"

int main() {
    klackk::startWebPc();
    klackk::runProgram();
}
