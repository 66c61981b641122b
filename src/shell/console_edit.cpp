// console_edit.cpp -- the console's face: the log and the history (fixed arrays, nothing
// allocated per line; the history file rewritten atomically), typing, editing keys, Tab
// completion, and the darkened band with the text, either composed on pixels or drawn on the
// renderer's screen layer from a text picture cached until what it shows changes.
#include "shell/console.h"

#include "options/options.h"
#include "options/settings_console.h"
#include "battle/records.h"
#include "format/texture.h"
#include "game/hud_glyphs.h"
#include "gfx/draw2d.h"
#include "platform/sdl.h"
#include "util/file_writer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// Turns typed text and keys into a command line, hands it to the interpreter and shows the answer.
// An entered line goes from mivo_console_key into the history and then through run_logged, where
// lines from mivo_console_remote join it, so both sources echo and log alike. Completion fills the
// shared candidate table for the word under the cursor and narrows it by what is typed so far.
// Typing, keys, scrolling, Tab and logging raise c->serial, which mivo_console_draw compares to
// decide whether its cached picture still holds and mivo_console_complete to recognise a second
// Tab in a row.
enum { LIST_WIDTH = 79, ANSWER = 1024 };

// Completion candidates and the text-picture cache serve the one console of the run.
char cand[MIVO_COMPLETE_MAX][MIVO_COMPLETE_WORD];
// 0 while there is no picture; a failed upload leaves it 0 too, so the next draw tries again.
u32 tex;
// The renderer tex was uploaded to; the handle is used with that one only.
const mivo_renderer *tex_r;
// c->serial at the time the picture was made.
u32 tex_serial;
int tex_w, tex_h;

// Stores a line cut at 119 characters.
void copy_line(char *dst, const char *src) {
    // strnlen stops at 119, so src may be longer, and dst must hold MIVO_CONSOLE_LINE bytes for
    // the terminator to fit.
    size_t n = strnlen(src, MIVO_CONSOLE_LINE - 1);
    memmove(dst, src, n);
    dst[n] = 0;
}

// A full log drops its oldest line by moving the other 63 down one place, so index 0 is the oldest
// and log_count - 1 the newest.
void log_line(mivo_console *c, const char *text) {
    c->serial++;
    if (c->log_count == MIVO_CONSOLE_LOG) {
        memmove(c->log[0], c->log[1], sizeof c->log[0] * (MIVO_CONSOLE_LOG - 1));
        c->log_count--;
    }
    copy_line(c->log[c->log_count++], text);
}

bool write_history(const mivo_console *c);

// Returns false when the line equals the newest entry, which lets mivo_console_key skip the file
// for a repeat. Only neighbours are compared: a, b, a keeps all three.
bool history_push(mivo_console *c, const char *line) {
    char cut[MIVO_CONSOLE_LINE];
    // Cut before comparing, because stored entries are cut: a line of 130 characters entered twice
    // would otherwise never equal its own entry.
    copy_line(cut, line);
    if (c->history_count > 0 && !strcmp(c->history[c->history_count - 1], cut)) return false;
    if (c->history_count == MIVO_CONSOLE_HISTORY) {
        memmove(c->history[0], c->history[1], sizeof c->history[0] * (MIVO_CONSOLE_HISTORY - 1));
        c->history_count--;
    }
    copy_line(c->history[c->history_count++], cut);
    return true;
}

// Runs a line and logs its answer, one log line for each line of the answer. The caller's out
// keeps the whole answer; only the logged pieces are cut. The longest echo is "net> " with 119
// characters, 125 bytes with the terminator, and fits echo.
void run_logged(mivo_console *c, const char *line, const char *mark, char *out, size_t size) {
    // "clear" is the one line that leaves no echo in the log.
    if (strcmp(line, "clear")) {
        char echo[128];
        snprintf(echo, sizeof echo, "%s%s", mark, line);
        log_line(c, echo);
    }
    mivo_console_exec(c, line, out, size);
    // The size test comes first, so a buffer of no size is not read. An empty line inside the
    // answer is logged as an empty line, but a newline at the very end adds none.
    for (const char *p = out; size > 0 && *p;) {
        const char *e = strchr(p, '\n');
        size_t n = e ? (size_t)(e - p) : strlen(p);
        char piece[MIVO_CONSOLE_LINE];
        snprintf(piece, sizeof piece, "%.*s", (int)std::min<size_t>(n, MIVO_CONSOLE_LINE - 1), p);
        log_line(c, piece);
        // Steps over the full length n, not the cut one, so the rest of an overlong line is
        // dropped instead of becoming another log line.
        p += n + (e ? 1 : 0);
    }
    // Back to the newest lines, so that the answer is in view even if the log was scrolled up.
    c->scroll = 0;
}

