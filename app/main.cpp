/*
 * Gives the platform layer the program's file names and the export size limit, then hands over to
 * runProgram, which ends the process itself.
 */
#include "app/sign_in.h"
#include "app/start_up.h"
#include "members/export_import.h"
#include "members/member_file.h"
#include "members/ranking.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
    klackk::startPc(argc, argv,
                    {klackk::memberFileName, klackk::rankingFileName, klackk::exportFileName,
                     klackk::importName.substr(0, klackk::importName.find(' ')), klackk::largestExportBytes});
    klackk::runProgram();
}
