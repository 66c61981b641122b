// The movie and song tools and the writers: the rules of names, paths, lags and song lengths;
// WAV files read back by Python's wave module and sox, PNGs checked by pngcheck and decoded
// again; the --fmv tool on a synthetic STR (a picture, the sound track, a missing and a damaged
// movie), --music-wav without raw XA, and a file-size limit that makes the writers fail with
// exit 1 and no file left. The notices and the error line's log pump.
#include "shell/movies.h"
#include "shell/notices.h"
#include "shell/present.h"
#include "shell/import_pass.h"
#include "shell/console.h"

#include "fixtures/child.h"
#include "fixtures/file_faults.h"
#include "fixtures/oracle.h"
#include "fixtures/str_muxer.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "program_script.h"
#include "format/str.h"
#include "import/game_import.h"
#include "text/translate.h"
#include "game/region.h"
#include "pack/png.h"
#include "saves/slots.h"
#include "script/layout.h"
#include "script/content.h"
#include "script/mods.h"
#include "frontend/help_bar.h"
#include "frontend/paint.h"
#include "gfx/gfx.h"
#include "platform/sdl.h"
#include "util/input_codes.h"

#include <SDL3/SDL.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct result {
    int rc;
    std::string out, err;
};

// The program with the words in isolated folders and a clean environment (with `env` added),
// after the shell prefix (e.g. a ulimit).
result run(const temp_dir &d, const std::string &words, const std::string &prefix = "", const std::string &env = "") {
    const std::string cmd = "cd '" + d.path + "' && " + prefix + " env -i PATH=\"$PATH\" HOME='" + d.path +
                            "' XDG_CONFIG_HOME='" + d.file("config") + "' XDG_DATA_HOME='" + d.file("data") +
                            "' XDG_STATE_HOME='" + d.file("state") + "' SDL_AUDIO_DRIVER=dummy " + sanitizer_words() + env +
                            " '" MIVO_SHELL_EXE
                            "' " + words + " > out.txt 2> err.txt\n";
    write_text(d.file("run.sh"), cmd);
    const int st = system(("/bin/bash '" + d.file("run.sh") + "'").c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_text(d.file("out.txt")), read_text(d.file("err.txt"))};
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A disc folder holding STR/INTRO.STR: six 64 x 48 pictures with sound.
// A disc folder of one movie, with a boot executable's name so that the folder passes as a disc.
void make_movie_disc(const temp_dir &d) {
    ASSERT_TRUE(write_file_bytes(d.file("disc/STR/INTRO.STR"), str_mux(str_test_movie(64, 48, 6))));
    ASSERT_TRUE(write_text(d.file(std::string("disc/") + mivo_region_exe_name(MIVO_REGION_PAL)), ""));
}

std::string wave_info(const std::string &path) {
    oracle_result r = python_oracle("import wave\nw = wave.open('" + path +
                                    "')\nprint(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n");
    return r.ok ? r.out : r.error;
}

} // namespace

TEST(ShellMovies, NamesPathsLagsAndSongLengths) {
    for (const char *ok : {"OPENING", "QORLEMIX", "END_ZEFA", "a.b"}) EXPECT_TRUE(mivo_movie_name_ok(ok)) << ok;
    for (const char *bad : {"", "../OPENING", "STR/X", "..", "a\\b", "x..y"}) EXPECT_FALSE(mivo_movie_name_ok(bad)) << bad;
    EXPECT_FALSE(mivo_movie_name_ok(nullptr));
    EXPECT_FALSE(mivo_movie_name_ok(std::string(64, 'A').c_str()));
    // A content's name that could leave the movie folder is not played (nothing is opened).
    mivo_app app{};
    EXPECT_FALSE(mivo_play_movie(&app, nullptr, "../../etc/X"));

    char p[MIVO_FMV_PATH_MAX];
    ASSERT_TRUE(mivo_fmv_path("/d", "INTRO", p, sizeof p));
    EXPECT_STREQ(p, "/d/STR/INTRO.STR");
    ASSERT_TRUE(mivo_fmv_path("/d", "INTRO.STR", p, sizeof p));
    EXPECT_STREQ(p, "/d/STR/INTRO.STR");
    ASSERT_TRUE(mivo_fmv_path("/d", "intro.str", p, sizeof p));
    EXPECT_STREQ(p, "/d/STR/intro.str.STR");
    ASSERT_TRUE(mivo_fmv_path("/d", ".STR", p, sizeof p));  // four characters: not an ending
    EXPECT_STREQ(p, "/d/STR/.STR.STR");
    EXPECT_FALSE(mivo_fmv_path(std::string(1590, 'd').c_str(), "INTRO", p, sizeof p));

    int lag = 100;
    EXPECT_FALSE(mivo_movie_lag_update(&lag, 0.115, 0.0));  // 15 ms: kept
    EXPECT_EQ(lag, 100);
    EXPECT_TRUE(mivo_movie_lag_update(&lag, 0.140, 0.015));  // 125 ms: 25 ms more, replaced
    EXPECT_EQ(lag, 125);
    EXPECT_TRUE(mivo_movie_lag_update(&lag, 0.010, 0.050));  // never below 0
    EXPECT_EQ(lag, 0);

    u32 frames = 0;
    EXPECT_TRUE(mivo_song_frames(2.5, 37800, &frames));
    EXPECT_EQ(frames, 94500u);
    for (double bad : {(double)NAN, (double)INFINITY, -1.0, 1e9}) EXPECT_FALSE(mivo_song_frames(bad, 37800, &frames)) << bad;
}