// ---- Completion ------------------------------------------------------------------------------

const struct {
    // The second words offered after each command. "system" and "cheat" are handled in candidates
    // before this table is searched; a command without a row gets no suggestions.
    const char *cmd, *words;
} one[] = {
    {"help", "battle menu"}, {"end", "win lose fever"}, {"audio", "music sfx crowd cue"},
    {"dancers", "on off 1 2"}, {"auto", "on off low good best"}, {"tier", "off 0 1 2"},
    {"level", "0 1 2 3 4 5 6"}, {"mod", "list check install pack"}, {"battle", "single p1 p2 announcer"},
    {"hud", "on off"}, {"light", "on off"}, {"shadows", "on off"}, {"fog", "on off"}, {"freecam", "on off"},
    {"errors", "on off"},
    {"sky", "early late auto 0 1 2 3 4 5 6 only all gradient order halves interleave reset help"},
    {"hold", "on off"}, {"stage", "on off"}, {"live", "on off"}, {"prof", "on off reset"},
    {"speed", "1 2 4 8 16 max"},
};

// These names are offered after "cheat", and the chosen one is passed to mivo_mods_count to learn
// how many values it takes.
const char *const cheat_names[10] = {"player_attacks", "cpu_attacks", "player_start", "cpu_start", "player_growth",
                                     "cpu_growth", "limit", "broken", "self_attack", "giant"};

// Appends one candidate and returns the new count. Once 96 are stored, further words are dropped
// and the count stays; a word is cut at 47 characters.
int add(int n, const char *w) {
    if (n < MIVO_COMPLETE_MAX) snprintf(cand[n++], MIVO_COMPLETE_WORD, "%s", w);
    return n;
}

// Splits a list at its spaces. The list must not begin with a space, which would add an empty
// candidate.
int add_words(int n, const char *list) {
    while (*list) {
        size_t k = strcspn(list, " ");
        char w[MIVO_COMPLETE_WORD];
        snprintf(w, sizeof w, "%.*s", (int)std::min<size_t>(k, sizeof w - 1), list);
        n = add(n, w);
        list += k;
        while (*list == ' ') list++;
    }
    return n;
}

// The candidates for word `at` (0 the command) after the words before it.
int candidates(const mivo_console *c, char (*w)[MIVO_CONSOLE_LINE], int at) {
    // Candidates go into the shared cand table, overwriting those of the last call, and n is how
    // many are valid. They are not yet filtered by what is typed; mivo_console_complete does that.
    int n = 0;
    if (at == 0) {
        for (int i = 0; i < MIVO_CONSOLE_COMMANDS; i++) n = add(n, mivo_console_command(i));
        return n;
    }
    const char *cmd = w[0];
    if (!strcmp(cmd, "system")) {
        if (at == 1) {
            // The names are written straight into cand. The clamp keeps the count within the table
            // whatever the call returns, and the test after it leaves "changes" out when the table
            // is full.
            n = mivo_settings_console_names(c->settings, nullptr, cand, MIVO_COMPLETE_MAX);
            n = std::clamp(n, 0, (int)MIVO_COMPLETE_MAX);
            if (n < MIVO_COMPLETE_MAX) n = add(n, "changes");
        } else if (at == 2 && !strcmp(w[1], "changes")) {
            n = add_words(0, "apply revert");
        } else if (at == 2) {
            n = std::clamp(mivo_settings_console_names(c->settings, w[1], cand, MIVO_COMPLETE_MAX), 0,
                           (int)MIVO_COMPLETE_MAX);
        }
        return n;
    }
    if (!strcmp(cmd, "cheat")) {
        // The third word is a value: 0 up to the count less one, at most 16 of them. A count of 3
        // offers 0, 1 and 2; a count of 0 or less offers nothing.
        if (at == 1)
            for (const char *m : cheat_names) n = add(n, m);
        else if (at == 2)
            for (int v = 0; v < std::min(mivo_mods_count(w[1]), 16); v++) {
                char num[12];
                snprintf(num, sizeof num, "%d", v);
                n = add(n, num);
            }
        return n;
    }
    if (at == 1) {
        for (const auto &row : one)
            if (!strcmp(row.cmd, cmd)) return add_words(0, row.words);
        return 0;
    }
    // "audio music", "audio sfx" and "audio crowd" take on or off; "audio cue" gets no suggestion.
    if (at == 2 && !strcmp(cmd, "audio") && strcmp(w[1], "cue")) return add_words(0, "on off");
    // Looks at the word before instead of a fixed position, since "announcer" may follow other
    // words: in "battle p1 3 announcer " the word to complete is number 4 and w[3] decides. Here
    // at is 2 or more, so w[at - 1] exists.
    if (!strcmp(cmd, "battle") && !strcmp(w[at - 1], "announcer")) return add_words(0, "on off");
    return 0;
}

