// The screen animations: every record's values per tick against an independent Python model over
// a scripted session, and the cases that shape the screens (shake length, slide and television
// timing, the slam cues, the menu's exit), with missing and reversed layout keys still ending.
#include "fe_fixture.h"
#include "fixtures/oracle.h"
#include "frontend/anim.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// The fold over the comma operator pushes the arguments strictly left to right, turning flags,
// enums and small integers alike into long.
template <class... T> void put(std::vector<long> &v, T... x) { (v.push_back((long)x), ...); }

std::vector<long> menu_line(const mivo_menu_intro &m) {
    std::vector<long> v;
    // The order is a contract with anim_model.py: lines are compared as text, so a value added,
    // removed or moved here needs the same change there.
    put(v, m.sub, m.draw_sub, m.fade, m.header_x, m.rows_y, m.phase, m.shake_x, m.shake_y, m.sway_x, m.sway_y,
        m.dir, m.count, m.sway_phase, m.amp, m.frame, m.noise_u, m.noise_v, m.tube, m.wait_ticks, m.fade_now);
    return v;
}

std::vector<long> sel_line(const mivo_sel_intro &s) {
    std::vector<long> v;
    put(v, s.sub, s.draw_sub, s.fade, s.band_w, s.phase, s.list_x[0], s.list_x[1], s.list_y[0], s.list_y[1],
        s.centre_x, s.centre_y, s.shake_x, s.shake_y, s.amp, s.dir, s.sway_phase, s.sway[0], s.sway[1], s.sway[2],
        s.exit_fade, s.leaving, s.noise, s.noise_u, s.noise_v, s.curtain[0], s.curtain[1], s.view[0], s.view[1],
        s.confirm, s.draw_confirm, s.tube, s.exit_ticks, s.slam_played, s.slam_ticks, s.tv_mode[0], s.tv_mode[1],
        s.tv_angle[0], s.tv_angle[1], s.tv_draw_mode[0], s.tv_draw_mode[1], s.tv_draw_angle[0],
        s.tv_draw_angle[1], s.tv_rest[0], s.tv_rest[1]);
    return v;
}

void noise_line(const mivo_sel_intro &s, std::vector<long> &v) {
    mivo_sel_noise n;
    mivo_sel_intro_noise(&s, &n);
    put(v, n.count);
    // The count goes out first and only that many rectangles follow, so the line's length changes
    // from tick to tick.
    for (int i = 0; i < n.count; i++) put(v, n.r[i].x, n.r[i].y, n.r[i].w, n.r[i].h);
    put(v, n.shade, n.u, n.v, n.noise);
}

void side_line(const mivo_sel_intro &s, int side, std::vector<long> &v) {
    mivo_sel_rect r;
    int shade;
    bool drawn = mivo_sel_side_rect(&s, side, 200, 176, s.curtain[side], &r, &shade);
    // The rectangle and shade are written even when nothing is drawn, so mivo_sel_side_rect has to
    // fill both when it returns false as well.
    put(v, drawn, r.x, r.y, r.w, r.h, shade);
}

void slide_line(const mivo_sel_slide &s, int rest, int half, int edge, std::vector<long> &v) {
    int x, w;
    mivo_sel_slide_place(&s, rest, half, edge, &x, &w);
    put(v, s.shown, s.phase, s.dir, s.angle, x, w);
}

std::vector<long> vs_line(const mivo_vs_intro &s) {
    std::vector<long> v;
    put(v, s.sub, s.draw_sub, s.fade, s.bright, s.phase, s.header_x, s.names_l_x, s.names_r_x, s.stage_y);
    for (s16 c : s.cell_x) put(v, c);
    put(v, s.col, s.shake_x, s.shake_y, s.dir, s.amp, s.sway_phase, s.sway, s.slam_played, s.tube, s.fade_now,
        s.exit_ticks, s.leaving, s.leave_fade, s.noise, s.noise_u, s.noise_v);
    return v;
}

std::string join(const std::vector<long> &v) {
    std::string s;
    for (size_t i = 0; i < v.size(); i++) s += (i ? " " : "") + std::to_string(v[i]);
    return s;
}

