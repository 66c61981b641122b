// notices.cpp -- the notice, the error line and the log pump (see notices.h).
#include "shell/notices.h"

#include "shell/console.h"

#include "frontend/help_bar.h"
#include "round/hud_text.h"
#include "saves/slots.h"
#include "effects/shaders.h"
#include "script/mod_settings.h"
#include "text/translate.h"
#include "ui/ui_record.h"
#include "gfx/gfx.h"
#include "platform/sdl.h"
#include "script/layout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Keeps one notice of up to four lines and one error line for the program, and draws both at the
// end of a frame. The functions reporting saves, side settings and unreadable or refused slots
// choose translated texts and put them in the single notice, so a newer one replaces an older one.
// The log pump passes new log lines to the console and picks warnings and worse for the error
// line. mivo_notices_end_frame drives it: it draws or retires the notice, pumps the log and then
// draws the error line.
mivo_notice g_notice;
bool g_save_told;  // the notice of a failed save was shown since the last save that succeeded
bool g_side_told;  // likewise for the settings kept beside the settings file
// When set, this replaces g_err.on as the switch for drawing the error line.
const bool *g_follow;
mivo_error_line g_err = {false, false, 0, {0}, 1, 0};

// A null source gives an empty line and a long one is cut to fit.
void copy_line(char *dst, size_t n, const char *src) { snprintf(dst, n, "%s", src ? src : ""); }

// The system's words for an error number in the notice's capitals; "" for 0 (no reason given).
// Where the file layer's number stands for more than the system's words say (what stands at a
// file's name, a text in another encoding), the notice says that.
void reason_line(int e, char *out, size_t n) {
    // Emptied first, so the caller can test out[0] to learn whether there is a reason to show.
    out[0] = 0;
    if (!e) return;
    const char *own = e == EISDIR   ? "notice.is_a_folder"
                      : e == ESPIPE ? "notice.is_a_pipe"
                      : e == ENODEV ? "notice.is_a_device"
                      : e == EILSEQ ? "notice.other_encoding"
                                    : nullptr;
    if (own) {
        snprintf(out, n, "%s", mivo_tr_text(own));
        return;
    }
    // Only the letters a to z are raised in the loop below; any other byte of the system's text
    // stays as it is.
    mivo_strerror(e, out, n);
    for (char *c = out; *c; c++)
        if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
}

} // namespace

mivo_notice *mivo_notice_state(void) { return &g_notice; }
mivo_error_line *mivo_error_line_state(void) { return &g_err; }

// ---- The notice ---------------------------------------------------------------------------------

void mivo_notice_set4_at(const char *a, const char *b, const char *c, const char *d, u64 now_us) {
    const char *in[MIVO_NOTICE_LINES] = {a, b, c, d};
    // The texts are copied because callers pass buffers from their own stack, such as the folder
    // and the reason in mivo_notice_save. A null line becomes empty and so clears what an earlier
    // notice left there.
    for (int i = 0; i < MIVO_NOTICE_LINES; i++) copy_line(g_notice.line[i], sizeof g_notice.line[i], in[i]);
    g_notice.until = now_us + MIVO_NOTICE_US;
    mivo_log_at(MIVO_LOG_INFO, "notice: %s%s%s%s%s%s%s\n", g_notice.line[0], b ? " / " : "", b ? g_notice.line[1] : "",
                c ? " / " : "", c ? g_notice.line[2] : "", d ? " / " : "", d ? g_notice.line[3] : "");
}

void mivo_notice_set4(const char *a, const char *b, const char *c, const char *d) {
    mivo_notice_set4_at(a, b, c, d, mivo_platform_micros());
}

void mivo_notice_keep(void) {
    // Gives a notice its full time again from now. One already retired has until at 0 and is not
    // brought back.
    if (g_notice.until) g_notice.until = mivo_platform_micros() + MIVO_NOTICE_US;
}