// ---- Text ------------------------------------------------------------------------------------

void put_text(u32 *px, int w, int h, const mivo_console_geom &g, int x, int y, const char *text, u32 color) {
    int s = g.scale;
    for (int i = 0; text[i] && i < g.cols; i++) {
        const u8 *glyph = mivo_hud_glyph5x7((u8)text[i]);
        for (int col = 0; col < 5; col++)
            for (int row = 0; row < 7; row++) {
                // A glyph is five bytes, one per column, with bit 0 as the top row.
                if (!((glyph[col] >> row) & 1)) continue;
                int bx = x + i * 6 * s + col * s, by = y + row * s;
                for (int yy = std::max(by, 0); yy < std::min(by + s, h); yy++)
                    for (int xx = std::max(bx, 0); xx < std::min(bx + s, w); xx++) px[(size_t)yy * w + xx] = color;
            }
    }
}

void console_text(const mivo_console *c, u32 *px, int w, int h) {
    mivo_console_geom g = mivo_console_geometry(w, h);
    int s = g.scale;
    for (int y = std::max(g.band_h, 0); y < std::min(g.band_h + s, h); y++)
        for (int x = 0; x < w; x++) px[(size_t)y * w + x] = 0xC08030;
    // "] ", 119 characters, the cursor "_" and the terminator take 123 bytes.
    char edit[124];
    snprintf(edit, sizeof edit, "] %s_", c->input);
    int n = (int)strlen(edit);
    // A line wider than the band shows its end, so the cursor stays visible.
    put_text(px, w, h, g, g.margin, g.band_h + s - g.margin - g.row_h, edit + (n > g.cols ? n - g.cols : 0), 0x80FF80);
    // Covers the empty log as well, where both are 0.
    if (c->scroll >= c->log_count) return;
    int y = g.band_h - g.margin - 2 * g.row_h;
    if (c->scroll > 0) {
        put_text(px, w, h, g, g.margin, y, "^^^ (Page Down)", 0x808080);
        y -= g.row_h;
    }
    // Fills upwards from the edit line, newest first, and stops at the top margin.
    for (int i = c->log_count - c->scroll - 1; i >= 0 && y >= g.margin; i--) {
        const char *line = c->log[i];
        u32 color = !strncmp(line, "> ", 2) ? 0xFFFF60 : !strncmp(line, "net> ", 5) ? 0x60C0FF : 0xE0E0E0;
        int len = (int)strlen(line);
        // Long lines wrap: 100 characters at 40 columns make (100 + 39) / 40 = 3 pieces, drawn
        // last piece first because y moves upwards. An empty line still takes one row.
        int pieces = len == 0 ? 1 : (len + g.cols - 1) / g.cols;
        for (int k = pieces - 1; k >= 0 && y >= g.margin; k--) {
            put_text(px, w, h, g, g.margin, y, line + k * g.cols, color);
            y -= g.row_h;
        }
    }
}

} // namespace

