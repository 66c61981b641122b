/* stage_exe.c -- a synthetic executable for the stage extraction's tests: the tables and small
 * routines the extraction reads or calls, each placed by the link at the address the extraction
 * uses (--section-start per section). The stage routines come from the synthetic overlay
 * (stage_dbi.c) through --defsym. Nothing here is the game's code; it proves the machinery. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;

extern void stage_setup(void *);
extern void stage_frame(void *);

#define AT(name) __attribute__((section(name), used))
#define TWELVE(x) x, x, x, x, x, x, x, x, x, x, x, x

/* Sixteen texture records of 48 bytes; the extraction tags each one's palette and page words. */
u8 texture_records[16 * 48] = {1};

AT(".st_textures") u8 *const texture_tables[12] = {TWELVE(texture_records)};
AT(".st_setup") void (*const setup_table[12])(void *) = {TWELVE(stage_setup)};
AT(".st_frame") void (*const frame_table[12])(void *) = {TWELVE(stage_frame)};
AT(".st_frame_arg") const u32 frame_arg = 0x80180000;
AT(".st_volumes") const u8 volumes[12] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB};

/* Charts: start tick, ticks, beats, packed, then step codes up to 0xFFFF. */
struct chart {
    s16 start, total, beats, packed;
    u16 codes[6];
};
const struct chart chart0 = {-12, 4800, 96, 3, {0x0102, 0x0A0B, 0xFFFF}};
const struct chart chart0_alt = {7, 2400, 48, -2, {0xFFFF}};
const struct chart chart1 = {1, 2, 3, 4, {0x1111, 0x2222, 0x3333, 0x4444, 0xFFFF}};
AT(".st_charts") const struct chart *const charts[24] = {&chart0, &chart1, [12] = &chart0_alt};

/* Default light blocks: the dancers' colour matrix, the stage's, the direction matrix. */
AT(".st_lights") const s16 default_lights[48] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0,
    11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0, 0, 0, 0, 0,
    4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 0, 0, 0, 0, 0, 0, 0,
};

u32 light_args[3];

/* The light routine: keeps the tables it is handed (the extraction never runs it). */
AT(".st_light_routine") void set_lights(const u32 *bk, const s16 *lcm, const s16 *euler) {
    light_args[0] = (u32)bk;
    light_args[1] = (u32)lcm;
    light_args[2] = (u32)euler;
}

/* The alternate song's volume: stage 1 takes 0x90, stage 5 takes 0x70, the others 0xc8. The two
 * back colours of the stage and the dancers, each an addiu the light set-up code runs. */
__asm__(".section .st_alt_volume, \"ax\"\n"
        ".set noreorder\n"
        "addiu $2, $0, 1\n"
        "nop\n"
        "addiu $3, $0, 0xc8\n"
        "addiu $3, $0, 0x90\n"
        "addiu $2, $0, 5\n"
        "nop\n"
        "nop\n"
        "addiu $3, $0, 0x70\n"
        ".section .st_stage_bk, \"ax\"\n"
        "addiu $4, $0, 0x30\n"
        "jr $31\n"
        "nop\n"
        ".section .st_dancer_bk, \"ax\"\n"
        "addiu $5, $0, 0x48\n"
        "jr $31\n"
        "nop\n"
        ".set reorder\n");

/* The font set-up routine: four font records of 484 bytes (cell size at +2, then u v w per glyph)
 * and four face records of 8 bytes (u, v, then the palette word at +6). */
AT(".st_font") void font_setup(void) {
    for (int f = 0; f < 4; f++) {
        volatile u8 *r = (volatile u8 *)(0x80054558 + 484 * f);
        r[2] = (u8)(8 + f);
        for (int g = 0; g < 160; g++) {
            r[4 + 3 * g] = (u8)g;
            r[5 + 3 * g] = (u8)f;
            r[6 + 3 * g] = 6;
        }
        volatile u16 *face = (volatile u16 *)(0x80068438 + 8 * f);
        face[0] = (u16)(16 * f);
        face[1] = 200;
        face[3] = (u16)((240 + f) << 6);
    }
}
