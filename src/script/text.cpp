// text.cpp -- the interface text table of text.h. Every text handed out is kept in a list that
// only grows, so a pointer answered once stays valid for the run.
#include "script/text.h"

#include <list>
#include <string>
#include <unordered_map>

namespace {

std::list<std::string> g_texts;                               // every text ever installed
std::unordered_map<std::string, const char *> g_table;        // id -> text in g_texts

}  // namespace

const char *mivo_text(const char *id) {
    if (!id) return "";
    auto it = g_table.find(id);
    return it == g_table.end() ? id : it->second;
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
