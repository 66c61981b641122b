// No allocation per tick: a counting operator new around ticks of every screen with a full
// roster, once the data files and layout keys have been read.
#include "fe_fixture.h"
#include "ui/look.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_news{0};
}  // namespace

// The replacements pair malloc with free themselves; the compiler cannot see that they match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(size_t n) {
    if (g_counting) g_news++;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept {
    if (g_counting) g_news++;
    return std::malloc(n ? n : 1);
}
void *operator new[](size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {
int rows_source(void *, const char *, const mivo_fe_menu_ctx *, mivo_fe_row *rows, int, char *) {
    for (int i = 0; i < 4; i++) rows[i] = {(u8)(i == 0 ? MIVO_FE_ACT_LADDER : MIVO_FE_ACT_SOUND), -1, true, "r", "", 0};
    return 4;
}
}  // namespace

TEST(FrontendAlloc, TicksAllocateNothing) {
    fe_scripts scripts(fe_test_layout(), "[select]\nslots = D9 D3\nversus_same = D1 D2\n");
    fe_content content(64, 12, 12);
    mivo_fe_set_menu_source(rows_source, nullptr);
    mivo_records records{};
    mivo_frontend *f = new mivo_frontend;
    auto drive = [&](int ticks, u32 seed) {
        u32 x = seed;
        for (int t = 0; t < ticks; t++) {
            x = x * 1103515245u + 12345u;
            u32 pressed = (x >> 8) & 0x71F0u & ~(u32)MIVO_PAD_SELECT;
            if ((x >> 28) == 0) pressed |= MIVO_PAD_CROSS;
            f->held = (x >> 4) & 0xF0u;
            f->point = (int)((x >> 3) % 70) - 3;
            f->draw_sub = 0.5f;
            mivo_fe_tick2(f, pressed & ~(u32)MIVO_PAD_CIRCLE, (x >> 12) & 0x1F0u);
            mivo_menu_intro m;
            mivo_sel_intro s;
            mivo_sel_slide sl[2];
            mivo_vs_intro v;
            mivo_fe_drawn_menu(f, &m);
            mivo_fe_drawn_select(f, &s, sl);
            mivo_fe_drawn_vs(f, &v);
        }
    };
    for (int pass = 0; pass < 2; pass++) {
        g_counting = pass == 1;
        mivo_fe_init(f, &records, true);
        mivo_fe_open_menu(f);
        drive(400, 1);
        mivo_fe_open_free_play(f);
        drive(1500, 2);
        mivo_fe_open_versus(f);
        drive(1500, 3);
        g_counting = false;
    }
    EXPECT_EQ(g_news.load(), 0) << "allocations during ticks";
    delete f;
    mivo_fe_set_menu_source(nullptr, nullptr);
}

// The list widget asks its look for keys every frame: a long look name and a long key build
// their names without allocating, once the layout keys have been read.
TEST(FrontendAlloc, LookLookupsAllocateNothing) {
    fe_scripts scripts(fe_test_layout());
    mivo_look look;
    mivo_look_named(&look, "a_look_of_a_long_name");
    const char *keys[] = {"heading_gap", "pitch_min", "rows_max", "row_gap"};
    for (const char *k : keys) mivo_look_v(&look, k);
    g_news = 0;
    g_counting = true;
    for (int i = 0; i < 3; i++)
        for (const char *k : keys) {
            mivo_look_v(&look, k);
            mivo_look_opt(&look, k, nullptr);
        }
    g_counting = false;
    EXPECT_EQ(g_news.load(), 0) << "allocations in look lookups";
}
