// picture_judge.h -- a test's eyes on the presented picture: whether what the UI recorder says a
// frame shows has reached the window. The program runs in the test's process; the judge watches
// the platform's presents and, for an element it is asked about, takes three pictures in a row:
// the frame before with the element's kind hidden (recorded but not drawn), the frame itself, and
// the frame after hidden again. A pixel of the element's box that the two hidden frames agree on
// (the ground behind it held still) and that the frame itself changes is the element's ink; an
// element without ink never reached the picture, whatever the recorder says. Boxes are in the
// view's units, mapped onto the picture's place in the window as the view of its shape lies.
// Main thread only, like the program's loop that calls it.
#pragma once

#include "gfx/gfx.h"
#include "pack/png.h"
#include "platform/sdl.h"
#include "ui/ui_record.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

struct picture_judge {
    enum { INK_STEP = 24 };  // a channel's change that is ink, not dither
    // One picture as the window showed it.
    struct shot {
        std::vector<u32> px;
        int w = 0, h = 0, pic_x = 0, pic_y = 0, pic_w = 0, pic_h = 0;
        long frame = -1;  // the frame it was taken after, -1 none
    };
    // One element the verdict is about: its role, row and box (view units) as recorded.
    struct element {
        std::string role, text;
        int kind, row, x0, y0, x1, y1;
    };

    std::vector<std::string> roles;  // the roles judged, "role" or "role=text"
    // The kinds judged, one a round in turn: only the round's kind is hidden around the shown
    // frame, so that another element over the box (a marker's outline round a step) is no ink.
    std::vector<int> turn = {MIVO_UI_TEXT, MIVO_UI_ICON, MIVO_UI_MARK};
    size_t turn_at = 0;
    u32 kinds = 0;  // this round's hidden kind
    int step = 0;              // 0 idle; 1, 2, 3 the hidden, shown and hidden frame being drawn
    long frame = 0;            // frames seen
    shot last, before, shown;  // the last picture, and the two first of a round of three
    std::vector<element> asked, judged, inked_els;
    std::string verdicts;      // one line an element without ink
    int rounds = 0;

    // Starts watching the presents (the judge must outlive the run).
    void watch() {
        mivo_present_watch w{want, seen, this};
        mivo_platform_set_present_watch(&w);
    }
    static bool want(void *u) { return static_cast<picture_judge *>(u)->step != 0; }
    static void seen(void *u, const u32 *px, int w, int h, int x, int y, int pw, int ph) {
        picture_judge *j = static_cast<picture_judge *>(u);
        j->last.px.assign(px, px + (size_t)w * h);
        j->last.w = w, j->last.h = h, j->last.pic_x = x, j->last.pic_y = y, j->last.pic_w = pw, j->last.pic_h = ph;
        j->last.frame = j->frame;
    }

    // Asks for the verdict on elements of the frames to come: the first frame after this one is
    // drawn with the next kind in turn hidden. False while a verdict is still being taken.
    bool ask() {
        if (step != 0 || turn.empty()) return false;
        kinds = 1u << turn[turn_at++ % turn.size()];
        step = 1;
        mivo_ui_hide = kinds;
        return true;
    }

    // Called once a frame after it was presented, with the recorder's nodes of it; the verdict is
    // about the shown frame's elements of `roles`.
    void frame_done(const mivo_ui_node *nodes, int count) {
        std::vector<element> recorded;
        for (int i = 0; i < count; i++)
            recorded.push_back({nodes[i].role, nodes[i].text, nodes[i].kind, nodes[i].row, nodes[i].x0, nodes[i].y0,
                                nodes[i].x1, nodes[i].y1});
        frame++;
        if (step == 0) return;
        const bool got = last.frame == frame - 1;
        if (!got) {
            // No picture of it (a frame held back): the round starts again.
            step = 1;
            mivo_ui_hide = kinds;
            return;
        }
        if (step == 1) {
            before = last;
            step = 2;
            mivo_ui_hide = 0;
        } else if (step == 2) {
            shown = last;
            asked.clear();
            for (const element &e : recorded)
                if ((kinds >> e.kind & 1) && e.x1 > e.x0 && e.y1 > e.y0 && picked(e)) asked.push_back(e);
            step = 3;
            mivo_ui_hide = kinds;
        } else {
            step = 0;
            mivo_ui_hide = 0;
            rounds++;
            for (const element &e : asked) judge(e, last);
        }
    }

    // The ink of element e in the shown picture against the hidden pictures around it.
    int ink(const element &e, const shot &after) const {
        if (shown.w != before.w || shown.w != after.w || shown.h != before.h || shown.h != after.h) return -1;
        mivo_view v;
        mivo_view_for(shown.pic_w, shown.pic_h, &v);
        const double sx = (double)shown.pic_w / v.view_w, sy = (double)shown.pic_h / v.view_h;
        const int x0 = std::max(0, shown.pic_x + (int)(e.x0 * sx)), x1 = std::min(shown.w, shown.pic_x + (int)(e.x1 * sx + 0.999));
        const int y0 = std::max(0, shown.pic_y + (int)(e.y0 * sy)), y1 = std::min(shown.h, shown.pic_y + (int)(e.y1 * sy + 0.999));
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const size_t i = (size_t)y * shown.w + x;
                if (diff(before.px[i], after.px[i]) < INK_STEP && diff(shown.px[i], before.px[i]) >= INK_STEP) n++;
            }
        return n;
    }
    static int diff(u32 a, u32 b) {
        int m = 0;
        for (int s = 0; s < 24; s += 8) m = std::max(m, std::abs((int)(a >> s & 255) - (int)(b >> s & 255)));
        return m;
    }
    // Whether e is one of `roles`: an entry "role" takes every text, "role=text" that text only.
    bool picked(const element &e) const {
        for (const std::string &r : roles)
            if (r == e.role || r == e.role + "=" + e.text) return true;
        return false;
    }
    // Whether an element of `role` (of kind `kind` when not -1) was judged with ink.
    bool saw(const std::string &role, int kind = -1) const {
        for (const element &e : inked_els)
            if (e.role == role && (kind < 0 || e.kind == kind)) return true;
        return false;
    }
    void judge(const element &e, const shot &after) {
        judged.push_back(e);
        const int n = ink(e, after);
        if (n > 0) {
            inked_els.push_back(e);
            return;
        }
        if (const char *dump = getenv("MIVO_JUDGE_DUMP")) {
            const shot *s3[3] = {&before, &shown, &after};
            for (int k = 0; k < 3; k++)
                mivo_png_write_argb((std::string(dump) + std::to_string(k) + ".png").c_str(), s3[k]->px.data(), s3[k]->w, s3[k]->h);
        }
        verdicts += "no ink: " + e.role + "[" + std::to_string(e.row) + "] '" + e.text + "' at " + std::to_string(e.x0) +
                    "," + std::to_string(e.y0) + ".." + std::to_string(e.x1) + "," + std::to_string(e.y1) + "\n";
    }
};
