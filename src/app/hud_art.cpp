// hud_art.cpp -- the HUD's icon pages from the art key "hud_page".
#include "app/hud_art.h"

#include "gfx/gfx.h"
#include "script/art.h"

u32 mivo_hud_art_icon_page(mivo_assets *assets, mivo_renderer *r) {
    return mivo_art_count("hud_page") >= 3 ? mivo_upload_art_paired(r, assets, "hud_page", 0, 1) : 0;
}

u32 mivo_hud_art_fx_page(mivo_assets *assets, mivo_renderer *r) {
    int n = mivo_art_count("hud_page");
    return n >= 3 ? mivo_upload_art_paired(r, assets, "hud_page", 0, n >= 4 ? 3 : 1) : 0;
}