void mivo_console_log(mivo_console *c, const char *line) {
    if (c && line && *line) log_line(c, line);
}

void mivo_console_type(mivo_console *c, const char *text) {
    if (!c || !text || !*text) return;
    c->serial++;
    // Keeps printable ASCII only, which also leaves out newlines, tabs and the bytes of UTF-8
    // sequences. Characters past the 119th are dropped.
    for (const char *p = text; *p; p++)
        if (*p >= 32 && *p <= 126 && c->len < MIVO_CONSOLE_LINE - 1) {
            c->input[c->len++] = *p;
            c->input[c->len] = 0;
        }
}

// Several flags may be set in one call; they are applied as backspace, history, then Enter, so
// Enter runs the line as the others left it.
void mivo_console_key(mivo_console *c, bool enter, bool backspace, bool up, bool down) {
    if (!c || !(enter || backspace || up || down)) return;
    c->serial++;
    if (backspace && c->len > 0) c->input[--c->len] = 0;
    if ((up || down) && c->history_count > 0) {
        // history_at ranges from 0, the oldest, to history_count, the empty line past the newest.
        // With 3 entries it rests at 3: Up shows entry 2, and Down from there returns to 3 and
        // empties the input.
        c->history_at = std::max(c->history_at + (up ? -1 : 1), 0);
        if (c->history_at >= c->history_count) {
            c->history_at = c->history_count;
            c->len = 0;
            c->input[0] = 0;
        } else {
            copy_line(c->input, c->history[c->history_at]);
            c->len = (int)strlen(c->input);
        }
    }
    if (enter) {
        // The order of the tests matters: the line enters the history first, and only a new one
        // with a history file set reaches the disk. With a writer the whole history is rewritten;
        // the append below serves when there is none or that rewrite failed.
        if (c->len > 0 && history_push(c, c->input) && c->history_path[0] && !(c->writer && write_history(c))) {
            // Without the writer thread the line is added to the file at once.
            char note[MIVO_PATH_MAX + 200];
            if (FILE *f = mivo_file_create(c->history_path, MIVO_FILE_APPEND, note, sizeof note)) {
                if (note[0]) mivo_log_at(MIVO_LOG_WARNING, "console: %s\n", note);
                fprintf(f, "%s\n", c->input);
                fclose(f);
            }
        }
        c->history_at = c->history_count;
        char line[MIVO_CONSOLE_LINE], answer[ANSWER];
        // The command receives the record itself, so it runs on a copy that stays put if c->input
        // changes.
        copy_line(line, c->input);
        run_logged(c, line, "> ", answer, sizeof answer);
        c->len = 0;
        c->input[0] = 0;
    }
}

void mivo_console_scroll(mivo_console *c, int rows) {
    if (!c) return;
    c->serial++;
    // Positive rows go back to older lines. The lower bound is applied last, because an empty log
    // makes the upper one -1. With 5 lines, 0 + 8 gives 4, the oldest line at the bottom.
    c->scroll = std::max(std::min(c->scroll + rows, c->log_count - 1), 0);
}

void mivo_console_remote(mivo_console *c, const char *line, char *out, size_t out_size) {
    if (!c) return;
    char cut[MIVO_CONSOLE_LINE];
    // A null line becomes an empty one. Remote lines are not added to the history.
    copy_line(cut, line ? line : "");
    size_t n = strlen(cut);
    while (n > 0 && strchr("\n\r ", cut[n - 1])) cut[--n] = 0;
    char local[ANSWER];
    // A caller without a buffer still gets the command run and its answer logged.
    if (!out || out_size == 0) out = local, out_size = sizeof local;
    run_logged(c, cut, "net> ", out, out_size);
}

