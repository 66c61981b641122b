// Battle rule tables: written from made-up tables and read back equal, every reader message on
// a small bad file, the template and derived matcher lists against a plain reference order, the
// atomic write and the refused name.
#include "script/rules.h"

#include "fixtures/child.h"
#include "fixtures/hostile_files.h"
#include "fixtures/temp_dir.h"
#include "game/gauge.h"
#include "script/mods.h"
#include "script/mvdt.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A dancer's id is its index here. The writer is handed this table and code_id looks codes up in
// it, so a ladder written as codes comes back as the same ids.
const char CODES[14][8] = {"ZEFA", "BOLO", "CARA", "DUNE", "EMMA", "FINN", "GORO",
                           "HANA", "IVO", "JUNO", "KATA", "LUMI", "MORA", "NIKO"};

// The seed is fixed and shared by the helpers below, so the tables made depend on the order of the
// calls but not on the run.
u32 g_seed = 12345;
u32 rnd() {
    // The product wraps modulo 2^32, as unsigned arithmetic does. The low 8 bits are dropped
    // because they repeat after few draws in a generator of this kind, and the callers take small
    // remainders. Results lie in 0 .. 16777215.
    g_seed = g_seed * 1103515245u + 12345u;
    return g_seed >> 8;
}

// Makes a step list of the given length. Entries past len stay 0, so two equal lists also compare
// equal byte by byte.
mivo_steps steps(int len) {
    mivo_steps s{};
    // n is drawn apart from len, so a list can say n = 200 and hold 3 steps. The round trip passes
    // only if the reader keeps n as written and counts the steps itself.
    s.n = (u8)(rnd() % 256);
    s.len = (u8)len;
    // The remainder stops at 254 because the reader refuses a step of 255.
    for (int i = 0; i < len; i++) s.step[i] = (u8)(rnd() % 255);
    return s;
}

// Fills about two slots in three with 0 to 4 records. An absent slot and a present but empty one
// are different states, and both must survive the round trip. Skipped slots are not touched, so
// the caller has to pass a zeroed set.
void make_set(mivo_match_set &set) {
    for (int s = 0; s < MIVO_MATCH_SLOTS; s++) {
        if (rnd() % 3 == 0) continue;
        set.slot[s].present = true;
        set.slot[s].count = (int)(rnd() % 5);
        for (int r = 0; r < set.slot[s].count; r++) set.slot[s].rec[r] = {steps((int)(rnd() % 9)), (s32)(rnd() % 300)};
    }
}

// Tables with every field the file carries set to varied values.
void make_data(mivo_data *d) {
    // The whole struct is cleared first: the round trip compares whole arrays with memcmp, so
    // bytes that are not set below must be known too. Clearing later would lose the two list
    // pointers.
    memset(d, 0, sizeof *d);
    // There is a set for each of the 64 ids, though only the first 14 are filled; the rest must
    // read back as absent. mivo_data_free releases both arrays.
    d->free_lists = (mivo_match_set *)mivo_calloc(64, sizeof(mivo_match_set));
    d->turn_lists = (mivo_match_set *)mivo_calloc(64, sizeof(mivo_match_set));
    for (int r = 0; r < 4; r++) {
        d->ladder_len[r] = 12;
        // Ladder entries stay below 14 so that each has a code in CODES; the file names dancers by
        // code.
        for (int i = 0; i < 12; i++) d->ladder[r][i] = (u8)(rnd() % 14);
    }
    d->ladder_rows = 4;
    // Rising thresholds inside the gauge, as the reader takes them.
    for (s16 &v : d->level_thresh) v = (s16)(rnd() % (MIVO_GAUGE_WHOLE + 1));
    // Without the sort the draws would fall somewhere, and the reader refuses a threshold lower
    // than the one before it.
    std::sort(std::begin(d->level_thresh), std::end(d->level_thresh));
    for (u8 &v : d->slot_mask) v = (u8)rnd();
    for (u16 &v : d->combo_effect) v = (u16)rnd();
    d->dummy_steps = steps(5);
    for (int m = 0; m < 36; m++) {
        // The subtraction is unsigned and wraps; the cast brings the sign back. A remainder of 5
        // gives 4294966301, whose low 16 bits are -995. The range is -1000 .. 999.
        d->move[m] = {(s16)(rnd() % 2000 - 1000), (s16)(rnd() % 2000 - 1000), 0};
        // Lengths run from 0 to 24, the most steps the reader takes in a move.
        d->move_steps[m] = steps((int)(rnd() % 25));
    }
    for (int k = 0; k < 14; k++) {
        for (int i = 0; i < 12; i++) {
            d->set[k][i] = {(s16)(rnd() % 500), (s16)(rnd() % 500), 0};
            d->set_steps[k][i] = steps((int)(rnd() % 10));
        }
        make_set(d->free_lists[k]);
        make_set(d->turn_lists[k]);
        // The values are -100 .. 99, inside the signed byte that the reader checks idle clips
        // against.
        for (s8 &v : d->idle_anim[k]) v = (s8)(rnd() % 200 - 100);
        d->attack_anim[k][0] = (u8)rnd();
        d->attack_anim[k][1] = (u8)rnd();
        d->win_reaction[k] = (u16)rnd();
        snprintf(d->name[k], 16, "Dancer %d", k % 100);
        d->name_x_p1[k] = (s8)(rnd() % 100);
    }
    for (auto &row : d->signature)
        for (u8 &v : row) v = (u8)(rnd() % 36);
}

