// translate.cpp -- the menu and sentence tables: open addressing on the 32-bit FNV-1a hash of
// the key, home slot its low 12 bits, linear probing with wrap; entries are never removed from a
// live table, so an empty slot ends every search.
#include "text/translate.h"

#include "format/lang.h"
#include "script/text.h"
#include "util/utf8.h"

#include <climits>
#include <cstring>
#include <string_view>

namespace {

struct tr_slot {
    char *key;   // owned; null for an empty slot
    char *text;  // owned; null when the key has no translation
};

constexpr char DUMP_HEADING[] =
    "# Strings the port asked for with no translation: KEY=TEXT (fill in the text after the =).\n";
enum { NORMAL_STOP = 509 };  // no character is added once a menu text holds this many bytes

tr_slot *g_tab;                        // the menu table, made on first need
tr_slot *g_sent;                       // the sentence table
bool g_record;                         // untranslated menu strings are recorded
tr_slot *g_retired[MIVO_TR_RETIRED];   // menu tables replaced by reloads, oldest first
int g_retired_n;

char *copy_text(std::string_view s) {
    char *c = (char *)mivo_alloc(s.size() + 1);
    if (!c) return nullptr;
    memcpy(c, s.data(), s.size());
    c[s.size()] = 0;
    return c;
}

tr_slot *make_table() { return (tr_slot *)mivo_calloc(MIVO_TR_SLOTS, sizeof(tr_slot)); }

void free_table(tr_slot *t) {
    if (!t) return;
    for (int i = 0; i < MIVO_TR_SLOTS; i++) {
        mivo_free(t[i].key);
        mivo_free(t[i].text);
    }
    mivo_free(t);
}

// The slot holding key, or (when inserting) the empty slot where it belongs; -1 when the key is
// absent (and, inserting, the table is full).
int find_in(const tr_slot *t, std::string_view key, bool insert) {
    u32 h = mivo_fnv(MIVO_FNV_BASIS, key.data(), key.size());
    for (int n = 0; n < MIVO_TR_SLOTS; n++) {
        int i = (int)((h + (u32)n) & (MIVO_TR_SLOTS - 1));
        if (!t[i].key) return insert ? i : -1;
        if (key == t[i].key) return i;
    }
    return -1;
}

// The game fonts' spelling of Latin-1 letters U+00C0..U+00DF (the small letters U+00E0..U+00FE
// take the same by position): the capital and its accent mark, or a plain capital, or nothing.
constexpr const char *LATIN1[32] = {
    "A`", "A}", "A^", "A{", "A~", "A",  "AE", "C|",  // C0..C7
    "E`", "E}", "E^", "E~", "I`", "I}", "I^", "I~",  // C8..CF
    "D",  "N{", "O`", "O}", "O^", "O{", "O~", "",    // D0..D7
    "O",  "U`", "U}", "U^", "U~", "Y",  "P",  "SS",  // D8..DF
};

// A menu text spelled for the game fonts into out (at most 511 bytes and a terminator).
void normalise(std::string_view in, char *out) {
    size_t n = 0;
    auto add = [&](const char *s) {
        for (; *s; s++) out[n++] = *s;
    };
    for (size_t i = 0; i < in.size() && n < NORMAL_STOP;) {
        u8 b = (u8)in[i];
        if (b < 0x80) {
            out[n++] = (char)(b >= 'a' && b <= 'z' ? b - 32 : b);
            i++;
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < in.size() && mivo_utf8_continuation((u8)in[i + 1])) {
            u32 cp = (u32)(b & 0x1F) << 6 | ((u8)in[i + 1] & 0x3F);
            if (cp == 0xFF)
                add("Y");
            else if (cp >= 0xC0 && cp != 0xF7)
                add(LATIN1[(cp - 0xC0) & 31]);
            i += 2;
        } else {
            i++;
            if (b != 0xC2 && b != 0xC3)
                while (i < in.size() && mivo_utf8_continuation((u8)in[i])) i++;
        }
    }
    out[n] = 0;
}

// Reads one file into *table (made when needed); answers the lines taken.
int read_file(tr_slot **table, const char *path, bool menu, bool as_written) {
    blob b{};
    if (!blob_read_file(&b, path)) return 0;
    if (!*table) *table = make_table();
    if (!*table) {
        blob_free(&b);
        return 0;
    }
    size_t limit = menu ? MIVO_TR_MENU_LINE : MIVO_TR_SENTENCE_LINE;
    const char *encoding = nullptr;
    size_t skip = mivo_text_start(b.data, b.size, &encoding);
    if (encoding) {
        mivo_log_at(MIVO_LOG_WARNING, "translation: %s is saved as %s, which the engine does not read: not used\n", path,
                    encoding);
        blob_free(&b);
        return 0;
    }
    std::string_view rest((const char *)b.data + skip, b.size - skip);
    int taken = 0;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // A line ends at its first carriage return; one too long for its reader is skipped
        // whole, so that its tail never reads as an entry of its own.
        line = line.substr(0, line.find('\r'));
        if (line.size() > limit || line.find('\0') != std::string_view::npos) continue;
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string_view::npos || eq == 0 || eq + 1 == line.size())
            continue;
        std::string_view key = line.substr(0, eq), text = line.substr(eq + 1);
        int i = find_in(*table, key, true);
        if (i < 0) break;  // full: the rest of the file is ignored
        tr_slot &s = (*table)[i];
        if (!s.key) s.key = copy_text(key);
        mivo_free(s.text);
        s.text = nullptr;
        if (menu && !as_written) {
            char spelled[MIVO_TR_MENU_LINE + 1];
            normalise(text, spelled);
            if (spelled[0]) s.text = copy_text(spelled);
        } else {
            s.text = copy_text(text);
        }
        if (menu) taken++;
        if (!s.key) {  // the copy failed: leave the slot free for the search rule
            mivo_free(s.text);
            s.text = nullptr;
        }
    }
    blob_free(&b);
    return taken;
}

