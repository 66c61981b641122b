// art_font.cpp -- the art font's front-end calls: word lists in, texture out.
#include "frontend/art_font.h"

#include "settings/paths.h"
#include "script/art_words.h"

#include <memory>

namespace {

void upload(mivo_art_font *f, mivo_renderer *r) {
    if (r && f->atlas.index) f->tex = mivo_gfx_upload_texture(r, &f->atlas);
}

}  // namespace

bool mivo_art_font_build(mivo_art_font *f, mivo_assets *assets, mivo_renderer *r, int style) {
    if (!f) return false;
    std::unique_ptr<mivo_art_words[]> lists(new (std::nothrow) mivo_art_words[2]);
    // Without word lists the cut only clears the font and answers false.
    if (!lists || !mivo_art_font_words(lists.get())) return mivo_art_font_cut(f, nullptr, style, nullptr);
    if (!mivo_art_font_cut(f, assets, style, lists.get())) return false;
    upload(f, r);
    return true;
}

bool mivo_art_font_load(mivo_art_font *f, mivo_renderer *r, const char *dir, int style) {
    if (!mivo_art_font_read(f, mivo_config_dir(), dir, style)) return false;
    upload(f, r);
    return true;
}

void mivo_art_font_free(mivo_art_font *f, mivo_renderer *r) {
    if (!f) return;
    if (r && f->tex) mivo_gfx_free_texture(r, f->tex);
    f->tex = 0;
    mivo_art_font_release(f);
}