// Makes camera tables within the reader's limits: 7 cut rows where 8 are allowed. What is not set
// here, such as sin_table and tl_from_beats, stays zero, and the round trip relies on that to tell
// what the loaded side fills in itself.
void make_cam(mivo_camdir *c) {
    memset(c, 0, sizeof *c);
    for (u16 &v : c->tl_tab) v = (u16)rnd();
    c->cut_row_count = 7;
    for (int r = 0; r < 7; r++)
        for (u8 &b : c->cut_rows[r]) b = (u8)rnd();
    // The eye is cast to signed before 4500 is taken off, giving -4500 .. 4499. For the target the
    // cast applies to the draw alone, which is never negative, so the result is 0 .. 776.
    for (int i = 0; i < 3; i++) c->neutral_eye[i] = (s32)(rnd() % 9000) - 4500, c->neutral_target[i] = (s32)rnd() % 777;
}

// The lookup handed to mivo_rules_load_shared. A code that is not in CODES gives -1; the user
// pointer is not needed, so the tests pass null.
int code_id(const char *code, void *) {
    for (int i = 0; i < 14; i++)
        if (!strcmp(CODES[i], code)) return i;
    return -1;
}

// Points the engine scripts and mods at empty folders of t.
void isolate(const temp_dir &t) {
    // This changes the environment of the process, so the tests call it inside run_in_child.
    // Neither folder is created here: the defaults test makes "engine" afterwards to supply its
    // own files.
    setenv("MIVO_ENGINE_SCRIPTS", t.file("engine").c_str(), 1);
    setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
    mivo_modfiles_reset();
}

// Loads a dancer file's text through the staged reader; the message or "ok".
std::string load_dancer_text(const std::string &text, int id = 3) {
    // The caller runs mivo_rules_begin first. It is not done here because a test may put several
    // dancers, or a dancer and the shared rules, into one stage.
    char err[300] = "";
    mvdt *f = mvdt_parse(text.data(), text.size(), "d.mvdt", err, sizeof err);
    // A text that does not parse gives no file to free, and its message is already in err.
    if (!f) return err;
    bool ok = mivo_rules_load_dancer(f, id, err, sizeof err);
    mvdt_free(f);
    return ok ? "ok" : err;
}

// Loads a shared rules text as t's "rules.mvdt"; the message from the file's name on, or "ok".
std::string load_shared_text(const temp_dir &t, const std::string &text) {
    write_text(t.file("rules.mvdt"), text);
    // Each call starts a new stage, so nothing from the case before can fill in for a line missing
    // from this one.
    mivo_rules_begin();
    char err[300];
    std::string got = mivo_rules_load_shared(t.path.c_str(), code_id, nullptr, err, sizeof err) ? "ok" : err;
    // The message starts with the temporary folder's path, which changes from run to run. Cutting
    // at the last "rules.mvdt" leaves text that can be compared; "ok" has no such name and passes
    // through whole.
    const size_t cut = got.rfind("rules.mvdt");
    return cut == std::string::npos ? got : got.substr(cut);
}

// Builds a section of n equal entries. Each is 10, 20 and then steps_text, whose first number is
// the list's n and whose rest are the steps: "2 1 2" is n = 2 with steps 1 and 2.
std::string moveset(int n, const std::string &steps_text = "2 1 2") {
    std::string s = "[moveset]\n";
    for (int i = 0; i < n; i++) s += "entry[] = 10 20 " + steps_text + "\n";
    return s;
}

const std::string RULES_HEAD = "[rules]\nidle_anim = 1 2 3 4 5 6 7 8\nattack_anim = 1 2\n";

}  // namespace

