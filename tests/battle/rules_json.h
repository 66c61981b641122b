// rules_json.h -- the rule tables as the Python transcriptions read them (JSON). Header only.
#pragma once

#include "game/data.h"

#include <string>

namespace {

// Joins the first len steps as decimal numbers, with the comma written before each one but the
// first. Steps 0x10 and 0x20 give "[16,32]", and a len of 0 gives "[]".
std::string steps_json(const mivo_steps &s) {
    std::string o = "[";
    for (int i = 0; i < s.len; i++) o += (i ? "," : "") + std::to_string(s.step[i]);
    return o + "]";
}

// Writes one array per dancer, indexed by slot. An absent slot is null, while a present slot with
// a count of 0 is "[]", so a reader can tell the two apart. Each record is a pair of its step
// array and its code.
std::string lists_json(const mivo_match_set *lists) {
    std::string o = "[";
    for (int k = 0; k < MIVO_DATA_DANCERS; k++) {
        o += k ? ",[" : "[";
        for (int s = 0; s < MIVO_MATCH_SLOTS; s++) {
            // With no lists at all each dancer still gets an empty array, so the outer array keeps
            // its length of MIVO_DATA_DANCERS.
            if (!lists) break;
            const mivo_match_slot &sl = lists[k].slot[s];
            // The comma goes out before the test for presence, so that a null fills its place and
            // the array index stays equal to the slot number.
            o += s ? "," : "";
            if (!sl.present) { o += "null"; continue; }
            o += "[";
            for (int r = 0; r < sl.count; r++)
                o += (r ? ",[" : "[") + steps_json(sl.rec[r].steps) + "," + std::to_string(sl.rec[r].code) + "]";
            o += "]";
        }
        o += "]";
    }
    return o + "]";
}

// Builds an array from f(0) to f(n - 1), where f returns finished JSON text. Because the result is
// such text too, calls can be nested for tables of two dimensions.
template <class F> std::string arr(int n, F f) {
    std::string o = "[";
    for (int i = 0; i < n; i++) o += (i ? "," : "") + f(i);
    return o + "]";
}

// Each table becomes one key of a single object. The keys after the first carry their own leading
// comma, so a new table must do the same.
std::string data_json(const mivo_data &d) {
    auto num = [](long v) { return std::to_string(v); };
    std::string o = "{";
    o += "\"level_thresh\":" + arr(MIVO_LEVELS, [&](int i) { return num(d.level_thresh[i]); });
    o += ",\"slot_mask\":" + arr(MIVO_SLOT_MASKS, [&](int i) { return num(d.slot_mask[i]); });
    o += ",\"move\":" + arr(MIVO_MOVES, [&](int i) { return "[" + num(d.move[i].enth) + "," + num(d.move[i].score) + "]"; });
    o += ",\"set\":" + arr(MIVO_DATA_DANCERS, [&](int k) {
        return arr(MIVO_SET_MOVES, [&](int i) { return "[" + num(d.set[k][i].enth) + "," + num(d.set[k][i].score) + "]"; });
    });
    o += ",\"idle_anim\":" + arr(MIVO_DATA_DANCERS, [&](int k) { return arr(8, [&](int i) { return num(d.idle_anim[k][i]); }); });
    o += ",\"attack_anim\":" + arr(MIVO_DATA_DANCERS, [&](int k) { return "[" + num(d.attack_anim[k][0]) + "," + num(d.attack_anim[k][1]) + "]"; });
    o += ",\"combo_effect\":" + arr(MIVO_COMBO_EFFECTS, [&](int i) { return num(d.combo_effect[i]); });
    o += ",\"win_reaction\":" + arr(MIVO_DATA_DANCERS, [&](int k) { return num(d.win_reaction[k]); });
    o += ",\"signature\":" + arr(MIVO_SIGNATURES, [&](int r) { return arr(3, [&](int i) { return num(d.signature[r][i]); }); });
    o += ",\"free_lists\":" + lists_json(d.free_lists) + ",\"turn_lists\":" + lists_json(d.turn_lists);
    return o + "}";
}

}  // namespace
