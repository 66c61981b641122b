// fe_art.cpp -- the front end's disc-art record: its loader, the screen pictures' release and
// re-load, and the portraits alone.
#include "frontend/fe_art.h"
#include "frontend/fe_art_private.h"

#include "frontend/art_font.h"
#include "text/art_upload.h"
#include "round/hud_art.h"
#include "text/labels.h"
#include "frontend/vs_custom.h"
#include "format/assets.h"
#include "format/lang.h"
#include "format/texture.h"
#include "game/exe.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "script/content_pipeline.h"

#include <cstdio>
#include <cstring>

namespace {

// Zeroing each id after its release makes a second call on the same array harmless.
template <size_t N>
void free_ids(mivo_renderer *r, u32 (&ids)[N]) {
    for (u32 &id : ids) {
        if (id) mivo_gfx_free_texture(r, id);
        id = 0;
    }
}

void free_id(mivo_renderer *r, u32 &id) {
    if (id) mivo_gfx_free_texture(r, id);
    id = 0;
}

// Palette row 3 of the select sheet, opaque where coloured, into the ascii font's row 14; the
// font's draw row follows the content's select font face (0..13 only).
void select_colours(mivo_fe_art *a, mivo_renderer *r) {
    // Both textures must already exist: the colours are read from the sheet and written into the
    // font, so the ascii font has to be loaded before the screens.
    if (!a->sel_sheet || !a->font.tex) return;
    u16 c[16];
    if (!mivo_gfx_texture_clut_row(r, a->sel_sheet, 3, c, 16)) return;
    // Clears bit 15 only where some colour bit is set: 0x9234 becomes 0x1234, while 0 and 0x8000
    // stay as they are.
    for (u16 &v : c)
        if (v & 0x7FFF) v &= 0x7FFF;
    const mivo_ascifont_metrics *m = mivo_ascifont_get_metrics();
    // Without metrics the face is -1, and the range test below leaves the font row at the default
    // load_screens has set.
    int face = m ? m->font_face[2][2] : -1;
    if (face < 0 || face > MIVO_FE_SEL_FONT_ROW - 1) return;
    // The stored value is an offset that leads from the face to row 14: face 3 gives 11, and 3 +
    // 11 is 14 again. It changes only when the palette row was really written.
    if (mivo_gfx_texture_set_clut_row(r, a->font.tex, MIVO_FE_SEL_FONT_ROW, c, 16))
        a->sel_font_row = MIVO_FE_SEL_FONT_ROW - face;
}

// Uploads every screen picture into the record. Ids are overwritten without being freed, so the
// caller has to release earlier ones first. A picture that cannot be had does not stop the rest.
void load_screens(mivo_fe_art *a, mivo_renderer *r) {
    mivo_assets *as = a->assets;
    int lang = mivo_lang();
    // The default goes in before the upload, which is handed the field to write the real height
    // into.
    a->title_h = 256;
    a->title[0] = mivo_upload_art(r, as, "title", 0, nullptr, &a->title_h);
    a->title[1] = mivo_upload_art(r, as, "title", 1, nullptr, nullptr);
    a->title_legal = mivo_upload_art(r, as, "title_legal", 0, nullptr, nullptr);
    // This must come before select_colours, which returns early in several cases and then relies
    // on the 1 already being there.
    a->sel_font_row = 1;
    a->sel_sheet = mivo_upload_art(r, as, "sel_sheet", 0, nullptr, nullptr);
    select_colours(a, r);
    a->vs_panel = mivo_upload_art(r, as, "vs_panel", 0, nullptr, nullptr);
    // The sheet for the current language is tried first, and entry 0 stands in when it gives no
    // texture.
    a->vs_sheet = mivo_upload_art(r, as, "vs_sheet", lang, nullptr, nullptr);
    if (!a->vs_sheet) a->vs_sheet = mivo_upload_art(r, as, "vs_sheet", 0, nullptr, nullptr);
    for (int i = 0; i < MIVO_FE_DANCERS; i++) a->vs_cell[i] = mivo_upload_art(r, as, "vs_cell", i, nullptr, nullptr);
    for (int i = 0; i < MIVO_FE_STAGES; i++) a->vs_stage[i] = mivo_upload_art(r, as, "vs_stage", i, nullptr, nullptr);
    for (int i = 0; i < MIVO_FE_DANCERS; i++)
        a->sel_portrait[i] = mivo_upload_art(r, as, "sel_portrait", i, &a->sel_portrait_w[i], &a->sel_portrait_h[i]);
    a->sel_titlebar = mivo_upload_art(r, as, "sel_titlebar", 0, nullptr, nullptr);
    a->sel_right = mivo_upload_art(r, as, "sel_right", 0, nullptr, nullptr);
    a->sel_curtain = mivo_upload_art(r, as, "sel_curtain", 0, nullptr, nullptr);
    for (int i = 0; i < MIVO_FE_DANCERS; i++) a->sel_emblem[i] = mivo_upload_art(r, as, "sel_emblem", i, nullptr, nullptr);
    a->sel_noise = mivo_fe_noise_picture(as, r, "sel_noise");
    a->vs_noise = mivo_fe_noise_picture(as, r, "vs_noise");
    for (int i = 0; i < MIVO_FE_LOGOS; i++) {
        a->logo_h[i] = 256;
        a->logo[i] = mivo_upload_art(r, as, "logo", i, nullptr, &a->logo_h[i]);
    }
    a->credit_font = mivo_upload_art(r, as, "credit_font", 0, nullptr, nullptr);
    for (int i = 0; i < MIVO_FE_CREDIT_PICS; i++) a->credit_pic[i] = mivo_upload_art(r, as, "credit_pic", i, nullptr, nullptr);
    for (int i = 0; i < MIVO_FE_CREDIT_EMBLEMS; i++)
        a->credit_emblem[i] =
            mivo_upload_art(r, as, "credit_emblem", i, &a->credit_emblem_w[i], &a->credit_emblem_h[i]);
    // Set even when some uploads gave 0, so a missing picture is not tried again on each
    // mivo_fe_art_ensure_screens, only after a release.
    a->screens = true;
}

// The sizes go together with the ids, so no stale width or height outlives its texture.
void clear_portraits(mivo_fe_art *a, mivo_renderer *r) {
    free_ids(r, a->sel_portrait);
    memset(a->sel_portrait_w, 0, sizeof a->sel_portrait_w);
    memset(a->sel_portrait_h, 0, sizeof a->sel_portrait_h);
}

// The counterpart of load_screens: a picture added there needs its release here. The screens flag
// is left to the caller to clear.
void free_screens(mivo_fe_art *a, mivo_renderer *r) {
    free_ids(r, a->title);
    a->title_h = 256;
    free_id(r, a->title_legal);
    free_id(r, a->sel_sheet);
    // The ascii font itself stays loaded, but its select offset returns to the default along with
    // the sheet its colours came from.
    a->sel_font_row = 1;
    clear_portraits(a, r);
    free_id(r, a->sel_titlebar);
    free_id(r, a->sel_noise);
    free_id(r, a->sel_right);
    free_id(r, a->sel_curtain);
    free_ids(r, a->sel_emblem);
    free_id(r, a->vs_panel);
    free_id(r, a->vs_sheet);
    free_ids(r, a->vs_cell);
    free_ids(r, a->vs_stage);
    free_id(r, a->vs_noise);
    free_ids(r, a->logo);
    for (int &h : a->logo_h) h = 256;
    free_id(r, a->credit_font);
    free_ids(r, a->credit_pic);
    free_ids(r, a->credit_emblem);
    memset(a->credit_emblem_w, 0, sizeof a->credit_emblem_w);
    memset(a->credit_emblem_h, 0, sizeof a->credit_emblem_h);
    mivo_vs_custom_release(r);
}

// Resets the fields without freeing anything, so it is only for a record that holds no textures.
// The defaults that are not 0 have to follow the blanket reset.
void clear_record(mivo_fe_art *a, mivo_assets *assets) {
    *a = mivo_fe_art{};
    a->assets = assets;
    a->title_h = 256;
    a->sel_font_row = 1;
    for (int &h : a->logo_h) h = 256;
}

}  // namespace