// Writes the shared rules and 14 dancer files from made-up tables, loads them through the staged
// reader, commits, and compares the copies handed out with the source. The child returns "equal",
// the step that failed, or the names of the tables that differ.
TEST(Rules, WrittenTablesReadBackEqual) {
    temp_dir t;
    std::string out = run_in_child([&] {
        isolate(t);
        mivo_data d;
        make_data(&d);
        mivo_camdir cam;
        make_cam(&cam);
        s16 ratan[MIVO_RATAN_TABLE];
        for (int i = 0; i < MIVO_RATAN_TABLE; i++) ratan[i] = (s16)(i * 3 - 700);
        if (!mivo_rules_write(t.path.c_str(), &d, &cam, ratan, CODES, 14)) return std::string("write");
        // One begin covers the fourteen dancers and the shared rules, and one commit then puts
        // them in force together. A begin inside the loop would start the stage again for each
        // dancer.
        mivo_rules_begin();
        for (int k = 0; k < 14; k++) {
            std::string path = t.file("d" + std::to_string(k) + ".mvdt");
            FILE *f = fopen(path.c_str(), "w");
            bool w = mivo_rules_extract_dancer(f, &d, k);
            // The file must be closed before mvdt_load opens it by path, or text still in the
            // stream's buffer would not be there to read.
            fclose(f);
            char err[300];
            mvdt *m = mvdt_load(path.c_str(), err, sizeof err);
            // The order of the tests matters: a null m is caught before the loader would be given
            // it.
            if (!w || !m || !mivo_rules_load_dancer(m, k, err, sizeof err)) return "dancer " + std::to_string(k) + err;
            mvdt_free(m);
        }
        char err[300];
        if (!mivo_rules_load_shared(t.path.c_str(), code_id, nullptr, err, sizeof err)) return std::string(err);
        mivo_rules_commit();
        mivo_data back;
        if (!mivo_rules_data(&back)) return std::string("no data");
        std::string s;
        // Adds the name of a differing table and goes on, so that one run reports every table that
        // differs and not just the first.
        auto same = [&](const char *what, const void *a, const void *b, size_t n) {
            if (memcmp(a, b, n)) s += std::string(what) + " ";
        };
        same("ladder", d.ladder, back.ladder, sizeof d.ladder);
        same("thresh", d.level_thresh, back.level_thresh, sizeof d.level_thresh);
        same("mask", d.slot_mask, back.slot_mask, sizeof d.slot_mask);
        same("combo", d.combo_effect, back.combo_effect, sizeof d.combo_effect);
        same("dummy", &d.dummy_steps, &back.dummy_steps, sizeof d.dummy_steps);
        same("moves", d.move, back.move, sizeof d.move);
        same("move steps", d.move_steps, back.move_steps, sizeof d.move_steps);
        same("set", d.set, back.set, sizeof d.set);
        same("set steps", d.set_steps, back.set_steps, sizeof d.set_steps);
        // Field by field: a record's padding is whatever its copy carried.
        auto same_sets = [&](const char *what, const mivo_match_set *a, const mivo_match_set *b) {
            // This goes past the 14 dancers on purpose: ids 14 to 63 were never loaded, and a slot
            // present there would be a difference.
            for (int k = 0; k < 64; k++)
                for (int sl = 0; sl < MIVO_MATCH_SLOTS; sl++) {
                    const mivo_match_slot &x = a[k].slot[sl], &y = b[k].slot[sl];
                    bool eq = x.present == y.present && x.count == y.count;
                    // Records are compared only when presence and count agree, and the loop ends
                    // at the first mismatch because eq is part of its condition.
                    for (int r = 0; eq && r < x.count; r++)
                        eq = x.rec[r].code == y.rec[r].code && !memcmp(&x.rec[r].steps, &y.rec[r].steps, sizeof(mivo_steps));
                    if (!eq) {
                        s += std::string(what) + " ";
                        // One report per kind of list is enough, so the lambda leaves both loops
                        // here.
                        return;
                    }
                }
        };
        same_sets("free", d.free_lists, back.free_lists);
        same_sets("turn", d.turn_lists, back.turn_lists);
        same("idle", d.idle_anim, back.idle_anim, sizeof d.idle_anim);
        same("attack", d.attack_anim, back.attack_anim, sizeof d.attack_anim);
        same("win", d.win_reaction, back.win_reaction, sizeof d.win_reaction);
        same("name", d.name, back.name, sizeof d.name);
        same("name x", d.name_x_p1, back.name_x_p1, sizeof d.name_x_p1);
        same("signature", d.signature, back.signature, sizeof d.signature);
        mivo_camdir c;
        mivo_rules_camdir(&c);
        same("timeline", cam.tl_tab, c.tl_tab, sizeof c.tl_tab);
        same("cuts", cam.cut_rows, c.cut_rows, sizeof c.cut_rows);
        same("eye", cam.neutral_eye, c.neutral_eye, sizeof c.neutral_eye);
        same("target", cam.neutral_target, c.neutral_target, sizeof c.neutral_target);
        // A timeline that came from a file must not be marked as made from beats. make_cam left
        // sin_table zero, so 4096 at index 1024 can only have been filled in on the loaded side.
        if (c.cut_row_count != 7 || c.tl_from_beats || c.sin_table[1024] != 4096) s += "camdir ";
        // Id 13 is the last one loaded and 14 the first that was not. The rules came from the
        // written file, so the defaults flag must be off.
        if (!mivo_rules_present() || !mivo_rules_dancer(13) || mivo_rules_dancer(14) || mivo_rules_defaults()) s += "flags";
        // The copy from mivo_rules_data has lists of its own, so it is freed as well as the
        // source.
        mivo_data_free(&back);
        mivo_data_free(&d);
        return s.empty() ? std::string("equal") : s;
    });
    EXPECT_EQ(out, "equal");
}

// Feeds small files to the reader and compares the full message. A value that is present but wrong
// is reported with its line; something absent, such as a key, a section or the twelfth entry, has
// no line to name. A file without [rules] is accepted, since a dancer need not carry rules.
TEST(Rules, EveryDancerMessage) {
    std::string out = run_in_child([] {
        struct { std::string text, want; } cases[] = {
            {"[other]\n", "ok"},
            {"[rules]\nidle_anim = 1 2 3\n", "d.mvdt:2: [rules] idle_anim: 8 clips"},
            {"[rules]\nattack_anim = 1 2\n", "d.mvdt: [rules] idle_anim: 8 clips"},
            {"[rules]\nidle_anim = 1 2 3 4 5 6 7 8\nattack_anim = 1\n", "d.mvdt:3: [rules] attack_anim: a clip and an effect"},
            {RULES_HEAD, "d.mvdt: [moveset] is required with [rules]"},
            {RULES_HEAD + moveset(11), "d.mvdt: [moveset]: 12 entries are required"},
            {RULES_HEAD + moveset(13), "d.mvdt:17: [moveset] entry[]: 12 of enth score n steps..."},
            {RULES_HEAD + "[moveset]\nentry[] = 1 2\n", "d.mvdt:5: [moveset] entry[]: 12 of enth score n steps..."},
            {RULES_HEAD + moveset(12, "25 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"),
             "d.mvdt:5: [moveset] entry[]: 12 of enth score n steps..."},
            {RULES_HEAD + moveset(12, "1 255"), "d.mvdt:5: [moveset] entry[]: 12 of enth score n steps..."},
            {RULES_HEAD + moveset(12) + "[free_lists]\nslots = 1\n",
             "d.mvdt: [free_lists] and [turn_lists] are required with [rules]"},
            {RULES_HEAD + moveset(12) + "[free_lists]\nslots = 10\n[turn_lists]\n", "d.mvdt:18: slots: 0 .. 9"},
            {RULES_HEAD + moveset(12) + "[free_lists]\nslots = 1 2\nrec[] = 3 5 2 1 2\n[turn_lists]\n",
             "d.mvdt:19: rec[]: a listed slot, a code and the steps"},
            {RULES_HEAD + moveset(12) + "[free_lists]\nslots = 1\nrec[] = 1 5\n[turn_lists]\n",
             "d.mvdt:19: rec[]: a listed slot, a code and the steps"},
            {RULES_HEAD + moveset(12) + "[free_lists]\nslots = 1\nrec[] = 1 5 2 1 300\n[turn_lists]\n",
             "d.mvdt:19: rec[]: n and at most 24 steps 0 .. 254"},
            {RULES_HEAD + moveset(12), "ok"},
            {RULES_HEAD + moveset(12) + "[free_lists]\nslots = 1\n[turn_lists]\nslots = 2\n", "ok"},
        };
        std::string s;
        for (auto &c : cases) {
            // A case that loads part of a dancer before it fails must not affect the next one.
            mivo_rules_begin();
            std::string got = load_dancer_text(c.text);
            if (got != c.want) s += "[" + c.want + "] got [" + got + "]\n";
        }
        // 33 records in one slot.
        std::string many = RULES_HEAD + moveset(12) + "[free_lists]\nslots = 1\n";
        for (int i = 0; i < 33; i++) many += "rec[] = 1 5 1 1\n";
        mivo_rules_begin();
        std::string got = load_dancer_text(many + "[turn_lists]\n");
        if (got != "d.mvdt:51: rec[]: too many in the slot") s += got;
        return s;
    });
    EXPECT_EQ(out, "");
}

