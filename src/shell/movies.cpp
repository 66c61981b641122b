// movies.cpp -- the movie and logo loops, the --fmv and --music-wav tools and the WAV and PNG
// writers (see movies.h). The loops block the main loop while they run and reset the game clock
// when they end; every picture is paced on the platform's millisecond clock.
#include "shell/movies.h"

#include "shell/present.h"
#include "touch/touch_controls.h"

#include "import/audio_export.h"
#include "frontend/fe_art.h"
#include "text/ascifont.h"
#include "settings/input_map.h"
#include "settings/settings_access.h"
#include "format/assets.h"
#include "format/music.h"
#include "format/str.h"
#include "format/texture.h"
#include "frontend/logos_credits.h"
#include "frontend/paint_screens.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "platform/sdl.h"
#include "shell/window.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Sleeps until the millisecond clock reaches `due` (nothing when it has already).
void sleep_until(u64 due) {
    // The clock is read once and compared before subtracting, because the values are unsigned: due
    // 990 at time 1000 would otherwise wrap to a huge delay.
    const u64 now = mivo_platform_ticks();
    if (due > now) mivo_platform_delay((u32)(due - now));
}

// The picture as a direct texture of the renderer (alpha 255); 0 when its pixels cannot be
// allocated or the table cannot take it.
u32 upload_picture(mivo_renderer *r, const u32 *argb, int w, int h) {
    mivo_texture t{};
    t.w = (u32)w, t.h = (u32)h, t.direct = true;
    // The sizes are widened before multiplying, so the product is not computed in int. Each pixel
    // takes four bytes.
    t.rgba = (u8 *)mivo_alloc((size_t)w * (size_t)h * 4);
    if (!t.rgba) return 0;
    for (size_t i = 0; i < (size_t)w * (size_t)h; i++) {
        const u32 c = argb[i];
        // Splits the packed colour into bytes in the order red, green, blue: 0xFF204060 becomes
        // 0x20, 0x40, 0x60. The source's top byte is ignored and alpha is written as 255.
        t.rgba[4 * i] = (u8)(c >> 16), t.rgba[4 * i + 1] = (u8)(c >> 8), t.rgba[4 * i + 2] = (u8)c;
        t.rgba[4 * i + 3] = 255;
    }
    return mivo_gfx_upload_texture(r, &t);
}

// The controller picture every movie and logo picture stands over on an upright phone, with the
// quit dialog's font (the front end's lettering once it is ready); the volume bar over it comes
// with the end of the frame.
void picture_underlay(mivo_app *a) {
    const mivo_ascifont *font = a->fe_art && mivo_ascifont_ready(&a->fe_art->font) ? &a->fe_art->font : nullptr;
    mivo_controller_under(&a->touch, a->plat, a->r, font);
}

// The in-game movie's sink state.
struct ending_ctx {
    mivo_app *a;
    const mivo_input_map *map;
    // The tick at which second 0 of the movie is due before the lag is added. Time held in the
    // background moves it forward.
    u64 start_ticks;   // milliseconds
    bool skipped;
    int lag;           // milliseconds
    u32 shown;
};

// Takes one decoded picture, waits until it is due, shows it as a texture that lives for this
// frame, and returns false to end the movie on a skip, a quit or a failed upload.
bool ending_sink(void *user, const u32 *argb, int w, int h, double seconds, u32) {
    ending_ctx *c = (ending_ctx *)user;
    mivo_app *a = c->a;
    mivo_platform *p = a->plat;
    // Comes before the wait, so a freeze shifts the due time: a picture due at 5000 after a hold
    // of 2000 ms is due at 7000 and the later ones keep their spacing.
    c->start_ticks += mivo_hold_in_background(a);
    if (mivo_movie_lag_update(&c->lag, mivo_platform_sound_lag(p), mivo_platform_video_latency(p)))
        mivo_log_at(MIVO_LOG_INFO, "movie: the pictures %d ms after the sound is mixed (%s)\n", c->lag,
                    mivo_platform_bluetooth(p) ? "Bluetooth" : "not Bluetooth");
    // Due time is start plus lag plus the picture's own time: start 10000, lag 120 and 1.5 s give
    // 11620. It is worked out from the start for each picture, so rounding does not add up.
    sleep_until(c->start_ticks + (u64)c->lag + (u64)llround(seconds * 1000.0));
    const u32 tex = upload_picture(a->r, argb, w, h);
    if (!tex) return false;
    mivo_gfx_begin(a->r, 0);
    mivo_fe_draw_picture(a->r, tex, w, h);
    picture_underlay(a);
    mivo_end_frame(a, a->r);
    // Freed only after mivo_end_frame has finished the frame that draws it, and once per picture,
    // so a long movie does not pile up textures.
    mivo_gfx_free_texture(a->r, tex);
    mivo_present_frame(a, nullptr);
    // Counted before the skip test, so the picture on screen when the player skips is part of the
    // logged total.
    c->shown++;
    if (mivo_movie_skip(p, c->map, true)) {
        c->skipped = true;
        return false;
    }
    return !mivo_platform_quit(p);
}