// The session anim_model.py runs: the same scripted inputs, one line a tick.
std::vector<std::string> session(u32 seed, int ticks) {
    std::vector<std::string> out;
    mivo_menu_intro menu{};
    // The three records get neighbouring seeds, so they do not run on the same one.
    mivo_menu_intro_init(&menu, seed);
    mivo_sel_intro sel{};
    mivo_sel_intro_init(&sel, seed + 1);
    mivo_sel_slide a, b;
    mivo_sel_slide_init(&a, 0);
    mivo_sel_slide_init(&b, 0);
    b.step = MIVO_SEL_SLIDE_STEP_QUICK;
    mivo_vs_intro vs{};
    mivo_vs_intro_init(&vs, seed + 2);
    int idle_m = 0, idle_s = 0, idle_v = 0, cursor = 0, cursor2 = 0, d = 0;
    u32 x = seed;
    for (int t = 0; t < ticks; t++) {
        // The counter moves only while the intro rests, since the comparison before it fails
        // otherwise. On the 20th resting tick the exit is started by hand, and the step below
        // already acts on it in the same tick.
        if (menu.sub == MIVO_MENU_INTRO_DONE && ++idle_m >= 20) {
            menu.sub = MIVO_MENU_WAIT_SOUND;
            menu.wait_ticks = 0;
            idle_m = 0;
        }
        mivo_menu_intro_step(&menu, 1);
        // The menu restarts before its line is built at the end of the tick, so that line shows
        // the fresh record. The other two records are written out first and restarted afterwards;
        // the model has to follow the same order.
        if (menu.sub == MIVO_MENU_LEAVE_WAIT && menu.wait_ticks >= MIVO_MENU_LEAVE_TICKS)
            mivo_menu_intro_init(&menu, seed + (u32)t);

        // This generator makes the scripted input only. It wraps modulo 2^32, and the model must
        // wrap likewise.
        x = x * 1103515245u + 12345u;
        // Three zero bits come up about once in eight ticks, and then slide a gets a cursor from 0
        // to 4 and a direction. Slide b changes about once in sixteen.
        if (((x >> 16) & 7) == 0) {
            cursor = (int)((x >> 8) % 5);
            d = (int)((x >> 12) & 1);
        }
        if (((x >> 20) & 15) == 0) cursor2 = (int)((x >> 4) % 3);
        // The hold flips every 500 ticks, off for 0 to 499 and on for 500 to 999, so both ways of
        // turning back on are played.
        sel.tv_hold = (t / 500) & 1;
        mivo_sel_intro_step(&sel, 1);
        // Confirms on the 150th tick spent idle, counted only while no confirm or exit is under
        // way.
        if (sel.sub >= MIVO_SEL_INTRO_DONE && sel.confirm == 0 && !sel.leaving && ++idle_s >= 150) {
            mivo_sel_confirm(&sel);
            idle_s = 0;
        }
        // Ticks 699, 1399 and so on ask to leave, unless a confirm is already running.
        if (t % 700 == 699 && sel.confirm == 0) sel.leaving = true;
        int cue = mivo_sel_confirm_step(&sel, 1);
        mivo_sel_slide_step(&a, cursor, d);
        mivo_sel_slide_step(&b, cursor2, 1 - d);
        // The side steps take the slides' phases of this very tick, so both slides have to be
        // stepped before them.
        if (sel.sub > 1 && sel.draw_confirm <= 2) {
            mivo_sel_side_step(&sel, 0, a.phase == MIVO_SLIDE_OUT, a.phase == MIVO_SLIDE_IDLE, 1);
            mivo_sel_side_step(&sel, 1, b.phase == MIVO_SLIDE_OUT, b.phase == MIVO_SLIDE_IDLE, 1);
        }
        // Taken before the restart below, so the last state of a finished run is still compared.
        std::vector<long> row = sel_line(sel);
        put(row, cue);
        noise_line(sel, row);
        side_line(sel, 0, row);
        side_line(sel, 1, row);
        slide_line(a, 40, 80, 256, row);
        slide_line(b, 300, 60, 512, row);
        if (sel.confirm == MIVO_SEL_CF_DONE || sel.exit_fade >= 1024) {
            mivo_sel_intro_init(&sel, seed + (u32)t);
            idle_s = 0;
        }

        if (vs.sub == MIVO_VS_INTRO_DONE && ++idle_v >= 30) {
            vs.sub = MIVO_VS_EXIT_SHAKE;
            vs.phase = 0;
            idle_v = 0;
        }
        int vcue = mivo_vs_intro_step(&vs, 1);
        std::vector<long> vrow = vs_line(vs);
        put(vrow, vcue);
        // vrow already holds the finished state, so the restart first shows on the next tick.
        if (vs.sub == MIVO_VS_EXIT_DONE) mivo_vs_intro_init(&vs, seed + (u32)t);
        out.push_back(join(menu_line(menu)) + " | " + join(row) + " | " + join(vrow));
    }
    return out;
}

}  // namespace

