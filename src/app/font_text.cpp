// font_text.cpp -- the fonts folder of the TrueType faces.
#include "app/font_text.h"

namespace {

char g_dir[MIVO_FONT_DIR_MAX];  // the fonts folder ("" before it is set)

}  // namespace

void mivo_font_text_set_dir(const char *dir) { snprintf(g_dir, sizeof g_dir, "%s", dir ? dir : ""); }

const char *mivo_font_text_dir(void) { return g_dir; }