// The --fmv tool's sink state.
struct fmv_ctx {
    const char *shot;  // the PNG to write, or null
    u32 stop_at;       // the picture to write
    mivo_platform *plat;  // the tool's own window, or null
    u64 start_ticks;
    // Both false after the movie means it ended before picture stop_at came, which mivo_run_fmv
    // reports as a missing frame.
    bool shot_written, shot_failed;
};

// Works in two ways, chosen by plat: with a window it paces and presents every picture until quit;
// without one it runs unpaced and only looks for the picture to write.
bool fmv_sink(void *user, const u32 *argb, int w, int h, double seconds, u32 index) {
    fmv_ctx *c = (fmv_ctx *)user;
    if (c->plat) {
        sleep_until(c->start_ticks + (u64)llround(seconds * 1000.0));
        mivo_platform_present_sized(c->plat, argb, w, h);
        return !mivo_platform_quit(c->plat);
    }
    // With no PNG asked for this is true for every picture, so the whole movie is decoded and the
    // statistics cover all of it.
    if (!c->shot || index != c->stop_at) return true;
    if (mivo_write_png(c->shot, argb, w, h)) {
        c->shot_written = true;
        printf("wrote %s (frame %u, %.2f s)\n", c->shot, index, seconds);
    } else {
        c->shot_failed = true;
    }
    // The wanted picture has been handled, written or not, so decoding stops here and the printed
    // statistics reach no further than this picture.
    return false;
}

} // namespace

// ---- Rules ------------------------------------------------------------------------------------

bool mivo_movie_name_ok(const char *name) {
    if (!name || !*name || strlen(name) > MIVO_MOVIE_NAME_MAX) return false;
    // Without separators the name stays one file name inside STR. The test for ".." looks anywhere
    // in the name, so "A..B" is refused too.
    return !strchr(name, '/') && !strchr(name, '\\') && !strstr(name, "..");
}

bool mivo_fmv_path(const char *disc, const char *name, char *out, size_t n) {
    if (!disc || !name || !out || n == 0) return false;
    const size_t len = strlen(name);
    // "INTRO" becomes "INTRO.STR" and "INTRO.STR" stays as it is. The bare name ".STR" is not
    // longer than 4, so it counts as a name without an extension.
    const bool has_ext = len > 4 && strcmp(name + len - 4, ".STR") == 0;
    const int k = snprintf(out, n, "%s/STR/%s%s", disc, name, has_ext ? "" : ".STR");
    // snprintf returns the length it wanted to write, so a path cut short shows as k at or above
    // n. The fixed limit holds even when the caller's buffer is larger.
    return k >= 0 && (size_t)k < n && k < MIVO_FMV_PATH_MAX;
}

bool mivo_movie_lag_update(int *lag_ms, double sound_lag_s, double picture_latency_s) {
    // A sound lag of 0.150 s and a picture latency of 0.016 s give 134 ms. When the pictures are
    // later than the sound the result is negative and becomes 0, as a picture cannot be shown
    // early.
    double ms = (sound_lag_s - picture_latency_s) * 1000.0;
    if (!std::isfinite(ms) || ms < 0) ms = 0;
    // The cap keeps the value well inside int before the conversion below. An infinite value never
    // gets this far, as it was already turned into 0.
    if (ms > 60000) ms = 60000;
    const int lag = (int)llround(ms);
    // Compared with the lag in use, not the last one measured, so a slow drift is taken up once it
    // adds up to the step: from 100, a measured 119 changes nothing and 120 replaces it.
    if (std::abs(lag - *lag_ms) < MIVO_MOVIE_LAG_STEP_MS) return false;
    *lag_ms = lag;
    return true;
}

