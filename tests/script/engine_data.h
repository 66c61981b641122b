// engine_data.h -- an engine scripts folder and a mods folder in a fresh temporary folder, with
// the data-file and layout caches emptied around each test, and the log lines since a point.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"
#include "format/lang.h"
#include "script/layout.h"
#include "script/mods.h"

// The edition setter of game/region.h, declared here because that header's art-set type shares
// its name with an art-key function that the art tests call (0 PAL, 1 NTSC-U, 2 Japanese).
void mivo_region_set(int r);

class EngineData : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MIVO_ENGINE_SCRIPTS", t.file("scripts").c_str(), 1);
        setenv("MIVO_MODS", t.file("mods").c_str(), 1);
        mivo_modfiles_set_dirs((t.path + "/cfg/").c_str(), (t.path + "/state/").c_str());
        mivo_modfiles_reset();
        mivo_menu_files_reset();
        mivo_lay_reset();
        mivo_region_set(0);
        mivo_lang_set(0);
        mark = mivo_log_count();
    }
    void TearDown() override {
        mivo_menu_files_reset();
        mivo_lay_reset();
        mivo_modfiles_reset();
        mivo_modfiles_set_dirs("", "");
        mivo_region_set(0);
        unsetenv("MIVO_MODS");
        unsetenv("MIVO_ENGINE_SCRIPTS");
    }
    // Writes scripts/<rel> (folders made).
    void engine(const std::string &rel, const std::string &text) {
        ASSERT_TRUE(write_text_made(t.file("scripts/" + rel), text)) << rel;
    }
    // An enabled mod folder mods/<folder> named `name`, searched in `order`.
    void mod(const std::string &folder, const std::string &name, int order) {
        ASSERT_TRUE(write_text_made(t.file("mods/" + folder + "/mod.mvdt"),
                                    "[mod]\nname = \"" + name + "\"\norder = " + std::to_string(order) + "\n"));
        mivo_modfiles_reset();
    }
    void mod_file(const std::string &folder, const std::string &rel, const std::string &text) {
        ASSERT_TRUE(write_text_made(t.file("mods/" + folder + "/" + rel), text)) << rel;
    }
    std::string logged() const { return logged_since(mark); }
    int count(const std::string &part) const {
        std::string s = logged();
        int n = 0;
        for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) n++;
        return n;
    }

    temp_dir t;
    u32 mark = 0;
};
