#pragma once
// Program entry: parses the command line (--demo, --automation, --settings FILE,
// --help, --version), creates TForm1..TForm6 and runs the event loop.
int TessamMain(int argc, char **argv);