bool mivo_movie_skip(const mivo_platform *p, const mivo_input_map *map, bool pad_cross) {
    if (!p) return false;
    if ((p->mouse_pressed & 1) || p->back_pressed || mivo_key_on(p->keys_pressed, MIVO_KEY_ESCAPE)) return true;
    // The map is optional: without one the mouse, back, Escape and the controller still skip. The
    // map's CROSS key counts here whatever pad_cross says.
    if (map && (mivo_input_map_action(map, p->keys_pressed, MIVO_ACTION_PAUSE) ||
                mivo_input_map_action(map, p->keys_pressed, MIVO_ACTION_CONFIRM) ||
                mivo_input_map_action(map, p->keys_pressed, MIVO_ACTION_CROSS)))
        return true;
    const u32 pad = mivo_platform_controller_buttons(const_cast<mivo_platform *>(p));
    return (pad & MIVO_PAD_START) || (pad_cross && (pad & MIVO_PAD_CROSS));
}

// ---- The loops ----------------------------------------------------------------------------------

bool mivo_play_movie(mivo_app *a, const mivo_input_map *map, const char *name) {
    // Checked before the app pointers, so a refused name is logged even when there is nothing to
    // play it with. The name may be null here.
    if (!mivo_movie_name_ok(name)) {
        mivo_log_at(MIVO_LOG_WARNING, "movie: the name \"%.63s\" is not played\n", name ? name : "");
        return false;
    }
    if (!a || !a->plat || !a->r || !a->assets) return false;
    // Room for the longest accepted name: "STR/", 63 characters, ".STR" and the terminator take 72
    // of the 79 bytes.
    char rel[MIVO_MOVIE_NAME_MAX + 16];
    snprintf(rel, sizeof rel, "STR/%s.STR", name);
    size_t n = 0;
    bool entry = false;
    u8 *bytes = mivo_assets_read_movie(a->assets, rel, &n, &entry);
    if (!bytes) return false;
    mivo_str *s = entry ? mivo_str_open_entry(bytes, n) : mivo_str_open_owned(bytes, n);
    if (!s) return false;
    mivo_platform *p = a->plat;
    mivo_push_settings(a, false);
    u32 frames = 0, rate = 0;
    // A movie without sound still plays, because its pictures follow the millisecond clock and not
    // the audio.
    if (s16 *pcm = mivo_fmv_audio_str(s, &frames, &rate)) {
        mivo_platform_play_stereo(p, MIVO_MIXER_SLOT_MOVIE, pcm, frames, rate, MIVO_MOVIE_VOLUME);
        mivo_free(pcm);
    }
    // The start tick is read after the sound has been decoded and started, so that preparation
    // does not make the first pictures late.
    ending_ctx c{a, map, mivo_platform_ticks(), false, 0, 0};
    mivo_fmv_play_str(s, ending_sink, &c, nullptr);
    // Needed when the player skips or quits, as the sound would otherwise play on after the last
    // picture.
    mivo_platform_stop_slot(p, MIVO_MIXER_SLOT_MOVIE);
    mivo_str_close(s);
    mivo_platform_reset_clock();
    printf("movie %s: %u frames%s\n", name, c.shown, c.skipped ? " (skipped)" : "");
    return true;
}

void mivo_play_logos(mivo_app *a, const mivo_input_map *map) {
    if (!a || !a->plat || !a->r) return;
    mivo_platform *p = a->plat;
    // The presses gathered so far belong to what came before (the press that skipped the logo
    // movie would end every logo picture at once): one press skips one thing.
    mivo_platform_poll_input(p);
    mivo_logos st;
    mivo_logos_init(&st);
    u64 start = mivo_platform_ticks();
    const f64 hz = mivo_region_vblank_hz();
    // Steps start at 1 and each deadline is computed from the start, so fractions are not lost: at
    // 60 Hz the first three are 16, 33 and 50 ms, where adding 16 each time would reach only 48.
    for (u64 steps = 1; !mivo_logos_done(&st) && !mivo_platform_quit(p); steps++) {
        // A controller's CROSS does not skip the logos (it does skip a movie).
        mivo_logos_tick(&st, mivo_movie_skip(p, map, false));
        mivo_gfx_begin(a->r, 0);
        // The tick above may have ended the last logo. That frame then carries no logo picture but
        // is still presented before the loop ends.
        if (!mivo_logos_done(&st)) mivo_fe_draw_logo(a->fe_art, a->r, st.index, mivo_logos_fade(&st));
        picture_underlay(a);
        mivo_end_frame(a, a->r);
        mivo_present_frame(a, nullptr);
        // The time held moves the start of all deadlines. Without this the loop would rush through
        // the steps it missed.
        start += mivo_hold_in_background(a);
        sleep_until(start + (u64)((f64)steps * 1000.0 / hz));
    }
    mivo_platform_reset_clock();
}

