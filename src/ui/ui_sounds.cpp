// ui_sounds.cpp -- synthesis of the interface and fallback sounds (decaying sine partials with
// an exponential glide, filtered noise, a state-variable-filtered clap) and the fallback bank's
// sound files. See ui_sounds.h for the guarantees.
#include "ui/ui_sounds.h"

#include "format/music.h"
#include "script/content.h"
#include "util/owned.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr u32 NOISE_SEED = 625341585u;
constexpr int MAX_PARTIALS = 8;
constexpr double RATE = MIVO_SYNTH_RATE;

// One decaying sine.
struct partial {
    double t0;   // start time in seconds
    double f0;   // start frequency in Hz
    double f1;   // end frequency in Hz
    double tau;  // decay time constant in seconds
    double amp;  // amplitude
};

struct sound_def {
    u16 cue;
    const char *name;
    double duration;          // seconds
    partial partials[MAX_PARTIALS];
    int count;                // partials used
    double noise_amp;         // noise only when positive
    double noise_decay;       // seconds
};

// The noise generator of one bank: its state runs on from sound to sound within the bank (from
// NOISE_SEED at the bank's start); the filter starts at 0 in each sound.
struct noise_gen {
    u32 state = NOISE_SEED;
    double next() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) * (1.0 / 8388608.0) - 1;
    }
};

#define CONFIRM {0, 784, 784, 0.05, 0.3}, {0, 1568, 1568, 0.03, 0.06}, {0.07, 1175, 1175, 0.08, 0.32}, {0.07, 2350, 2350, 0.04, 0.06}
#define BACK {0, 1175, 1175, 0.05, 0.26}, {0, 2350, 2350, 0.03, 0.05}, {0.07, 784, 784, 0.08, 0.28}, {0.07, 1568, 1568, 0.04, 0.05}

const sound_def ui_defs[] = {
    {256, "ui_confirm", 0.3, {CONFIRM}, 4, 0, 0},
    {257, "ui_move", 0.06, {{0, 1047, 1047, 0.012, 0.32}, {0, 2094, 2094, 0.006, 0.08}}, 2, 0, 0},
    {258, "ui_shut", 0.55, {{0, 120, 50, 0.12, 0.55}, {0, 240, 100, 0.05, 0.15}}, 2, 0.35, 0.03},
    {259, "ui_shake", 0.8, {{0, 140, 45, 0.18, 0.55}, {0, 280, 90, 0.07, 0.15}, {0.01, 330, 330, 0.2, 0.06}}, 3, 0.4, 0.05},
    {31, "ui_back", 0.3, {BACK}, 4, 0, 0},
    {36, "ui_confirm_menu", 0.3, {CONFIRM}, 4, 0, 0},
};

const sound_def fallback_defs[] = {
    {0, "scale_0", 0.2, {{0, 523, 523, 0.08, 0.3}}, 1, 0, 0},
    {1, "scale_1", 0.2, {{0, 587, 587, 0.08, 0.3}}, 1, 0, 0},
    {2, "scale_2", 0.2, {{0, 659, 659, 0.08, 0.3}}, 1, 0, 0},
    {3, "scale_3", 0.2, {{0, 784, 784, 0.08, 0.3}}, 1, 0, 0},
    {4, "scale_4", 0.2, {{0, 880, 880, 0.08, 0.3}}, 1, 0, 0},
    {15, "heat", 1, {{0, 523, 1047, 0.4, 0.16}, {0, 659, 1319, 0.4, 0.14}, {0, 784, 1568, 0.4, 0.14}, {0, 1047, 2093, 0.25, 0.05}}, 4, 0.2, 0.15},
    {16, "result_other", 0.5, {{0, 784, 784, 0.2, 0.2}, {0, 1175, 1175, 0.2, 0.1}}, 2, 0, 0},
    {17, "result_ahead", 1.2, {{0, 523, 523, 0.12, 0.2}, {0.11, 659, 659, 0.12, 0.2}, {0.22, 784, 784, 0.12, 0.2}, {0.33, 1047, 1047, 0.6, 0.22}, {0.33, 659, 659, 0.6, 0.1}, {0.33, 784, 784, 0.6, 0.1}}, 6, 0, 0},
    {18, "result_behind", 1.4, {{0, 392, 392, 0.15, 0.22}, {0.15, 370, 370, 0.15, 0.22}, {0.3, 349, 349, 0.15, 0.22}, {0.45, 330, 320, 0.7, 0.24}}, 4, 0, 0},
    {21, "miss", 0.6, {{0, 330, 300, 0.12, 0.3}, {0, 660, 600, 0.06, 0.06}, {0.16, 262, 220, 0.25, 0.3}, {0.16, 524, 440, 0.1, 0.06}}, 4, 0, 0},
    {31, "menu_back", 0.3, {BACK}, 4, 0, 0},
    {32, "level_up", 1, {{0, 523, 523, 0.1, 0.22}, {0.09, 659, 659, 0.1, 0.22}, {0.18, 784, 784, 0.1, 0.22}, {0.27, 1047, 1047, 0.45, 0.26}, {0.27, 2093, 2093, 0.2, 0.05}}, 5, 0, 0},
    {35, "pause", 0.4, {{0, 880, 880, 0.06, 0.28}, {0.09, 659, 659, 0.12, 0.28}}, 2, 0, 0},
    {36, "menu_confirm", 0.3, {CONFIRM}, 4, 0, 0},
};

