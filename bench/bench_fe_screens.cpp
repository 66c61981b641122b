// bench_fe_screens.cpp -- one whole front-end frame (the dispatch, the template texts and the
// software renderer's drawing) per screen and look at 1280 x 720, with its polygon count and
// its milliseconds against the 16.7 ms of a 60 Hz frame, in software and through the OpenGL back
// end; the software frames each against the C library's memset of the frame's picture, the
// least a frame would spend on the same bytes.
#include "bench_ratio.h"
#include "bench_scripts.h"

#include "fixtures/fe_art_pictures.h"
#define MIVO_GL_CONTEXT_NO_GTEST  // a benchmark: no test framework
#include "fixtures/gl_context.h"
#include "frontend/draw.h"
#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "frontend/paint.h"
#include "gfx/gfx_gl.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each benchmark run picks an entry of CASES, puts a front-end state on that screen, counts the
// polygons of one frame, warms up and then times whole frames. A software run keeps its seconds
// per frame under a key made of the case name and "_art" or "_template". The memset benchmark
// builds the same key to report its ratio, so both must derive it alike. The layout text below has
// to be loaded through bench_scripts before the screens are set up and drawn.
const char *LAYOUT =
    "[bar]\nh = 24\ngap = 4\nbutton = 8 6 16 40\nicon_h = 12\n"
    "[band]\nquarter = 0 16 16\n[template]\nheader = 0 4 512 24\n"
    "[title]\nhalf_x = 0 256\npush = 256 180\n[tpl_title]\nname = 256 60 32\n"
    "[menu]\nrows_max = 7\nrow0_y = 60\nrow_pitch = 24\nheader_dy = 8\nframe = 4 2 20\nrows_end = 156\n"
    "row_e0 = 200 0 0 0 40 16\nrow_e1 = 200 0 0 16 60 16\n"
    "[tpl_menu]\npitch = 24 18 8\ntop = 0 40\nrow = 240\ninset = 4\ntext_w = 220\n"
    "[select]\norigin = 0 0 300 0 200 0\nlist = 200 112\nframe = 40 150\nrows_shown = 8\nrow0_y = 60\n"
    "row_pitch = 20\npiece_row = 0 8 18\nlist_clip = -100 400\nbody_h = 160\nfill_h = 176\n"
    "[tpl_select]\nleft = 16 40 96 128\nright = 16 40 96 128\nlist = 60 20 14 12\n"
    "[versus]\ncell = 48 60 0 59\ncell_x = 40 60\ncell_y = 80 150\ncell_hit = 0 0 48 60\n"
    "[tpl_versus]\ncell_x = 40 60\ncell_y = 80 150\nplayers = 40 300 200 160 40\nstage = 180 200 150 40\n";

// The name forms the ratio key. The sub value goes into the intro state of the menu, select and
// versus screens, and the title ignores it.
struct screen_case {
    const char *name;
    int screen, sub;
};
// FE_CASE picks entries by position, so reordering these means renumbering the calls at the end.
const screen_case CASES[] = {{"title", MIVO_FE_TITLE, 0}, {"menu", MIVO_FE_MENU, 4}, {"select", MIVO_FE_SELECT, 4},
                             {"versus", MIVO_FE_VERSUS, 4}};

// Starts from mivo_fe_init and then overrides fields, so the init has to come first. A case other
// than menu, select or versus stays on the screen the init leaves.
void set_screen(mivo_frontend *f, const screen_case &c) {
    mivo_fe_init(f, nullptr, false);
    if (c.screen == MIVO_FE_MENU) {
        f->screen = MIVO_FE_MENU;
        f->menu_count = 5;
        for (int i = 0; i < 5; i++) f->menu_row[i].art = (s8)i, f->menu_row[i].enabled = true;
        // 156 is also rows_end in the [menu] section of LAYOUT.
        f->menu_intro.sub = f->menu_intro.draw_sub = c.sub, f->menu_intro.rows_y = 156;
    } else if (c.screen == MIVO_FE_SELECT) {
        mivo_fe_open_free_play(f);
        f->sel_intro.sub = f->sel_intro.draw_sub = c.sub;
    } else if (c.screen == MIVO_FE_VERSUS) {
        mivo_fe_open_versus(f);
        f->vs_intro.draw_sub = c.sub;
    } else
        f->fade = 1024, f->blink_on = true;
}

// The polygon count, the warm-up and the timed loop all go through here, so the count describes
// the same work that is timed.
void frame(mivo_fe_paint *paint, mivo_renderer *r, const mivo_frontend *f, const mivo_fe_art *art) {
    mivo_gfx_begin(r, 0);
    mivo_fe_draw(f, art, paint, r);
    mivo_fe_draw_text(f, paint, r, mivo_fe_screen_art(f, art));
    mivo_fe_frame_end(paint, r);
    mivo_gfx_end(r);
}

