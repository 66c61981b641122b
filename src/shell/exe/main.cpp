// main.cpp -- the program's entry: the allocator is prepared before anything allocates, then
// everything happens in the shell library.
#include "shell/boot.h"

int main(int argc, char **argv) {
    mivo_heap_setup();
    return mivo_shell_main(argc, argv);
}
