#include "app/start_up.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
    klackk::startPc(argc, argv);
    klackk::runProgram();
}