namespace {
// Replaces the whole file with the entries in memory, oldest first. If the writer does not accept
// the text, the file is written here on the calling thread.
bool write_history(const mivo_console *c) {
    // On the shell's writer thread when it gave one: the drawing thread never waits on the file.
    if (c->writer) {
        std::string text;
        for (int i = 0; i < c->history_count; i++) text += std::string(c->history[i]) + "\n";
        if (mivo_file_writer_put(c->writer, nullptr, c->history_path, text.data(), text.size())) return true;
    }
    char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    FILE *f = mivo_atomic_open(c->history_path, tmp, sizeof tmp, "w");
    if (!f) return false;
    bool ok = true;
    // After the first failed print the rest are skipped, and ok carries the failure to
    // mivo_atomic_close.
    for (int i = 0; i < c->history_count; i++) ok = ok && fprintf(f, "%s\n", c->history[i]) >= 0;
    return mivo_atomic_close(f, tmp, c->history_path, ok);
}
} // namespace

void mivo_console_history_file(mivo_console *c, const char *path) {
    if (!c) return;
    // An empty history_path means that nothing is written. It is cleared first, so the early
    // return for a null or empty path leaves writing off.
    c->history_path[0] = 0;
    if (!path || !*path) return;
    snprintf(c->history_path, sizeof c->history_path, "%s", path);
    // 64 lines are kept of a file that only grows between saves: a megabyte holds far more.
    char err[MIVO_PATH_MAX + 200];
    FILE *f = mivo_file_fopen(path, 1 << 20, nullptr, err, sizeof err);
    // Without an error message the path stays set, so the run starts with what it has and the
    // first entered line can create the file.
    if (!f) {
        // A history that is there and cannot be read is left as it is: this run keeps its own.
        if (err[0]) {
            mivo_log_at(MIVO_LOG_WARNING, "console: the history is not read, nor written in this run: %s\n", err);
            c->history_path[0] = 0;
        }
        return;
    }
    c->history_count = 0;
    // Room for 119 characters, "\r\n" and the terminator. A longer line arrives in pieces, each
    // becoming an entry of its own.
    char piece[122];
    while (fgets(piece, sizeof piece, f)) {
        size_t n = strlen(piece);
        while (n > 0 && (piece[n - 1] == '\n' || piece[n - 1] == '\r')) piece[--n] = 0;
        // history_push drops the oldest entries past 64 and neighbouring repeats, so the newest
        // end of the file is what remains.
        if (n > 0) history_push(c, piece);
    }
    // fgets returns null at the end and on an error alike; ferror tells them apart and must be
    // asked before the file is closed.
    const bool whole = !ferror(f);
    fclose(f);
    if (!whole) {
        mivo_log_at(MIVO_LOG_WARNING, "console: the history %s cannot be read whole: it is not written in this run\n",
                    path);
        // Rewriting now would replace the file with only the part that was read. Those entries
        // stay in memory for Up and Down.
        c->history_path[0] = 0;
        c->history_at = c->history_count;
        return;
    }
    c->history_at = c->history_count;
    // Rewritten through a temporary file, so that a crash never leaves a half-written history.
    write_history(c);
}