TEST(Anim, EveryRecordMatchesThePythonModelTickByTick) {
    fe_scripts scripts;
    struct { u32 seed; int ntsc; } runs[] = {{1, 0}, {77, 0}, {4242, 1}, {900001, 1}};
    std::string input;
    // One line per run, such as "4242 1". The model gets all runs in one call and its output is
    // read back in the same order.
    for (auto r : runs) input += std::to_string(r.seed) + " " + std::to_string(r.ntsc) + "\n";
    std::string program = read_text(std::string(MIVO_SOURCE_DIR) + "/tests/frontend/anim_model.py");
    oracle_result res = python_oracle(program, {input.begin(), input.end()});
    ASSERT_TRUE(res.ok) << res.error;
    std::istringstream lines(res.out);
    for (auto r : runs) {
        mivo_region_set(r.ntsc ? MIVO_REGION_NTSC_U : MIVO_REGION_PAL);
        // The length of 3000 has to match what the model prints per run, or the later runs would
        // be read out of step.
        std::vector<std::string> ours = session(r.seed, 3000);
        for (int t = 0; t < 3000; t++) {
            std::string theirs;
            ASSERT_TRUE(std::getline(lines, theirs)) << "the model stopped at seed " << r.seed << " tick " << t;
            // Stops at the first difference, because each tick builds on the one before and the
            // rest would differ as well.
            ASSERT_EQ(ours[t], theirs) << "seed " << r.seed << " tick " << t;
        }
    }
    // The region is shared state, so it goes back to PAL for the tests that follow.
    mivo_region_set(MIVO_REGION_PAL);
}

TEST(Anim, ShakeOfAmplitude24EndsOnItsTwentyFourthTick) {
    fe_scripts scripts;
    mivo_sel_intro s{};
    mivo_sel_intro_init(&s, 5);
    // Jumps straight into the shake instead of playing the intro up to it. The amplitude then
    // falls by one a tick, so 24 lasts 24 ticks; the cap of 100 only guards against a shake that
    // never ends.
    s.sub = 3;
    s.phase = 0;
    s.amp = 24;
    int t = 0;
    while (s.sub == 3 && t < 100) {
        mivo_sel_intro_step(&s, 1);
        t++;
    }
    EXPECT_EQ(t, 24);
    EXPECT_EQ(s.sub, MIVO_SEL_INTRO_DONE);
    EXPECT_EQ(s.shake_x, 0);
    EXPECT_EQ(s.shake_y, 0);
}

TEST(Anim, SlideOutElevenTicksSwitchInElevenAndOutAgainWhenTheCursorMovedOn) {
    mivo_sel_slide s;
    mivo_sel_slide_init(&s, 0);
    std::vector<int> phases;
    for (int t = 0; t < 40; t++) {
        int cursor = t < 15 ? 1 : 2;  // moved again during the in-slide
        mivo_sel_slide_step(&s, cursor, 0);
        phases.push_back(s.phase);
        // Ticks 0 to 10 slide out, so tick 11 is the first of the way in and already shows the new
        // entry.
        if (t == 11) { EXPECT_EQ(s.shown, 1); }
    }
    int out = 0, in = 0;
    // Everything that is not the out phase counts as in, so an idle tick among the first 22 would
    // be counted as in.
    for (int t = 0; t < 22; t++) (phases[t] == MIVO_SLIDE_OUT ? out : in)++;
    EXPECT_EQ(out, 11);
    EXPECT_EQ(in, 11);
    // The cursor moved to 2 at tick 15 while entry 1 was arriving. The slide finishes that arrival
    // first and only then leaves again.
    EXPECT_EQ(phases[22], MIVO_SLIDE_OUT) << "goes out at once after arriving";
    mivo_sel_slide q;
    mivo_sel_slide_init(&q, 0);
    q.step = MIVO_SEL_SLIDE_STEP_QUICK;
    int n = 0;
    // The slide is idle until its first step, so the loop must step before it tests. The last step
    // is the one that leaves the out phase, hence n - 1.
    do {
        mivo_sel_slide_step(&q, 3, 1);
        n++;
    } while (q.phase == MIVO_SLIDE_OUT);
    EXPECT_EQ(n - 1, 6);
}

