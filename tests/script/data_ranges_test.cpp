// Values of data files read into smaller fields: one outside its field is refused with the file,
// the key and the value named, never narrowed into it (a gap of 70000 kept in 16 bits, a version
// of 2^32 kept in an int). Each reader's own table tests the rest of its messages.
#include "engine_data.h"
#include "script/art.h"
#include "script/content_pipeline.h"
#include "script/pages.h"

#include <functional>
#include <string>

namespace {

using DataRanges = EngineData;

std::string page_rows(const char *name) {
    mivo_page_row rows[MIVO_PAGE_ROWS];
    mivo_page_ctx ctx{false};
    return std::to_string(mivo_script_page_rows(name, &ctx, rows, nullptr, 0));
}

TEST_F(DataRanges, AValuePastItsFieldIsRefusedWithItsFileKeyAndValue) {
    const std::string row = "[menu]\ntitle = T\n[row]\nlabel = A\naction = a\n";
    struct row_case {
        const char *what;
        std::string file, text;
        std::function<std::string()> read;  // what the reader answered
        std::string answered, said;         // its answer, and the line in the log
    };
    const row_case rows[] = {
        {"a page row's gap", "data/menus/p1.mvdt", row + "gap = 70000\n", [] { return page_rows("p1"); }, "0",
         "p1.mvdt:6: gap: 70000 is outside 0 .. 256 (pixels of the screen's height)"},
        {"a page row's reset", "data/menus/p2.mvdt", row + "reset = 4294967296\n", [] { return page_rows("p2"); }, "0",
         "p2.mvdt:6: reset: 4294967296 is outside -2147483648 .. 2147483647 (32 bits)"},
        {"a page row's badge picture", "data/menus/p3.mvdt", row + "badge_art = 1 2 40000 4\n",
         [] { return page_rows("p3"); }, "0", "p3.mvdt:6: badge_art: 40000 is outside -32768 .. 32767 (16 bits)"},
        {"a layout value", "data/layout/intl.mvdt", "[t]\nk = 70000\n",
         [] {
             int n = -1;
             mivo_lay_quiet("t.k", &n);
             return std::to_string(n);
         },
         "0", "layout: layout/intl [t] k: \"70000\" is outside -32768 .. 65535 (16 bits)"},
        {"an art key's numbers", "assets/art/intl.mvdt", "[art]\nbig = 1 4294967296\n",
         [] {
             int v[4];
             return std::to_string(mivo_art_ints("big", v, 4));
         },
         "0", "intl.mvdt:2: big: 4294967296 is outside -2147483648 .. 2147483647 (32 bits)"},
        {"a content version", "content/version.mvdt", "[content]\nversion = 4294967297\n",
         [this] { return std::to_string(mivo_content_dir_version(t.file("scripts/content").c_str())); }, "-1",
         "version.mvdt:2: version: 4294967297 is outside 0 .. 2147483647 (a version number)"},
    };
    for (const row_case &r : rows) {
        engine(r.file, r.text);
        mivo_menu_files_reset();
        mivo_lay_reset();
        const u32 from = mivo_log_count();
        EXPECT_EQ(r.read(), r.answered) << r.what;
        const std::string log = logged_since(from);
        EXPECT_NE(log.find(r.said), std::string::npos) << r.what << ": " << log;
    }
}

}  // namespace