void mivo_console_complete(mivo_console *c) {
    if (!c) return;
    // Taken before serial is raised: true only if nothing changed since the last Tab, which left
    // several matches and did not list them. A steady run of Tabs therefore lists on every second
    // press.
    bool may_list = c->serial == c->tab_serial && !c->tab_listed && c->tab_ambiguous;
    c->serial++;
    // Split at spaces, keeping where the word to complete begins.
    char w[MIVO_CONSOLE_WORDS][MIVO_CONSOLE_LINE];
    int n = 0, last_at = -1;
    for (int i = 0; i < c->len;) {
        while (i < c->len && c->input[i] == ' ') i++;
        if (i >= c->len) break;
        int b = i;
        while (i < c->len && c->input[i] != ' ') i++;
        if (n == MIVO_CONSOLE_WORDS) return;
        snprintf(w[n], MIVO_CONSOLE_LINE, "%.*s", i - b, c->input + b);
        last_at = b;
        n++;
    }
    int at, start;
    // After a space, or on an empty line, a new empty word begins, which matches every candidate.
    // Otherwise the last word is completed from where it starts: "end w" gives at = 1 and start =
    // 4.
    if (c->len == 0 || c->input[c->len - 1] == ' ') {
        at = n;
        start = c->len;
        if (at >= MIVO_CONSOLE_WORDS) return;
        w[at][0] = 0;
    } else {
        at = n - 1;
        start = last_at;
        if (at < 0) return;
    }
    // Words 0 to 10 can be completed; beyond that Tab does nothing.
    if (at >= MIVO_CONSOLE_WORDS - 1) return;
    int count = candidates(c, w, at);
    if (count == 0) {
        c->tab_ambiguous = c->tab_listed = false;
        c->tab_serial = c->serial;
        return;
    }
    const char *part = w[at];
    size_t plen = strlen(part);
    int matches = 0, first = -1;
    size_t common = 0;
    for (int i = 0; i < count; i++) {
        if (strncmp(cand[i], part, plen)) continue;
        if (matches++ == 0) {
            first = i;
            common = strlen(cand[i]);
        } else {
            // Shrinks common to the prefix shared by all matches so far. The first match is enough
            // to compare with, since the others already agree with it over that length.
            size_t k = 0;
            while (k < common && cand[i][k] == cand[first][k]) k++;
            common = k;
        }
    }
    c->tab_listed = false;
    c->tab_ambiguous = matches > 1;
    // A single match is completed with a space after it: "end w" becomes "end win ". Several
    // matches extend the word only if they share more than was typed; "battle p" matches p1 and
    // p2, shares just "p", and so waits for a second Tab to list them.
    if (matches == 1 || (matches > 1 && common > plen)) {
        char line[MIVO_CONSOLE_LINE];
        snprintf(line, sizeof line, "%.*s%.*s%s", start, c->input, (int)common, cand[first], matches == 1 ? " " : "");
        copy_line(c->input, line);
        c->len = (int)strlen(c->input);
    } else if (matches > 1 && may_list) {
        char row[MIVO_CONSOLE_LINE] = "";
        size_t used = 0;
        for (int i = 0; i < count; i++) {
            if (strncmp(cand[i], part, plen)) continue;
            size_t k = strlen(cand[i]);
            // Starts a new row when the two spaces and the next candidate would pass 79 columns:
            // 70 used and a word of 8 make 80.
            if (used > 0 && used + 2 + k > LIST_WIDTH) {
                log_line(c, row);
                used = 0;
                row[0] = 0;
            }
            used += (size_t)snprintf(row + used, sizeof row - used, "%s%s", used ? "  " : "", cand[i]);
            used = std::min(used, sizeof row - 1);
        }
        if (used) log_line(c, row);
        c->scroll = 0;
        c->tab_listed = true;
    }
    // Stored last, after log_line has raised serial for the listed rows; stored earlier, it would
    // no longer match at the next Tab.
    c->tab_serial = c->serial;
}

// At 640 x 360 the scale is 1, the band 180 high, with (640 - 8) / 6 = 105 columns and (180 - 19)
// / 9 = 17 rows. cols is at least 1 because console_text divides by it.
mivo_console_geom mivo_console_geometry(int w, int h) {
    int s = h < 256 ? 1 : h / 256;
    mivo_console_geom g;
    g.scale = s;
    g.margin = 4 * s;
    g.row_h = 9 * s;
    g.band_h = h / 2;
    g.cols = std::max((w - 8 * s) / (6 * s), 1);
    g.rows = std::max((h / 2 - 8 * s - 9 * s - 2 * s) / (9 * s), 0);
    return g;
}

void mivo_console_compose(const mivo_console *c, u32 *px, int w, int h) {
    if (!c || !px || w < 1 || h < 1) return;
    int band = h / 2;
    // Quarters each channel; the mask removes bits shifted in from the neighbouring channel. The
    // sum cannot carry over, as a channel reaches at most 63 + 16: 0xFFFFFF becomes 0x47474F.
    for (size_t i = 0; i < (size_t)band * w; i++) px[i] = ((px[i] >> 2) & 0x3F3F3F) + 0x080810;
    console_text(c, px, w, h);
}