#undef CONFIRM
#undef BACK

s16 to_sample(double v) { return (s16)nearbyint(v * 32767); }

// A sound of mono samples that the bank owns from now on.
void pcm_sound(mivo_sound *s, const char *name, s16 *pcm, u32 frames, u32 rate) {
    *s = {};
    snprintf(s->name, sizeof s->name, "%.31s", name);
    s->pcm = pcm;
    s->frames = frames;
    s->rate = rate;
    s->loop_start = -1;
    s->src_kind = MIVO_SOUND_PCM;
}

// Synthesises one sound into the bank's next slot.
bool make(mivo_sound *out, const sound_def &d, noise_gen &noise) {
    u32 n = (u32)(d.duration * RATE);
    s16 *pcm = (s16 *)mivo_alloc((size_t)n * sizeof(s16));
    if (!pcm) return false;
    double phase[MAX_PARTIALS] = {}, filt = 0;
    int parts = d.count < MAX_PARTIALS ? d.count : MAX_PARTIALS;
    for (u32 i = 0; i < n; i++) {
        double t = i / RATE, v = 0;
        for (int k = 0; k < parts; k++) {
            const partial &p = d.partials[k];
            if (p.t0 > t) continue;
            double tt = t - p.t0;
            // A glide over the whole sound; a steady partial skips the power (1 to any power is
            // exactly 1, so its samples are the same).
            double f = p.f0 == p.f1 ? p.f0 : p.f0 * pow(p.f1 / p.f0, t / d.duration);
            phase[k] += 2 * M_PI * f / RATE;
            double attack = tt < 0.002 ? tt / 0.002 : 1;
            v += exp(-tt / p.tau) * attack * p.amp * sin(phase[k]);
        }
        if (d.noise_amp > 0) {
            filt += 0.18 * (noise.next() - filt);
            v += exp(-t / d.noise_decay) * d.noise_amp * filt * 3;
        }
        if (i + 64 > n) v *= (n - i) / 64.0;
        v = v < -0.98 ? -0.98 : v > 0.98 ? 0.98 : v;
        pcm[i] = to_sample(v);
    }
    pcm_sound(out, d.name, pcm, n, MIVO_SYNTH_RATE);
    return true;
}

constexpr u32 CLAP_FRAMES = 6615;

// Two quick bursts of band-passed noise and a tail, normalised on its first 40 ms and softly
// limited at 24000.
bool make_clap(mivo_sound *out, noise_gen &noise) {
    const u32 n = CLAP_FRAMES;
    const double c = 0.42418130283107336, damping = 0.9;
    mivo_owned<double> raw;
    s16 *pcm = (s16 *)mivo_alloc(n * sizeof(s16));
    if (!pcm || !raw.alloc(n)) {
        mivo_free(pcm);
        return false;
    }
    double low = 0, band = 0, sum = 0;
    for (u32 i = 0; i < n; i++) {
        double t = i / RATE;
        double env = t < 0.009 ? exp(-t / 0.006) : t < 0.018 ? exp(-(t - 0.009) / 0.006) : exp(-(t - 0.018) / 0.035);
        double w = noise.next();
        low += c * band;
        band += c * (w - low - damping * band);
        raw[i] = env * band;
        if (i < 882) sum += raw[i] * raw[i];
    }
    double gain = sum == 0 ? 0 : 5500 / sqrt(sum / 882);
    for (u32 i = 0; i < n; i++) {
        double x = raw[i] * gain;
        if (i >= n - 63) x *= (n - i) / 64.0;
        pcm[i] = (s16)nearbyint(24000 * tanh(x / 24000));
    }
    pcm_sound(out, "clap", pcm, n, MIVO_SYNTH_RATE);
    return true;
}

// One sound of a bank to synthesise: its definition (null for the clap), its slot, and the bank's
// noise generator as it stands at the sound's start.
struct synth_job {
    const sound_def *def;
    mivo_sound *out;
    u32 noise;
    bool ok;
};