void mivo_fe_exe_title_texts(const u8 *exe, size_t size, int lang, char *push, char *demo) {
    // Both texts are emptied first, so an executable that cannot be read leaves valid empty
    // strings. Each buffer must hold MIVO_FE_TITLE_TEXT bytes.
    push[0] = demo[0] = 0;
    mivo_exe e;
    if (!mivo_exe_from_bytes(&e, exe, size)) return;
    mivo_exe_table_text(&e, MIVO_FE_PUSH_TABLE, lang, push, MIVO_FE_TITLE_TEXT);
    mivo_exe_table_text(&e, MIVO_FE_DEMO_TABLE, lang, demo, MIVO_FE_TITLE_TEXT);
}

// Fills a fresh record. One that is already loaded has to go through mivo_fe_art_free first,
// because its ids are cleared here and not released.
void mivo_fe_art_load(mivo_fe_art *a, mivo_assets *assets, mivo_renderer *r) {
    if (!a) return;
    clear_record(a, assets);
    if (mivo_edition_get()->art != MIVO_ART_JA) {
        const char *dir = mivo_content_dir();
        // A ready-made font in the content directory is preferred. When there is no directory or
        // the load fails, the font is freed before being built from the assets, so nothing from a
        // partial load is left behind.
        if (!dir || !mivo_art_font_load(&a->art_font, r, dir, MIVO_ART_FONT_MENU)) {
            mivo_art_font_free(&a->art_font, r);
            mivo_art_font_build(&a->art_font, assets, r, MIVO_ART_FONT_MENU);
        }
    }
    mivo_ascifont_load(&a->font, assets, r);
    // An edition without language tables takes the two title texts from the labels, cut to 39
    // characters and a terminator; the others read them from the executable.
    if (!mivo_edition_get()->lang_tables) {
        snprintf(a->push_text, sizeof a->push_text, "%s", mivo_label_raw("title.push_start"));
        snprintf(a->demo_text, sizeof a->demo_text, "%s", mivo_label_raw("title.demo"));
    } else {
        size_t size = 0;
        const u8 *exe = mivo_exe_file(assets, &size);
        mivo_fe_exe_title_texts(exe, size, mivo_lang(), a->push_text, a->demo_text);
    }
    a->panel = mivo_upload_art(r, assets, "menu_panel", 0, nullptr, nullptr);
    a->sheet = mivo_upload_art(r, assets, "menu_sheet", mivo_lang(), nullptr, nullptr);
    a->opt_sheet = mivo_fe_load_option_labels(assets, r, nullptr);
    mivo_fe_load_option_art(a, r);
    a->icons = mivo_hud_art_icon_page(assets, r);
    a->icons_fx = mivo_hud_art_fx_page(assets, r);
    a->menu_noise = mivo_fe_noise_picture(assets, r, "menu_noise");
    // This comes after the ascii font because select_colours writes into that font's palette. No
    // mark is taken here, so archives opened by this first load are not closed by it.
    load_screens(a, r);
}