bool mivo_notice_save(mivo_slots *slots, bool ok, const char *dir) {
    if (ok && g_save_told) {
        // The failure is over: its notice does not outlive it.
        g_save_told = false;
        // Only a notice about failed saving is withdrawn. If another notice has replaced it since,
        // the first line differs and that one keeps its time.
        if (g_notice.until && (strcmp(g_notice.line[0], mivo_tr_text("notice.progress_not_saved")) == 0 ||
                               strcmp(g_notice.line[0], mivo_tr_text("notice.settings_not_saved")) == 0))
            g_notice.until = 0;
    }
    // A failure is told once; repeats stay quiet until a save succeeds and resets g_save_told. The
    // cases below go from the most specific cause to the general one, and the first that fits
    // returns.
    if (!ok && !g_save_told) {
        g_save_told = true;
        const char *head = mivo_tr_text("notice.progress_not_saved");
        // Must come before the conflict test, which uses current as an index and would read
        // outside the array with -1.
        if (slots && slots->current < 0) {
            mivo_notice_set4(head, mivo_tr_text("notice.no_slot_taken"), mivo_tr_text("notice.progress_not_kept"),
                             nullptr);
            return true;
        }
        if (slots && slots->conflict[slots->current]) {
            mivo_notice_set4(head, mivo_tr_text("notice.slot_and_copy_differ"), mivo_tr_text("notice.choose_on_the_slot_page"),
                             nullptr);
            return true;
        }
        // The slot's files were written and only the settings file was not.
        if (slots && slots->settings_failure_told && !slots->failure_told)
            head = mivo_tr_text("notice.settings_not_saved");
        // Not the folder but a file of the player's in it: nothing the system refused.
        if (slots && (slots->settings_foreign || slots->settings_read_only) && slots->settings_failure_told &&
            !slots->failure_told) {
            // The system gave no refusal to quote here, so the notice says what stands in the way
            // and leaves out folder and error words.
            mivo_notice_set4(head,
                             mivo_tr_text(slots->settings_foreign ? "notice.settings_file_not_ours"
                                                                  : "notice.settings_file_read_only"),
                             mivo_tr_text("notice.its_file_left"), nullptr);
            return true;
        }
        const char *d = dir && *dir ? dir : "?";
        char where[MIVO_NOTICE_CHARS + 1];
        // A path too long for a line keeps its end, which tells folders apart best: three dots and
        // the last MIVO_NOTICE_CHARS - 3 bytes fill the line exactly.
        const size_t n = strlen(d);
        if (n > MIVO_NOTICE_CHARS)
            snprintf(where, sizeof where, "...%s", d + n - (MIVO_NOTICE_CHARS - 3));
        else
            snprintf(where, sizeof where, "%s", d);
        // Read-only or full only when the system said so; any other reason in its own words.
        const int e = slots ? slots->save_error : 0;
        const char *folder = e == EROFS || e == EACCES ? "notice.folder_read_only"
                             : e == ENOSPC                          ? "notice.folder_full"
                             : e == EDQUOT                          ? "notice.folder_quota"
                                                                    : "notice.folder_not_writable";
        char reason[MIVO_NOTICE_CHARS + 1];
        // The system's words are added only when the folder line gives no cause. ENOSPC already
        // reads as a full folder and gets no fourth line, while EIO gets the general text plus its
        // own words.
        reason_line(strcmp(folder, "notice.folder_not_writable") == 0 ? e : 0, reason, sizeof reason);
        mivo_notice_set4(head, mivo_tr_text(folder), where, reason[0] ? reason : nullptr);
        return true;
    }
    // Reached after a good save and also after a failure already told. The flag is cleared when
    // shown, and if a slot was replaced too, that waits for the next call.
    if (slots && slots->settings_replaced) {
        slots->settings_replaced = false;
        mivo_notice_set4(mivo_tr_text("notice.settings_changed_by_another_copy"),
                         mivo_tr_text("notice.this_copys_settings_replaced_them"), nullptr, nullptr);
        return true;
    }
    if (!slots || !slots->replaced) return false;
    char name[MIVO_NOTICE_CHARS + 1];
    // replaced holds the slot's index plus 1 so that 0 can mean none: 3 stands for index 2. The
    // name must be fetched before the field is cleared.
    mivo_slots_slot_name(slots, slots->replaced - 1, name, sizeof name);
    slots->replaced = 0;
    mivo_notice_set4(mivo_tr_text("notice.slot_saved_by_another_copy"), name, mivo_tr_text("notice.this_copy_replaced_it"),
                     nullptr);
    return true;
}

