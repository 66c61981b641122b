/* dancer_dbi.c -- a synthetic dancer overlay for the dancer runs' tests, linked to run at the
 * dancer slot's overlay address. Its routines keep the contracts a dancer overlay keeps with the
 * extraction, nothing more: the init routine fills the node map, shadow pieces and head nodes of
 * the record it is handed and calls into the executable; the post-build routine adds a shadow
 * piece (the number the init left in a1) and moves a matrix; the command handler re-links nodes
 * and moves shadow pieces. The tests set `plan_spin` in the overlay's bytes to make the init
 * never return. */
typedef unsigned int u32;
typedef unsigned char u8;

typedef short s16;
typedef unsigned short u16;

extern void exe_routine(void);
extern void vram_copy(const s16 *rect, int x, int y); /* the library's video-memory copy */

#define RECORDS 0x80110000u /* the texture record table the tests plant */
#define REC(k, off) (*(volatile u16 *)(RECORDS + 6 + 48 * (k) + (off)))

#define NODE(n) (0x80100014u + 256u * (n))
#define WORD(a) (*(volatile u32 *)(a))

volatile u32 plan_spin __attribute__((section(".data"))) = 0;

void dancer_init(u8 *c) {
    for (int i = 0; i < 30; i++) c[0x36B4 + i] = i < 4 ? (u8)i : 0xFF;
    c[0x36D2] = 3;
    c[0x36D3] = 7;
    c[0x36F2] = 5;
    c[0x36F3] = 6;
    exe_routine();
    while (plan_spin) {
    }
    /* Leaves a1 for the post-build routine, which the game calls next without setting it. */
    __asm__ volatile("li $a1, 9" ::: "a1");
}

void dancer_post(u8 *c, u32 left) {
    c[0x36D4] = (u8)left;
    WORD(NODE(1) + 0x28) = 0x80102F14u + 64;
}

void dancer_command(u8 *c, u32 cmd) {
    if (cmd == 5) {
        WORD(NODE(2) + 0xE8) = NODE(3);
        WORD(NODE(2) + 0xE8) = NODE(1);
    } else if (cmd == 6) { /* many stores the rig does not keep, then one it keeps */
        for (int i = 0; i < 300; i++) WORD(NODE(0) + 0x10) = (u32)i;
        WORD(NODE(3) + 0xE4) = NODE(0);
    } else if (cmd == 4) {
        c[0x36D2] = 2;
    } else if (cmd == 65537) {
        c[0x36D3] = 8;
    } else if (cmd == 102 && c[4] == 0) { /* costume A only: own texture 0 to own texture 1 */
        s16 r[4] = {(s16)(REC(0, 4) + 1), (s16)(REC(0, 6) + 2), 2, 3};
        vram_copy(r, REC(1, 4), REC(1, 6) + 1);
    } else if (cmd == 105) { /* straddles textures 0 and 1: not a blink */
        s16 r[4] = {(s16)(REC(0, 4) + 15), (s16)REC(0, 6), 4, 1};
        vram_copy(r, REC(2, 4), REC(2, 6));
    }
}

__attribute__((section(".dn_companion"))) void companion_init(u8 *c) {
    for (int i = 0; i < 30; i++) c[0x36B4 + i] = (u8)(29 - i);
}

__attribute__((section(".dn_palette"))) void palette_start(void) {
    s16 r[4] = {(s16)REC(0, 0), (s16)(REC(0, 2) + 1), 16, 1};
    vram_copy(r, REC(0, 0), REC(0, 2) + 2);
}
