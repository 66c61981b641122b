// The engine's shipped data files read whole: every line of the files a reader walks through
// (the menus, the option pages, the story order and the manual) is taken by the engine's own
// reader, and the reader says nothing against it. A key the reader does not know, a section it
// never asks for, a row it cannot use is dropped by the game, in silence or with a line in the
// log; here it is a fault, named by its file and line. The texts,
// labels, help rows and layout keys, looked up one id at a time, are checked against what the
// code asks for by tests/script/data_asked.py.
#include "effects/shaders.h"
#include "fixtures/child.h"
#include "fixtures/settings_fixture.h"
#include "fixtures/temp_dir.h"
#include "options/options.h"
#include "options/page.h"
#include "settings/settings_access.h"
#include "frontend/manual.h"
#include "script/content.h"
#include "script/layout.h"
#include "script/menus.h"
#include "script/pages.h"
#include "script/rules.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

namespace {

// The lines of f no reader took, "<section> line <n>" each.
std::string untaken(const mvdt *f) {
    std::string out;
    char section[48];
    for (int i = 0, line; (line = mvdt_audit_untaken(f, i, section, sizeof section)) > 0; i++)
        out += std::string(out.empty() ? "" : ", ") + "[" + section + "] line " + std::to_string(line);
    return out;
}

// In a child: the readers fill the process's caches of data files and mods.
TEST(ShippedData, EveryLineOfTheWalkedFilesIsTaken) {
    temp_dir t;
    const std::string out = run_in_child([&] {
        setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
        mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
        mivo_menu_files_reset();
        const struct {
            const char *file;  // under data/
            void (*read)(const char *name);
        } files[] = {
            {"menus/main", [](const char *n) {
                 mivo_fe_menu_ctx ctx{};
                 mivo_fe_row rows[MIVO_FE_MENU_MAX];
                 char title[28];
                 mivo_script_menu_rows(nullptr, n, &ctx, rows, MIVO_FE_MENU_MAX, title);
             }},
            {"menus/options", nullptr},
            {"menus/disc", nullptr},
            {"menus/game", [](const char *n) {
                 static mivo_page_row rows[MIVO_PAGE_ROWS];
                 mivo_page_ctx ctx{};
                 char title[48];
                 mivo_script_page_rows(n, &ctx, rows, title, sizeof title);
             }},
            {"menus/sound", nullptr},
            {"menus/system", nullptr},
            {"menus/controls", nullptr},
            {"story_order", [](const char *) {
                 float place[64] = {}, spread = 0, weight = 0;
                 mivo_script_story_order(place, &spread, &weight);
             }},
            {"manual", [](const char *) { mivo_manual_load(mivo_data_file("manual")); }},
        };
        void (*read)(const char *) = nullptr;
        std::string faults;
        for (const auto &c : files) {
            read = c.read ? c.read : read;
            const std::string name = c.file;
            const bool menu = name.rfind("menus/", 0) == 0;
            const mvdt *f = menu ? mivo_menu_file(name.substr(6).c_str()) : mivo_data_file(c.file);
            if (!f || !mvdt_audit_begin(f)) {
                faults += "data/" + name + ".mvdt: not read\n";
                continue;
            }
            const u32 since = mivo_log_count();
            read(menu ? name.substr(6).c_str() : c.file);
            const std::string left = untaken(f);
            if (!left.empty()) faults += "data/" + name + ".mvdt: no reader takes " + left + "\n";
            for (u32 i = since; i < mivo_log_count(); i++) {
                char line[MIVO_LOG_LINE];
                int level = 0;
                if (mivo_log_get(i, line, sizeof line, &level) && level >= MIVO_LOG_WARNING)
                    faults += "data/" + name + ".mvdt: its reader says " + line;
            }
        }
        return faults;
    });
    EXPECT_EQ(out, "") << "lines of the shipped files that no reader takes, and what the readers say against them";
}

// The help a page the engine lists itself and a locked row ask for is shipped, looked up as the
// menu help looks it up: the shaders page's rows by their help keys, and the reasons the settings
// give for locking rows (a window type, a frame rate, a graphics preset, the background, icons)
// on the "lock" screen; no locked row shows its bare reason id.
TEST(ShippedData, TheShadersPageAndLockedRowsHaveHelp) {
    const std::string out = run_in_child([] {
        mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
        std::string faults;
        char text[512];
        static mivo_page_row rows[MIVO_PAGE_ROWS];
        char title[48];
        const int n = mivo_shaders_page_rows(rows, MIVO_PAGE_ROWS, title, sizeof title);
        for (int i = 0; i < n; i++) {
            if (rows[i].kind == MIVO_PAGE_HEADER) continue;
            const char *key = rows[i].help[0] ? rows[i].help : rows[i].label;
            if (!mivo_script_help("page:shaders", key, text, sizeof text)) faults += std::string("page:shaders/") + key + "\n";
        }
        for (const char *text_of : {"window_type 1\n", "render_rate 5\n", "preset 0\n", "bg_active 0\n",
                                    "icon_brand original\n", "preset 1\n"}) {
            settings_ptr s = settings_from_text(text_of);
            mivo_option_ctx ctx{s.get(), s.get(), nullptr, nullptr, nullptr};
            for (int row = 0; row < MIVO_SETTING_ROW_COUNT; row++) {
                const char *why = mivo_option_lock(&ctx, row);
                if (why && !mivo_script_help("lock", why, text, sizeof text))
                    faults += std::string("lock/") + why + " with " + text_of;
            }
        }
        return faults;
    });
    EXPECT_EQ(out, "") << "help asked for and not shipped";
}

}  // namespace

// The engine's own rules hold no move a player cannot enter, the dummy prompt (the first prompt of
// practice and of every free section) included.
TEST(ShippedData, EveryMoveOfTheRulesCanBeEntered) {
    char err[300] = "";
    mvdt *f = mvdt_load((std::string(MIVO_SCRIPTS_DIR) + "/data/rules_default.mvdt").c_str(), err, sizeof err);
    ASSERT_NE(f, nullptr) << err;
    std::string said;
    auto say = [](void *user, const char *text) { *static_cast<std::string *>(user) += std::string(text) + "\n"; };
    EXPECT_EQ(mivo_rules_dead_moves(f, say, &said), 0) << said;
    mvdt_free(f);
}