TEST(ShellMovies, WavAndPngWriters) {
    temp_dir d;
    std::vector<s16> pcm(3000 * 2);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (s16)(i * 37 - 20000);
    ASSERT_TRUE(mivo_write_wav(d.file("st.wav").c_str(), pcm.data(), 3000, 37800, 2));
    EXPECT_EQ(wave_info(d.file("st.wav")), "2 2 37800 3000\n");
    ASSERT_TRUE(mivo_write_wav(d.file("mono.wav").c_str(), pcm.data(), 6000, 22050, 1));
    EXPECT_EQ(wave_info(d.file("mono.wav")), "1 2 22050 6000\n");
    if (tool_available("sox")) {
        oracle_result s = run_tool({"sox", "--i", "-s", d.file("st.wav")});
        EXPECT_TRUE(s.ok) << s.error;
        EXPECT_EQ(s.out, "3000\n");
    }
    // The samples come back as written.
    oracle_result back = python_oracle("import wave,struct\nw = wave.open('" + d.file("st.wav") +
                                       "')\nb = w.readframes(2)\nprint(struct.unpack('<4h', b))\n");
    EXPECT_EQ(back.out, "(-20000, -19963, -19926, -19889)\n");

    // Too large for the RIFF sizes, a folder that is missing: refused, and nothing is left.
    EXPECT_FALSE(mivo_write_wav(d.file("big.wav").c_str(), pcm.data(), 0x40000000u, 37800, 2));
    EXPECT_FALSE(file_exists(d.file("big.wav")));
    EXPECT_FALSE(mivo_write_wav(d.file("no/such.wav").c_str(), pcm.data(), 10, 37800, 2));
    EXPECT_FALSE(mivo_write_wav(d.file("zero.wav").c_str(), pcm.data(), 10, 37800, 0));

    std::vector<u32> px(7 * 5);
    for (size_t i = 0; i < px.size(); i++) px[i] = 0x00102030u + (u32)i * 0x010305u;  // alpha 0 in
    ASSERT_TRUE(mivo_write_png(d.file("p.png").c_str(), px.data(), 7, 5));
    oracle_result check = run_tool({"pngcheck", "-q", d.file("p.png")});
    EXPECT_TRUE(check.ok) << check.out << check.error;
    std::vector<u8> bytes = read_file_bytes(d.file("p.png"));
    mivo_image img{};
    ASSERT_TRUE(mivo_png_decode(bytes.data(), bytes.size(), &img));
    EXPECT_EQ(img.channels, 4);
    ASSERT_EQ(img.width * img.height, 35u);
    for (size_t i = 0; i < px.size(); i++) {
        EXPECT_EQ(img.pixels[4 * i] << 16 | img.pixels[4 * i + 1] << 8 | img.pixels[4 * i + 2], (int)(px[i] & 0xFFFFFF));
        EXPECT_EQ(img.pixels[4 * i + 3], 255);
    }
    mivo_free(img.pixels);
    EXPECT_FALSE(mivo_write_png(d.file("no/such.png").c_str(), px.data(), 7, 5));
    EXPECT_FALSE(file_exists(d.file("no/such.png")));
}