u32 mivo_hold_in_background(mivo_app *a) {
    mivo_platform *p = a->plat;
    const mivo_settings *s = a->settings;
    if (!p || !s) return 0;
    u32 held = 0;
    if (p->background && !mivo_settings_bg_active(s)) {
        // Only the low 32 bits of the clock are kept. The difference below still comes out right
        // when they wrap during the hold, as the arithmetic is unsigned.
        const u32 t0 = mivo_platform_ticks();
        mivo_platform_set_audio_paused(p, true);
        while (p->background && !mivo_platform_quit(p)) {
            mivo_platform_delay(MIVO_BG_STEP_MS);
            // Polling lets the loop notice the window's return or a quit, since nothing else in it
            // could change either condition.
            mivo_platform_poll_input(p);
        }
        mivo_platform_set_audio_paused(p, false);
        held = mivo_platform_ticks() - t0;
        mivo_log_at(MIVO_LOG_INFO, "background: frozen %u ms\n", held);
    }
    // Runs on every call that has a platform and settings, held or not, so the movie and logo
    // loops push the settings once per frame.
    mivo_push_settings(a, false);
    return held;
}

// ---- The tools ------------------------------------------------------------------------------------

int mivo_run_fmv(const char *disc, const char *name, bool headless, const char *shot, int frames,
                 const char *audio_wav) {
    char path[MIVO_FMV_PATH_MAX];
    if (!mivo_fmv_path(disc, name, path, sizeof path)) {
        mivo_log_at(MIVO_LOG_WARNING, "the movie's path is too long\n");
        return MIVO_EXIT_FAIL;
    }
    // Sound export is a mode of its own: it returns before a movie is opened for pictures, so
    // headless, shot and frames have no effect with it.
    if (audio_wav && *audio_wav) {
        u32 n = 0, rate = 0;
        s16 *pcm = mivo_fmv_audio(path, &n, &rate);
        if (!pcm) {
            mivo_log_at(MIVO_LOG_WARNING, "no audio in %s\n", path);
            return MIVO_EXIT_FAIL;
        }
        // Cleared so that a failure which sets no error number does not report an old one. It is
        // copied right after the write, before mivo_free could change it.
        errno = 0;
        const bool ok = mivo_write_wav(audio_wav, pcm, n, rate, 2);
        const int e = errno;
        mivo_free(pcm);
        if (!ok) {
            char why[128];
            mivo_log_at(MIVO_LOG_ERROR, "cannot write %s%s\n", audio_wav, mivo_because(e, why, sizeof why));
            return MIVO_EXIT_FAIL;
        }
        printf("wrote %s: %u frames at %u Hz, %.1f s\n", audio_wav, n, rate, rate ? (double)n / rate : 0.0);
        return MIVO_EXIT_OK;
    }
    fmv_ctx c{};
    mivo_platform *plat = nullptr;
    mivo_str *s = mivo_str_open(path);
    if (!s) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot read the movie %s\n", path);
        return MIVO_EXIT_FAIL;
    }
    if (headless) {
        c.shot = shot && *shot ? shot : nullptr;
        // The argument counts pictures from 1 and the sink from 0: frames 10 writes index 9, and 0
        // or less writes the first picture.
        c.stop_at = frames > 0 ? (u32)(frames - 1) : 0;
    } else {
        plat = new (std::nothrow) mivo_platform{};
        if (!plat || !mivo_platform_open(plat, MIVO_TITLE, 320, 240)) {
            // The hint is read from the platform object, so the message must come before the
            // delete.
            if (plat) mivo_log_at(MIVO_LOG_ERROR, "cannot open a window%s\n", mivo_platform_open_hint(plat));
            delete plat;
            mivo_str_close(s);
            return MIVO_EXIT_FAIL;
        }
        mivo_platform_set_window(plat, 320, 240, MIVO_FIT_INTEGER, MIVO_WINDOW_WINDOWED, 640, 480);
        u32 n = 0, rate = 0;
        if (s16 *pcm = mivo_fmv_audio_str(s, &n, &rate)) {
            mivo_platform_play_stereo(plat, MIVO_MIXER_SLOT_MOVIE, pcm, n, rate, MIVO_MOVIE_VOLUME);
            mivo_free(pcm);
        }
        c.plat = plat;
        // Taken after the sound starts, as in mivo_play_movie, and only in window mode. The
        // headless sink does not use it.
        c.start_ticks = mivo_platform_ticks();
    }
    mivo_fmv_stats st{};
    mivo_fmv_play_str(s, fmv_sink, &c, &st);
    mivo_str_close(s);
    printf("movie %s: %u frames of %dx%d, %.1f s, %u undecodable, audio %u frames at %u Hz\n", name, st.frames,
           st.width, st.height, st.duration, st.errors, st.audio_frames, st.audio_rate);
    if (plat) {
        mivo_platform_close(plat);
        delete plat;
    }
    // A picture asked for and not written is a failure, not a quiet success.
    if (c.shot && !c.shot_written) {
        // A failed write sets shot_failed and is not reported as a missing frame; it still ends in
        // a failing exit code.
        if (!c.shot_failed) mivo_log_at(MIVO_LOG_ERROR, "the movie has no frame %u\n", c.stop_at);
        return MIVO_EXIT_FAIL;
    }
    // Even one undecodable picture fails the run, also when the PNG was written.
    return st.errors ? MIVO_EXIT_FAIL : MIVO_EXIT_OK;
}