// The noise values a sound draws from the bank's generator: one a sample where it has noise.
u32 noise_draws(const sound_def *d) {
    return !d ? CLAP_FRAMES : d->noise_amp > 0 ? (u32)(d->duration * RATE) : 0;
}

// Fills in each job's noise state (the generator from NOISE_SEED through the sounds before it).
void chain_noise(std::vector<synth_job> &jobs) {
    noise_gen g;
    for (synth_job &j : jobs) {
        j.noise = g.state;
        for (u32 i = noise_draws(j.def); i > 0; i--) g.next();
    }
}

// Synthesises the jobs on `threads` threads (below 1: the processors'), and on the processors'
// once *hurry turns true: once each knows its noise state the sounds are independent, and a
// bank's making is the start-up's longest piece of work. Whatever threads cannot be had, the
// caller's does the rest. False when a sound could not be made.
bool run_jobs(std::vector<synth_job> &jobs, int threads, const std::atomic<bool> *hurry) {
    std::atomic<size_t> next{0};
    auto run = [&jobs](size_t i) {
        noise_gen g;
        g.state = jobs[i].noise;
        jobs[i].ok = jobs[i].def ? make(jobs[i].out, *jobs[i].def, g) : make_clap(jobs[i].out, g);
    };
    auto work = [&jobs, &next, &run] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) run(i);
    };
    const size_t cap = std::max<size_t>(jobs.size(), 1);
    const size_t all = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), cap);
    const size_t first = threads > 0 ? std::min<size_t>((size_t)threads, cap) : all;
    size_t most = hurry ? std::max(first, all) : first;
    std::vector<std::thread> workers;
    auto add = [&](size_t upto) {  // helpers until upto threads work, the caller's counted
        try {
            while (workers.size() + 1 < upto) workers.emplace_back(work);
        } catch (...) {
            most = workers.size() + 1;
        }
    };
    add(first);
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
        run(i);
        if (workers.size() + 1 < most && hurry->load()) add(most);
    }
    for (std::thread &t : workers) t.join();
    return std::all_of(jobs.begin(), jobs.end(), [](const synth_job &j) { return j.ok; });
}

bool bank_alloc(mivo_sound_bank *b, int room) {
    *b = {};
    b->sounds = (mivo_sound *)mivo_calloc((size_t)room, sizeof(mivo_sound));
    b->cues = (mivo_sound_cue *)mivo_calloc((size_t)room, sizeof(mivo_sound_cue));
    return b->sounds && b->cues;
}

// A cue for sound `sound` of the bank.
void add_cue_at(mivo_sound_bank *b, int sound, u16 cue, int volume) {
    b->cues[b->cue_count++] = {cue, sound, b->sounds[sound].rate, volume, 0, MIVO_SOUND_GAIN_FULL, 64, 64};
}

void add_cue(mivo_sound_bank *b, u16 cue, int volume) { add_cue_at(b, b->count - 1, cue, volume); }

bool has_cue(const mivo_sound_bank *b, u16 cue) {
    for (int i = 0; i < b->cue_count; i++)
        if (b->cues[i].cue == cue) return true;
    return false;
}

bool fail(mivo_sound_bank *b) {
    mivo_sound_bank_free(b);
    return false;
}

}  // namespace

bool mivo_data_file_stays_inside(const char *rel) {
    if (!rel || !rel[0] || rel[0] == '/' || rel[0] == '\\' || strchr(rel, ':')) return false;
    int depth = 1;  // inside "data"
    const char *part = rel;
    for (const char *c = rel;; c++) {
        if (*c == '/' || *c == '\\' || !*c) {
            size_t len = (size_t)(c - part);
            if (len == 2 && part[0] == '.' && part[1] == '.') {
                if (--depth < 0) return false;
            } else if (len && !(len == 1 && part[0] == '.')) {
                depth++;
            }
            if (!*c) return true;
            part = c + 1;
        }
    }
}