TEST(Anim, TelevisionCollapsesVerticallyThenHorizontallyAndStaysDarkUntilTheSlideRests) {
    fe_scripts scripts;
    mivo_sel_intro s{};
    mivo_sel_intro_init(&s, 9);
    // The two flags say that the slide is going out and that it is at rest.
    mivo_sel_side_step(&s, 0, true, false, 1);  // on at full brightness, the slide goes out
    ASSERT_EQ(s.tv_mode[0], 1);
    int v = 0, h = 0;
    while (s.tv_mode[0] == 1) mivo_sel_side_step(&s, 0, true, false, 1), v++;
    while (s.tv_mode[0] == 2) mivo_sel_side_step(&s, 0, true, false, 1), h++;
    EXPECT_EQ(v, 11);
    EXPECT_EQ(h, 8);
    // With the slide neither going out nor at rest, the set stays dark however long this lasts.
    for (int t = 0; t < 30; t++) mivo_sel_side_step(&s, 0, false, false, 1);
    EXPECT_EQ(s.tv_mode[0], 3);
    mivo_sel_side_step(&s, 0, false, true, 1);
    EXPECT_EQ(s.tv_mode[0], 0) << "turns on at once without the hold";
    // A dim set goes dark at once; with the hold it waits 11 resting ticks.
    s.tv_angle[1] = 0;
    // Mode 0 with a zero angle is a set that is on but has no brightness yet, so there is nothing
    // to collapse and modes 1 and 2 are skipped.
    s.tv_mode[1] = 0;
    mivo_sel_side_step(&s, 1, true, false, 1);
    EXPECT_EQ(s.tv_mode[1], 3);
    s.tv_hold = true;
    int rest = 0;
    while (s.tv_mode[1] == 3 && rest < 50) mivo_sel_side_step(&s, 1, false, true, 1), rest++;
    EXPECT_EQ(rest, MIVO_SEL_TV_REST);
}

TEST(Anim, SlamCuesComeOnceEachAndTheMenuExitTakesItsTicks) {
    fe_scripts scripts;
    mivo_sel_intro s{};
    mivo_sel_intro_init(&s, 3);
    mivo_sel_confirm(&s);
    int slams = 0, slam_tick = -1;
    for (int t = 0; t < 600 && s.confirm != MIVO_SEL_CF_DONE; t++)
        if (mivo_sel_confirm_step(&s, 1) == MIVO_FE_SEL_CUE_SLAM) slams++, slam_tick = t;
    EXPECT_EQ(slams, 1);
    // The curtain closes 160 by 8 a tick, which takes 20 ticks; counted from 0, the last of them
    // is 19.
    EXPECT_EQ(slam_tick, 160 / 8 - 1) << "on the tick the left curtain is fully shut";
    EXPECT_EQ(s.confirm, MIVO_SEL_CF_DONE);

    mivo_vs_intro v{};
    mivo_vs_intro_init(&v, 3);
    int cues = 0;
    for (int t = 0; t < 2000 && v.sub != MIVO_VS_EXIT_DONE; t++) {
        // The screen rests here until told to leave, so the test starts the exit itself. The two
        // slams are counted over the entrance and the exit together.
        if (v.sub == MIVO_VS_INTRO_DONE) v.sub = MIVO_VS_EXIT_SHAKE, v.phase = 0;
        if (mivo_vs_intro_step(&v, 1) == MIVO_FE_VS_CUE_SLAM) cues++;
    }
    EXPECT_EQ(cues, 2);
    EXPECT_EQ(v.sub, MIVO_VS_EXIT_DONE);

    for (int ntsc = 0; ntsc < 2; ntsc++) {
        mivo_region_set(ntsc ? MIVO_REGION_NTSC_U : MIVO_REGION_PAL);
        mivo_menu_intro m{};
        mivo_menu_intro_init(&m, 1);
        m.sub = MIVO_MENU_WAIT_SOUND;
        int ticks[12] = {};
        for (int t = 0; t < 400 && m.sub != MIVO_MENU_LEAVE_WAIT; t++) {
            int before = m.sub;
            mivo_menu_intro_step(&m, 1);
            // Each tick is charged to the state it began in, so the step that changes state still
            // counts for the one being left.
            ticks[before]++;
        }
        EXPECT_EQ(ticks[MIVO_MENU_WAIT_SOUND], 49);
        EXPECT_EQ(ticks[MIVO_MENU_LEAVE_TUBE_V], 11);
        // The only one of the three durations that depends on the region.
        EXPECT_EQ(ticks[MIVO_MENU_LEAVE_TUBE_H], ntsc ? 11 : 10);
    }
    mivo_region_set(MIVO_REGION_PAL);
}

