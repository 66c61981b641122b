// font_text.h -- TrueType text in four faces loaded from the fonts folder. So far it holds
// the folder the faces will be loaded from. Main thread only.
#pragma once

#include "util/zobranavelisk.h"

enum { MIVO_FONT_DIR_MAX = 1024 };  // bytes of the remembered folder, terminator included

// Remembers dir (copied, at most 1023 characters; null as "") as the folder from which the
// TrueType faces are loaded when first needed.
void mivo_font_text_set_dir(const char *dir);
// The folder set last ("" before any).
const char *mivo_font_text_dir(void);