// The same check for the shared file. The texts are put together from a valid base and one broken
// piece, so the message can come from that piece alone.
TEST(Rules, EverySharedMessage) {
    temp_dir t;
    std::string out = run_in_child([&] {
        isolate(t);
        std::string cam_rows;
        // A cut row holds exactly 194 values. This one is a value short and has no newline yet, so
        // that the line below can extend it to a full row.
        std::string row193 = "cut[] =";
        for (int i = 0; i < 193; i++) row193 += " 1";
        std::string row194 = row193 + " 1\n";
        std::string timeline = "timeline =";
        for (int i = 0; i < 162; i++) timeline += " 7";
        std::string camera_head = "[camera]\nneutral_eye = 1 2 3\nneutral_target = 4 5 6\n" + timeline + "\n";
        std::string good = "[rules]\nlevel_thresh = 1 2 3 4 5 6 7\nslot_mask = 1 2 3 4 5 6 7 8 9 10\n"
                           "combo_effect = 1 2 3 4 5 6 7 8 9 10\n[moves]\nmove[] = 3 1 2 2 1 4\n";
        std::string nine;
        for (int i = 0; i < 9; i++) nine += row194;
        struct { std::string text, want; } cases[] = {
            {"[moves]\n", "rules.mvdt: a [rules] section is required"},
            {"[rules]\nlevel_thresh = 1\n", "rules.mvdt:2: level_thresh: 7 values"},
            {"[rules]\nlevel_thresh = 1 2 3 4 5 6 7\nslot_mask = 1\n", "rules.mvdt:3: slot_mask: 10 values"},
            {"[rules]\nlevel_thresh = 1 2 3 4 5 6 7\nslot_mask = 1 2 3 4 5 6 7 8 9 10\n", "rules.mvdt: combo_effect: 10 values"},
            {good + "[rules2]\n", "ok"},
            {good.substr(0, good.find("[moves]")), "rules.mvdt: a [moves] section is required"},
            {good + "move[] = 36 1 2\n", "rules.mvdt:7: move[]: code 0 .. 35, enth, score, n and the steps"},
            {good + "move[] = 3 1 2 1 255\n", "rules.mvdt:7: move[]: at most 24 steps 0 .. 254"},
            {good + camera_head + row193 + "\n", "rules.mvdt:11: cut[]: 194 bytes, at most 8 rows"},
            {good + camera_head + nine, "rules.mvdt:19: cut[]: 194 bytes, at most 8 rows"},
            {good + "[camera]\nneutral_eye = 1 2 3\n" + row194,
             "rules.mvdt: [camera]: neutral_eye, neutral_target, timeline (162) and cut[] rows"},
            {good.substr(0, good.find("combo")) + "combo_effect = 1 2 3 4 5 6 7 8 9 10\ndummy_steps = 1 255\n[moves]\n",
             "rules.mvdt:5: dummy_steps: n and the steps"},
        };
        std::string s;
        for (auto &c : cases) {
            const std::string got = load_shared_text(t, c.text);
            if (got != c.want) s += "[" + c.want + "] got [" + got + "]\n";
        }
        return s;
    });
    EXPECT_EQ(out, "");
}