// Polygons one frame submits, counted from the renderer's polygon dump.
int polygons(mivo_fe_paint *paint, mivo_renderer *r, const mivo_frontend *f, const mivo_fe_art *art) {
    char *buf = nullptr;
    size_t len = 0;
    // While this global is set the renderer writes its polygons to the memory stream, so it is set
    // for one untimed frame only.
    mivo_gfx_poly_dump = open_memstream(&buf, &len);
    frame(paint, r, f, art);
    // The close flushes the stream and settles buf and len, which can't be relied on before it.
    // The buffer is then ours to free.
    std::fclose(mivo_gfx_poly_dump);
    mivo_gfx_poly_dump = nullptr;
    int n = 0;
    // Counts lines starting with "P ": "P 1\nQ\nP 2\n" gives 2, at offsets 0 and 6. Writing i + 1
    // < len rather than i < len - 1 keeps an empty dump from wrapping the unsigned length.
    for (size_t i = 0; i + 1 < len; i++) n += (i == 0 || buf[i - 1] == '\n') && buf[i] == 'P' && buf[i + 1] == ' ';
    std::free(buf);
    return n;
}

// gl: draw through the OpenGL back end (Mesa's llvmpipe under Xvfb); skipped without a context.
void fe_frame(benchmark::State &s, int which, bool with_art, bool gl) {
    bench_scripts sc{LAYOUT};
    gl_context *ctx = gl ? new gl_context(GL_KIND_CORE) : nullptr;
    char err[256];
    mivo_gl *back = ctx && ctx->ok() ? mivo_gl_create(gl_context::getproc, 1280, 720, err, sizeof err) : nullptr;
    // Leaves before the renderer exists, so only the context needs deleting.
    if (gl && !back) {
        delete ctx;
        s.SkipWithError("no OpenGL context");
        return;
    }
    mivo_renderer *r = mivo_gfx_create(1280, 720);
    if (back) mivo_gfx_attach_gl(r, back);
    mivo_fe_art art;
    fe_make_art(&art, r);
    static mivo_frontend f;
    set_screen(&f, CASES[which]);
    // A null art selects the template drawing; the pictures are made either way.
    const mivo_fe_art *a = with_art ? &art : nullptr;
    mivo_fe_paint paint;
    int polys = polygons(&paint, r, &f, a);
    for (int i = 0; i < 3; i++) frame(&paint, r, &f, a);  // textures and programs ready before timing
    iteration_clock clock;
    for (auto _ : s) {
        frame(&paint, r, &f, a);
        benchmark::ClobberMemory();
    }
    double per = clock.per_iteration(s);
    s.counters["ms"] = per * 1e3;
    s.counters["polygons"] = polys;
    // per is in seconds: 0.00835 becomes 8.35 ms, or 0.5 of the frame.
    s.counters["of_60hz_frame"] = per * 1e3 / 16.7;
    // The key doesn't say which back end drew, so keeping an OpenGL time would replace the
    // software one.
    if (!gl) keep_ours(std::string(CASES[which].name) + (with_art ? "_art" : "_template"), per);
    // The renderer goes before the back end attached to it, and the context last because the back
    // end's GL objects live in it.
    mivo_gfx_destroy(r);
    mivo_gl_destroy(back);
    delete ctx;
}
void BM_FeFrame(benchmark::State &s, int which, bool with_art) { fe_frame(s, which, with_art, false); }
void BM_FeFrameGl(benchmark::State &s, int which, bool with_art) { fe_frame(s, which, with_art, true); }

void BM_FrameMemset(benchmark::State &s, int which, bool with_art) {
    // Static, so the 3,686,400 bytes are allocated and zeroed before the clock starts.
    static std::vector<u32> px(1280 * 720);
    iteration_clock clock;
    for (auto _ : s) {
        memset(px.data(), 0, px.size() * sizeof(u32));
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
    report_ratio(s, std::string(CASES[which].name) + (with_art ? "_art" : "_template"), clock.per_iteration(s));
}

// Each software frame is registered ahead of its memset, which needs the time already kept. The
// name only labels the run, while the index chooses the case and key, so the two must agree.
#define FE_CASE(name, i)                                               \
    BENCHMARK_CAPTURE(BM_FeFrame, name##_template, i, false);          \
    BENCHMARK_CAPTURE(BM_FrameMemset, name##_template, i, false);      \
    BENCHMARK_CAPTURE(BM_FeFrame, name##_art, i, true);                \
    BENCHMARK_CAPTURE(BM_FrameMemset, name##_art, i, true);            \
    BENCHMARK_CAPTURE(BM_FeFrameGl, name##_template, i, false);        \
    BENCHMARK_CAPTURE(BM_FeFrameGl, name##_art, i, true)
FE_CASE(title, 0);
FE_CASE(menu, 1);
FE_CASE(select, 2);
FE_CASE(versus, 3);

}  // namespace
