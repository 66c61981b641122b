// pages.cpp -- page files into option rows (base, engine and mod extension files, tabs per mod,
// the back row, 64 rows at most), the interface-text cache, help lines and the story order.
#include "script/pages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/layout.h"
#include "script/menus.h"
#include "script/mod_settings.h"
#include "script/roster.h"
#include "script/text.h"

namespace {

// A text as a page file writes it: read whole up to the longest text id (one character more, so
// that a longer id is never cut into a shorter one and looked up), cut to its field only when
// shown.
struct page_text {
    char s[MIVO_TEXT_ID + 1] = "";
};

// A label as shown: a "settings." text id becomes its text.
void translated(const char *in, char *out, size_t n) {
    // Only the first nine bytes decide, so "settings.x" is looked up and any other text is copied
    // as written. Either way the result is cut to n - 1 bytes.
    snprintf(out, n, "%s", strncmp(in, "settings.", 9) == 0 ? mivo_text(in) : in);
}

// ---- Page rows -------------------------------------------------------------------------------

const char ROW_FORM[] = "a label, and choices, a range = LO HI STEP or an action (a setting), or an action";

// The most extra space before a row: the height of the screen the pages are laid out on.
constexpr s64 PAGE_GAP_MAX = 256;

void page_error(const mvdt *f, int line, const char *msg) { mivo_menu_log_error("page", f, line, msg); }

// The raw text starts empty, so a missing key, or a section index of -1, gives an empty label
// instead of leftover bytes.
void label_of(const mvdt *f, int sec, const char *key, char *out, size_t n) {
    page_text raw;
    mvdt_text(f, sec, key, raw.s, sizeof raw.s);
    translated(raw.s, out, n);
}

// One [row], [header], [legend] or [tab] section into r; false (logged) on an error.
bool read_row(const mvdt *f, int sec, const char *kind, const mivo_page_ctx *ctx, mivo_page_row *r, bool *shown) {
    // The slot may still hold a row that was read earlier and turned out hidden, since read_file
    // then reuses the same index. Clearing it here keeps that row's fields from leaking into this
    // one.
    memset(r, 0, sizeof *r);
    r->setting = -1;
    r->colour = 0xFFFF00;
    *shown = true;
    label_of(f, sec, "label", r->label, sizeof r->label);
    // The section's first key line stands for the whole section in messages. A section without
    // lines gives 0, and the message then carries no line number.
    int line = mvdt_item_line(f, sec, 0);
    // A tab takes only its label: it returns before the conditions are read, so it is shown
    // whatever its "visible" says.
    if (strcmp(kind, "tab") == 0) {
        r->kind = MIVO_PAGE_TAB;
        return true;
    }
    char word[16] = "", range_why[160];
    // A value outside its field refuses the row, said with the key's line: never narrowed.
    auto out_of_range = [&](const char *key, const s64 *v, int n, s64 lo, s64 hi, const char *what) {
        // Note the reversed sense: mvdt_in_range answers true for good values, while this lambda
        // answers true when the row must be refused and the error is already logged.
        if (mvdt_in_range(key, v, n, lo, hi, what, range_why, sizeof range_why)) return false;
        page_error(f, mvdt_key_line(f, sec, key), range_why);
        return true;
    };
    // An integer also reads as text, so "reset = 5" passes mvdt_text, fails the comparison with
    // "false" and goes on to the integer branch. Any other word leaves both keep and resets unset.
    if (mvdt_text(f, sec, "reset", word, sizeof word) && strcmp(word, "false") == 0) {
        r->keep = true;
    } else if (s64 v; mvdt_ints(f, sec, "reset", &v, 1) == 1) {
        if (out_of_range("reset", &v, 1, INT32_MIN, INT32_MAX, "32 bits")) return false;
        r->resets = true;
        r->reset = (s32)v;
    }
    s64 gap = 0;
    if (mvdt_ints(f, sec, "gap", &gap, 1) == 1) {
        if (out_of_range("gap", &gap, 1, 0, PAGE_GAP_MAX, "pixels of the screen's height")) return false;
        r->gap = (int)gap;
    }
    bool is_row = strcmp(kind, "row") == 0;
    if (strcmp(kind, "header") == 0) {
        r->kind = MIVO_PAGE_HEADER;
        if (!r->label[0]) {
            page_error(f, line, "a heading needs a label");
            return false;
        }
    } else if (strcmp(kind, "legend") == 0) {
        r->kind = MIVO_PAGE_LEGEND;
        mvdt_text(f, sec, "play", r->play, sizeof r->play);
        mvdt_text(f, sec, "stop", r->stop, sizeof r->stop);
    } else {
        mvdt_text(f, sec, "option", r->option, sizeof r->option);
        mvdt_text(f, sec, "action", r->action, sizeof r->action);
        mvdt_text(f, sec, "script", r->script, sizeof r->script);
        // An option name decides the kind even when an action is given too; such a row is an
        // option with pick set further down.
        r->kind = r->option[0] ? MIVO_PAGE_OPTION : MIVO_PAGE_ACTION;
        // A missing key counts as -1, so the loop does not run and choice_count stays 0. Choices
        // past the eighth are ignored.
        int choices = mvdt_count(f, sec, "choices");
        for (int i = 0; i < choices && r->choice_count < MIVO_PAGE_CHOICES; i++)
            mvdt_text_at(f, sec, "choices", i, r->choices[r->choice_count++], sizeof r->choices[0]);
        s64 v[4];
        // The order of the tests matters: v holds three values only once mvdt_ints has answered 3.
        // With lo below hi, checking lo against the minimum and hi against the maximum bounds
        // both. "range = 0 100 5" gives lo 0, hi 100, step 5; a range that fails here leaves
        // slider false, and the row needs choices or an action to pass the form check.
        if (mvdt_count(f, sec, "range") == 3 && mvdt_ints(f, sec, "range", v, 3) == 3 && v[2] > 0 && v[1] > v[0] &&
            v[0] >= INT32_MIN && v[1] <= INT32_MAX && v[2] <= INT32_MAX) {
            r->slider = true;
            r->lo = (int)v[0];
            r->hi = (int)v[1];
            r->step = (int)v[2];
        }
        mvdt_text(f, sec, "unit", r->unit, sizeof r->unit);
        mvdt_text(f, sec, "badge", r->badge, sizeof r->badge);
        mvdt_text(f, sec, "text", r->text, sizeof r->text);
        if (mvdt_count(f, sec, "badge_art") == 4 && mvdt_ints(f, sec, "badge_art", v, 4) == 4) {
            if (out_of_range("badge_art", v, 4, INT16_MIN, INT16_MAX, "16 bits")) return false;
            for (int i = 0; i < 4; i++) r->badge_art[i] = (s16)v[i];
        }
        // Three integers pack into 0xRRGGBB: "colour = 255 128 0" becomes 0xFF8000. With another
        // count the default set at the top stays.
        if (mvdt_count(f, sec, "colour") == 3 && mvdt_ints(f, sec, "colour", v, 3) == 3)
            r->colour = (u32)(((v[0] & 255) << 16) | ((v[1] & 255) << 8) | (v[2] & 255));
        // The buffer is fresh on each pass, so an answer the file leaves out becomes empty and
        // does not repeat the text before it.
        for (int i = 0; i < 3; i++) {
            page_text raw;
            mvdt_text_at(f, sec, "confirm", i, raw.s, sizeof raw.s);
            translated(raw.s, r->confirm[i], sizeof r->confirm[i]);
        }
        r->pick = r->option[0] && r->action[0];
        // A dot marks a mod's "<mod>.<name>" setting. What the page file wrote wins; the mod's
        // declaration only fills a missing label or missing values.
        if (strchr(r->option, '.')) {
            if (const mivo_mod_setting *m = mivo_modsetting(r->option)) {
                if (!r->label[0]) snprintf(r->label, sizeof r->label, "%s", m->label);
                if (!r->choice_count && !r->slider) {
                    r->choice_count = m->choice_count < MIVO_PAGE_CHOICES ? m->choice_count : MIVO_PAGE_CHOICES;
                    for (int i = 0; i < r->choice_count; i++) snprintf(r->choices[i], sizeof r->choices[i], "%s", m->choices[i]);
                    r->lo = m->lo;
                    r->hi = m->hi;
                    r->step = m->step;
                    // A mod setting without named choices is taken as a numeric range, using the
                    // lo, hi and step just copied.
                    r->slider = r->choice_count == 0;
                }
            }
        }
        // This must come after the mod lookup, which may have supplied the label or the values. An
        // option with neither choices nor a range still passes when it also has an action.
        bool bad = !r->label[0] ||
                   (r->kind == MIVO_PAGE_OPTION && !r->choice_count && !r->slider && !r->pick) ||
                   (r->kind == MIVO_PAGE_ACTION && !r->action[0]);
        if (bad) {
            page_error(f, line, ROW_FORM);
            return false;
        }
    }
    // Both conditions report through ok, and the second is skipped once the first has failed. A
    // null ctx counts as not all unlocked. Headers and legends never reach "available", so enabled
    // stays false for them.
    bool ok = true;
    *shown = mivo_menu_condition(f, sec, "visible", nullptr, ctx && ctx->all_unlocked, &ok);
    if (ok && is_row) r->enabled = mivo_menu_condition(f, sec, "available", nullptr, ctx && ctx->all_unlocked, &ok);
    return ok;
}

// The sections of one file appended from rows[*n]; false on an error (rows then to be dropped).
bool read_file(const mvdt *f, const char *page, const mivo_page_ctx *ctx, mivo_page_row *rows, int *n) {
    // Sections are taken in file order, which becomes the row order. Names not handled below, such
    // as [menu], are passed over without a message.
    for (int sec = 0; sec < mvdt_sections(f); sec++) {
        char kind[16] = "";
        mvdt_section_name(f, sec, kind, sizeof kind);
        if (strcmp(kind, "rows") == 0) {
            bool ok = true;
            bool shown = mivo_menu_condition(f, sec, "visible", nullptr, ctx && ctx->all_unlocked, &ok);
            if (!ok) return false;
            if (!shown) continue;
            // One warning for a section that overflows; the rest of it is passed over.
            auto next = [&]() -> mivo_page_row * {
                if (*n >= MIVO_PAGE_ROWS) {
                    mivo_log_at(MIVO_LOG_WARNING, "page: %s: more than %d rows\n", page, MIVO_PAGE_ROWS);
                    return nullptr;
                }
                mivo_page_row *r = &rows[(*n)++];
                memset(r, 0, sizeof *r);
                r->listed = true;
                r->setting = -1;
                r->colour = 0xFFFF00;
                return r;
            };
            // When the heading finds no room, the list below is skipped as well; calling next()
            // again would log the same warning twice.
            bool room = true;
            if (mvdt_has(f, sec, "heading")) {
                mivo_page_row *r = next();
                room = r != nullptr;
                if (r) {
                    r->kind = MIVO_PAGE_HEADER;
                    page_text raw;
                    mvdt_text(f, sec, "heading", raw.s, sizeof raw.s);
                    if (strcmp(raw.s, "settings.mobile_os") == 0)  // the page names the platform
                        snprintf(r->label, sizeof r->label, "%.*s", (int)sizeof r->label - 1, raw.s);
                    else
                        translated(raw.s, r->label, sizeof r->label);
                }
            }
            for (int i = 0; room && i < mvdt_count(f, sec, "rows"); i++) {
                mivo_page_row *r = next();
                if (!r) break;
                r->kind = MIVO_PAGE_OPTION;
                r->enabled = true;
                mvdt_text_at(f, sec, "rows", i, r->option, MIVO_PAGE_TEXT);
            }
        } else if (!strcmp(kind, "row") || !strcmp(kind, "header") || !strcmp(kind, "legend") || !strcmp(kind, "tab")) {
            // Checked before reading, because read_row writes straight into rows[*n]. Answering
            // true keeps the rows gathered so far; false would make the caller drop them.
            if (*n >= MIVO_PAGE_ROWS) {
                mivo_log_at(MIVO_LOG_WARNING, "page: %s: more than %d rows\n", page, MIVO_PAGE_ROWS);
                return true;
            }
            bool shown = false;
            if (!read_row(f, sec, kind, ctx, &rows[*n], &shown)) return false;
            // A hidden row is not counted, so the next one overwrites its slot.
            if (shown) (*n)++;
        }
    }
    return true;
}

// The whole text must be a number: "0.25" passes, while "0.25x" and an empty text are refused and
// leave *out untouched.
bool decimal(const char *s, float *out) {
    char *end = nullptr;
    double v = strtod(s, &end);
    if (end == s || *end) return false;
    *out = (float)v;
    return true;
}

}  // namespace

