// fuzz_battle_round.cpp -- a round of the battle's rules over hostile input: a fuzzed chart
// header and sections, rules tables written by the content's rules writer and read back (or
// none when they do not read), two dancers whose ids may lie outside the roster, a mode and an
// AI level, and a fuzzed pad stream for both players. Under the sanitizers nothing may overflow
// or read out of bounds, the gauges stay in range and a tick queues at most 32 events.
#include "../tests/battle/chart_fixture.h"
#include "fuzz_reader.h"
#include "../tests/battle/rules_round.h"
#include "script/mvdt.h"
#include "script/rules.h"
#include "util/input_codes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using reader = fuzz_reader;

const char CODES[14][8] = {"ZEFA", "BOLO", "CARA", "DUNE", "EMMA", "FINN", "GORO",
                           "HANA", "IVO", "JUNO", "KATA", "LUMI", "MORA", "NIKO"};

void fuzz_set(reader &in, mivo_match_set &set, bool turn) {
    for (mivo_match_slot &slot : set.slot) {
        u8 b = in.u8v();
        slot.present = b & 1;
        slot.count = slot.present ? (b >> 1) % 5 : 0;
        for (int r = 0; r < slot.count; r++) {
            mivo_match_rec &rec = slot.rec[r];
            rec.steps.len = in.u8v() % 7;
            for (int i = 0; i < rec.steps.len; i++) rec.steps.step[i] = in.u8v();
            rec.code = (s16)in.u16v();
            if (turn && (rec.code & 3) == 0) rec.code = 50 + rec.code % 30;
        }
    }
}

// The tables as fuzzed, through the writer and the reader; false when they do not read back.
bool rules_tables(reader &in, int k0, int k1, const std::string &dir, mivo_data *out) {
    static mivo_data d;
    static mivo_match_set lists[2][MIVO_DATA_DANCERS];
    memset(&d, 0, sizeof d);
    memset(lists, 0, sizeof lists);
    d.free_lists = lists[0], d.turn_lists = lists[1];
    for (s16 &t : d.level_thresh) t = (s16)in.u16v();
    for (u8 &m : d.slot_mask) m = in.u8v();
    for (mivo_move_entry &m : d.move) m.enth = (s16)in.u16v(), m.score = (s16)in.u16v();
    for (u16 &c : d.combo_effect) c = in.u16v();
    for (auto &row : d.signature)
        for (u8 &m : row) m = in.u8v();
    d.ladder_rows = 4;
    for (int r = 0; r < 4; r++) d.ladder_len[r] = 12;
    for (int k : {k0, k1}) {
        for (mivo_move_entry &m : d.set[k]) m.enth = (s16)in.u16v(), m.score = (s16)in.u16v();
        for (s8 &a : d.idle_anim[k]) a = (s8)in.u8v();
        d.attack_anim[k][0] = in.u8v(), d.attack_anim[k][1] = in.u8v();
        snprintf(d.name[k], sizeof d.name[k], "N%d", k);
        fuzz_set(in, d.free_lists[k], false);
        fuzz_set(in, d.turn_lists[k], true);
    }
    if (!mivo_rules_write(dir.c_str(), &d, nullptr, nullptr, CODES, 14)) return false;
    char err[300] = "";
    mivo_rules_begin();
    for (int k : {k0, k1}) {
        std::string path = dir + "/d" + std::to_string(k) + ".mvdt";
        FILE *f = fopen(path.c_str(), "w");
        if (!f) return false;
        bool w = mivo_rules_extract_dancer(f, &d, k);
        fclose(f);
        mvdt *m = w ? mvdt_load(path.c_str(), err, sizeof err) : nullptr;
        bool ok = m && mivo_rules_load_dancer(m, k, err, sizeof err);
        mvdt_free(m);
        if (!ok) return false;
    }
    auto code_id = [](const char *code, void *) {
        for (int i = 0; i < 14; i++)
            if (!strcmp(CODES[i], code)) return i;
        return -1;
    };
    bool ok = mivo_rules_load_shared(dir.c_str(), code_id, nullptr, err, sizeof err);
    mivo_rules_commit();
    return ok && mivo_rules_data(out);
}

u32 pad_bits(u8 b) {
    static const u32 BITS[8] = {MIVO_PAD_UP, MIVO_PAD_DOWN, MIVO_PAD_LEFT, MIVO_PAD_RIGHT,
                                MIVO_PAD_CROSS, MIVO_PAD_CIRCLE, MIVO_PAD_TRIANGLE, MIVO_PAD_SQUARE};
    u32 out = 0;
    for (int i = 0; i < 8; i++)
        if (b >> i & 1) out |= BITS[i];
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 32 || size > 16384) return 0;
    static std::string dir = [] {
        char tmpl[] = "/tmp/fuzz_battle_round_XXXXXX";
        const char *made = mkdtemp(tmpl);
        setenv("MIVO_ENGINE_SCRIPTS", "/nonexistent", 1);
        setenv("MIVO_MODS", "/nonexistent", 1);
        return std::string(made ? made : "/tmp");
    }();
    reader in{data, size};
    // The chart: any timing, but at most 4096 beats, since the tick feeds the stream beat by beat.
    u32 start = in.u32v(), total = in.u32v(), beats = in.u32v() % 4097, packed = in.u32v();
    content_builder cb;
    cb.chart(0, (int)start, (int)total, (int)beats, (int)packed, {});
    mivo_chart_def &chart = cb.ct->chart[0].chart;
    chart.code_count = in.u8v() % (MIVO_CHART_CODES + 1);
    for (int i = 0; i < chart.code_count; i++) chart.codes[i] = in.u16v();
    rules_mode mode = (rules_mode)(in.u8v() % 3);
    u32 seed = in.u32v();
    int d0 = (s8)in.u8v(), d1 = (s8)in.u8v();   // ids outside 0..63 read dancer 0
    int ai = in.u8v(), skip = in.u8v() % 8;
    bool self_attack = in.u8v() & 1;
    int row = (s8)in.u8v(), clip = (s8)in.u8v();
    int k0 = d0 >= 0 && d0 < 14 ? d0 : 0, k1 = d1 >= 0 && d1 < 14 ? d1 : 1;
    if (k1 == k0) k1 = (k0 + 1) % 14;
    cb.dancer(k0, row, clip).dancer(k1, row ^ 1, clip - 1);
    cb.commit();
    mivo_data tables;
    bool rules = rules_tables(in, k0, k1, dir, &tables);
    if (!rules) memset(&tables, 0, sizeof tables);

    static rules_round r;
    rules_round_start(&r, &tables, 0, seed, d0, d1, ai, mode);
    r.ctx.pad_scan_skip = skip;
    r.ctx.self_attack = self_attack;
    for (int t = 0; t < 3000 && in.n; t++) {
        u8 a = in.u8v(), b = in.u8v();
        rules_round_tick(&r, pad_bits(a), pad_bits(b));
        if (r.ev_count > MIVO_EVENTS_MAX) abort();
        for (int p = 0; p < 2; p++)
            if (r.ctx.gauge[p] < 0 || r.ctx.gauge[p] > MIVO_GAUGE_MAX || r.ctx.ps[p].level < 0 || r.ctx.ps[p].level > 6)
                abort();
    }
    mivo_data_free(&tables);
    mivo_content_unload();
    return 0;
}