bool mivo_notice_side_settings(void) {
    errno = 0;
    const bool mods = mivo_modsettings_save();
    // Copied at once, because the shader save that follows may change errno. Both saves run even
    // when the first fails.
    const int mods_error = mods ? 0 : errno;
    int shaders_error = 0;
    const bool shaders = mivo_shaders_save_due(&shaders_error);
    const char *head = mivo_tr_text("notice.settings_not_saved"), *what = mivo_tr_text("notice.file_cannot_be_written");
    if (mods && shaders) {
        // Two lines are compared, since a failed save of the main settings can show the same first
        // line. Only the notice this function set is ended early.
        if (g_side_told && g_notice.until && strcmp(g_notice.line[0], head) == 0 && strcmp(g_notice.line[1], what) == 0)
            g_notice.until = 0;
        g_side_told = false;
        return true;
    }
    // The result stays false while the failure lasts, though the notice is shown only the first
    // time.
    if (g_side_told) return false;
    g_side_told = true;
    char reason[MIVO_NOTICE_CHARS + 1];
    reason_line(mods ? shaders_error : mods_error, reason, sizeof reason);
    // When both files fail, the mod settings file is named, together with its own error.
    mivo_notice_set4(head, what, mods ? "SHADERS.TXT" : "MOD_SETTINGS.TXT", reason[0] ? reason : nullptr);
    return false;
}

namespace {

// "SLOT 2: INPUT/OUTPUT ERROR" of a slot that could not be read for reason e.
void slot_reason_line(const mivo_slots *slots, int slot, int e, char *line, size_t n) {
    char name[MIVO_NOTICE_CHARS + 1], reason[MIVO_NOTICE_CHARS + 1];
    mivo_slots_slot_name(slots, slot, name, sizeof name);
    reason_line(e, reason, sizeof reason);
    // The slot's name and the reason are joined by a colon and a space, and callers give a buffer
    // with room for both at full length.
    snprintf(line, n, "%s: %s", name, reason);
}

}  // namespace

bool mivo_notice_unreadable(const mivo_slots *slots, bool page) {
    if (!slots) return false;
    // Finds the lowest unreadable slot, or stays -1. When several cannot be read, only that one is
    // named.
    int slot = -1;
    for (int i = 0; i < MIVO_SLOT_COUNT && slot < 0; i++)
        if (slots->unreadable[i]) slot = i;
    char reason[MIVO_NOTICE_CHARS + 1], line[2 * MIVO_NOTICE_CHARS + 8];
    // When it was the player's own slot, what this run does instead comes before the rest.
    const char *instead = mivo_tr_text(page ? "notice.choose_a_slot" : "notice.progress_not_kept");
    if (slot >= 0) {
        // The entry serves as both flag and reason: non-zero means unreadable, and the number is
        // the error to put into words.
        slot_reason_line(slots, slot, slots->unreadable[slot], line, sizeof line);
        if (slots->current_unreadable) {
            mivo_notice_set4(mivo_tr_text("notice.slot_cannot_be_read"), line, mivo_tr_text("notice.no_slot_on_a_guess"),
                             instead);
            return true;
        }
        // The settings' trouble rides along as the fourth line, because this return keeps the
        // separate settings notice below from being reached.
        mivo_notice_set4(mivo_tr_text("notice.slot_cannot_be_read"), line, mivo_tr_text("notice.left_as_it_is"),
                         slots->settings_unreadable ? mivo_tr_text("notice.settings_cannot_be_read_either") : nullptr);
        return true;
    }
    // No slot is marked unreadable here, yet the one last used could not be determined, so the
    // line gives the reason without a slot's name.
    if (slots->current_unreadable) {
        reason_line(slots->last_unreadable, reason, sizeof reason);
        mivo_notice_set4(mivo_tr_text("notice.last_slot_cannot_be_read"), reason,
                         mivo_tr_text("notice.no_slot_on_a_guess"), instead);
        return true;
    }
    if (slots->settings_aside[0]) {
        char kept[MIVO_NOTICE_CHARS + 1];
        // Raised to capitals in a copy, as the slots are const here and their stored name must
        // stay as it is.
        snprintf(kept, sizeof kept, "%s", slots->settings_aside);
        for (char *c = kept; *c; c++)
            if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
        mivo_notice_set4(mivo_tr_text("notice.settings_damaged"), mivo_tr_text("notice.settings_damaged_kept"), kept,
                         mivo_tr_text("notice.settings_written_whole"));
        return true;
    }
    if (!slots->settings_unreadable) return false;
    reason_line(slots->settings_unreadable, reason, sizeof reason);
    mivo_notice_set4(mivo_tr_text("notice.settings_cannot_be_read"), reason, mivo_tr_text("notice.defaults_not_saved"),
                     nullptr);
    return true;
}