// A value outside the field that holds it, or outside what play can reach, is refused by the
// reader, shared rules and a dancer's blocks alike, with the file, the line, the key and the value
// named: never narrowed into its field (a threshold of 34000 kept in 16 bits would be -31536).
TEST(Rules, AValueOutsideItsFieldIsRefused) {
    temp_dir t;
    std::string out = run_in_child([&] {
        isolate(t);
        const std::string head = "[rules]\n", slots = "slot_mask = 1 2 3 4 5 6 7 8 9 10\n",
                          combo = "combo_effect = 1 2 3 4 5 6 7 8 9 10\n", moves = "[moves]\nmove[] = 3 1 2 2 1 4\n";
        const std::string thresh = "level_thresh = 0 1 2 3 4 5 6\n";
        // The range is checked before the number of values and before missing keys: cut[] with
        // three values is refused for its 256, not for being shorter than 194. The first value out
        // of range is the one named, so 26000 is reported and 34000 after it is not. The upper
        // limit itself, 25600, is accepted.
        struct { std::string text, want; } shared[] = {
            {head + "level_thresh = 1500 4000 8000 13000 19000 26000 34000\n" + slots + combo + moves,
             "rules.mvdt:2: [rules] level_thresh: 26000 is outside 0 .. 25600 (the gauge's range)"},
            {head + "level_thresh = -1 1 2 3 4 5 6\n" + slots + combo + moves,
             "rules.mvdt:2: [rules] level_thresh: -1 is outside 0 .. 25600 (the gauge's range)"},
            {head + "level_thresh = 0 1 2 3 5 4 6\n" + slots + combo + moves,
             "rules.mvdt:2: [rules] level_thresh: 4 after 5: each level's threshold is at least the one before"},
            {head + "level_thresh = 0 1 2 3 4 5 25600\n" + slots + combo + moves, "ok"},
            {head + thresh + "slot_mask = 1 2 3 4 5 6 7 8 9 256\n" + combo + moves,
             "rules.mvdt:3: [rules] slot_mask: 256 is outside 0 .. 255 (a byte)"},
            {head + thresh + slots + "combo_effect = 1 2 3 4 5 6 7 8 9 65536\n" + moves,
             "rules.mvdt:4: [rules] combo_effect: 65536 is outside 0 .. 65535 (a 16-bit voice id)"},
            {head + thresh + slots + combo + "[moves]\nmove[] = 3 32768 2 2 1 4\n",
             "rules.mvdt:6: [moves] move[]: 32768 is outside -32768 .. 32767 (16 bits)"},
            {head + thresh + slots + combo + "[moves]\nmove[] = 3 1 -32769\n",
             "rules.mvdt:6: [moves] move[]: -32769 is outside -32768 .. 32767 (16 bits)"},
            {head + thresh + slots + combo + moves + "[signature: a b c]\n1 2 256\n",
             "rules.mvdt:8: [signature] signature: 256 is outside 0 .. 255 (a byte)"},
            {head + thresh + slots + combo + moves + "[camera]\nneutral_eye = 1 2 3000000000\n",
             "rules.mvdt:8: [camera] neutral_eye: 3000000000 is outside -2147483648 .. 2147483647 (32 bits)"},
            {head + thresh + slots + combo + moves + "[camera]\ntimeline = 1 65536\n",
             "rules.mvdt:8: [camera] timeline: 65536 is outside 0 .. 65535 (16 bits)"},
            {head + thresh + slots + combo + moves + "[camera]\ncut[] = 1 2 256\n",
             "rules.mvdt:8: [camera] cut[]: 256 is outside 0 .. 255 (a byte)"},
            {head + thresh + slots + combo + moves + "[ratan: value]\n40000\n",
             "rules.mvdt:8: [ratan] ratan: 40000 is outside -32768 .. 32767 (16 bits)"},
        };
        std::string s;
        for (auto &c : shared) {
            const std::string got = load_shared_text(t, c.text);
            if (got != c.want) s += "[" + c.want + "] got [" + got + "]\n";
        }
        // The same order holds for a dancer: win_reaction is refused for its range although
        // [moveset] is missing too, and a lone bad entry is refused for its value before the
        // entries are counted.
        struct { std::string text, want; } dancer[] = {
            {"[rules]\nidle_anim = 1 2 3 4 5 6 7 128\n", "d.mvdt:2: [rules] idle_anim: 128 is outside -128 .. 127 (a signed byte)"},
            {"[rules]\nidle_anim = 1 2 3 4 5 6 7 8\nattack_anim = 1 256\n",
             "d.mvdt:3: [rules] attack_anim: 256 is outside 0 .. 255 (a byte)"},
            {RULES_HEAD + "win_reaction = 65536\n", "d.mvdt:4: [rules] win_reaction: 65536 is outside 0 .. 65535 (a 16-bit voice id)"},
            {RULES_HEAD + "name_x_p1 = -129\n", "d.mvdt:4: [rules] name_x_p1: -129 is outside -128 .. 127 (a signed byte)"},
            {RULES_HEAD + "[moveset]\nentry[] = 1 40000 2 1 2\n",
             "d.mvdt:5: [moveset] entry[]: 40000 is outside -32768 .. 32767 (16 bits)"},
            {RULES_HEAD + moveset(12) + "[free_lists]\nslots = 1\nrec[] = 1 2147483648 2 1 2\n[turn_lists]\n",
             "d.mvdt:19: [free_lists] rec[]: 2147483648 is outside -2147483648 .. 2147483647 (32 bits)"},
        };
        for (auto &c : dancer) {
            // load_dancer_text does not start a stage itself, unlike load_shared_text.
            mivo_rules_begin();
            const std::string got = load_dancer_text(c.text);
            if (got != c.want) s += "[" + c.want + "] got [" + got + "]\n";
        }
        return s;
    });
    EXPECT_EQ(out, "");
}