int mivo_script_page_rows(const char *name, const mivo_page_ctx *ctx, mivo_page_row *rows, char *title,
                          size_t title_size) {
    // Emptied before the early returns, so the caller never shows an old title.
    if (title && title_size) title[0] = 0;
    mivo_menu_source src[MIVO_MENU_FILES];
    int files = name ? mivo_menu_files(name, src) : 0;
    if (files == 0 || !rows) return -1;
    const mvdt *base = src[0].f;
    // Without a [menu] section this is -1, which the accessors accept: title and back row are then
    // simply absent.
    int menu = mvdt_section(base, "menu");
    if (title && title_size) label_of(base, menu, "title", title, title_size);
    int n = 0;
    if (!read_file(base, name, ctx, rows, &n)) return 0;
    // Decided from the base page alone, before any extension is read, so tabs brought by a mod do
    // not make other mods get one.
    bool tabs = false;
    for (int i = 0; i < n; i++) tabs |= rows[i].kind == MIVO_PAGE_TAB;
    for (int k = 1; k < files; k++) {
        // Taken before the mod's tab row is added, so an error drops the tab together with its
        // rows: with 10 rows before, a tab and two rows read, n returns to 10.
        int before = n;
        if (tabs && n < MIVO_PAGE_ROWS && src[k].mod) {
            mivo_page_row &t = rows[n++];
            memset(&t, 0, sizeof t);
            t.kind = MIVO_PAGE_TAB;
            t.setting = -1;
            t.colour = 0xFFFF00;
            snprintf(t.label, sizeof t.label, "%s", src[k].mod);
        }
        if (!read_file(src[k].f, name, ctx, rows, &n)) n = before;
    }
    // A page that already shows its own back action gets no second one.
    for (int i = 0; i < n; i++)
        if (rows[i].kind == MIVO_PAGE_ACTION && strcmp(rows[i].action, "back") == 0) return n;
    char back[MIVO_PAGE_TEXT] = "";
    mvdt_text(base, menu, "back", back, sizeof back);
    // "back = false" turns the row off, and a page already holding 64 rows goes without it.
    if (back[0] && strcmp(back, "false") != 0 && n < MIVO_PAGE_ROWS) {
        mivo_page_row &r = rows[n++];
        memset(&r, 0, sizeof r);
        r.kind = MIVO_PAGE_ACTION;
        r.enabled = true;
        r.setting = -1;
        r.colour = 0xFFFF00;
        snprintf(r.action, sizeof r.action, "back");
        snprintf(r.label, sizeof r.label, "%s", back);
    }
    return n;
}