bool mivo_notice_refused(const mivo_slots *slots, int slot) {
    // The index comes from the caller and is used on the arrays below, so anything outside 0 to
    // MIVO_SLOT_COUNT - 1 is answered with false.
    if (!slots || slot < 0 || slot >= MIVO_SLOT_COUNT) return false;
    char line[2 * MIVO_NOTICE_CHARS + 8];
    if (slots->unreadable[slot]) {
        slot_reason_line(slots, slot, slots->unreadable[slot], line, sizeof line);
        mivo_notice_set4(mivo_tr_text("notice.slot_cannot_be_read"), line, mivo_tr_text("notice.left_as_it_is"), nullptr);
        return true;
    }
    if (!slots->conflict[slot]) return false;
    // For a conflict the reason comes from save_error, not from the slot's unreadable entry, which
    // is 0 at this point.
    slot_reason_line(slots, slot, slots->save_error, line, sizeof line);
    mivo_notice_set4(mivo_tr_text("notice.copy_cannot_be_read"), line, mivo_tr_text("notice.choice_stays_open"), nullptr);
    return true;
}

// An until of 0 means no notice. The end is exclusive: at now_us equal to until the notice is
// already over.
bool mivo_notice_due(u64 now_us) { return g_notice.until != 0 && now_us < g_notice.until; }

int mivo_notice_line_count(const mivo_notice *n) {
    int lines = 1;
    for (int i = 0; i < MIVO_NOTICE_LINES; i++)
        if (n->line[i][0]) lines = i + 1;
    return lines;
}

void mivo_notice_draw(mivo_renderer *r, bool bar) {
    if (!r) return;
    const int lines = mivo_notice_line_count(&g_notice);
    int width = 0;
    // The box is as wide as its longest line, measured in bytes of text times the character width.
    for (int i = 0; i < lines; i++) width = std::max(width, (int)strlen(g_notice.line[i]));
    // notice.box: horizontal padding, vertical padding, line height, text top, bottom margin,
    // character width.
    const s16 *k = mivo_layv("notice.box");
    // A layout value below 1 falls back to 10 for the line height and MIVO_HUD_CELL for the width,
    // so the box cannot collapse.
    const int line_h = k[2] >= 1 ? k[2] : 10, char_w = k[5] >= 1 ? (int)k[5] : (int)MIVO_HUD_CELL;
    const int w = k[0] + width * char_w, h = k[1] + lines * line_h;
    int margin = std::max<int>(k[4], 4);
    // Lifts the box to stand at least 4 above the bar: a bar height of 16 gives a margin of 20 or
    // more.
    if (bar) margin = std::max(margin, mivo_lay_i("bar.h", 0) + 4);
    const int x = (mivo_gfx_width(r) - w) / 2, top = mivo_gfx_view_bottom(r) - h - margin;
    if (mivo_ui_plate("notice.box", -1, x - 2, top - 2, x + w + 2, top + h + 2, true, 0)) {
        // The larger rectangle goes first and the box covers its middle, which leaves a border 2
        // wide on each side. In the other order the border colour would hide the box.
        mivo_gfx_draw_rect(r, x - 2, top - 2, w + 4, h + 4, 0xE0B020);
        mivo_gfx_draw_rect(r, x, top, w, h, 0x101018);
    }
    for (int i = 0; i < lines; i++) {
        const int len = (int)strlen(g_notice.line[i]);
        // Each line is centred by itself: in a box 208 wide, 10 characters of width 8 start 64
        // from its left edge.
        const int tx = x + (w - len * char_w) / 2, ty = top + k[3] + i * line_h;
        if (mivo_ui_add(MIVO_UI_TEXT, "notice.line", i, tx, ty, tx + len * char_w, ty + 7, 0, 0, g_notice.line[i]))
            mivo_hud_text(r, tx, ty, g_notice.line[i], i == 0 ? 0xFFFFFF : 0xC0C0C0);
    }
}

