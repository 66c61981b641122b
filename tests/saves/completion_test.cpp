// The completion percentage: the built-in count over a committed content, the disc-set rule,
// and a content script's answers clamped, truncated or refused, with errors reported once.
#include "saves/completion.h"

#include "script/content.h"
#include "script/roster.h"
#include "script/script.h"

#include "fixtures/child.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Commits a content of `dancers` roster ids with codes and definitions and `stages` stages;
// the ids listed in locked need the first story cleared.
void commit_content(int dancers, int stages, std::initializer_list<int> locked_ids = {}) {
    static mivo_content c;
    memset(&c, 0, sizeof c);
    c.stage_count = stages;
    for (int i = 0; i < stages; i++) {
        std::string code = "S" + std::to_string(i);
        memcpy(c.stage[i].code, code.c_str(), code.size() + 1);
    }
    for (int id = 0; id < dancers; id++) {
        std::string code = "D" + std::to_string(id);
        memcpy(c.character[id].code, code.c_str(), code.size() + 1);
        c.character[id].needs_clear = c.character[id].needs_unlock = -1;
        mivo_roster_set_code(id, c.character[id].code);
    }
    for (int id : locked_ids) c.character[id].needs_clear = 0;
    mivo_content_commit(&c);
}

mivo_progress empty_progress() {
    mivo_progress p;
    memset(&p, 0, sizeof p);
    return p;
}

// A script state whose one module root holds completion.lua with the given body.
struct script_with {
    temp_dir dir;
    mivo_script *s = nullptr;
    explicit script_with(const std::string &body) {
        write_text(dir.file("completion.lua"), body);
        const char *roots[] = {dir.path.c_str()};
        s = mivo_script_create(roots, 1);
    }
    ~script_with() { mivo_script_destroy(s); }
};

}  // namespace

TEST(Completion, BuiltInCountsClearedAndOpenedDancers) {
    std::string out = run_in_child([] {
        std::string r;
        commit_content(14, 12);
        mivo_progress p = empty_progress();
        for (int id : {0, 1, 2, 3, 4, 5, 6}) p.records.cleared[id] = 1;
        r += std::to_string(mivo_completion_builtin(&p.records)) + " ";  // 7 of 14
        r += std::to_string(mivo_completion_percent(&p)) + " ";

        commit_content(14, 12, {13});
        p = empty_progress();
        r += std::to_string(mivo_completion_builtin(&p.records)) + " ";  // 0 of 15
        p.records.clear_a = 1;                                             // opens dancer 13
        r += std::to_string(mivo_completion_builtin(&p.records)) + " ";  // 1 of 15
        p.records.cleared[13] = 1;
        r += std::to_string(mivo_completion_builtin(&p.records)) + " ";  // 2 of 15

        commit_content(14, 11);
        r += std::string(mivo_completion_disc_set() ? "set " : "no-set ");
        r += std::to_string(mivo_completion_percent(&p)) + " ";
        r += std::to_string(mivo_completion_percent(nullptr)) + " ";
        for (int i = 0; i < MIVO_ROSTER_IDS; i++) mivo_roster_set_code(i, nullptr);
        r += std::to_string(mivo_completion_builtin(&p.records));
        return r;
    });
    EXPECT_EQ(out, "50 50 0 6 13 no-set -1 -1 -1");
}

TEST(Completion, ScriptAnswersAndErrorsReportedOnce) {
    std::string out = run_in_child([] {
        commit_content(14, 11);  // no disc set: builtin -1, and the table says so
        std::string r;
        mivo_progress p = empty_progress();
        p.songs_played = 42;
        const char *bodies[] = {
            "return function(t) return 150 end",
            "return function(t) return -3 end",
            "return function(t) return 42.9 end",
            "return function(t) return 'text' end",
            "return function(t) return 0/0 end",
            "return function(t) return (t.builtin == nil and 1 or 0) + #t.dancers + t.songs_played end",
            "return function(t) return t.dancers[3].code == 'D2' and t.dancers[3].id == 2 and 7 or 0 end",
        };
        for (const char *b : bodies) {
            script_with s(b);
            r += std::to_string(mivo_completion_with(s.s, &p)) + " ";
        }
        u32 first = mivo_log_count();
        for (const char *b : {"return 5", "return function(t) error('boom') end", "syntax error here"}) {
            script_with s(b);
            r += std::to_string(mivo_completion_with(s.s, &p)) + " ";
            r += std::to_string(mivo_completion_with(s.s, &p)) + " ";
        }
        int reports = 0;
        char line[MIVO_LOG_LINE];
        int level;
        for (u32 n = first; n < mivo_log_count(); n++)
            if (mivo_log_get(n, line, sizeof line, &level) && strncmp(line, "completion: ", 12) == 0) reports++;
        r += "reports " + std::to_string(reports);
        script_with none("return 1");
        remove(none.dir.file("completion.lua").c_str());
        r += " " + std::to_string(mivo_completion_with(none.s, &p));
        return r;
    });
    EXPECT_EQ(out, "100 0 42 -1 -1 57 7 -1 -1 -1 -1 -1 -1 reports 1 -1");
}

// A completion.lua that fails to load is tried once in its state: the slot page asks for each
// used slot at every change, and the log gets one script error, not one more each time. A new
// state (the content loaded again) tries the module anew.
TEST(Completion, BrokenModuleIsRequiredOncePerState) {
    std::string out = run_in_child([] {
        commit_content(14, 11);
        mivo_progress p = empty_progress();
        std::string r;
        for (int state = 0; state < 2; state++) {
            script_with s("syntax error here");
            const u32 first = mivo_log_count();
            for (int call = 0; call < 4; call++) r += std::to_string(mivo_completion_with(s.s, &p)) + " ";
            int errors = 0;
            char line[MIVO_LOG_LINE];
            int level;
            for (u32 n = first; n < mivo_log_count(); n++)
                if (mivo_log_get(n, line, sizeof line, &level) && strncmp(line, "script: ", 8) == 0) errors++;
            r += "errors " + std::to_string(errors) + " ";
        }
        return r;
    });
    EXPECT_EQ(out, "-1 -1 -1 -1 errors 1 -1 -1 -1 -1 errors 1 ");
}
