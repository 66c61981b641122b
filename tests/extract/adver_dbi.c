/* adver_dbi.c -- a synthetic attract overlay for the option pages' tests, linked to run at the
 * mode overlays' address with its routines at the places the extraction calls. Its routines keep
 * the contracts the option pages keep with the extraction, nothing more: the update routine
 * chooses a font; each page's draw routine reads its cursor and settings, builds sprites,
 * quadrilaterals, rectangles and lines through the intercepted set-up routines in the primitive
 * buffer, sets draw modes and prints texts through the executable's print routine after placing
 * them in its text rows. The tests plant the test tracks' XA words and the sound names, and patch
 * `plan` in the overlay's bytes to draw a third test label. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;

extern void set_sprite(void *p);
extern void set_textured_quad(void *p);
extern void set_flat_quad(void *p);
extern void set_line(void *p);
extern void set_draw_mode(void *p, int dfe, int dtd, int tpage, void *tw);
extern void text_print(int font, int row, const char *s);

#define U8(a) (*(volatile u8 *)(a))
#define U16(a) (*(volatile u16 *)(a))
#define U32(a) (*(volatile u32 *)(a))
#define PACKET_PTR 0x80056D9Cu
#define FONT_SEL 0x80068458u
#define FONT_PAL 0x8006845Au
#define TEXT_ROWS 0x80067528u
#define LANGUAGE 0x80061498u
#define CURSOR(p) U16(0x801A4528u + 2u * (p))
#define ALT U16(0x801A4548u)
#define MONO U16(0x801A454Au)
#define DIFF U16(0x801A4538u)
#define PROMPTS U16(0x801A453Au)
#define TEST U16(0x801A454Eu)
#define SFX U16(0x801A4552u)
#define MATS 0x800AE7FCu

struct plan {
    u32 third_label; /* 1: test track 5 shows three label sprites */
};
volatile struct plan plan __attribute__((section(".data"))) = {0};

/* The sound names' pointer table (37 a language), planted by the tests with the names. */
#define SFX_NAMES ((const char *const *)0x800AED10u)

static u8 *packet(int n) {
    u8 *p = (u8 *)U32(PACKET_PTR);
    U32(PACKET_PTR) = (u32)(p + n);
    return p;
}

static void put16(u8 *p, int v) { *(volatile s16 *)p = (s16)v; }

static void sprite(int x, int y, int w, int h, int u, int v, int clut, int semi) {
    u8 *p = packet(20);
    set_sprite(p);
    put16(p + 8, x), put16(p + 10, y), put16(p + 16, w), put16(p + 18, h);
    p[12] = (u8)u, p[13] = (u8)v;
    put16(p + 14, clut);
    if (semi) p[7] |= 2;
}

static void mat_sprite(int x, int y, int mat, int tpage) {
    u8 *m = packet(8);
    set_draw_mode(m, 0, 0, tpage, 0);
    sprite(x, y, 32, 16, 8 * mat, 16, U16(MATS + 48 * mat + 20), 0);
}

static void quad(int x, int y, int w, int h, int u0, int u1, int mat) {
    u8 *p = packet(40);
    set_textured_quad(p);
    for (int k = 0; k < 4; k++) {
        put16(p + 8 + 8 * k, x + (k & 1 ? w : 0));
        put16(p + 10 + 8 * k, y + (k & 2 ? h : 0));
        p[12 + 8 * k] = (u8)(k & 1 ? u1 : u0);
        p[13 + 8 * k] = (u8)(k & 2 ? 40 : 10);
    }
    put16(p + 14, U16(MATS + 48 * mat + 20));
    put16(p + 22, 0x20 | U16(MATS + 48 * mat + 22));
}

static void rect(int x, int y, int w, int h, int r, int g, int b, int semi) {
    u8 *p = packet(24);
    set_flat_quad(p);
    p[4] = (u8)r, p[5] = (u8)g, p[6] = (u8)b;
    if (semi) p[7] |= 2;
    for (int k = 0; k < 4; k++) put16(p + 8 + 4 * k, x + (k & 1 ? w : 0)), put16(p + 10 + 4 * k, y + (k & 2 ? h : 0));
}

static void line(void) {
    u8 *p = packet(16);
    set_line(p);
}

static void print(int row, int x, int y, int font, int pal, const char *s) {
    U16(TEXT_ROWS + 128 * row + 4) = (u16)x;
    U16(TEXT_ROWS + 128 * row + 6) = (u16)y;
    U16(FONT_SEL) = (u16)font;
    U16(FONT_PAL) = (u16)pal;
    text_print(font, row, s);
}

static void cursor_sprite(int row) { sprite(80, 40 + 20 * row, 4, 8, 44, 217, 256, 0); }

void opt_update(void) __attribute__((section(".opt_update")));
void opt_update(void) { U16(FONT_SEL) = 1; }

void opt_page0(void) __attribute__((section(".opt_page0")));
void opt_page0(void) {
    for (int i = 0; i < 4; i++) mat_sprite(100, 40 + 20 * i, i, 9 + i);
    cursor_sprite(CURSOR(0));
    rect(90, 36 + 20 * CURSOR(0), 120, 18, 10, 20, 30, 0);
    line();
    print(0, 200, 20, 0, 2, "OPTIONS");
}

void opt_page1(void) __attribute__((section(".opt_page1")));
void opt_page1(void) {
    const int c = CURSOR(1);
    if (ALT)
        quad(20, 30, 60, 30, 63, 0, 4); /* mirrored */
    else
        quad(20, 30, 60, 30, 0, 63, 4);
    mat_sprite(100, 60, MONO ? 5 : 6, 3);
    cursor_sprite(c);
    if (c == 3) {
        const int labels = 1 + (TEST & 1) + (plan.third_label && TEST == 5);
        for (int i = 0; i < labels; i++) sprite(150 + 40 * i, 116, 40, 12, 16 * TEST, 100 + 12 * i, 520, 0);
    }
    print(1, 30, 150, 1, 0, "SOUND");
    if (c == 0) {
        const char *name = SFX_NAMES[37 * U8(LANGUAGE) + SFX];
        print(5, 60, 170, 3, 1, name);
    }
}

void opt_page2(void) __attribute__((section(".opt_page2")));
void opt_page2(void) {
    rect(10, 10, 50, 20, 40 * DIFF, 0, 0, PROMPTS);
    sprite(60, 80, 16, 16, 0, 0, U16(MATS + 48 * 7 + 20), PROMPTS);
    cursor_sprite(CURSOR(2));
    print(33, 40, 200, 2, 3, PROMPTS ? "ON" : "OFF"); /* a row past the thirty the game clears */
}
