#include "forms/mainUnit.h"

int main(int argc, char** argv) { return molvaran_main(argc, argv); }