// ---- The error line and the log pump ---------------------------------------------------------------

void mivo_error_line_set(bool on) { g_err.on = g_err.base = on; }

// The pointer is kept and read at each draw, so the bool must outlive its use here. Passing null
// goes back to the value from mivo_error_line_set.
void mivo_error_line_follow(const bool *on) { g_follow = on; }

void mivo_log_pump_at(u64 now_us) {
    // Taken once, so the loop ends at the lines present now; anything logged while it runs waits
    // for the next pump.
    const u32 count = mivo_log_count();
    // Lines that left the ring since the last pump are skipped.
    if (count - g_err.seen > MIVO_LOG_LINES) g_err.seen = count - MIVO_LOG_LINES;
    // Expiry comes before the new lines are read. Resetting the level lets a milder line take the
    // place of a worse one whose time is over.
    if (g_err.until && now_us >= g_err.until) {
        g_err.text[0] = 0;
        g_err.until = 0;
        g_err.level = 1;
    }
    for (; g_err.seen != count; g_err.seen++) {
        char line[MIVO_LOG_LINE];
        int level = 0;
        // A line that cannot be fetched is passed over, and seen still advances, so the pump does
        // not stick on it.
        if (!mivo_log_get(g_err.seen, line, sizeof line, &level)) continue;
        // The console gets lines of every level, so this stands before the filter for the error
        // line.
        mivo_console_log(&g_con, line);
        if (level < MIVO_LOG_WARNING) continue;
        // Indented lines continue the shown one: they do not replace a line of their level.
        if (level > g_err.level || (level == g_err.level && line[0] != ' ')) {
            copy_line(g_err.text, sizeof g_err.text, line);
            g_err.level = level;
            // The time restarts only when the text is replaced. A milder line or an indented
            // continuation neither changes the text nor prolongs it.
            g_err.until = now_us + MIVO_ERROR_LINE_US;
        }
    }
}

void mivo_log_pump(void) { mivo_log_pump_at(mivo_platform_micros()); }

void mivo_error_line_draw(mivo_renderer *r) {
    const bool on = g_follow ? *g_follow : g_err.on;
    // Nothing is drawn while the console is open, which receives the same lines.
    if (!r || !on || !g_err.text[0] || g_con.open) return;
    const s16 *k = mivo_layv("notice.box");
    const int glyph = k[5] >= 1 ? (int)k[5] : (int)MIVO_HUD_CELL, line_h = k[2] >= 1 ? k[2] : 10;
    const int w = mivo_gfx_width(r), bottom = mivo_gfx_view_bottom(r);
    // Characters that fit with 4 to spare at each side: a width of 320 and glyphs of 8 give 39.
    // The next line caps this to what the text buffer holds.
    int fit = (w - 8) / glyph;
    if (fit < 1 || fit > MIVO_ERROR_LINE_CHARS) fit = MIVO_ERROR_LINE_CHARS;
    char text[MIVO_ERROR_LINE_CHARS + 1];
    snprintf(text, sizeof text, "%.*s", fit, g_err.text);
    mivo_gfx_draw_rect(r, 0, bottom - line_h - 2, w, line_h + 2, 0x100808);
    mivo_hud_text(r, 4, bottom - line_h, text, 0xFF3030);
}

void mivo_notices_end_frame(mivo_renderer *r) {
    // The front end's frame has ended: the bar it kept (the help bar or the touch bar, which is
    // the same bar) is the one this picture shows, and the notice stands above it.
    if (mivo_notice_due(mivo_platform_micros()))
        mivo_notice_draw(r, mivo_fe_bar_buttons(nullptr) > 0);
    else
        g_notice.until = 0;
    // Pumped before the error line is drawn, so a warning logged during this frame can show in the
    // same picture.
    mivo_log_pump();
    mivo_error_line_draw(r);
}
