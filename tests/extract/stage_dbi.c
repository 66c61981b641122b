/* stage_dbi.c -- a synthetic stage overlay for the stage extraction's tests, linked to run at the
 * stage overlays' address. Its routines keep the contracts a stage overlay keeps with the
 * extraction, nothing more: the setup routine builds the floor's polygon packets through the
 * primitive set-up routine with each tile's palette word from the stage's texture records and
 * hands its light tables to the executable's light routine; the frame routine writes every
 * tile's corners through the geometry coprocessor, its texture coordinates, texture page, bin
 * and colour. The tests patch `plan` in the overlay's bytes to make each kind of bad floor. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;

extern void set_textured_quad(void *packet);                 /* intercepted set-up routine */
extern void set_lights(const u32 *bk, const s16 *lcm, const s16 *euler); /* the executable's */

#define PACKET 40          /* bytes of a textured quad packet */
#define TEXTURES 0x80058FEC /* per stage: its texture records */
#define PLAYER1 0x800693E8  /* pointer to player 1's record (player 2's 8 bytes on) */

/* What the routines draw; every field is read at run time, so patching the bytes changes it. */
struct plan {
    s32 stage;          /* the stage id, for its texture records */
    s32 cols, rows, step, x0, z0;
    s32 lead;           /* packets before the grid that are not floor */
    s32 copies;         /* the grid is drawn once or twice into the packets */
    s32 setup_packets;  /* packets the setup builds; -1: all */
    s32 page;           /* texture record of the tiles */
    s32 second_page;    /* 1: tiles after the first use the next record */
    s32 clut_row;       /* palette row of even tiles; odd tiles take the next row */
    s32 bin;            /* bin word of tile 0; tile t has bin + t % 16 */
    s32 lit;            /* 1: the colour goes through the lighting command */
    u32 colour;         /* the tiles' colour (the base colour when lit) */
    s16 normal[4];      /* the normal handed to the lighting command */
    s32 second_colour;  /* 1: tile 1 has another colour */
    s32 height;         /* y of every corner (0: the floor is flat) */
    s32 hole;           /* tile + 1 whose first copy is not flat */
    s32 xgap, zgap;     /* added to the last grid line's x or z */
    s32 squash;         /* 1: every corner at z0 */
    s32 rotate;         /* 1: corners written in another order */
    s32 swap;           /* 1: tiles 0 and 1 swap places in the packets */
    s32 lights;         /* 0: calls the light routine; 1: writes the light blocks; 2: neither */
    s32 alt_same;       /* 1: the CPU set equals the normal set */
    s32 bad_op;         /* 1: the frame routine runs an instruction the interpreter lacks */
};

_Static_assert(sizeof(struct plan) == 112, "the tests mirror this layout");

struct plan plan = {
    .cols = 3, .rows = 2, .step = 64, .x0 = -96, .z0 = -64, .lead = 2, .copies = 2, .setup_packets = -1,
    .page = 3, .clut_row = 2, .bin = 10, .colour = 0x00406080, .normal = {100, -4096, 200, 0},
};

/* Light tables: back colours of sources 0..2, colour matrices (16 s16 apart), directions e0 at
 * 0, e2 at 8 within 12 s16 per source. */
u32 bk[2][3] = {{0x102030, 0x405060, 0x708090}, {0x112131, 0x415161, 0x718191}};
s16 lcm[2][48];
s16 euler[2][36];

u8 *packets = (u8 *)1; /* the setup's argument, kept for the frame routine (data, not bss) */

static u8 *record(s32 t) {
    u8 *records = *(u8 **)(TEXTURES + 4 * plan.stage);
    return records + 48 * (plan.page + (plan.second_page && t > 0));
}

static s32 tiles(void) { return plan.cols * plan.rows; }

void stage_setup(u8 *base) {
    s32 total = plan.lead + plan.copies * tiles(), n = plan.setup_packets < 0 ? total : plan.setup_packets, i;
    packets = base;
    for (i = 0; i < n; i++) {
        u8 *p = base + PACKET * i;
        set_textured_quad(p);
        if (i >= plan.lead) {
            s32 t = (i - plan.lead) % tiles();
            *(u16 *)(p + 14) = *(u16 *)(record(t) + 20) + 64 * (plan.clut_row + (t & 1));
        }
    }
    if (plan.lights == 0) {
        u8 *p1 = *(u8 **)PLAYER1;
        s32 cpu = p1 && p1[5] == 1 && !plan.alt_same;
        for (i = 0; i < 48; i++) {
            lcm[0][i] = (s16)(i * 37 - 700);
            lcm[1][i] = (s16)(i * 41 - 900);
        }
        for (i = 0; i < 36; i++) {
            euler[0][i] = (s16)(i * 5 - 60);
            euler[1][i] = (s16)(i * 7 - 90);
        }
        set_lights(bk[cpu], lcm[cpu], euler[cpu]);
    }
}

