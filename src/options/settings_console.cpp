// settings_console.cpp -- the `system` command over the OPTIONS rows of the "system" page.
#include "options/settings_console.h"

#include "options/options.h"
#include "options/page.h"
#include "settings/settings_access.h"
#include "text/ascifont.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr int TEXT_BUF = 128;  // bytes of one row's text
// One list serves both the command and the completion. It is emptied and refilled on each lookup,
// so a reference to it holds only until the next call of system_rows.
std::vector<int> g_system_rows;  // OPTIONS rows of the "system" page, in page order

// Page rows that name no OPTIONS row carry -1 and are skipped. Rows hidden for the settings in ctx
// are missing as well, so the list must be rebuilt for each context instead of being reused from
// an earlier call.
const std::vector<int> &system_rows(const mivo_option_ctx *ctx) {
    mivo_page_row rows[MIVO_PAGE_ROWS];
    char title[64];
    mivo_page_ctx page{};
    int n = mivo_option_page_rows("system", ctx, &page, rows, title, sizeof title);
    g_system_rows.clear();
    for (int i = 0; i < n && g_system_rows.size() < MIVO_PAGE_ROWS; i++)
        if (rows[i].setting >= 0) g_system_rows.push_back(rows[i].setting);
    return g_system_rows;
}

// ctx points at the rebind member beside it, so an object of this type must stay where it was
// built: a copy would still point into the original. The settings are borrowed, and whoever made
// them destroys them.
struct console_ctx {
    mivo_rebind rebind;
    mivo_option_ctx ctx;
    explicit console_ctx(mivo_settings *s) {
        mivo_rebind_default(&rebind);
        ctx = {s, s, nullptr, &rebind, nullptr};
    }
};

// With v left at -1 the text is that of the row's current value; the completion passes a value to
// get the text of a choice that is not set.
std::string plain_text(const mivo_option_ctx *ctx, int row, int v = -1) {
    char t[TEXT_BUF];
    mivo_option_text(ctx, row, v, t, sizeof t);
    mivo_option_plain(t, sizeof t);
    return t;
}

// The value as the console shows it: the lettering's spelling written out ("FRANÇAIS", not
// "FRANC|AIS"); values typed back are matched against plain_text, folded.
std::string shown_text(const mivo_option_ctx *ctx, int row) {
    char t[TEXT_BUF];
    mivo_ascifont_utf8(plain_text(ctx, row).c_str(), t, sizeof t);
    return t;
}

// Upper-case letters lowered; lower-case letters, digits and ':' kept; the rest dropped.
std::string fold(const std::string &t) {
    std::string f;
    for (char ch : t) {
        // Both sides of a comparison pass through here and are cut alike, so texts that agree in
        // their first 95 kept characters count as equal. Since "_" is dropped, a completion word
        // can be typed back: "16:9_wide" and "16:9 (Wide)" both give "16:9wide".
        if (f.size() >= 95) break;
        if (ch >= 'A' && ch <= 'Z') f += (char)(ch - 'A' + 'a');
        else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == ':') f += ch;
    }
    return f;
}

// Upper-case lowered, each run of spaces one "_" (none at the ends), "(" and ")" dropped.
std::string token(const std::string &t) {
    std::string k;
    bool space = false;
    for (char ch : t) {
        if (ch == ' ') {
            space = true;
            continue;
        }
        if (ch == '(' || ch == ')') continue;
        // A space is only remembered until the next kept character arrives, which is why none is
        // written at the ends. "Match (2x)" becomes "match_2x": the bracket is skipped while the
        // space is still pending.
        if (space && !k.empty()) k += '_';
        space = false;
        k += ch >= 'A' && ch <= 'Z' ? (char)(ch - 'A' + 'a') : ch;
    }
    // Cutting here, and not only when the word is copied out, lets the duplicate test compare
    // words exactly as they will be stored.
    if (k.size() > MIVO_CONSOLE_NAME - 1) k.resize(MIVO_CONSOLE_NAME - 1);
    return k;
}

