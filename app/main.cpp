// The executable quorvane: the whole program is QuorvaneMain.

#include "app/shell/program.h"

int main(int argc, char** argv) { return QuorvaneMain(argc, argv); }
