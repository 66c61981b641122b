// lang.cpp -- data languages, text choices and the path mapping.
//
// The alias table is a pointer and a count that must change together: both are written and
// read under one mutex, and a mapping works on its own copy of the pair, so a detection on
// another thread never shows a mapping half of an old table and half of a new one. A thread
// that keeps its aliases to itself (the in-game import's worker) has a pair of its own and
// never touches the shared one. The rows themselves are constant data.
#include "format/lang.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr char LANG_LETTERS[] = "EFGIS";
constexpr char TEXT_LETTERS[] = "EFGISJ";
// The game's font draws '|' as a c with a cedilla and '{' as an n with a tilde.
constexpr const char *TEXT_NAMES[MIVO_TEXT_COUNT] = {
    "ENGLISH", "FRANC|AIS", "DEUTSCH", "ITALIANO", "ESPAN{OL", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
};

std::atomic<int> g_lang{0};  // data language 0..4
std::atomic<int> g_text{0};  // text choice 0..5

struct alias_table {
    const mivo_path_alias *rows = nullptr;  // the installed table, or null
    int count = 0;                          // its rows
};

std::mutex g_alias_lock;    // guards g_alias
alias_table g_alias;        // the current edition's path rewrites

thread_local bool t_own_aliases = false;  // this thread keeps a table of its own
thread_local alias_table t_aliases;       // that table

alias_table current_aliases() {
    if (t_own_aliases) return t_aliases;
    std::lock_guard<std::mutex> hold(g_alias_lock);
    return g_alias;
}

// Rule of an edition with aliases: the first matching row rewrites the path; with none, the
// path is written in upper case (the edition's disc spells every name that way).
const char *map_with_aliases(const alias_table &t, char *buf, size_t n, const char *path) {
    size_t len = strlen(path);
    for (int i = 0; i < t.count; i++) {
        const mivo_path_alias &r = t.rows[i];
        size_t e = strlen(r.english);
        bool prefix = e > 0 && r.english[e - 1] == '/';
        bool hit = prefix ? strncmp(path, r.english, e) == 0 : strcmp(path, r.english) == 0;
        if (!hit) continue;
        size_t name = strlen(r.name), rest = len - e;
        if (name + rest >= n) return path;
        memcpy(buf, r.name, name);
        memcpy(buf + name, path + e, rest + 1);
        return buf;
    }
    if (len >= n) return path;
    bool changed = false;
    for (size_t i = 0; i <= len; i++) {
        char c = path[i];
        if (c >= 'a' && c <= 'z') {
            c = (char)(c - 'a' + 'A');
            changed = true;
        }
        buf[i] = c;
    }
    return changed ? buf : path;
}

bool ends_with(const char *s, size_t len, const char *tail) {
    size_t t = strlen(tail);
    return len >= t && memcmp(s + len - t, tail, t) == 0;
}

// Rule of a language other than English: the one letter of the folder or file name that
// names the language is replaced.
const char *map_language(int lang, char *buf, size_t n, const char *path) {
    size_t len = strlen(path);
    size_t at;
    if (strncmp(path, "PLAYER1E/", 9) == 0 || strncmp(path, "PLAYER3E/", 9) == 0)
        at = 7;
    else if (strncmp(path, "STAGEE/", 7) == 0)
        at = 5;
    else if (strncmp(path, "DFS1/", 5) == 0 && len >= 12 &&
             (ends_with(path, len, "_E.DFS") || ends_with(path, len, "_E.BPE")))
        at = len - 5;
    else
        return path;
    if (len >= n) return path;
    memcpy(buf, path, len + 1);
    buf[at] = LANG_LETTERS[lang];
    return buf;
}

}  // namespace

int mivo_lang(void) { return g_lang.load(std::memory_order_relaxed); }

char mivo_lang_letter(void) { return LANG_LETTERS[mivo_lang()]; }

void mivo_lang_set(int lang) {
    if (lang < 0 || lang >= MIVO_LANG_COUNT) lang = 0;
    g_lang.store(lang, std::memory_order_relaxed);
    if (g_text.load(std::memory_order_relaxed) != MIVO_TEXT_JA) g_text.store(lang, std::memory_order_relaxed);
}

void mivo_lang_choose(int choice) {
    if (choice < 0 || choice >= MIVO_TEXT_COUNT) choice = 0;
    g_text.store(choice, std::memory_order_relaxed);
    g_lang.store(choice == MIVO_TEXT_JA ? 0 : choice, std::memory_order_relaxed);
}

int mivo_lang_text(void) { return g_text.load(std::memory_order_relaxed); }

char mivo_lang_text_letter(void) { return TEXT_LETTERS[mivo_lang_text()]; }

const char *mivo_lang_name(int choice) {
    return choice >= 0 && choice < MIVO_TEXT_COUNT ? TEXT_NAMES[choice] : TEXT_NAMES[0];
}

void mivo_lang_set_unlocalised(const mivo_path_alias *alias, int count) {
    const alias_table t = !alias || count < 1 ? alias_table{} : alias_table{alias, count};
    if (t_own_aliases) {
        t_aliases = t;
        return;
    }
    std::lock_guard<std::mutex> hold(g_alias_lock);
    g_alias = t;
}

void mivo_lang_keep_aliases_to_thread(bool on) {
    if (on && !t_own_aliases) t_aliases = current_aliases();
    t_own_aliases = on;
}

const char *mivo_lang_path(char *buf, size_t n, const char *path) {
    if (!path) return nullptr;
    if (!buf || n == 0) return path;
    alias_table t = current_aliases();
    if (t.rows) return map_with_aliases(t, buf, n, path);
    int lang = mivo_lang();
    if (lang != 0) return map_language(lang, buf, n, path);
    return path;
}
