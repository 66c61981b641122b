// main.cpp -- the program's entry: everything happens in the shell library.
#include "shell/boot.h"

int main(int argc, char **argv) { return mivo_shell_main(argc, argv); }
