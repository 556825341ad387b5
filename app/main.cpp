// Entry point: the real start-up lives in the shell (shell/app.h).
#include "shell/app.h"

int main(int argc, char **argv) { return TessamMain(argc, argv); }
