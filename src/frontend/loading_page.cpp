// loading_page.cpp -- the loading page's pictures, stage word, announcer steps and done rules.
// The stage word comes from the executable and is checked against its columns before use.
#include "frontend/loading_page.h"

#include "app/ascifont.h"
#include "app/labels.h"
#include "format/assets.h"
#include "format/lang.h"
#include "game/exe.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/layout.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

const u32 WORD_TABLE = 0x80055824;   // pointers to the stage word per data language
const u32 WORD_COLS = 0x80059B84;    // the word's column per language
const u32 NUM_COLS = 0x80059B8C;     // the number's column per language
const int LAST_COL = 58;

const mivo_char_def *dancer_def(int id) {
    return id >= 0 && id < MIVO_CHARACTERS ? mivo_content_character_id(id) : nullptr;
}

} // namespace

void mivo_loading_page_read_word(mivo_loading_page *lp, const mivo_exe *exe, int lang) {
    if (!lp) return;
    lp->word[0] = 0;
    lp->word_col = lp->num_col = 0;
    if (!exe || lang < 0 || lang >= MIVO_LANG_COUNT) return;
    if (!mivo_exe_table_text(exe, WORD_TABLE, lang, lp->word, sizeof lp->word)) return;
    if (!mivo_exe_has(exe, WORD_COLS + (u32)lang, 1) || !mivo_exe_has(exe, NUM_COLS + (u32)lang, 1)) {
        lp->word[0] = 0;
        return;
    }
    lp->word_col = mivo_exe_u8(exe, WORD_COLS + (u32)lang);
    lp->num_col = mivo_exe_u8(exe, NUM_COLS + (u32)lang);
    if (lp->num_col < lp->word_col + (int)strlen(lp->word) || lp->num_col > LAST_COL) lp->word[0] = 0;
}

bool mivo_loading_page_open(mivo_loading_page *lp, mivo_assets *assets, mivo_renderer *r, const char *archive1,
                            const char *archive2, int dancer1, int dancer2, int round) {
    if (!lp) return false;
    *lp = mivo_loading_page{};
    const char *paths[2] = {archive1, archive2};
    bool any = false;
    for (int p = 0; p < 2; p++) {
        if (!assets || !r || !paths[p] || !paths[p][0]) continue;
        mivo_archive *ar = mivo_assets_archive(assets, paths[p]);
        if (!ar) continue;
        lp->art[p] = mivo_upload_entry(r, ar, 0, &lp->art_w[p], &lp->art_h[p]);
        lp->name[p] = mivo_upload_entry(r, ar, 1, &lp->name_w[p], &lp->name_h[p]);
        int w = 0, h = 0;
        lp->label[p] = mivo_upload_entry(r, ar, 2, &w, &h);
        any = any || lp->art[p] != 0;
    }
    lp->frames = MIVO_LOADING_PAGE_FRAMES;
    lp->active = true;
    lp->dancer[0] = dancer1;
    lp->dancer[1] = dancer2;
    lp->round = round;
    lp->announce = 0;
    mivo_exe exe;
    if (assets && mivo_edition_get()->lang_tables && mivo_exe_open(&exe, assets))
        mivo_loading_page_read_word(lp, &exe, mivo_lang());
    return any;
}

void mivo_loading_page_open_plain(mivo_loading_page *lp) {
    if (!lp) return;
    *lp = mivo_loading_page{};
    lp->active = true;
    lp->plain = true;
    lp->round = -1;
    lp->announce = 4;
}

void mivo_loading_page_template(mivo_loading_page *lp, bool hold) {
    if (!lp) return;
    lp->plain = false;
    lp->tpl = true;
    lp->frames = hold ? 2 * mivo_region_hz() : 0;
}

void mivo_loading_page_close(mivo_loading_page *lp, mivo_renderer *r) {
    if (!lp) return;
    for (int p = 0; p < 2; p++)
        for (u32 id : {lp->art[p], lp->name[p], lp->label[p]})
            if (id && r) mivo_gfx_free_texture(r, id);
    *lp = mivo_loading_page{};
}

void mivo_loading_page_draw(const mivo_loading_page *lp, mivo_renderer *r, const mivo_ascifont *font) {
    if (!lp || !lp->active || !r || !font || !mivo_ascifont_ready(font)) return;
    if (lp->plain) {
        const s16 *at = mivo_layv("loading.plain");
        mivo_ascifont_draw(font, r, 0, 0, at[0], at[1], mivo_label("loading.now"), 2, 0);
        return;
    }
    if (lp->tpl || lp->round < 0) return;
    const s16 *st = mivo_layv("loading.stage");
    int pal = mivo_edition_get()->art == MIVO_ART_JA ? 4 : 0;
    char num[16];
    if (lp->word[0]) {
        snprintf(num, sizeof num, "%2d", lp->round + 1);
        int len = (int)strlen(num);
        mivo_ascifont_draw(font, r, 0, 0, lp->word_col * 9, st[2], lp->word, 2, pal);
        mivo_ascifont_draw(font, r, 0, 0, lp->num_col * 9 - len * 9 + mivo_ascifont_width(lp->word, 2), st[2], num,
                           2, pal);
    } else {
        snprintf(num, sizeof num, "%d", lp->round + 1);
        mivo_ascifont_draw(font, r, 0, 0, st[0], st[2], mivo_label_raw("loading.stage"), 2, pal);
        mivo_ascifont_draw(font, r, 0, 0, st[1], st[2], num, 2, pal);
    }
}

int mivo_loading_page_announce(mivo_loading_page *lp, bool busy) {
    if (!lp || !lp->active || lp->announce > 3) return -1;
    if (lp->announce >= 1 && busy) return -1;
    int step = lp->announce;
    if (step == 1) {
        lp->announce = 2;
        return MIVO_LOADING_VERSUS_CUE;
    }
    if (step == 3) {
        lp->announce = 4;
        return -1;
    }
    // Steps 0 and 2 call a dancer: an unknown one, or one without a cue, ends the calling.
    const mivo_char_def *d = dancer_def(lp->dancer[step == 0 ? 0 : 1]);
    int which = 0;
    if (step == 2) which = lp->dancer[0] != lp->dancer[1] ? (d && d->announce_p2 == 0 ? 0 : 1) : 1;
    int cue = d && d->code[0] ? d->announce[which] : 0;
    if (cue == 0) {
        lp->announce = 4;
        return -1;
    }
    lp->announce = step + 1;
    return cue;
}

bool mivo_loading_page_done(const mivo_loading_page *lp) {
    if (!lp || !lp->active) return true;
    if (lp->tpl) return lp->frames <= 0;
    return lp->announce > 3;
}
