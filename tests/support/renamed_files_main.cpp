// The game's entry as in app/main.cpp, but for a report and an export text
// named otherwise: whatever the game calls its files, a face of the PC must
// take the names from it.
#include "app/sign_in.h"
#include "app/start_up.h"
#include "members/export_import.h"
#include "members/member_file.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
    klackk::startPc(argc, argv,
                    {klackk::memberFileName, "class.rnk", "class.tmp",
                     klackk::importName.substr(0, klackk::importName.find(' ')), klackk::largestExportBytes});
    klackk::runProgram();
}