TEST(ShellMovies, FmvToolPictureSoundAndFailures) {
    temp_dir d;
    make_movie_disc(d);
    // The first picture, headless: the file passes pngcheck and has the movie's size.
    result shot = run(d, "--disc disc --fmv INTRO --headless --frames 0 --shot f.png");
    EXPECT_EQ(shot.rc, 0) << shot.err;
    EXPECT_TRUE(has(shot.out, "wrote f.png (frame 0, ")) << shot.out;
    EXPECT_TRUE(has(shot.out, "movie INTRO: ")) << shot.out;
    oracle_result check = run_tool({"pngcheck", d.file("f.png")});
    EXPECT_TRUE(check.ok) << check.out;
    EXPECT_TRUE(has(check.out, "(64x48, ")) << check.out;
    // The third picture under the name with its ending; every picture without --shot.
    result third = run(d, "--disc disc --fmv INTRO.STR --headless --frames 3 --shot g.png");
    EXPECT_EQ(third.rc, 0) << third.err;
    EXPECT_TRUE(has(third.out, "wrote g.png (frame 2, ")) << third.out;
    result all = run(d, "--disc disc --fmv INTRO --headless");
    EXPECT_EQ(all.rc, 0) << all.err;
    EXPECT_TRUE(has(all.out, "movie INTRO: 6 frames of 64x48, ")) << all.out;
    EXPECT_TRUE(has(all.out, ", 0 undecodable, audio ")) << all.out;
    // A picture the movie does not have is a failure.
    result past = run(d, "--disc disc --fmv INTRO --headless --frames 40 --shot h.png");
    EXPECT_EQ(past.rc, 1);
    EXPECT_FALSE(file_exists(d.file("h.png")));

    // The sound track as a WAV file.
    result snd = run(d, "--disc disc --fmv INTRO --audio-wav s.wav");
    EXPECT_EQ(snd.rc, 0) << snd.err;
    EXPECT_TRUE(has(snd.out, "wrote s.wav: ")) << snd.out;
    EXPECT_TRUE(has(wave_info(d.file("s.wav")), "2 2 37800 ")) << wave_info(d.file("s.wav"));
    // Past a file-size limit of 4 KiB: exit 1, the message, and no file.
    result limited = run(d, "--disc disc --fmv INTRO --audio-wav t.wav", "ulimit -f 4;");
    EXPECT_EQ(limited.rc, 1);
    EXPECT_TRUE(has(limited.err, "cannot write t.wav: File too large")) << limited.err;
    EXPECT_EQ(names_in(d.path).find("t.wav"), std::string::npos) << "a file or a temporary was left: " << names_in(d.path);

    // A missing and a damaged movie.
    result missing = run(d, "--disc disc --fmv GONE --headless");
    EXPECT_EQ(missing.rc, 1);
    EXPECT_TRUE(has(missing.err, "cannot read the movie disc/STR/GONE.STR")) << missing.err;
    std::vector<u8> cut = read_file_bytes(d.file("disc/STR/INTRO.STR"));
    cut.resize(cut.size() - 100);
    ASSERT_TRUE(write_file_bytes(d.file("disc/STR/CUT.STR"), cut));
    EXPECT_EQ(run(d, "--disc disc --fmv CUT --headless").rc, 1);
    EXPECT_EQ(run(d, "--disc disc --fmv CUT --audio-wav c.wav").rc, 1);

    // --music-wav on a disc without raw XA.
    result song = run(d, "--disc disc --music-wav m.wav");
    EXPECT_EQ(song.rc, 1);
    EXPECT_TRUE(has(song.err, "cannot play song 0 (are the RAW XA files in disc/XA?)")) << song.err;
    EXPECT_FALSE(file_exists(d.file("m.wav")));
}

TEST(ShellMovies, StartUpPlaysTheIntroInTheWindow) {
    temp_dir d;
    synthetic_disc disc = make_synthetic_disc();
    disc_file intro;
    intro.path = "STR/OPENING.STR";
    intro.bytes = str_mux(str_test_movie(64, 48, 6));
    intro.sectors = true;
    disc.files.push_back(intro);
    ASSERT_TRUE(write_disc_folder(disc, d.file("disc")));
    result r = run(d, "--disc disc --frames 3", "", "SDL_VIDEODRIVER=offscreen");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(has(r.out, "movie OPENING: 6 frames\n")) << r.out << r.err;
}

// The press that skipped the movie before them does not skip the logo pictures too: they read
// only the presses made while they show. Here none comes, and the quit asked for meanwhile ends
// them before their first picture (the stale press would have ended them after one).
TEST(ShellMovies, TheLogosDoNotTakeThePressOfTheMovieBefore) {
    std::string out = run_in_child([] {
        if (!SDL_Init(SDL_INIT_EVENTS)) return std::string("no events");
        static mivo_app app;
        static mivo_platform plat;
        app.plat = &plat;
        app.r = mivo_gfx_create(64, 48);
        mivo_gfx_begin(app.r, 0xFF00FF);
        mivo_gfx_end(app.r);
        mivo_key_set(plat.keys_pressed, MIVO_KEY_ESCAPE, true);  // the movie's skip, not pumped away yet
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
        mivo_play_logos(&app, nullptr);
        std::string res = plat.quit ? "quit" : "running";
        res += (mivo_gfx_pixels(app.r)[0] & 0xFFFFFF) == 0xFF00FF ? " no picture" : " a picture";
        mivo_gfx_destroy(app.r);
        SDL_Quit();
        return res;
    });
    EXPECT_EQ(out, "quit no picture");
}