bool mivo_script_help(const char *screen, const char *key, char *out, int out_size) {
    if (!screen || !out || out_size <= 0) return false;
    const mvdt *f = mivo_data_file("menus/help");
    if (!f) return false;
    int sec = mvdt_section(f, "help");
    int fallback = -1;
    char cell[48];
    for (int row = 0; row < mvdt_rows(f, sec); row++) {
        if (!mvdt_row_text(f, sec, row, 0, cell, 32) || strcmp(cell, screen) != 0) continue;
        char k[48] = "";
        mvdt_row_text(f, sec, row, 1, k, sizeof k);
        // The first exact match ends the search, even if a "*" row came earlier. A null key takes
        // the screen's first row.
        if (!key || strcmp(k, key) == 0) return mvdt_row_text(f, sec, row, 2, out, (size_t)out_size);
        if (strcmp(k, "*") == 0) fallback = row;
    }
    return fallback >= 0 && mvdt_row_text(f, sec, fallback, 2, out, (size_t)out_size);
}

bool mivo_script_story_order(float *place, float *spread, float *custom_weight) {
    const mvdt *f = mivo_data_file("story_order");
    if (!f) return false;
    int order = mvdt_section(f, "order");
    char word[32];
    float v;
    // The format has no fractional numbers, so values are read as text and converted here. One
    // that does not convert leaves the caller's default in place.
    if (spread && mvdt_text(f, order, "spread", word, sizeof word) && decimal(word, &v)) *spread = v;
    if (custom_weight && mvdt_text(f, order, "custom_weight", word, sizeof word) && decimal(word, &v)) *custom_weight = v;
    int sec = mvdt_section(f, "place");
    for (int row = 0; place && row < mvdt_rows(f, sec); row++) {
        char code[8], num[32];
        if (!mvdt_row_text(f, sec, row, 0, code, sizeof code) || !mvdt_row_text(f, sec, row, 1, num, sizeof num)) continue;
        int id = mivo_roster_id(code);
        // The range check guards the caller's array, which has places for ids 0..63 only; a row
        // with an unknown code or a bad number is skipped and the rest still count.
        if (id >= 0 && id <= 63 && decimal(num, &v)) place[id] = v;
    }
    return true;
}

void mivo_page_row_copy(mivo_page_row *dst, const mivo_page_row *src) {
    if (!dst || !src || dst == src) return;
    // Compared by address: a lock that points anywhere else is copied as it is.
    const bool own = src->lock == src->why;
    *dst = *src;
    if (own) dst->lock = dst->why;
}