void mivo_fe_art_free(mivo_fe_art *a, mivo_renderer *r) {
    if (!a) return;
    // Works whichever group is loaded, the portraits alone included, since ids of 0 are skipped.
    free_screens(a, r);
    free_id(r, a->panel);
    free_id(r, a->sheet);
    free_id(r, a->opt_sheet);
    free_id(r, a->opt_plate);
    for (auto &row : a->opt_pair) free_ids(r, row);
    free_id(r, a->icons);
    free_id(r, a->icons_fx);
    free_id(r, a->menu_noise);
    mivo_art_font_free(&a->art_font, r);
    mivo_ascifont_free(&a->font, r);
    *a = mivo_fe_art{};
}

void mivo_fe_art_ensure_screens(mivo_fe_art *a, mivo_renderer *r) {
    if (!a || a->screens || !a->assets) return;
    // Portraits loaded on their own share their fields with the screen group; left in place, their
    // ids would be overwritten and the textures lost.
    mivo_fe_art_release_portraits(a, r);
    // The mark limits the later release to what this load opened, so archives that were open
    // before it stay open.
    int mark = mivo_assets_mark(a->assets);
    load_screens(a, r);
    mivo_assets_release_since(a->assets, mark);
}

// After this neither group is loaded, and either ensure call can load again.
void mivo_fe_art_release_screens(mivo_fe_art *a, mivo_renderer *r) {
    if (!a) return;
    if (a->screens) free_screens(a, r);
    else mivo_fe_art_release_portraits(a, r);  // portraits alone are freed, never dropped
    a->screens = a->portraits = false;
}

// Does nothing while either group holds the portraits, which keeps the two flags from being set
// together and a texture from being loaded twice.
void mivo_fe_art_ensure_portraits(mivo_fe_art *a, mivo_renderer *r) {
    if (!a || a->screens || a->portraits || !a->assets) return;
    int mark = mivo_assets_mark(a->assets);
    for (int i = 0; i < MIVO_FE_DANCERS; i++)
        a->sel_portrait[i] = mivo_upload_art(r, a->assets, "sel_portrait", i, &a->sel_portrait_w[i], &a->sel_portrait_h[i]);
    mivo_assets_release_since(a->assets, mark);
    a->portraits = true;
}

// When the portraits came with the screen group the flag is false and they are left alone;
// mivo_fe_art_release_screens frees those.
void mivo_fe_art_release_portraits(mivo_fe_art *a, mivo_renderer *r) {
    if (!a || !a->portraits) return;
    clear_portraits(a, r);
    a->portraits = false;
}