TEST(ShellNotices, LinesAndTheErrorLine) {
    // Only the third line: three lines drawn, the first two empty; the log names what was given.
    mivo_notice_set4_at(nullptr, nullptr, "THIRD", nullptr, 1000);
    const mivo_notice *n = mivo_notice_state();
    EXPECT_EQ(mivo_notice_line_count(n), 3);
    EXPECT_STREQ(n->line[0], "");
    EXPECT_TRUE(mivo_notice_due(1000 + MIVO_NOTICE_US - 1));
    EXPECT_FALSE(mivo_notice_due(1000 + MIVO_NOTICE_US));
    mivo_notice_set4_at(std::string(90, 'x').c_str(), "b", nullptr, nullptr, 0);
    EXPECT_EQ(strlen(n->line[0]), (size_t)MIVO_NOTICE_CHARS);
    EXPECT_EQ(mivo_notice_line_count(n), 2);

    mivo_console_init(&g_con);
    mivo_log_pump_at(0);                           // takes what came before,
    mivo_log_pump_at(2 * MIVO_ERROR_LINE_US);      // and lets its error line pass
    const mivo_error_line *e = mivo_error_line_state();
    mivo_log_at(MIVO_LOG_WARNING, "first warning\n");
    mivo_log_at(MIVO_LOG_WARNING, "  indented continuation\n");
    mivo_log_pump_at(100);
    EXPECT_STREQ(e->text, "first warning");
    EXPECT_EQ(e->level, MIVO_LOG_WARNING);
    mivo_log_at(MIVO_LOG_WARNING, "second warning\n");
    mivo_log_at(MIVO_LOG_INFO, "information\n");
    mivo_log_pump_at(200);
    EXPECT_STREQ(e->text, "second warning");
    EXPECT_EQ(e->until, 200 + MIVO_ERROR_LINE_US);
    mivo_log_at(MIVO_LOG_ERROR, "an error\n");
    mivo_log_at(MIVO_LOG_WARNING, "a later warning\n");
    mivo_log_pump_at(300);
    EXPECT_STREQ(e->text, "an error");
    // Its time passes: dropped, the level back to 1.
    mivo_log_pump_at(300 + MIVO_ERROR_LINE_US);
    EXPECT_STREQ(e->text, "");
    EXPECT_EQ(e->level, 1);
    // The lines reached the console; more than the ring holds since the last pump: the oldest
    // are skipped and the console gets the last 128.
    EXPECT_STREQ(g_con.log[g_con.log_count - 1], "a later warning");
    for (int i = 0; i < 300; i++) mivo_log_at(MIVO_LOG_INFO, "line %d\n", i);
    mivo_log_pump_at(400);
    EXPECT_EQ(e->seen, mivo_log_count());
    EXPECT_STREQ(g_con.log[g_con.log_count - 1], "line 299");
    EXPECT_STREQ(g_con.log[0], "line 236");
}

// The import-failed dialog in the engine's own texts: every line, and every reason the import
// worker gives, is a sentence of the text table, never a raw text id. (Texts are kept for the
// run once read: this comes before the test that reads them without the engine's scripts.)
TEST(ShellImportPass, TheFailedDialogSpeaksInTexts) {
    mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
    mivo_menu_files_reset();
    for (const char *reason : {"import.cannot_read", "import.cannot_write", "import.pick_bin", "import.not_a_disc",
                               "import.no_memory"}) {
        mivo_app app{};
        mivo_shell_import_failed(&app, reason);
        ASSERT_TRUE(app.dialogs.import.active);
        ASSERT_EQ(app.dialogs.import.info_count, 5);
        EXPECT_NE(std::string(app.dialogs.import.title).rfind("import.", 0), 0u);
        for (int i = 0; i < app.dialogs.import.info_count; i++) {
            const std::string line = app.dialogs.import.info[i];
            EXPECT_FALSE(line.empty()) << reason << " line " << i;
            EXPECT_EQ(line.find("import."), std::string::npos) << reason << " line " << i << ": " << line;
        }
    }
    mivo_menu_files_reset();
}

