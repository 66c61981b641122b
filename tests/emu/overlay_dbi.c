/* overlay_dbi.c -- a small stand-in overlay for the overlay runner's tests. The executable's
 * routines are given by the link (--defsym): exe_scale is interpreted, exe_service is stubbed,
 * set_textured_quad is an intercepted primitive set-up routine and far_away lies above the
 * overlay. */
typedef unsigned int u32;
typedef unsigned char u8;

extern u32 exe_scale(u32 v);
extern u32 exe_service(u32 v);
extern void set_textured_quad(void *prim);
extern void far_away(void);

volatile u32 counter;

void ret_now(void) {}
u32 call_stub(u32 a) { return exe_service(a) + 1; }
u32 call_native(u32 a) { return exe_scale(a) * 2; }
void build_quad(u8 *p) {
    set_textured_quad(p);
    p[8] = 1;
}
void escape(void) { far_away(); }
void spin(void) {
    for (;;) counter++;
}
