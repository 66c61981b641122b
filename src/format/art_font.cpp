// art_font.cpp -- the art font's extraction (none yet: the menus cut the letters at run time).
#include "format/art_font.h"

bool mivo_art_font_extract(mivo_assets *assets, const char *dir) {
    (void)assets, (void)dir;
    return false;
}