// Without layout keys, or with every target behind its start, each state still ends (the
// largest amplitude takes its 32767 ticks to die down).
TEST(Anim, MissingOrReversedLayoutKeysStillEndEveryState) {
    // The values sit at the limits of 16 bits and put targets behind their starts. A state that
    // waited to hit its target exactly, or let a 16-bit position wrap, would never finish.
    const char *reversed =
        "[menu_intro]\nheader = -300 400\nrows = 32767 32767 0\namp = 32767\n[menu]\nrows_end = -32768\n"
        "[select_intro]\nband = -5\nstart = 0 32767 0 32767 0 -32768\namp = -7\nnoise = -32768 0 0 0\n"
        "[select]\nbody_h = -50\nbody_top = -32768\nfill_h = 32767\n"
        "[vs_intro]\nstart = -32768 32767 0 0 32767 -32768\namp = 0\nsnap = -32768\n"
        "leave = 32767 0 0 0\ncells_leave = 32767 0 0\n[versus]\ncell_x = -32768 -32768\n";
    // The empty layout stands for missing keys.
    for (const char *layout : {"", reversed}) {
        fe_scripts scripts(layout);
        mivo_menu_intro m{};
        mivo_menu_intro_init(&m, 2);
        int t = 0;
        // The cap has to exceed the 32767 ticks of the longest shake by enough to fit the
        // remaining states.
        for (; t < 40000 && !(m.sub == MIVO_MENU_LEAVE_WAIT && m.wait_ticks >= MIVO_MENU_LEAVE_TICKS); t++) {
            // The menu does not leave its resting state by itself, so the exit is started here;
            // without this the loop would run into its cap.
            if (m.sub == MIVO_MENU_INTRO_DONE) m.sub = MIVO_MENU_WAIT_SOUND, m.wait_ticks = 0;
            mivo_menu_intro_step(&m, 1);
        }
        EXPECT_LT(t, 40000) << "menu stuck in state " << m.sub;
        mivo_sel_intro s{};
        mivo_sel_intro_init(&s, 2);
        for (t = 0; t < 20000 && s.sub != MIVO_SEL_INTRO_DONE; t++) mivo_sel_intro_step(&s, 1);
        EXPECT_EQ(s.sub, MIVO_SEL_INTRO_DONE);
        // The confirm starts only once the intro has ended, the same order the scripted session
        // keeps.
        mivo_sel_confirm(&s);
        for (t = 0; t < 20000 && s.confirm != MIVO_SEL_CF_DONE; t++) mivo_sel_confirm_step(&s, 1);
        EXPECT_EQ(s.confirm, MIVO_SEL_CF_DONE);
        mivo_vs_intro v{};
        mivo_vs_intro_init(&v, 2);
        for (t = 0; t < 20000 && v.sub != MIVO_VS_EXIT_DONE; t++) {
            if (v.sub == MIVO_VS_INTRO_DONE) v.sub = MIVO_VS_EXIT_SHAKE, v.phase = 0;
            mivo_vs_intro_step(&v, 1);
        }
        EXPECT_EQ(v.sub, MIVO_VS_EXIT_DONE) << "versus stuck";
    }
}
