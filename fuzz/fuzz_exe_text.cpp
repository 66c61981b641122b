// fuzz_exe_text.cpp -- the executable's per-language text tables over a fuzzed PS-X EXE: the
// input as the file itself, and the input laid over the table area of a file long enough to
// hold the tables, so pointers and texts are fuzzed where they are read. Every edition's
// mapping is tried, and the pause dialogs', practice screens' and loading page's tables are read too. A text must come back terminated,
// at most 39 bytes long and, when found, copied from the file's own bytes. The save icon's reader
// runs over the same files: at most three frames, each one that exists a 16 x 16 picture, which
// the scaler then draws at a fuzzed size.
#include "frontend/fe_art.h"
#include "ui/icons.h"
#include "frontend/loading_page.h"
#include "frontend/pause.h"
#include "frontend/practice_screen.h"
#include "game/exe.h"
#include "game/region.h"
#include "script/layout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Texts can only come from bytes at or after `from` (the rest of the file is zero or header).
void check(const std::vector<u8> &file, size_t from) {
    mivo_exe e;
    if (!mivo_exe_from_bytes(&e, file.data(), file.size())) return;
    for (u32 table : {MIVO_FE_PUSH_TABLE, MIVO_FE_DEMO_TABLE})
        for (int lang = -1; lang <= 5; lang++) {
            char out[MIVO_FE_TITLE_TEXT];
            memset(out, 0x55, sizeof out);
            bool found = mivo_exe_table_text(&e, table, lang, out, sizeof out);
            size_t n = strnlen(out, sizeof out);
            if (n >= sizeof out || (!found && n) ||
                (n && !memmem(file.data() + from, file.size() - from, out, n))) {
                fprintf(stderr, "fuzz_exe_text: bad text for table %08x language %d\n", table, lang);
                abort();
            }
        }
    char push[MIVO_FE_TITLE_TEXT], demo[MIVO_FE_TITLE_TEXT];
    mivo_fe_exe_title_texts(file.data(), file.size(), 0, push, demo);
    int frames = mivo_icon_save_frames_in(file.data(), file.size());
    if (frames < 0 || frames > 3) abort();
    for (int f = -1; f <= 3; f++) {
        mivo_icon_image im{};
        bool ok = mivo_icon_save_frame_in(file.data(), file.size(), f, &im);
        if (ok != (f >= 0 && f < frames) || (ok && (im.w != 16 || im.h != 16 || !im.rgba))) {
            fprintf(stderr, "fuzz_exe_text: save icon frame %d of %d\n", f, frames);
            abort();
        }
        if (ok) {
            mivo_icon_image out{};
            int side = 1 + file[file.size() - 1] % 80;
            if (!mivo_icon_render_wh(&im, side, 1 + side / 2, 0.66f, f & 1, f & 2, &out)) abort();
            mivo_icon_free(&out);
        }
        mivo_icon_free(&im);
    }
    // The pause dialogs' words and x tables come from the same kind of tables.
    mivo_pause p;
    for (int view = 0; view < 2; view++) {
        if (view) mivo_pause_init_view(&p, &e);
        else mivo_pause_init(&p, &e);
        if (strnlen(p.retry, sizeof p.retry) >= sizeof p.retry || strnlen(p.quit, sizeof p.quit) >= sizeof p.quit) {
            fprintf(stderr, "fuzz_exe_text: unterminated pause text\n");
            abort();
        }
    }
    // The practice screens' and the loading page's tables: terminated texts, a stage word that
    // fits its columns.
    mivo_practice_screen ps;
    mivo_practice_screen_init(&ps, &e);
    for (const char *t : {ps.practice, ps.great, ps.msg[2], ps.quit})
        if (strnlen(t, 32) >= 32) abort();
    mivo_loading_page lp{};
    for (int lang = -1; lang <= 5; lang++) {
        mivo_loading_page_read_word(&lp, &e, lang);
        int n = (int)strnlen(lp.word, sizeof lp.word);
        if (n >= (int)sizeof lp.word || (n && (lp.num_col < lp.word_col + n || lp.num_col > 58))) abort();
    }
    mivo_menu_files_reset();  // the texts' data cache lives for the run; a fuzz input is a run
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    std::vector<u8> file(data, data + size);
    if (file.size() < MIVO_EXE_HEADER) file.resize(MIVO_EXE_HEADER);
    memcpy(file.data(), "PS-X EXE", 8);
    // The table area: from 64 bytes before the lower table to 64 bytes past the upper one.
    const size_t lo = MIVO_FE_DEMO_TABLE - 64 - MIVO_EXE_BASE + MIVO_EXE_HEADER;
    std::vector<u8> laid(lo + 0x300, 0);
    memcpy(laid.data(), "PS-X EXE", 8);
    size_t body = size > 8 ? size - 8 : 0;
    if (body > 0x300) body = 0x300;
    memcpy(laid.data() + lo, data + (size - body), body);
    // The save header's place (PAL): the input's first bytes laid over it.
    const size_t icon_at = (size_t)MIVO_ICON_SAVE_ADDR - MIVO_EXE_BASE + MIVO_EXE_HEADER;
    std::vector<u8> icon(icon_at + 128 + 3 * 128, 0);
    memcpy(icon.data(), "PS-X EXE", 8);
    memcpy(icon.data() + icon_at, data, size < 512 ? size : 512);
    icon.resize(icon_at + (size < 512 ? size : 512));
    for (mivo_region r : {MIVO_REGION_PAL, MIVO_REGION_NTSC_U, MIVO_REGION_JA}) {
        mivo_region_set(r);
        check(file, MIVO_EXE_HEADER);
        check(laid, lo);
        check(icon, icon_at);
    }
    mivo_region_set(MIVO_REGION_PAL);
    return 0;
}