// Runs two stages in one process. The first finds neither a rules file nor defaults; the second
// finds a defaults file and builds a dancer, a ladder and a name on top of it. The results are
// gathered into one line, compared at the end.
TEST(Rules, DefaultsTemplateLadderAndCamera) {
    temp_dir t;
    std::string out = run_in_child([&] {
        isolate(t);
        char err[300];
        std::string s;
        // No rules file, no defaults: success without rules.
        mivo_rules_begin();
        s += mivo_rules_load_shared(t.path.c_str(), code_id, nullptr, err, sizeof err) ? "ok" : err;
        mivo_rules_commit();
        s += mivo_rules_present() ? " present" : " none";
        mivo_camdir c;
        // The camera can be asked for without any rules: it then gives a neutral eye and target
        // and marks its timeline as made from beats.
        mivo_rules_camdir(&c);
        s += " " + std::to_string(c.neutral_eye[2]) + "/" + std::to_string(c.neutral_target[1]) + (c.tl_from_beats ? " beats" : "");
        // A defaults file serves as the rules; its template goes to a dancer without rules.
        mkdir(t.file("engine").c_str(), 0777);
        mkdir(t.file("engine/data").c_str(), 0777);
        // NOPE here, and XX and YY in ladder.mvdt, are codes for which code_id gives -1. The load
        // must still succeed, and the ladder comes from mivo_rules_default_ladder below.
        write_text(t.file("engine/data/rules_default.mvdt"),
                   "[rules]\nlevel_thresh = 1 2 3 4 5 6 7\nslot_mask = 1 2 3 4 5 6 7 8 9 10\n"
                   "combo_effect = 1 2 3 4 5 6 7 8 9 10\n[ladder]\nrow = NOPE\n[moves]\nmove[] = 1 0 9 2 3 1\n" +
                       moveset(12, "1 2") + "[dancer]\nattack_anim = 4 5\n");
        write_text(t.file("engine/data/ladder.mvdt"), "[ladder]\nrow = XX YY\n");
        mivo_rules_begin();
        s += mivo_rules_load_shared(t.path.c_str(), code_id, nullptr, err, sizeof err) ? " ok" : err;
        // This follows the load because the template, with its attack clips 4 and 5, is part of
        // the defaults file just read.
        mivo_rules_default_dancer(20);
        const int ids[] = {0, 1, 2, 20};
        // Four ids make one row of length 4, so ladder[0][3] is the last id, 20.
        mivo_rules_default_ladder(ids, 4);
        // The name is cut to 15 characters and a terminator, which leaves "A very long nam".
        mivo_rules_set_name(20, "A very long name here");
        mivo_rules_commit();
        mivo_data d;
        mivo_rules_data(&d);
        s += mivo_rules_defaults() ? " defaults" : "";
        s += mivo_rules_dancer(20) ? " d20" : "";
        s += " atk=" + std::to_string(d.attack_anim[20][0]) + "," + std::to_string(d.attack_anim[20][1]);
        s += " ladder=" + std::to_string(d.ladder_rows) + ":" + std::to_string(d.ladder_len[0]) + ":" + std::to_string(d.ladder[0][3]);
        s += std::string(" name=") + d.name[20];
        // Slot 7 takes lists that end in step 1. It holds three records: the leading one with code
        // -1, move 1 with steps 3 and 1, and the built-in single step 1.
        s += " free7=" + std::to_string(d.free_lists[20].slot[7].count);
        mivo_data_free(&d);
        return s;
    });
    EXPECT_EQ(out, "ok none 4000/752 beats ok defaults d20 atk=4,5 ladder=1:4:20 name=A very long nam free7=3");
}

// A dancer that shares another's rules before the shared rules are read (a roster dancer on a
// base whose file has no matcher lists) gets the plain-move lists derived for its base.
TEST(Rules, ADancerSharingRulesBeforeTheSharedRulesGetsTheDerivedFreeLists) {
    temp_dir t;
    std::string out = run_in_child([&] {
        isolate(t);
        // Move 1 ends in step 1 and belongs in slot 7; move 2 ends in step 2 and belongs in slot
        // 9.
        write_text(t.file("rules.mvdt"), "[rules]\nlevel_thresh = 1 2 3 4 5 6 7\nslot_mask = 1 2 3 4 5 6 7 8 9 10\n"
                                         "combo_effect = 1 2 3 4 5 6 7 8 9 10\n[moves]\nmove[] = 1 0 9 2 3 1\n"
                                         "move[] = 2 0 9 2 3 2\n");
        mivo_rules_begin();
        std::string s = load_dancer_text(RULES_HEAD + moveset(12), 3);
        // At this point the moves are not read yet, so dancer 3 has no derived lists to hand over.
        // Dancer 20 must still end up with them once the shared rules are loaded.
        mivo_rules_share(20, 3);
        char err[300];
        s += mivo_rules_load_shared(t.path.c_str(), code_id, nullptr, err, sizeof err) ? " ok" : err;
        mivo_rules_share(21, 3);  // after the shared rules: the lists as derived
        mivo_rules_commit();
        mivo_data d;
        if (!mivo_rules_data(&d)) return s + " no data";
        // The three must agree. Slot 7 has the leading record, move 1 and the built-in single
        // step, so 3; slot 9 has the leading record and move 2, so 2.
        for (int id : {3, 20, 21})
            s += " " + std::to_string(id) + ":" + std::to_string(d.free_lists[id].slot[7].count) + "," +
                 std::to_string(d.free_lists[id].slot[9].count);
        mivo_data_free(&d);
        return s;
    });
    EXPECT_EQ(out, "ok ok 3:3,2 20:3,2 21:3,2");
}