bool mivo_console_draw(const mivo_console *c, mivo_renderer *r, int w, int h) {
    if (!c || !r || w < 1 || h < 1) return false;
    if (!mivo_gfx_screen_begin(r, w, h)) return false;
    // The text is laid out on a picture smaller by a whole factor and enlarged when drawn: 1920 x
    // 1080 gives k = 3 and a layout of 640 x 360.
    int k = h >= 360 ? h / 360 : 1;
    int d = w / k, b = h / k;
    mivo_console_geom g = mivo_console_geometry(d, b);
    // The picture covers only the band and the separator line below it, 181 rows for a layout 360
    // high.
    int th = std::min(b, g.band_h + g.scale);
    // The old handle belongs to another renderer, so it is forgotten here and not freed through r.
    if (tex_r != r) tex = 0, tex_r = nullptr;
    // A change to what the console shows must raise c->serial, or the old picture stays on screen.
    if (!(tex && tex_serial == c->serial && tex_w == d && tex_h == th)) {
        // Starts as all zeros, and pixels still zero after drawing become transparent below; text
        // in pure black would therefore vanish. If an allocation fails, the previous picture is
        // kept and drawn.
        u32 *px = static_cast<u32 *>(mivo_calloc((size_t)d * th, sizeof(u32)));
        u8 *rgba = px ? static_cast<u8 *>(mivo_alloc((size_t)d * th * 4)) : nullptr;
        if (rgba) {
            console_text(c, px, d, th);
            for (size_t i = 0; i < (size_t)d * th; i++) {
                rgba[i * 4] = (u8)(px[i] >> 16), rgba[i * 4 + 1] = (u8)(px[i] >> 8), rgba[i * 4 + 2] = (u8)px[i];
                rgba[i * 4 + 3] = px[i] ? 255 : 0;
            }
            if (tex) mivo_gfx_free_texture(r, tex);
            tex = 0;
            mivo_texture t{};
            t.w = (u32)d, t.h = (u32)th, t.direct = true, t.rgba = rgba;
            tex = mivo_gfx_upload_texture(r, &t);
            // The pixel buffer is released here only after a failed upload; after a successful one
            // this function leaves it alone.
            if (!tex) mivo_texture_free(&t);
            tex_r = r, tex_serial = c->serial, tex_w = d, tex_h = th;
        } else {
            mivo_free(rgba);
        }
        mivo_free(px);
    }
    f32 band = (f32)(k * g.band_h);
    mivo_fill_box(r, {0, 0, (f32)w, band}, {0, 0, 0}, 0, MIVO_BLEND_AVG);
    mivo_fill_box(r, {0, 0, (f32)w, band}, {8, 8, 16}, 0, MIVO_BLEND_ADDITIVE);
    if (tex)
        mivo_texture_box(r, {.at = {0, 0, (f32)(d * k), (f32)(th * k)}, .u1 = (f32)d, .v1 = (f32)th, .texture = tex,
                             .colour = mivo_shade(128)});
    // Carries the separator line to the right edge when k does not divide the width: 1280 x 1080
    // gives d = 426 and 1278 pixels, leaving 2.
    if (d * k < w) mivo_fill_box(r, {(f32)(d * k), band, (f32)w, band + (f32)(k * g.scale)}, {0xC0, 0x80, 0x30});
    mivo_gfx_screen_end(r);
    return true;
}

void mivo_console_edit(mivo_console *c, const mivo_platform *p, const mivo_renderer *r) {
    if (!c || !p) return;
    // Text goes in before the keys, so characters typed in the same frame as Enter are part of the
    // line that runs.
    mivo_console_type(c, p->text);
    bool enter = mivo_key_on(p->keys_pressed, MIVO_KEY_ENTER);
    u8 e = p->edit_repeat;
    mivo_console_key(c, enter, e & MIVO_EDIT_BACKSPACE, e & MIVO_EDIT_UP, e & MIVO_EDIT_DOWN);
    if (e & MIVO_EDIT_TAB) mivo_console_complete(c);
    if (e & (MIVO_EDIT_PAGE_UP | MIVO_EDIT_PAGE_DOWN)) {
        mivo_console_geom g = mivo_console_geometry(mivo_gfx_pixel_width(r), mivo_gfx_pixel_height(r));
        // Page Up wins if both flags are set. At a height of 1080 pixels, 12 rows fit and a page
        // moves 6 log lines.
        mivo_console_scroll(c, (e & MIVO_EDIT_PAGE_UP ? 1 : -1) * (g.rows / 2));
    }
}