TEST(ShellImportPass, TheFailSwitchOpensTheDialogOnce) {
    mivo_shell_import_pass_reset();
    setenv("MIVO_IMPORT_FAIL", "import.cannot_read", 1);
    mivo_app app{};
    // Not in the front end: nothing yet.
    EXPECT_FALSE(mivo_shell_import_pass(&app));
    EXPECT_FALSE(app.dialogs.import.active);
    app.fe_active = true;
    EXPECT_FALSE(mivo_shell_import_pass(&app));
    EXPECT_TRUE(app.dialogs.import.active);
    EXPECT_EQ(app.dialogs.import.choice, 0);
    EXPECT_EQ(app.dialogs.import.info_count, 5);
    EXPECT_STRNE(app.dialogs.import.title, "");
    // Once a run: closed, it stays closed.
    app.dialogs.import.active = false;
    EXPECT_FALSE(mivo_shell_import_pass(&app));
    EXPECT_FALSE(app.dialogs.import.active);
    EXPECT_FALSE(mivo_importing());
    unsetenv("MIVO_IMPORT_FAIL");
    // An import the option pages ask for opens the picker (none on this platform) and clears.
    app.pages.want_import = true;
    EXPECT_FALSE(mivo_shell_import_pass(&app));
    EXPECT_FALSE(app.pages.want_import);
    mivo_shell_import_pass_reset();
    mivo_menu_files_reset();  // the data files the dialog's texts were read from
}

// A notice keeps off the help bar: drawn over a front-end frame that ended with the bar, as the
// frame's end draws it, its box (its gold frame) ends above the bar; without the bar it sits
// lower, by its own margin.
TEST(ShellNotices, ANoticeStandsAboveTheHelpBar) {
    mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
    mivo_menu_files_reset();
    const int bar_h = mivo_lay_i("bar.h", 0);
    ASSERT_GT(bar_h, 0);
    mivo_renderer *r = mivo_gfx_create(512, 256);
    ASSERT_NE(r, nullptr);
    // The lowest row of the notice's frame colour in the finished frame.
    auto notice_bottom = [&](bool bar) {
        mivo_fe_paint paint;
        mivo_gfx_begin(r, 0);
        mivo_gfx_flat_begin(r);
        if (bar) mivo_fe_draw_bar(nullptr, &paint, r, nullptr);
        mivo_fe_frame_end(&paint, r);
        mivo_notice_set4("NOTICE", nullptr, nullptr, nullptr);
        mivo_gfx_rects_in_order(r, true);
        mivo_notices_end_frame(r);
        mivo_gfx_end(r);
        const u32 *px = mivo_gfx_pixels(r);
        const int w = mivo_gfx_pixel_width(r), h = mivo_gfx_pixel_height(r);
        int lowest = -1;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if ((px[y * w + x] & 0xFFFFFF) == 0xE0B020) lowest = y;
        return lowest;
    };
    const int plain = notice_bottom(false), over_bar = notice_bottom(true);
    const int bottom = mivo_gfx_view_bottom(r);
    ASSERT_GE(plain, 0);
    EXPECT_LT(over_bar, bottom - bar_h) << "the notice covers the bar";
    EXPECT_GT(plain, over_bar);
    mivo_notice_state()->until = 0;
    mivo_gfx_destroy(r);
    mivo_menu_files_reset();
    mivo_content_set_engine_scripts("");
}