// Checks mivo_rules_derive_free against a second, simpler way to the same lists: file the records
// as tuples and sort them.
TEST(Rules, DerivedListsFollowAPlainReferenceOrder) {
    mivo_data d{};
    // The generator is shared with the other tests, so it is seeded again here; otherwise the
    // moves would depend on which tests ran before.
    g_seed = 99;
    for (int m = 0; m < 36; m++) {
        int len = (int)(rnd() % 4);
        d.move_steps[m] = steps(len);
        // The first four values are single face buttons, each with a slot of its own. 3 is two
        // buttons and 0x21 is a button with a direction, so lists ending in those must not be
        // filed.
        static const u8 faces[] = {1, 2, 4, 8, 3, 0x21};
        if (len) d.move_steps[m].step[len - 1] = faces[rnd() % 6];
        d.move[m].score = (s16)(rnd() % 3);  // few scores, so codes break ties
    }
    mivo_match_set got;
    mivo_rules_derive_free(&d, &got);
    // The reference: every filed record as (slot, -len, -score, code), sorted plainly.
    std::vector<std::tuple<int, int, int, int>> ref;
    // Length and score are negated so that a plain ascending sort puts longer lists first, then
    // higher scores, then lower codes. In slot 7, three steps with score 2 and code 5 give (7, -3,
    // -2, 5), which comes before (7, -3, -1, 2). A list without steps is left out, which also
    // keeps the read of its last step in range.
    auto file = [&](const mivo_steps &s, int code, int score) {
        if (!s.len) return;
        u8 last = s.step[s.len - 1];
        int slot = last == 1 ? 7 : last == 2 ? 9 : last == 4 ? 6 : last == 8 ? 8 : -1;
        if (slot >= 0) ref.emplace_back(slot, -s.len, -score, code);
    };
    // Starts at 1: move 0 is not filed, whatever its steps are.
    for (int m = 1; m < 36; m++) file(d.move_steps[m], m, d.move[m].score);
    // Two single-step records are filed beside the moves: step 1 as code 110 in slot 7 and step 8
    // as code 170 in slot 8, both with score 0.
    mivo_steps one{1, {1}, 1}, eight{1, {8}, 1};
    file(one, 110, 0);
    file(eight, 170, 0);
    std::sort(ref.begin(), ref.end());
    // Collected in the order the derived lists have and not sorted, so the comparison below tests
    // the order as well as the content.
    std::vector<std::tuple<int, int, int, int>> seen;
    for (int s = 0; s < MIVO_MATCH_SLOTS; s++) {
        const mivo_match_slot &sl = got.slot[s];
        if (!sl.present) continue;
        // A present slot has its leading record and at least one filed one. This has to stop the
        // test, because rec[1] is read next.
        ASSERT_GE(sl.count, 2);
        EXPECT_EQ(sl.rec[0].code, -1);
        u8 last = sl.rec[1].steps.step[sl.rec[1].steps.len - 1];
        // The leading record has 4 steps in the slot for step 1 and 3 steps in the others.
        EXPECT_EQ(sl.rec[0].steps.len, last == 1 ? 4 : 3);
        for (int r = 1; r < sl.count; r++) {
            int code = sl.rec[r].code;
            // Codes 110 and 170 are no index into the 36 moves. They count as score 0, as they
            // were filed in the reference.
            int score = code < 36 ? d.move[code].score : 0;
            seen.emplace_back(s, -sl.rec[r].steps.len, -score, code);
        }
    }
    // This also catches a slot wrongly left out, since its records would then be in ref alone.
    EXPECT_EQ(seen, ref);
}

TEST(Rules, WriteIsAtomicAndNamesAreChecked) {
    temp_dir t;
    mivo_data d;
    make_data(&d);
    mivo_camdir cam;
    make_cam(&cam);
    // An existing file is needed to show that a failed write leaves the earlier text in place.
    ASSERT_TRUE(write_text(t.file("rules.mvdt"), "old"));
    {
        // Writes fail while this object lives. The braces end it before the folder is checked and
        // before the second write, which must succeed with the same arguments.
        full_disk none;
        EXPECT_FALSE(mivo_rules_write(t.path.c_str(), &d, &cam, nullptr, CODES, 14));
    }
    EXPECT_EQ(read_text(t.file("rules.mvdt")), "old");
    EXPECT_EQ(names_in(t.path), "rules.mvdt\n") << "a temporary was left";
    EXPECT_TRUE(mivo_rules_write(t.path.c_str(), &d, &cam, nullptr, CODES, 14));
    EXPECT_NE(read_text(t.file("rules.mvdt")), "old");
    // A quote, a line feed and a carriage return cannot stand in a quoted value on one line, so a
    // name holding one is refused.
    for (const char *bad : {"Sa\"y", "Two\nlines", "Cr\r"}) {
        snprintf(d.name[2], 16, "%s", bad);
        std::string path = t.file("d.mvdt");
        FILE *f = fopen(path.c_str(), "w");
        EXPECT_FALSE(mivo_rules_extract_dancer(f, &d, 2)) << bad;
        fclose(f);
        // The refusal has to come before the first byte is written: the file was emptied by fopen
        // and must still be empty once closed.
        EXPECT_EQ(read_text(path), "") << bad;
    }
    mivo_data_free(&d);
}

