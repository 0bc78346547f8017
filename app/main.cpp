/*
 * Hands the command line to molvaran_main, whose result becomes the exit status.
 */
#include "forms/startup.h"

int main(int argc, char** argv) { return molvaran_main(argc, argv); }