bool mivo_song_frames(double seconds, u32 rate, u32 *frames) {
    if (!std::isfinite(seconds) || seconds < 0 || rate == 0) return false;
    const double n = seconds * (double)rate;
    // A frame is 4 bytes and the 32-bit RIFF size counts 36 bytes besides the data, so the limit
    // is 1073741814 frames, nearly 7.9 hours at 37800 Hz. The negated test also refuses a product
    // that overflowed to infinity.
    if (!(n <= (double)((UINT32_MAX - 36) / 4))) return false;
    *frames = (u32)n;
    return true;
}

int mivo_export_song(const char *disc, int song, const char *path) {
    mivo_music *m = mivo_music_create(disc);
    if (!m || !mivo_music_play(m, song)) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot play song %d (are the RAW XA files in %s/XA?)\n", song, disc ? disc : "");
        mivo_music_destroy(m);
        return MIVO_EXIT_FAIL;
    }
    u32 frames = 0;
    if (!mivo_song_frames(mivo_music_duration(m), MIVO_SONG_WAV_RATE, &frames)) {
        mivo_log_at(MIVO_LOG_ERROR, "song %d: its length does not fit a WAV file\n", song);
        mivo_music_destroy(m);
        return MIVO_EXIT_FAIL;
    }
    // Four bytes a frame: a left and a right 16-bit sample.
    s16 *pcm = (s16 *)mivo_alloc((size_t)frames * 4);
    if (!pcm) {
        mivo_music_destroy(m);
        return MIVO_EXIT_FAIL;
    }
    u32 got = 0;
    while (got < frames) {
        // The last read asks only for what is left, so the buffer is never overrun: 10000 frames
        // are read as 4096, 4096 and 1808.
        const u32 want = frames - got < MIVO_SONG_READ_FRAMES ? frames - got : (u32)MIVO_SONG_READ_FRAMES;
        const u32 k = mivo_music_read(m, pcm + (size_t)got * 2, want);
        // The song may end before its stated length. The loop then stops and only the frames
        // received are written.
        if (k == 0) break;
        got += k;
    }
    mivo_music_destroy(m);
    errno = 0;
    const bool ok = mivo_write_wav(path, pcm, got, MIVO_SONG_WAV_RATE, 2);
    const int e = errno;
    mivo_free(pcm);
    if (!ok) {
        char why[128];
        mivo_log_at(MIVO_LOG_ERROR, "cannot write %s%s\n", path, mivo_because(e, why, sizeof why));
        return MIVO_EXIT_FAIL;
    }
    printf("wrote %s: song %d, %u frames, %.1f s\n", path, song, got, (double)got / (double)MIVO_SONG_WAV_RATE);
    return MIVO_EXIT_OK;
}

// ---- Writers --------------------------------------------------------------------------------------

bool mivo_write_wav(const char *path, const s16 *pcm, u32 frames, u32 rate, int channels) {
    return mivo_wav_write_channels(path, pcm, frames, rate, channels);
}