namespace {

// Adds one listed sound file as a mono sound with its cue; false only when memory runs out.
bool add_file(mivo_sound_bank *b, const char *dir, int dir_len, const mivo_sound_file_row &row) {
    char path[1100];
    u16 cue = (u16)strtol(row.cue, nullptr, 0);
    int volume = row.volume[0] ? (int)strtol(row.volume, nullptr, 0) : 100;
    if (!mivo_data_file_stays_inside(row.file)) {
        mivo_log_at(MIVO_LOG_ERROR, "sound: %s leaves the folder of %.*s\n", row.file, dir_len, dir);
        return true;
    }
    snprintf(path, sizeof path, "%.*s/%s", dir_len, dir, row.file);
    s16 *stereo = nullptr;
    u32 frames = 0, rate = 0;
    char why[sizeof path + 64];
    if (!mivo_audio_file_decode(path, &stereo, &frames, &rate, why, sizeof why) || !frames) {
        mivo_free(stereo);
        mivo_log_at(MIVO_LOG_ERROR, "sound: %s\n", why[0] ? why : "a sound file holds no sound");
        return true;
    }
    s16 *mono = (s16 *)mivo_alloc((size_t)frames * sizeof(s16));
    if (!mono) {
        mivo_free(stereo);
        mivo_log_at(MIVO_LOG_ERROR, "sound: %s: out of memory\n", path);
        return true;
    }
    for (u32 i = 0; i < frames; i++) mono[i] = (s16)((stereo[2 * i] + stereo[2 * i + 1]) / 2);
    mivo_free(stereo);
    const char *base = strrchr(row.file, '/');
    pcm_sound(&b->sounds[b->count++], base ? base + 1 : row.file, mono, frames, rate);
    add_cue(b, cue, volume);
    return true;
}

}  // namespace

bool mivo_ui_sounds_bank(mivo_sound_bank *bank, int threads, const std::atomic<bool> *hurry) {
    if (!bank) return false;
    const int n = (int)(sizeof ui_defs / sizeof ui_defs[0]);
    if (!bank_alloc(bank, n)) return fail(bank);
    std::vector<synth_job> jobs;
    for (int i = 0; i < n; i++) jobs.push_back({&ui_defs[i], &bank->sounds[i], 0, false});
    chain_noise(jobs);
    const bool ok = run_jobs(jobs, threads, hurry);
    bank->count = n;  // a failed bank frees every slot's samples
    if (!ok) return fail(bank);
    for (int i = 0; i < n; i++) add_cue_at(bank, i, ui_defs[i].cue, 100);
    return true;
}

bool mivo_announcer_fallback_bank_rows(mivo_sound_bank *bank, const char *data_path,
                                       const mivo_sound_file_row *rows, int count, int threads,
                                       const std::atomic<bool> *hurry) {
    if (!bank) return false;
    int taken = 0;
    for (int i = 0; rows && i < count && taken < MIVO_SOUND_FILE_ROWS; i++) taken += rows[i].cue[0] && rows[i].file[0];
    const int defs = (int)(sizeof fallback_defs / sizeof fallback_defs[0]);
    if (!bank_alloc(bank, taken + defs + 1)) return fail(bank);
    const char *slash = data_path ? strrchr(data_path, '/') : nullptr;
    const char *dir = slash ? data_path : ".";
    int dir_len = slash ? (int)(slash - data_path) : 1;
    for (int i = 0, used = 0; rows && i < count && used < taken; i++) {
        if (!rows[i].cue[0] || !rows[i].file[0]) continue;
        used++;
        if (!add_file(bank, dir, dir_len, rows[i])) return fail(bank);
    }
    // The synthesised substitutes after the files, in the table's order, the clap last.
    const int first = bank->count;
    std::vector<synth_job> jobs;
    for (const sound_def &d : fallback_defs)
        if (!has_cue(bank, d.cue)) jobs.push_back({&d, &bank->sounds[first + (int)jobs.size()], 0, false});
    if (!has_cue(bank, MIVO_CLAP_CUE)) jobs.push_back({nullptr, &bank->sounds[first + (int)jobs.size()], 0, false});
    chain_noise(jobs);
    const bool ok = run_jobs(jobs, threads, hurry);
    bank->count = first + (int)jobs.size();  // a failed bank frees every slot's samples
    if (!ok) return fail(bank);
    for (size_t i = 0; i < jobs.size(); i++)
        add_cue_at(bank, first + (int)i, jobs[i].def ? jobs[i].def->cue : (u16)MIVO_CLAP_CUE, jobs[i].def ? 100 : 127);
    return true;
}

bool mivo_announcer_fallback_bank(mivo_sound_bank *bank, int threads, const std::atomic<bool> *hurry) {
    char path[1024];
    if (!mivo_engine_file("data/sound_files.mvdt", path, sizeof path)) path[0] = 0;
    mivo_owned<mivo_sound_file_row> rows;
    int n = path[0] && rows.alloc(MIVO_SOUND_FILE_ROWS) ? mivo_sound_files_read(path, rows.get(), MIVO_SOUND_FILE_ROWS) : -1;
    return mivo_announcer_fallback_bank_rows(bank, path, n > 0 ? rows.get() : nullptr, n > 0 ? n : 0, threads, hurry);
}