// The text is cut to fit n and terminated; without a buffer it is dropped, yet the result code
// still reaches the caller.
int answer(char *out, size_t n, const std::string &text, int result) {
    if (out && n) snprintf(out, n, "%s", text.c_str());
    return result;
}

}  // namespace

int mivo_settings_console(mivo_settings *s, const char *name, const char *value, char *out, size_t n) {
    if (!s) return answer(out, n, "system: no settings", -1);
    console_ctx cc(s);
    const mivo_option_ctx *ctx = &cc.ctx;
    const std::vector<int> &rows = system_rows(ctx);
    if (!name || !*name) {
        std::string lines;
        for (size_t i = 0; i < rows.size(); i++) {
            if (i) lines += "\n";
            lines += std::string(mivo_option_name(rows[i])) + " " + shown_text(ctx, rows[i]) +
                     (mivo_option_lock(ctx, rows[i]) ? " (locked)" : "");
        }
        return answer(out, n, lines, 0);
    }
    // This word is taken before the row lookup, so it can never select a row, either by full name
    // or as a prefix.
    if (strcmp(name, "changes") == 0) {
        if (!value || !*value)
            return answer(out, n, std::string("system changes: ") +
                                      (mivo_settings_held(s) ? "for this run (apply or revert)" : "none"), 0);
        if (strcmp(value, "apply") == 0) {
            // Read before the commit, because the answer tells whether anything was held
            // beforehand.
            bool held = mivo_settings_held(s);
            mivo_settings_commit_held(s);
            return answer(out, n, std::string("system changes: ") +
                                      (held ? "applied (saved with the settings)" : "none to apply"), 0);
        }
        if (strcmp(value, "revert") == 0) {
            bool held = mivo_settings_held(s);
            mivo_settings_revert_held(s);
            return answer(out, n, std::string("system changes: ") +
                                      (held ? "reverted to the saved settings" : "none to revert"), 0);
        }
        return answer(out, n, "system changes: apply or revert", -1);
    }
    int row = -1, prefixed = 0;
    // A full name wins before prefixes are tried, so a row whose name begins another row's name
    // can still be chosen.
    for (int r : rows)
        if (strcmp(mivo_option_name(r), name) == 0) row = r;
    if (row < 0) {
        for (int r : rows)
            if (strncmp(mivo_option_name(r), name, strlen(name)) == 0) {
                row = r;
                prefixed++;
            }
        // A prefix must fit exactly one row. With two matches `row` already holds the later one,
        // so the count decides, not `row`.
        if (prefixed != 1) {
            char t[256];
            snprintf(t, sizeof t, "system: %s row '%s' (system lists them)", prefixed ? "more than one" : "no", name);
            return answer(out, n, t, -1);
        }
    }
    const char *row_name = mivo_option_name(row);
    if (!value || !*value)
        return answer(out, n, std::string(row_name) + " " + shown_text(ctx, row) +
                                  (mivo_option_lock(ctx, row) ? " (locked)" : ""), 0);
    // Refused before the hold begins, so naming a locked row leaves the held state as it was.
    if (mivo_option_lock(ctx, row)) return answer(out, n, std::string("system: ") + row_name + " is locked here", -1);
    mivo_settings_hold(s);
    // This choice is set directly by its kind, without going through the text search below.
    if (row == MIVO_SETTING_ROW_DEPTH && strcmp(value, "buffer") == 0) {
        mivo_settings_set_depth(s, MIVO_DEPTH_KIND_BUFFER);
    } else if (strcmp(value, "next") == 0 || strcmp(value, "+") == 0) {
        mivo_option_step(ctx, row, 1);
    } else if (strcmp(value, "prev") == 0 || strcmp(value, "-") == 0) {
        mivo_option_step(ctx, row, -1);
    } else {
        // The search steps a copy, and the row itself only once a choice's text matches: a
        // current value shown like another choice ("match" read as the scale it draws at) ends
        // the walk early, and must not leave the row on that other choice.
        const std::string want = fold(value), start = fold(plain_text(ctx, row));
        // When the row already shows the wanted text, steps stays 0 and nothing is stepped, but
        // the answer is still 1.
        bool found = start == want;
        int steps = 0;
        if (!found) {
            mivo_settings *trial = mivo_settings_clone(s);
            if (!trial) return answer(out, n, "system: no settings", -1);
            console_ctx tc(trial);
            // The walk ends on a match, on coming back to the starting text, or after 64 steps,
            // which bounds rows whose text never repeats.
            while (steps < 64 && !found) {
                mivo_option_step(&tc.ctx, row, 1);
                steps++;
                const std::string now = fold(plain_text(&tc.ctx, row));
                if (now == want) found = true;
                else if (now == start) break;
            }
            mivo_settings_destroy(trial);
        }
        // Replays on the real settings the number of steps that led to the match on the copy. With
        // choices A, B, C, the row on A and C wanted, the copy takes two steps and so does the
        // row.
        for (int i = 0; found && i < steps; i++) mivo_option_step(ctx, row, 1);
        if (!found) {
            char t[512];
            snprintf(t, sizeof t, "system: %s has no value '%s' (now %s)", row_name, value, shown_text(ctx, row).c_str());
            return answer(out, n, t, -1);
        }
    }
    return answer(out, n, std::string(row_name) + " " + shown_text(ctx, row), 1);
}

