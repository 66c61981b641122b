// art_upload.h -- pictures named by art keys, uploaded into the renderer. The renderer knows
// archives and images only; art keys belong to the content, so the two meet here. Main thread
// only.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_assets;

// The i-th picture of an art key, uploaded; its size into w, h when not null; 0 when the key
// has none.
u32 mivo_upload_art(mivo_renderer *r, mivo_assets *a, const char *key, int i, int *w, int *h);
// The texels of picture `texels` of an art key with the whole palette (rows and colours) of
// picture `palette` when that is another entry and decodes; 0 when the texel picture is
// missing.
u32 mivo_upload_art_paired(mivo_renderer *r, mivo_assets *a, const char *key, int texels, int palette);