// Camera tables are optional. With none, the writer leaves out the [camera] section, the reader
// accepts the file, and the director falls back to its neutral view.
TEST(Rules, WithoutCameraTablesTheRulesStillWriteAndTheDirectorIsNeutral) {
    temp_dir t;
    std::string out = run_in_child([&] {
        isolate(t);
        mivo_data d;
        make_data(&d);
        std::string s = mivo_rules_write(t.path.c_str(), &d, nullptr, nullptr, CODES, 14) ? "written" : "failed";
        std::string text = read_text(t.file("rules.mvdt"));
        s += text.find("[camera]") == std::string::npos ? " no-camera" : " camera";
        char err[300];
        mivo_rules_begin();
        s += mivo_rules_load_shared(t.path.c_str(), code_id, nullptr, err, sizeof err) ? " loaded" : err;
        mivo_rules_commit();
        mivo_camdir c;
        mivo_rules_camdir(&c);
        // These are the same neutral values that a process without rules gives, here with rules
        // loaded.
        s += " " + std::to_string(c.neutral_eye[1]) + "/" + std::to_string(c.neutral_eye[2]);
        // An executable without the director's tables: the extraction still writes the rules.
        s += mivo_rules_extract(nullptr, &d, t.path.c_str(), CODES, 14) ? " null-exe" : " no-exe";
        mivo_data_free(&d);
        return s;
    });
    EXPECT_EQ(out, "written no-camera loaded 752/4000 no-exe");
}

// A move the matcher can never complete (a step of a direction and a face button together) or
// that no slot files (its last step not one face button) is named, by its line, wherever a rules
// text holds steps, the dummy prompt too (which must also be one of the text's moves); the reader
// says so when it reads such a dancer file.
TEST(Rules, MovesThatCanNeverBeEnteredAreNamed) {
    // The two possible reasons. When a list's final step mixes a direction with a button, this
    // first reason is the one given.
    const std::string both = "a step holds a direction and a face button together, which the matcher never takes";
    const std::string last = "the last step is not one face button, so no matcher slot files it";
    // Steps are bit sets: 1, 2, 4 and 8 are face buttons, 16 to 128 directions. So 130 is 128 with
    // 2, and 33 is 32 with 1, both mixed; 3 is two buttons and fits no slot. A move without steps
    // and a record with code -1 are not reported. Entries are counted from 0, while moves and
    // records are named by their code.
    const struct {
        const char *text;
        std::string said;
    } cases[] = {
        {"[moves]\nmove[] = 1 0 9 3 32 64 2\n", ""},
        {"[moves]\nmove[] = 0 0 0\n", ""},
        {"[moves]\nmove[] = 1 0 9 3 32 64 130\n", "r.mvdt:2: [moves] move 1 can never be entered: " + both},
        {"[moves]\nmove[] = 7 0 9 2 32 64\n", "r.mvdt:2: [moves] move 7 can never be entered: " + last},
        {"[moves]\nmove[] = 1 0 9 2 32 3\n", "r.mvdt:2: [moves] move 1 can never be entered: " + last},
        {"[moveset]\nentry[] = 1 2 2 16 1\nentry[] = 1 2 2 16 33\n",
         "r.mvdt:3: [moveset] entry 1 can never be entered: " + both},
        {"[free_lists]\nslots = 7\nrec[] = 7 110 1 1\nrec[] = 7 9 2 16 17\n",
         "r.mvdt:4: [free_lists] rec 9 can never be entered: " + both},
        {"[turn_lists]\nslots = 7\nrec[] = 7 -1 3 16 16 16\n", ""},
        // The dummy prompt is entered as a move: one of the text's moves, when it has them.
        {"[rules]\ndummy_steps = 4 32 64 128 2\n[moves]\nmove[] = 1 0 9 4 32 64 128 2\n", ""},
        {"[rules]\ndummy_steps = 4 16 1 16 2\n", ""},
        {"[rules]\ndummy_steps = 4 16 1 16 2\n[moves]\nmove[] = 1 0 9 4 32 64 128 2\n",
         "r.mvdt:2: [rules] dummy_steps can never be entered: no move of [moves] has these steps, so entering them "
         "scores nothing"},
        {"[rules]\ndummy_steps = 2 16 64\n", "r.mvdt:2: [rules] dummy_steps can never be entered: " + last},
        {"[rules]\ndummy_steps = 2 16 18\n", "r.mvdt:2: [rules] dummy_steps can never be entered: " + both},
    };
    for (const auto &c : cases) {
        char err[300] = "";
        // This part works on the parsed text alone and loads no rules, so it needs no child
        // process.
        mvdt *f = mvdt_parse(c.text, strlen(c.text), "r.mvdt", err, sizeof err);
        ASSERT_NE(f, nullptr) << err;
        std::string said;
        // The lambda captures nothing, so it can be passed as a plain callback; the string travels
        // through the user pointer. Texts are appended, so a second report would show up as a
        // mismatch.
        auto say = [](void *user, const char *text) { *static_cast<std::string *>(user) += text; };
        // The return value is the number of reports, so it must be 0 exactly when nothing was
        // said.
        const int n = mivo_rules_dead_moves(f, say, &said);
        mvdt_free(f);
        EXPECT_EQ(said, c.said) << c.text;
        EXPECT_EQ(n, c.said.empty() ? 0 : 1) << c.text;
    }
    // The reader warns of it at the content load.
    temp_dir t;
    const std::string out = run_in_child([&] {
        isolate(t);
        mivo_rules_begin();
        // Taken before the load, so that lines logged earlier in this process stay out of the
        // result.
        const u32 before = mivo_log_count();
        std::string s = load_dancer_text(RULES_HEAD + moveset(11) + "entry[] = 10 20 2 16 33\n");
        for (u32 n = before; n < mivo_log_count(); n++) {
            char line[MIVO_LOG_LINE];
            if (mivo_log_get(n, line, sizeof line, nullptr)) s += std::string(" | ") + line;
        }
        return s;
    });
    EXPECT_EQ(out, "ok | content: d.mvdt:16: [moveset] entry 11 can never be entered: " + both)
        << "the warning names the move";
}