const char *lookup(const tr_slot *t, const char *s) {
    if (!t) return nullptr;
    int i = find_in(t, s, false);
    return i >= 0 ? t[i].text : nullptr;
}

bool two_capitals(const char *s) {
    for (; s[0] && s[1]; s++)
        if (s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'A' && s[1] <= 'Z') return true;
    return false;
}

}  // namespace

int mivo_tr_load(const char *scripts_dir) {
    char letter = mivo_lang_text_letter();
    if (!scripts_dir || letter == 'E') return 0;
    char lower = (char)(letter - 'A' + 'a');
    char path[MIVO_TR_PATH];
    int len = snprintf(path, sizeof path, "%s/lang/%c_text.txt", scripts_dir, lower);
    if (len < 0 || (size_t)len >= sizeof path) return 0;  // never a cut path
    read_file(&g_sent, path, false, true);
    snprintf(path, sizeof path, "%s/lang/%c.txt", scripts_dir, lower);
    return read_file(&g_tab, path, true, letter == 'J');
}

int mivo_tr_reload(const char *scripts_dir) {
    if (g_tab) {
        // With 8 kept, the oldest goes: texts handed out since the last 8 reloads stay valid.
        if (g_retired_n == MIVO_TR_RETIRED) {
            free_table(g_retired[0]);
            memmove(g_retired, g_retired + 1, (MIVO_TR_RETIRED - 1) * sizeof g_retired[0]);
            g_retired_n--;
        }
        g_retired[g_retired_n++] = g_tab;
        g_tab = nullptr;
    }
    free_table(g_sent);
    g_sent = nullptr;
    return mivo_tr_load(scripts_dir);
}

const char *mivo_tr(const char *s) {
    if (!s || !s[0]) return s;
    if (!g_tab) {
        if (!g_record) return s;
        g_tab = make_table();
        if (!g_tab) return s;
    }
    int i = find_in(g_tab, s, false);
    if (i >= 0) return g_tab[i].text ? g_tab[i].text : s;
    if (g_record && two_capitals(s)) {
        i = find_in(g_tab, s, true);
        if (i >= 0) g_tab[i].key = copy_text(s);
    }
    return s;
}

const char *mivo_tr_text(const char *id) { return mivo_tr(mivo_text(id)); }

const char *mivo_tr_sentence(const char *s) {
    if (!s || !s[0]) return s;
    const char *t = lookup(g_sent, s);
    return t ? t : s;
}

const char *mivo_tr_id(const char *id, const char *english) {
    if (!id || !id[0]) return english;
    const char *t = lookup(g_sent, id);
    return t ? t : english;
}

void mivo_tr_record(bool on) { g_record = on; }

bool mivo_tr_dump(const char *path) {
    if (!path) return false;
    char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    FILE *f = mivo_atomic_open(path, tmp, sizeof tmp, "wb");
    if (!f) return false;
    bool ok = fputs(DUMP_HEADING, f) >= 0;
    for (int i = 0; g_tab && i < MIVO_TR_SLOTS; i++)
        if (g_tab[i].key && !g_tab[i].text) ok = ok && fprintf(f, "%s=\n", g_tab[i].key) >= 0;
    return mivo_atomic_close(f, tmp, path, ok);
}

void mivo_tr_free(void) {
    free_table(g_tab);
    free_table(g_sent);
    for (int i = 0; i < g_retired_n; i++) free_table(g_retired[i]);
    g_tab = g_sent = nullptr;
    g_retired_n = 0;
}
