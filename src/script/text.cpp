// text.cpp -- the interface text table of text.h. Every text handed out is kept in a list that
// only grows, so a pointer answered once stays valid for the run.
#include "script/text.h"

#include "script/layout.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>

namespace {

std::list<std::string> g_texts;                               // every text ever installed
std::unordered_map<std::string, const char *> g_table;        // id -> text in g_texts

// The data file's texts: open addressing by FNV-1a, filled once per id.
struct text_slot {
    char id[MIVO_TEXT_ID];
    char text[MIVO_TEXT_MAX + 1];
    bool used;
};

text_slot g_slots[MIVO_TEXT_SLOTS];

}  // namespace

const char *mivo_text(const char *id) {
    if (!id) return "";
    auto it = g_table.find(id);
    if (it != g_table.end()) return it->second;
    size_t len = strlen(id);
    if (len >= MIVO_TEXT_ID) return id;
    u32 h = mivo_fnv(MIVO_FNV_BASIS, id, len);
    for (int probe = 0; probe < MIVO_TEXT_SLOTS; probe++) {
        text_slot &s = g_slots[(h + (u32)probe) & (MIVO_TEXT_SLOTS - 1)];
        if (s.used) {
            if (strcmp(s.id, id) == 0) return s.text;
            continue;
        }
        s.used = true;
        memcpy(s.id, id, len + 1);
        snprintf(s.text, sizeof s.text, "%s", id);
        const mvdt *f = mivo_data_file("text");
        int sec = mvdt_section(f, "text");
        char cell[MIVO_TEXT_ID + 1];
        for (int row = 0; row < mvdt_rows(f, sec); row++)
            if (mvdt_row_text(f, sec, row, 0, cell, sizeof cell) && strcmp(cell, id) == 0 &&
                mvdt_row_text(f, sec, row, 1, s.text, sizeof s.text))
                return s.text;
        mivo_log_at(MIVO_LOG_WARNING, "text: no %s in scripts/data/text.mvdt\n", id);
        return s.text;
    }
    return id;
}

void mivo_text_set_table(const char *const *ids, const char *const *texts, int n) {
    g_table.clear();
    for (int i = 0; i < n; i++) {
        if (!ids || !ids[i]) continue;
        std::string t = texts && texts[i] ? texts[i] : "";
        if (t.size() > MIVO_TEXT_MAX) t.resize(MIVO_TEXT_MAX);
        g_texts.push_back(std::move(t));
        g_table[ids[i]] = g_texts.back().c_str();
    }
}