int mivo_settings_console_names(const mivo_settings *s, const char *row_name, char (*names)[MIVO_CONSOLE_NAME],
                                int max) {
    if (!s || !names || max < 1) return 0;
    // The settings are const here while the option context takes them writable, so the rows are
    // read through a copy. Every word is held as its own string, which lets the copy be destroyed
    // before the names are written out.
    mivo_settings *clone = mivo_settings_clone(s);
    if (!clone) return 0;
    console_ctx cc(clone);
    const mivo_option_ctx *ctx = &cc.ctx;
    const std::vector<int> &rows = system_rows(ctx);
    std::vector<std::string> words;
    if (!row_name || !*row_name) {
        for (int r : rows)
            if ((int)words.size() < max) words.push_back(mivo_option_name(r));
    } else {
        int row = -1;
        // Only a full row name is accepted here, unlike in the command; an unknown name gives no
        // words.
        for (int r : rows)
            if (strcmp(mivo_option_name(r), row_name) == 0) row = r;
        if (row >= 0) {
            words.push_back(token(plain_text(ctx, row)));
            int count = mivo_option_count(ctx, row);
            if (!mivo_option_lock(ctx, row) && count > 0 && max > 1) {
                int cur = mivo_option_get(ctx, row);
                if (cur < 0) cur = 0;
                for (int i = 1; i <= count && (int)words.size() < max; i++) {
                    // Starts after the current value and wraps round: with 4 values and the
                    // current one at 2 the order is 3, 0, 1, 2. The last is the current value
                    // again, listed only if its token differs from those already there.
                    int v = (cur + i) % count;
                    if (!mivo_option_allows(ctx, row, v)) continue;
                    std::string t = token(plain_text(ctx, row, v));
                    // Different values can shorten to the same token, and each token is offered
                    // once.
                    bool seen = false;
                    for (const std::string &w : words) seen = seen || w == t;
                    if (!seen) words.push_back(t);
                }
                for (const char *w : {"next", "prev"})
                    if ((int)words.size() < max) words.push_back(w);
            }
        }
    }
    mivo_settings_destroy(clone);
    for (size_t i = 0; i < words.size(); i++) snprintf(names[i], MIVO_CONSOLE_NAME, "%s", words[i].c_str());
    return (int)words.size();
}