// A file the picker hands over: without a descriptor the notice says how to import; with one but
// without the two folders nothing starts; with them the worker copies the pack behind it.
TEST(ShellImportPass, APickedFileIsImportedThroughItsDescriptor) {
    temp_dir d;
    const std::string pack = d.file("picked.mivopak"), dest = d.file("game.mivopak"), work = d.file("work");
    ASSERT_TRUE(write_disc_pack(make_synthetic_disc({0, "E"}), pack));
    mivo_shell_import_picked(-1, "picked.mivopak", dest.c_str(), work.c_str());
    EXPECT_STREQ(mivo_notice_state()->line[1], mivo_tr_text("import.how"));
    EXPECT_EQ(mivo_import_status(nullptr, nullptr, nullptr), MIVO_IMPORT_PHASE_IDLE);
    const int fd = open(pack.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    mivo_shell_import_picked(fd, "picked.mivopak", nullptr, nullptr);
    EXPECT_EQ(mivo_import_status(nullptr, nullptr, nullptr), MIVO_IMPORT_PHASE_IDLE) << "no folders, no import";
    mivo_shell_import_picked(fd, "picked.mivopak", dest.c_str(), work.c_str());
    EXPECT_NE(mivo_import_status(nullptr, nullptr, nullptr), MIVO_IMPORT_PHASE_IDLE);
    mivo_import_reset();  // waits for the worker
    close(fd);
    EXPECT_EQ(read_file_bytes(dest), read_file_bytes(pack));
    mivo_notice_state()->until = 0;
    mivo_menu_files_reset();  // the data files the notice's texts were read from
}

TEST(ShellNotices, AFailedSaveNamesTheReasonItGotAndGoesWhenASaveWorks) {
    struct reason_case {
        int e;
        const char *line;    // the text key of the second line
        const char *reason;  // the fourth line
    };
    const reason_case cases[] = {
        {EIO, "notice.folder_not_writable", "INPUT/OUTPUT ERROR"},
        {ESTALE, "notice.folder_not_writable", "STALE FILE HANDLE"},
        {EMFILE, "notice.folder_not_writable", "TOO MANY OPEN FILES"},
        {EROFS, "notice.folder_read_only", ""},
        {EACCES, "notice.folder_read_only", ""},
        {ENOSPC, "notice.folder_full", ""},
        {EDQUOT, "notice.folder_quota", ""},
    };
    const mivo_notice *n = mivo_notice_state();
    for (const reason_case &c : cases) {
        temp_dir dir;
        mivo_slots *s = mivo_slots_create();
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        mivo_slots_select(s, 0);
        EXPECT_FALSE(mivo_notice_save(s, true, dir.path.c_str())) << "a save that worked says nothing";
        {
            file_faults faults;
            faults.fail(MIVO_FILE_CALL_WRITE, "", c.e);
            s->slots[0].progress.songs_played = 1;
            EXPECT_FALSE(mivo_slots_autosave(s)) << c.e;
            EXPECT_EQ(s->save_error, c.e);
            EXPECT_TRUE(mivo_notice_save(s, false, dir.path.c_str())) << c.e;
        }
        EXPECT_STREQ(n->line[1], mivo_tr_text(c.line)) << c.e;
        EXPECT_STREQ(n->line[2], dir.path.c_str()) << c.e;
        EXPECT_STREQ(n->line[3], c.reason) << c.e;
        EXPECT_NE(n->until, 0u);
        // The next save works: the notice goes with its cause, and a new failure is told again.
        s->slots[0].progress.songs_played = 2;
        EXPECT_TRUE(mivo_slots_autosave(s));
        EXPECT_EQ(s->save_error, 0);
        EXPECT_FALSE(mivo_notice_save(s, true, dir.path.c_str()));
        EXPECT_EQ(n->until, 0u) << c.e;
        EXPECT_TRUE(mivo_notice_save(s, false, dir.path.c_str())) << "told again after a save that worked";
        mivo_slots_destroy(s);
    }
    mivo_notice_save(nullptr, true, "");
    mivo_notice_state()->until = 0;
    mivo_menu_files_reset();  // the data files the notice's texts were read from
    mivo_modfiles_reset();    // and the mods looked for beside them
}

TEST(ShellNotices, ASlotOrSettingsThatCannotBeReadAreTold) {
    mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);  // the notice's texts
    mivo_menu_files_reset();
    temp_dir dir;
    {
        mivo_slots *s = mivo_slots_create();
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        mivo_slots_select(s, 1);
        s->slots[1].progress.songs_played = 3;
        ASSERT_TRUE(mivo_slots_autosave(s));
        mivo_slots_destroy(s);
    }
    // Slot 2 is the player's (the one `last` names), slot 3 another player's.
    {
        mivo_slots *s = mivo_slots_create();
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        mivo_slots_select(s, 2);
        s->slots[2].progress.songs_played = 4;
        ASSERT_TRUE(mivo_slots_autosave(s));
        mivo_slots_select(s, 1);
        mivo_slots_destroy(s);
    }
    struct told_case {
        const char *file;  // the file that fails to be read ("" none)
        int e;
        bool page;         // the slot page asks for the player's slot
        const char *lines[4];
    };
    const told_case cases[] = {
        {"/slot2.bin", ESTALE, false, {"THIS SAVE SLOT CANNOT BE READ:", "SLOT 3: STALE FILE HANDLE", "IT IS LEFT AS IT IS AND NOT SAVED OVER IN THIS RUN", ""}},
        {"/slot1.bin", ESTALE, false, {"THIS SAVE SLOT CANNOT BE READ:", "SLOT 2: STALE FILE HANDLE", "NO SLOT IS TAKEN ON A GUESS: IT MAY BE ANOTHER PLAYER'S", "THIS RUN'S PROGRESS IS NOT KEPT"}},
        {"/slot1.bin", EIO, true, {"THIS SAVE SLOT CANNOT BE READ:", "SLOT 2: INPUT/OUTPUT ERROR", "NO SLOT IS TAKEN ON A GUESS: IT MAY BE ANOTHER PLAYER'S", "CHOOSE YOUR SLOT"}},
        {"/last", EIO, true, {"WHICH SLOT IS YOURS CANNOT BE READ:", "INPUT/OUTPUT ERROR", "NO SLOT IS TAKEN ON A GUESS: IT MAY BE ANOTHER PLAYER'S", "CHOOSE YOUR SLOT"}},
        {"/settings.txt", EIO, false, {"THE SETTINGS FILE CANNOT BE READ:", "INPUT/OUTPUT ERROR", "THIS RUN PLAYS ON THE DEFAULTS AND DOES NOT SAVE THEM", ""}},
        {"", 0, false, {"EARLIER", "", "", ""}},
    };
    const mivo_notice *n = mivo_notice_state();
    for (const told_case &c : cases) {
        mivo_notice_set4_at("EARLIER", nullptr, nullptr, nullptr, 0);
        mivo_slots *s = mivo_slots_create();
        {
            file_faults faults;
            if (c.e) faults.fail(MIVO_FILE_CALL_READ, c.file, c.e);
            ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        }
        EXPECT_EQ(mivo_notice_unreadable(s, c.page), c.e != 0) << c.file;
        for (int i = 0; i < 4; i++) EXPECT_STREQ(n->line[i], c.lines[i]) << c.file << " line " << i;
        mivo_slots_destroy(s);
    }
    mivo_notice_state()->until = 0;
    mivo_menu_files_reset();
    mivo_modfiles_reset();
    mivo_content_set_engine_scripts("");
}

