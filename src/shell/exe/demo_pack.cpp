// demo_pack.cpp -- a build tool: writes the pack the program ships beside itself when no game
// data comes with it. The pack holds no game data, only a note of what it is; a run that opens
// it plays the engine's own content (its scripts folder's dancers, stage and rules).
//
//   mivo_demo_pack OUT.mivopak
//
// Exits 0 when the pack was written and put in place, else 1 with a message.
#include "pack/pack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: mivo_demo_pack OUT.mivopak\n");
        return 1;
    }
    static const char NOTE[] =
        "The engine's demo pack: no game data. With it the program plays the engine's own content;\n"
        "give your disc dump (--disc PATH, or a pack made from it) to play the game.\n";
    errno = 0;
    mivo_pack_writer *w = mivo_pack_writer_create(argv[1]);
    bool ok = w && mivo_pack_writer_add(w, "DEMO.TXT", MIVO_PACK_DATA, (const u8 *)NOTE, strlen(NOTE), false);
    if (!ok) mivo_pack_writer_abandon(w);
    ok = ok && mivo_pack_writer_finish(w);
    if (!ok) {
        char why[128];
        fprintf(stderr, "mivo_demo_pack: cannot write %s%s\n", argv[1], mivo_because(errno, why, sizeof why));
        return 1;
    }
    return 0;
}