static u32 project(s32 x, s32 y, s32 z) {
    u32 xy = (u32)(x & 0xFFFF) | (u32)y << 16, zz = (u32)(z & 0xFFFF), out;
    __asm__ volatile("mtc2 %1, $0\n\tmtc2 %2, $1\n\tnop\n\t.word 0x4A180001\n\tmfc2 %0, $14\n\tnop"
                     : "=r"(out)
                     : "r"(xy), "r"(zz));
    return out;
}

static u32 light(const s16 *n, u32 rgb) {
    u32 xy = (u32)(u16)n[0] | (u32)(u16)n[1] << 16, zz = (u16)n[2], out;
    __asm__ volatile("mtc2 %1, $0\n\tmtc2 %2, $1\n\tmtc2 %3, $6\n\tnop\n\t.word 0x4AE80413\n\tmfc2 %0, $22\n\tnop"
                     : "=r"(out)
                     : "r"(xy), "r"(zz), "r"(rgb));
    return out;
}

static s32 line_x(s32 c) { return plan.x0 + c * plan.step + (c == plan.cols ? plan.xgap : 0); }
static s32 line_z(s32 r) { return plan.squash ? plan.z0 : plan.z0 + r * plan.step + (r == plan.rows ? plan.zgap : 0); }

void stage_frame(void *arg) {
    static const s32 dx[4] = {0, 1, 0, 1}, dz[4] = {1, 1, 0, 0}, rotated[4] = {2, 0, 3, 1};
    s32 total = plan.lead + plan.copies * tiles(), built = plan.setup_packets < 0 ? total : plan.setup_packets, i, k;
    (void)arg;
    if (plan.bad_op) __asm__ volatile(".word 0xFC000000");
    if (plan.lights == 1) {
        /* The stage's block at arg + 0x20, the players' 0x4400 into their records. */
        u32 *stage = (u32 *)((u8 *)arg + 0x20);
        u8 *p1 = *(u8 **)PLAYER1, *p2 = *(u8 **)(PLAYER1 + 8);
        stage[0] = 0x00020001;
        stage[8] = 0x0AAA0BBB;
        if (p1) ((u32 *)(p1 + 0x4400))[9] = 0x0CCC0DDD;
        if (p2) ((u32 *)(p2 + 0x4400))[1] = 0xFFFE0003;
    }
    for (i = plan.lead; i < total; i++) {
        s32 copy = (i - plan.lead) / tiles(), t = (i - plan.lead) % tiles(), y = plan.height;
        u8 *p = packets + PACKET * i;
        u32 colour = plan.colour + (plan.second_colour && t == 1);
        if (plan.swap && copy == 0 && t < 2) t ^= 1;
        if (plan.hole == t + 1 && copy == 0) y = 7;
        if (i >= built) set_textured_quad(p);
        for (k = 0; k < 4; k++) {
            s32 c = plan.rotate ? rotated[k] : k, col = t % plan.cols + dx[c], row = t / plan.cols + dz[c];
            *(u32 *)(p + 8 + 8 * k) = project(line_x(col), y, line_z(row));
            p[12 + 8 * k] = (u8)(t * 4 + k + 100 * copy);
            p[13 + 8 * k] = (u8)(t + 16 * k);
        }
        *(u16 *)(p + 22) = *(u16 *)(record(t) + 22);
        *(u16 *)(p + 30) = (u16)(plan.bin + (t & 15));
        if (plan.lit) colour = light(plan.normal, colour);
        p[4] = (u8)colour;
        p[5] = (u8)(colour >> 8);
        p[6] = (u8)(colour >> 16);
    }
}

/* The camera test the extraction looks for: the camera's height word loaded and tested for a
 * negative value. */
__asm__(".text\n"
        ".globl camera_probe\n"
        "camera_probe:\n"
        ".set noreorder\n"
        "lui $8, 0x8006\n"
        "lw $9, 0x1474($8)\n"
        "nop\n"
        "bltz $9, 1f\n"
        "nop\n"
        "1: jr $31\n"
        "nop\n"
        ".set reorder\n");