// A save that failed for another cause than its folder says that cause: no slot was taken (the
// player's could not be read), only the settings file was not written, or the page was refused
// a slot or an autosave copy that cannot be read.
TEST(ShellNotices, AFailureNotOfTheFolderSaysItsCause) {
    mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);  // the notice's texts
    mivo_menu_files_reset();
    const mivo_notice *n = mivo_notice_state();
    temp_dir dir;
    mivo_slots *s = mivo_slots_create();
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    auto told = [&](bool shown, const char *what) {
        EXPECT_TRUE(shown) << what;
        const std::string lines = std::string(n->line[0]) + " / " + n->line[1] + " / " + n->line[2];
        mivo_notice_save(nullptr, true, "");
        return lines;
    };
    auto tr = [](const char *id) { return std::string(mivo_tr_text(id)); };
    EXPECT_EQ(told(mivo_notice_save(s, false, dir.path.c_str()), "no slot"),
              tr("notice.progress_not_saved") + " / " + tr("notice.no_slot_taken") + " / " + tr("notice.progress_not_kept"));
    ASSERT_TRUE(mivo_slots_select(s, 0));
    s->settings_failure_told = true;
    s->save_error = EROFS;
    EXPECT_EQ(told(mivo_notice_save(s, false, dir.path.c_str()), "the settings"),
              tr("notice.settings_not_saved") + " / " + tr("notice.folder_read_only") + " / " + dir.path);
    // A file of the player's at the settings file's name, in a folder given with --settings: no
    // folder and no system reason.
    s->settings_foreign = true;
    s->save_error = 0;
    EXPECT_EQ(told(mivo_notice_save(s, false, dir.path.c_str()), "a file of the player's"),
              tr("notice.settings_not_saved") + " / " + tr("notice.settings_file_not_ours") + " / " +
                  tr("notice.its_file_left"));
    s->settings_foreign = false;
    s->settings_read_only = true;
    EXPECT_EQ(told(mivo_notice_save(s, false, dir.path.c_str()), "a read-only file"),
              tr("notice.settings_not_saved") + " / " + tr("notice.settings_file_read_only") + " / " +
                  tr("notice.its_file_left"));
    s->settings_read_only = false;
    s->settings_replaced = true;
    EXPECT_EQ(told(mivo_notice_save(s, true, dir.path.c_str()), "settings replaced"),
              tr("notice.settings_changed_by_another_copy") + " / " + tr("notice.this_copys_settings_replaced_them") +
                  " / ");
    EXPECT_FALSE(s->settings_replaced) << "told once";
    s->settings_failure_told = false;
    s->unreadable[2] = EIO;
    EXPECT_EQ(told(mivo_notice_refused(s, 2), "a slot"),
              tr("notice.slot_cannot_be_read") + " / SLOT 3: INPUT/OUTPUT ERROR / " + tr("notice.left_as_it_is"));
    s->conflict[0] = true;
    s->save_error = EIO;
    EXPECT_EQ(told(mivo_notice_refused(s, 0), "a copy"),
              tr("notice.copy_cannot_be_read") + " / SLOT 1: INPUT/OUTPUT ERROR / " + tr("notice.choice_stays_open"));
    EXPECT_EQ(told(mivo_notice_save(s, false, dir.path.c_str()), "a conflict"),
              tr("notice.progress_not_saved") + " / " + tr("notice.slot_and_copy_differ") + " / " +
                  tr("notice.choose_on_the_slot_page"));
    EXPECT_FALSE(mivo_notice_refused(s, 1)) << "a slot the set has no word about";
    mivo_slots_destroy(s);
    mivo_notice_state()->until = 0;
    mivo_menu_files_reset();
    mivo_modfiles_reset();
    mivo_content_set_engine_scripts("");
}

