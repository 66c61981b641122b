// The engine scripts folder and engine-relative files.
#include "script/content.h"

#include "fixtures/child.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The folder is looked for in a fixed order: a variable that is not empty, then the folder set by
// the program, then plain "scripts".
TEST(Content, EngineScriptsFolder) {
    std::string out = run_in_child([] {
        unsetenv("MIVO_ENGINE_SCRIPTS");
        std::string s = mivo_content_engine_scripts();
        mivo_content_set_engine_scripts("/opt/z/scripts");
        s += " " + std::string(mivo_content_engine_scripts());
        // An empty variable counts as unset, so the folder set above is still the answer.
        setenv("MIVO_ENGINE_SCRIPTS", "", 1);
        s += " " + std::string(mivo_content_engine_scripts());
        setenv("MIVO_ENGINE_SCRIPTS", "/env/scripts", 1);
        s += " " + std::string(mivo_content_engine_scripts());
        unsetenv("MIVO_ENGINE_SCRIPTS");
        // Null takes back the folder set by the program and brings back the default.
        mivo_content_set_engine_scripts(nullptr);
        s += " " + std::string(mivo_content_engine_scripts());
        // An overlong name is cut to 1023 characters.
        mivo_content_set_engine_scripts(std::string(2000, 's').c_str());
        s += " " + std::to_string(std::string(mivo_content_engine_scripts()).size());
        return s;
    });
    EXPECT_EQ(out, "scripts /opt/z/scripts /opt/z/scripts /env/scripts scripts 1023");
}

TEST(Content, EngineFilesComeFromTheScriptsFolder) {
    std::string out = run_in_child([] {
        unsetenv("MIVO_ENGINE_SCRIPTS");
        mivo_content_set_engine_scripts("/opt/z/scripts");
        char path[64];
        std::string s = mivo_engine_file("data/sound_files.mvdt", path, sizeof path) ? "fits " : "cut ";
        s += path;
        // Ten bytes hold nine characters and the end byte: "/opt/z/sc". The call reports the cut
        // but still leaves a terminated text.
        char small[10];
        s += mivo_engine_file("data/sound_files.mvdt", small, sizeof small) ? " fits " : " cut ";
        s += small;
        // A null buffer gives false, whatever size is claimed.
        s += mivo_engine_file("x", nullptr, 10) ? " yes" : " no";
        return s;
    });
    EXPECT_EQ(out, "fits /opt/z/scripts/data/sound_files.mvdt cut /opt/z/sc no");
}
