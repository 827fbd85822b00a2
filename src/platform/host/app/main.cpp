// xo-host SCRIPT: the stand-in host program (see HostProgram.h).
#include <iostream>

#include "platform/host/app/HostProgram.h"

int main(int argc, char** argv) { return RunHostProgram(argc, argv, std::cout, std::cerr); }
