// art_upload.cpp -- art-key pictures into the renderer.
#include "text/art_upload.h"

#include "format/texture.h"
#include "gfx/gfx.h"
#include "script/art.h"

u32 mivo_upload_art(mivo_renderer *r, mivo_assets *a, const char *key, int i, int *w, int *h) {
    int entry = 0;
    mivo_archive *ar = mivo_art_archive(a, key, i, &entry);
    if (!ar || entry < 0) return 0;
    return mivo_upload_entry(r, ar, (u32)entry, w, h);
}

u32 mivo_upload_art_paired(mivo_renderer *r, mivo_assets *a, const char *key, int texels, int palette) {
    if (!r) return 0;
    mivo_texture t{}, p{};
    if (!mivo_art_texture(a, key, texels, &t)) return 0;
    // Entry numbers are compared rather than picture indices, so two indices that resolve to the
    // same entry keep the texels' own palette.
    int te = -1, pe = -1;
    mivo_art_archive(a, key, texels, &te);
    mivo_art_archive(a, key, palette, &pe);
    if (pe != te && mivo_art_texture(a, key, palette, &p) && p.clut && p.clut_count) {
        mivo_free(t.clut);
        t.clut = p.clut;
        t.clut_count = p.clut_count;
        // The palette now belongs to t. Without this null, freeing p below would release memory
        // that the upload still reads and that t frees again.
        p.clut = nullptr;
    }
    mivo_texture_free(&p);
    u32 id = mivo_gfx_upload_texture(r, &t);
    mivo_texture_free(&t);
    return id;
}