// What stands at a slot's name when it is no file (a folder, a pipe) and a settings file saved
// in another encoding are said in words the player can act on, not as "INVALID ARGUMENT" or the
// system's text for a bad byte sequence.
TEST(ShellNotices, WhatStandsAtAFilesNameIsSaid) {
    mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
    mivo_menu_files_reset();
    const mivo_notice *n = mivo_notice_state();
    struct what_case {
        const char *what;
        const char *line;
    } cases[] = {
        {"folder", "SLOT 1: A FOLDER STANDS WHERE THE FILE BELONGS"},
        {"pipe", "SLOT 1: A PIPE STANDS WHERE THE FILE BELONGS"},
        {"utf16", "IT IS SAVED AS UTF-16 OR UTF-32: THE GAME READS UTF-8"},
    };
    for (const what_case &c : cases) {
        temp_dir dir;
        const std::string what = c.what;
        bool made = true;
        if (what == "folder") made = mkdir(dir.file("slot0.bin").c_str(), 0755) == 0;
        if (what == "pipe") made = mkfifo(dir.file("slot0.bin").c_str(), 0644) == 0;
        if (what == "utf16") made = write_text(dir.file("settings.txt"), std::string("\xFF\xFEm\0u\0", 6));
        ASSERT_TRUE(made) << c.what;
        mivo_slots *s = mivo_slots_create();
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        EXPECT_TRUE(mivo_notice_unreadable(s, false)) << c.what;
        EXPECT_STREQ(n->line[1], c.line) << c.what;
        mivo_slots_destroy(s);
    }
    mivo_notice_state()->until = 0;
    mivo_menu_files_reset();
    mivo_modfiles_reset();
    mivo_content_set_engine_scripts("");
}

// A damaged settings file in the player's own folder is said at the start as damaged, with the
// name it is kept under, not as a folder that cannot be written.
TEST(ShellNotices, ADamagedSettingsFileIsToldAtTheStart) {
    mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
    mivo_menu_files_reset();
    temp_dir dir;
    ASSERT_TRUE(write_text(dir.file("settings.txt"), std::string(300, '\0')));
    mivo_slots *s = mivo_slots_create();
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    EXPECT_TRUE(mivo_notice_unreadable(s, false));
    const mivo_notice *n = mivo_notice_state();
    EXPECT_STREQ(n->line[0], "THE SETTINGS FILE WAS DAMAGED: WHAT IT HELD IS READ");
    EXPECT_STREQ(n->line[2], "SETTINGS.TXT.DAMAGED");
    mivo_slots_destroy(s);
    mivo_notice_state()->until = 0;
    mivo_menu_files_reset();
    mivo_modfiles_reset();
    mivo_content_set_engine_scripts("");
}

TEST(ShellNotices, AFailedSaveIsToldOnceWithTheEndOfItsFolder) {
    const mivo_notice *n = mivo_notice_state();
    mivo_notice_set4_at("EARLIER", nullptr, nullptr, nullptr, 0);
    EXPECT_FALSE(mivo_notice_save(nullptr, true, "/saves")) << "a save that worked says nothing";
    EXPECT_STREQ(n->line[0], "EARLIER");
    // A folder longer than a line keeps its end, where its own name is.
    const std::string dir = "/" + std::string(100, 'd') + "/zobranavelisk/saves";
    EXPECT_TRUE(mivo_notice_save(nullptr, false, dir.c_str()));
    EXPECT_STRNE(n->line[0], "EARLIER");
    EXPECT_EQ(mivo_notice_line_count(n), 3);
    EXPECT_EQ(strlen(n->line[2]), (size_t)MIVO_NOTICE_CHARS);
    EXPECT_EQ(std::string(n->line[2]).substr(0, 3), "...");
    EXPECT_EQ(std::string(n->line[2]).substr(MIVO_NOTICE_CHARS - 20), dir.substr(dir.size() - 20));
    // Every later failure of the run stays off the screen.
    mivo_notice_set4_at("LATER", nullptr, nullptr, nullptr, 0);
    EXPECT_FALSE(mivo_notice_save(nullptr, false, "/elsewhere"));
    EXPECT_STREQ(n->line[0], "LATER");
}
