// console.cpp -- the console's interpreter: one line in, one answer out. Most commands only set
// switch and request fields of the record, which the shell reads and the pump applies between
// the main loop's steps; cheats, effects, cue mutes, the sky switches, Lua chunks, the profiler
// and the mod tools act at once. Every answer stays inside the caller's buffer, cut when needed.
#include "shell/console.h"

#include "options/options.h"
#include "options/settings_console.h"
#include "settings/paths.h"
#include "battle/judge.h"
#include "battle/records.h"
#include "battle/state.h"
#include "format/sfx.h"
#include "game/battle.h"
#include "model/model_check.h"
#include "model/pano_emit.h"
#include "script/chart.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/mod_check.h"
#include "script/mods.h"
#include "script/roster.h"
#include "script/script.h"
#include "util/runs.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <sys/stat.h>

// Takes one line of text and answers it: mivo_console_exec trims the line, hands a "lua " chunk to
// run_lua whole, splits other lines into words and turns away battle commands outside a battle
// before run picks the handler. The handlers write their answer through say into one outbuf and
// return whether the command was accepted. The mivo_console record is their shared state: its own
// flags, want_ fields that hold requests, and pointers to switches that live elsewhere.
// mivo_console_init has to come first, because a zeroed want_pause already means "resume". The
// last two functions also serve callers that have no console record.
mivo_console g_con;

namespace {

// mivo_console_command reads this list by index, but run compares names on its own, so a new
// command needs an entry here, a larger MIVO_CONSOLE_COMMANDS and a branch in run. Too few entries
// would leave null pointers at the end.
const char *const commands[MIVO_CONSOLE_COMMANDS] = {
    "help", "battle", "end", "audio", "system", "cheat", "state", "dancers", "hud", "light", "shadows",
    "fog", "auto", "freecam", "tier", "level", "reset", "restart", "pause", "resume", "step", "speed",
    "lua", "mod", "errors", "clear", "sky", "hold", "live", "stage", "prof", "fx"};

// mivo_console_exec refuses these names while in_battle is false, before run sees them. A battle
// command left out of this list would reach its handler on any screen.
const char *const battle_only[] = {"state", "dancers", "hud", "light", "shadows", "fog", "auto", "freecam", "tier",
                                   "level", "reset", "restart", "end", "sky", "hold", "stage", "fx"};

// Used only for the listing that a bare "cheat" prints. A cheat given by name is checked with
// mivo_mods_count instead, so a new one works without an entry here but is not listed.
const char *const mod_names[10] = {"player_attacks", "cpu_attacks", "player_start", "cpu_start", "player_growth",
                                   "cpu_growth", "limit", "broken", "self_attack", "giant"};

// The two cue ids are the pair that set_crowd_cues mutes together; PROF_REPORT is the size in
// bytes of the report buffer in prof.
enum { CUE_CROWD_L = 12, CUE_CROWD_R = 13, PROF_REPORT = 8192 };

const char *const mod_usage = "mod list | check PATH | install PATH | pack DIR [ZIP]";

// The answer of one command: lines joined by '\n', always terminated, cut when full.
struct outbuf {
    // May be null, with n then 0: say writes nothing, and the command still takes effect.
    char *p;
    // The whole capacity, terminator included.
    size_t n;
    // Characters written so far without the terminator. It stays at n - 1 or below, so p[used] is
    // always inside the buffer.
    size_t used;
};

// Declared apart from its definition so that the format check can be attached: argument 2 is the
// format and the values start at argument 3.
void say(outbuf *o, const char *fmt, ...) MIVO_PRINTF(2, 3);
void say(outbuf *o, const char *fmt, ...) {
    // One more character needs room for itself and the terminator. With n 8 and used 7 the buffer
    // is full and the line is dropped.
    if (!o->p || o->n == 0 || o->used + 1 >= o->n) return;
    // The separator goes before a line and not after it, so an answer that fits has no newline at
    // its end. It may take the last free place, hence the second check for room.
    if (o->used > 0) {
        o->p[o->used++] = '\n';
        o->p[o->used] = 0;
        if (o->used + 1 >= o->n) return;
    }
    va_list ap;
    va_start(ap, fmt);
    int k = vsnprintf(o->p + o->used, o->n - o->used, fmt, ap);
    va_end(ap);
    if (k < 0) k = 0;
    // vsnprintf returns the length it wanted, not what it wrote. With n 8 and used 3 there are 5
    // bytes left: a result of 4 fits and used becomes 7; a result of 10 was cut, and used is set
    // to 7 as well, where the terminator stands.
    o->used = (size_t)k < o->n - o->used ? o->used + (size_t)k : o->n - 1;
}

// Each line of a text said on its own.
void say_lines(outbuf *o, const char *text) {
    while (*text) {
        const char *e = strchr(text, '\n');
        int len = e ? (int)(e - text) : (int)strlen(text);
        say(o, "%.*s", len, text);
        // The newline is stepped over only when there was one; at the last line one step more
        // would pass the terminator. "a\nb\n" gives two lines, with no empty third.
        text += len + (e ? 1 : 0);
    }
}

// The mod check's way into the answer: its user pointer must be the outbuf of the running command.
// Levels other than error and warning get no prefix.
void say_finding(void *user, int level, const char *line) {
    say(static_cast<outbuf *>(user), "%s%s", level == MIVO_SAY_ERROR ? "error: " : level == MIVO_SAY_WARNING ? "warning: " : "",
        line);
}

bool in_list(const char *w, const char *const *list, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (strcmp(list[i], w) == 0) return true;
    return false;
}

// 1 on, 0 off, -1 toggle (no word), -2 a bad word.
int on_off(const char *w) {
    if (!w) return -1;
    if (!strcmp(w, "on") || !strcmp(w, "1") || !strcmp(w, "true")) return 1;
    if (!strcmp(w, "off") || !strcmp(w, "0") || !strcmp(w, "false")) return 0;
    return -2;
}

// With inverted set, the flag stores the opposite of what the user reads, as the mute and hide
// flags do. A bare "hud" with hide_hud false reads as shown, turns to not shown, stores true and
// answers "hud off". A bad word leaves the flag as it was.
bool toggle(outbuf *o, const char *name, const char *word, bool *flag, bool inverted) {
    int v = on_off(word);
    if (v == -2) {
        say(o, "%s: on or off", name);
        return false;
    }
    bool shown = inverted ? !*flag : *flag;
    // With no word the shown state flips; otherwise 1 shows and 0 hides.
    shown = v == -1 ? !shown : v == 1;
    *flag = inverted ? !shown : shown;
    say(o, "%s %s", name, shown ? "on" : "off");
    return true;
}

// A number with base prefixes; false unless the whole word is one that fits an int.
bool number_of(const char *w, long *v) {
    // On failure the caller's value is left untouched. Base 0 reads "0x15" as 21 and "010" as 8.
    if (!w || !*w) return false;
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    long x = strtol(w, &end, 0);
    // Both range tests are needed: where long is wider than int a large value parses without
    // ERANGE, and where they are equally wide only ERANGE shows the overflow.
    if (*end || errno == ERANGE || x < INT_MIN || x > INT_MAX) return false;
    *v = x;
    return true;
}

// atoi's reading without its overflow: leading digits, 0 for no number, clamped to int.
int decimal_of(const char *w) {
    if (!w) return 0;
    // strtoll stops at the limits of long long when the digits overflow, so the clamp below still
    // gives INT_MAX or INT_MIN. "12ab" reads as 12 and "max" as 0.
    long long x = strtoll(w, nullptr, 10);
    return x < INT_MIN ? INT_MIN : x > INT_MAX ? INT_MAX : (int)x;
}

// The destination needs 16 bytes: at most 15 characters are copied, then the terminator. The cast
// matters because toupper is undefined for negative char values.
void upper15(char *dst, const char *w) {
    int i = 0;
    for (; w[i] && i < 15; i++) dst[i] = (char)toupper((unsigned char)w[i]);
    dst[i] = 0;
}

// ---- Lua -----------------------------------------------------------------------------------------

// Runs a chunk as text under the state's instruction budget; results or the error are said.
bool run_lua(mivo_console *c, outbuf *o, const char *chunk) {
    mivo_script *s = c->lua ? mivo_script_of(c->lua) : nullptr;
    if (!s) {
        say(o, "no Lua state");
        return false;
    }
    lua_State *L = c->lua;
    // The stack height on entry. The exits below set it back, which drops results, error objects
    // and a chunk that did not load, so console lines leave nothing behind on the shared state.
    int top = lua_gettop(L);
    // Mode "t" accepts source text only; Lua does not verify precompiled chunks and a malformed
    // one can crash it. The "=" makes messages name the chunk plainly as "console".
    if (luaL_loadbufferx(L, chunk, strlen(chunk), "=console", "t") != LUA_OK) {
        // An error value can be something other than a string, for which lua_tostring could return
        // null and break the %s.
        say(o, "error: %s", lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)");
        lua_settop(L, top);
        return false;
    }
    if (!mivo_script_call(s, 0, LUA_MULTRET)) {
        const char *e = mivo_script_error(s);
        // Only the first line of the error is said, so that a longer text does not fill the
        // answer.
        const char *nl = strchr(e, '\n');
        say(o, "error: %.*s", nl ? (int)(nl - e) : (int)strlen(e), e);
        lua_settop(L, top);
        return false;
    }
    // The call leaves its results above the old top, so they stand at top + 1 to top + n.
    int n = lua_gettop(L) - top;
    if (n <= 0) {
        say(o, "(no results)");
    } else {
        char line[240];
        size_t used = 0;
        line[0] = 0;
        for (int i = 1; i <= n; i++) {
            size_t len = 0;
            // A result's text may come from a script's __tostring, which may fail or loop.
            if (!mivo_script_tostring(s, top + i)) lua_pushliteral(L, "(error in __tostring)");
            // The text belongs to the string on top of the stack and is copied before the pop.
            // Popping it each turn also keeps top + i pointing at the right result.
            const char *t = lua_tolstring(L, -1, &len);
            size_t need = len + (i > 1 ? 1 : 0);
            if (used + need <= sizeof line - 1) {
                if (i > 1) line[used++] = '\t';
                memcpy(line + used, t, len);
                used += len;
                line[used] = 0;
            }
            lua_pop(L, 1);
            if (used + need > sizeof line - 1) break;
        }
        say(o, "%s", line);
    }
    lua_settop(L, top);
    return true;
}

// ---- Commands ------------------------------------------------------------------------------------

struct words {
    // The words point into the split buffer of mivo_console_exec and are valid only while the
    // command runs.
    char *w[MIVO_CONSOLE_WORDS];
    int n;
    // Null past the last word is how a handler sees a missing argument; on_off reads it as
    // "toggle".
    const char *at(int i) const { return i < n ? w[i] : nullptr; }
};

void help(outbuf *o, const char *w) {
    if (w && !strcmp(w, "battle")) {
        say(o, "in a battle: state | dancers [on|off|1|2] | hud | light | shadows | fog [on|off]");
        say(o, "auto [on|off|low|good|best] | freecam [on|off] | tier [off|0|1|2] | reset (the switches) | "
               "restart (the stage) | end win|lose|fever");
        say(o, "hold [on|off] (the round stands, the stage goes on) | stage [on|off] | sky ... (TUMI's late sky: "
               "sky help)");
        say(o, "fx 1|2 KIND (an effect on a dancer: 1 the hit's orbit, 2 the rising puffs, 4..8 the bursts)");
    } else if (w && !strcmp(w, "menu")) {
        say(o, "on any screen: battle [N|CODE] [p1 CODE] [p2 CODE] [single] [announcer on|off]");
        say(o, "cheat [NAME [VALUE]] | audio [music|sfx|crowd|cue ID] [on|off]");
        say(o, "system [ROW [VALUE|next|prev]]: OPTIONS > SYSTEM (system lists the rows); for this run only");
        say(o, "system changes [apply|revert]: keep the run's changes in the settings, or put the saved ones back");
    } else {
        say(o, "help battle | help menu | battle ... (help menu) | audio ... | cheat ... | system ...");
        say(o, "pause | resume | step [N] | speed [N|max] | live [on|off] | lua CHUNK | errors [on|off] | clear");
        say(o, "%s", mod_usage);
        say(o, "prof [on|off|reset] (the scripts' cost per module and hook)");
    }
}

// The switch is set first and the report made afterwards, so the answer shows the new state. Any
// other word, or none, just prints the report. The buffer is static to keep its 8192 bytes off the
// stack.
void prof(outbuf *o, const char *w) {
    static char report[PROF_REPORT];
    if (w && !strcmp(w, "on")) mivo_script_prof_set(true);
    if (w && !strcmp(w, "off")) mivo_script_prof_set(false);
    if (w && !strcmp(w, "reset")) mivo_script_prof_reset();
    mivo_script_prof_report(report, sizeof report);
    say(o, "script profile %s", mivo_script_prof_on() ? "on" : "off (prof on)");
    if (report[0] && o->used + 1 < o->n) {
        // The report follows unchanged, on its own line.
        say(o, "%s", report);
    }
}

bool battle_request(mivo_console *c, outbuf *o, const words &a) {
    mivo_console_battle &b = c->want_battle;
    // The request is built in place, so starting a new one also cancels an older one not yet
    // taken. The field "on" is false until every word has been accepted: after an error some
    // fields may be filled in, but no battle is requested.
    b = mivo_console_battle{false, -1, 0, -1, -1, -1, false, false};
    for (int i = 1; i < a.n; i++) {
        const char *w = a.w[i];
        char up[16];
        if (!strcmp(w, "single")) {
            b.single = true;
        } else if (!strcmp(w, "tutorial")) {
            // A "p1" or "p2" with no word after it fails this test and falls through to the last
            // branch, where it is looked up as a stage code. The same holds for "announcer".
            b.tutorial = true;
        } else if ((!strcmp(w, "p1") || !strcmp(w, "p2")) && i + 1 < a.n) {
            const char *code = a.w[++i];
            // Dancer and stage codes are looked up in capitals, so the user may type them in
            // either case; the answer repeats the word as typed.
            upper15(up, code);
            int id = mivo_roster_id(up);
            if (id < 0) {
                say(o, "battle: no dancer %s", code);
                return false;
            }
            (w[1] == '1' ? b.p1 : b.p2) = id;
        } else if (!strcmp(w, "announcer") && i + 1 < a.n) {
            int v = on_off(a.w[++i]);
            if (v < 0) {
                say(o, "battle: announcer on or off");
                return false;
            }
            b.announcer = v;
        } else if (isdigit((unsigned char)w[0])) {
            // A word that begins with a digit is taken as the stage's number in the run and does
            // not reach the code lookup below.
            int n = decimal_of(w);
            if (n < 1 || n > 12) {
                say(o, "battle: stage 1..12 of the run");
                return false;
            }
            b.number = n;
        } else {
            upper15(up, w);
            int id = mivo_chart_stage_of(up);
            if (id < 0) {
                say(o, "battle: no stage %s", w);
                return false;
            }
            b.stage = id;
        }
    }
    b.on = true;
    say(o, "battle: starting");
    return true;
}

// Both "audio crowd" and "reset" go through here, which keeps the two cues in step with
// mute_crowd.
void set_crowd_cues(bool mute) {
    mivo_sfx_mute_cue(CUE_CROWD_L, mute);
    mivo_sfx_mute_cue(CUE_CROWD_R, mute);
}

bool audio(mivo_console *c, outbuf *o, const words &a) {
    const char *w = a.at(1);
    if (!w) {
        say(o, "music %s  sfx %s  crowd %s", c->mute_music ? "off" : "on", c->mute_sfx ? "off" : "on",
            c->mute_crowd ? "off" : "on");
        return true;
    }
    if (!strcmp(w, "music")) return toggle(o, "music", a.at(2), &c->mute_music, true);
    if (!strcmp(w, "sfx")) return toggle(o, "sfx", a.at(2), &c->mute_sfx, true);
    if (!strcmp(w, "crowd")) {
        bool ok = toggle(o, "crowd", a.at(2), &c->mute_crowd, true);
        // Unlike the music and sfx flags, the crowd flag also has to be carried to the cue mutes
        // at once; a refused word changes neither.
        if (ok) set_crowd_cues(c->mute_crowd);
        return ok;
    }
    if (!strcmp(w, "cue") && a.at(2)) {
        long id = 0;
        // Cue ids are 16 bits wide, so a larger number has to be refused before the cast would
        // fold it onto another cue.
        if (!number_of(a.at(2), &id) || id < 0 || id > 0xFFFF) {
            say(o, "audio cue: an id (0x15)");
            return false;
        }
        int v = on_off(a.at(3));
        if (v == -2) {
            say(o, "%s: on or off", "cue");
            return false;
        }
        // With no word the new state is the old mute: a muted cue becomes audible, and an audible
        // one is muted.
        bool audible = v == -1 ? mivo_sfx_cue_muted((u16)id) : v == 1;
        mivo_sfx_mute_cue((u16)id, !audible);
        say(o, "%s %s", "cue", audible ? "on" : "off");
        return true;
    }
    say(o, "audio: music, sfx, crowd or cue ID");
    return false;
}

// The values live in the current save slot, so without a slot there is nothing to read or set.
bool cheat(mivo_console *c, outbuf *o, const words &a) {
    if (!c->mods) {
        say(o, "no save loaded: no cheats");
        return false;
    }
    const char *name = a.at(1);
    if (!name) {
        for (const char *m : mod_names) say(o, "%s %d (0..%d)", m, mivo_mods_get(c->mods, m), mivo_mods_count(m) - 1);
        return true;
    }
    if (mivo_mods_count(name) <= 0) {
        say(o, "cheat: no %s (cheat lists them)", name);
        return false;
    }
    if (a.at(2)) {
        long v = 0;
        // A word that is no number and a value the cheat does not take get the same answer. With a
        // count of 4 the valid values are 0 to 3.
        if (!number_of(a.at(2), &v) || !mivo_mods_set(c->mods, name, (int)v)) {
            say(o, "cheat: %s takes 0..%d", name, mivo_mods_count(name) - 1);
            return false;
        }
        // The battle is handed the changed values at once.
        mivo_battle_set_mods(c->mods);
    }
    say(o, "%s %d", name, mivo_mods_get(c->mods, name));
    return true;
}

// Asks for the battle pointer as well as in_battle, because the fields below are read straight
// from it.
bool state(mivo_console *c, outbuf *o) {
    mivo_battle_state *b = c->battle;
    if (!b || !c->in_battle) {
        say(o, "not in a battle");
        return false;
    }
    const char *code = mivo_stage_code(b->stage);
    // "(forced)" is shown when the tier override holds a tier; a negative override leaves the
    // choice to the score.
    say(o, "stage %s (%d)  tick %u  beat %d/%u  phase %d  tier %d%s", code ? code : "?", b->stage, b->clock.tick,
        b->ctx.beat_counter, b->clock.beats, (int)b->phase, c->stage_tier, c->tier && *c->tier >= 0 ? " (forced)" : "");
    for (int p = 0; p < 2; p++) {
        int ms = b->ctx.moveset[p];
        const mivo_player_state &ps = b->ctx.ps[p];
        say(o, "P%d %s (%d)  score %d  gauge %d  level %d  attacks %d  combo %d%s", p + 1,
            mivo_console_roster_code(ms), ms, b->ctx.score[p], b->ctx.gauge[p], ps.level,
            ps.energy, ps.combo, p == b->human ? "  (human)" : "");
    }
    auto on = [](bool v) { return v ? "on" : "off"; };
    // The hide and no_ flags are negated to read as on or off. A hidden dancer gets a minus sign:
    // with the first one hidden the line reads "dancers -1 2".
    say(o, "auto %s  freecam %s  dancers %s%s  hud %s  light %s  shadows %s  fog %s", on(c->autoplay && *c->autoplay),
        on(c->freecam && *c->freecam), c->hide_dancer[0] ? "-1" : "1", c->hide_dancer[1] ? " -2" : " 2",
        on(!c->hide_hud), on(!c->no_light), on(!c->no_shadow), on(!c->no_fog));
    return true;
}

bool dancers(mivo_console *c, outbuf *o, const char *w) {
    if (w && (!strcmp(w, "1") || !strcmp(w, "2"))) {
        // The word is exactly "1" or "2" here, which gives index 0 or 1. Each number flips its own
        // dancer and leaves the other.
        int d = w[0] - '1';
        c->hide_dancer[d] = !c->hide_dancer[d];
        say(o, "dancer %d %s", d + 1, c->hide_dancer[d] ? "hidden" : "shown");
        return true;
    }
    // A bare "dancers" shows both when at least one is hidden and hides both when neither is, so
    // after a single "dancers 1" it brings the pair back together.
    bool show;
    if (!w)
        show = c->hide_dancer[0] || c->hide_dancer[1];
    else if (!strcmp(w, "on"))
        show = true;
    else if (!strcmp(w, "off"))
        show = false;
    else {
        say(o, "dancers: on, off, 1 or 2");
        return false;
    }
    c->hide_dancer[0] = c->hide_dancer[1] = !show;
    say(o, "dancers %s", show ? "on" : "off");
    return true;
}

// A level word stores 1 to 3 in the order of the list and switches autoplay on as well. When no
// level switch is linked, the word goes on to toggle, which answers that it wants on or off.
bool autoplay(mivo_console *c, outbuf *o, const char *w) {
    static const char *const levels[] = {"low", "good", "best"};
    for (int i = 0; i < 3 && w; i++)
        if (!strcmp(w, levels[i]) && c->auto_level && c->autoplay) {
            *c->auto_level = i + 1;
            *c->autoplay = true;
            say(o, "auto on (%s)", w);
            return true;
        }
    if (!c->autoplay) {
        say(o, "%s: not available here", "auto");
        return false;
    }
    return toggle(o, "auto", w, c->autoplay, false);
}

// A bare "tier" only reports, unlike the on and off commands. The stored -1 means no override, and
// the test of the second character refuses words such as "12".
bool tier(mivo_console *c, outbuf *o, const char *w) {
    if (!c->tier) {
        say(o, "tier: not available here");
        return false;
    }
    if (w && !strcmp(w, "off"))
        *c->tier = -1;
    else if (w && w[0] >= '0' && w[0] <= '2' && !w[1])
        *c->tier = w[0] - '0';
    else if (w) {
        say(o, "tier: off, 0, 1 or 2");
        return false;
    }
    if (*c->tier < 0)
        say(o, "tier off (by the score)");
    else
        say(o, "tier %d", *c->tier);
    return true;
}

// Takes a single digit and sets the human player's side only.
bool level(mivo_console *c, outbuf *o, const char *w) {
    mivo_battle_state *b = c->battle;
    if (!b || !b->rules || !w || w[0] < '0' || w[0] > '6' || w[1]) {
        say(o, "level: 0 to 6, in a battle");
        return false;
    }
    // The mask keeps the index at 0 or 1 for the two-entry player array.
    int h = b->human & 1;
    mivo_battle_set_level(b, h, w[0] - '0');
    // The level is read back from the battle, so the answer shows what is in force.
    say(o, "level %d", b->ctx.ps[h].level);
    return true;
}

// Sides are 1 and 2 for the user and 0 and 1 for the battle.
bool fx(mivo_console *c, outbuf *o, const words &a) {
    int side = decimal_of(a.at(1));
    long kind = 0;
    // A missing or unreadable kind ends up as 0, which the range test refuses. number_of takes
    // base prefixes, so "fx 1 0x66" gives 102, the one kind allowed beyond 8.
    if (a.at(2) && !number_of(a.at(2), &kind)) kind = 0;
    if (!c->battle || (side != 1 && side != 2) || !((kind >= 1 && kind <= 8) || kind == 102)) {
        say(o, "fx 1|2 KIND (1 the hit's orbit, 2 the rising puffs, 4..8 the bursts, 0x66)");
        return false;
    }
    mivo_battle_fx_start(c->battle, side - 1, (int)kind);
    say(o, "effect %d on player %d", (int)kind, side);
    return true;
}

// "interleave" and "halves" set switches of the panorama drawing directly and need no Lua state.
// The other words become the argument of the sky module's own console function.
bool sky(mivo_console *c, outbuf *o, const words &a) {
    const char *w = a.at(1);
    if (w && !strcmp(w, "interleave")) {
        int v = on_off(a.at(2));
        if (v == -2) {
            say(o, "sky interleave: on or off");
            return false;
        }
        mivo_scene_pano_interleave = v == -1 ? !mivo_scene_pano_interleave : v == 1;
        say(o, "interleave %s", mivo_scene_pano_interleave ? "on (strip by strip across the halves: the default)"
                                                           : "off (half by half: far strips over near ones in the overhang)");
        return true;
    }
    if (w && !strcmp(w, "halves")) {
        const char *h = a.at(2);
        if (h && strcmp(h, "orig") && strcmp(h, "flip")) {
            say(o, "sky halves: orig or flip");
            return false;
        }
        mivo_scene_pano_halves_flip = h ? !strcmp(h, "flip") : !mivo_scene_pano_halves_flip;
        say(o, "halves %s", mivo_scene_pano_halves_flip ? "flip (first to last: each half over the one after it)"
                                                        : "orig (last to first)");
        return true;
    }
    // Anything else goes to the sky module, cleaned to letters, digits and spaces so that no
    // word can break out of the quoted argument.
    char text[256];
    // The words are joined again with single spaces, "sky" itself left out, and stop at 255
    // characters to leave room for the terminator.
    size_t used = 0;
    text[0] = 0;
    for (int i = 1; i < a.n; i++) {
        for (const char *p = i > 1 ? " " : ""; *p && used < 255; p++) text[used++] = *p;
        for (const char *p = a.w[i]; *p && used < 255; p++) text[used++] = *p;
    }
    text[used] = 0;
    for (size_t i = 0; i < used; i++)
        if (!isalnum((unsigned char)text[i]) && text[i] != ' ') text[i] = ' ';
    if (!strcmp(text, "help")) snprintf(text, sizeof text, "?");
    char chunk[400];
    // The fixed text is under 60 characters, so with at most 255 of argument the chunk fits in 400
    // bytes and its closing quote is not cut off.
    snprintf(chunk, sizeof chunk, "return require('stages.horizon.tumi_sky').console('%s')", text);
    if (!run_lua(c, o, chunk)) return false;
    if (!w || strcmp(w, "help"))
        say(o, "halves %s  interleave %s", mivo_scene_pano_halves_flip ? "flip" : "orig",
            mivo_scene_pano_interleave ? "on" : "off");
    return true;
}

// The start values are written out here by hand, so a new switch needs its line too. Pointers to
// outside switches are set only when linked. Speed returns to 1; cheats, the live flag, the error
// line and waiting requests stay as they are.
bool reset(mivo_console *c, outbuf *o) {
    c->hold = false;
    c->hide_dancer[0] = c->hide_dancer[1] = false;
    c->hide_hud = c->no_light = c->no_shadow = c->no_fog = false;
    c->mute_music = c->mute_sfx = c->mute_crowd = false;
    set_crowd_cues(false);
    c->hide_stage = false;
    c->speed = 1;
    if (c->tier) *c->tier = -1;
    if (c->autoplay) *c->autoplay = false;
    if (c->freecam) *c->freecam = false;
    mivo_scene_pano_halves_flip = false;
    mivo_scene_pano_interleave = true;
    if (mivo_script *s = c->lua ? mivo_script_of(c->lua) : nullptr) {
        int top = lua_gettop(c->lua);
        // The pcall around require keeps a content without the sky module from raising an error.
        static const char chunk[] = "local ok, m = pcall(require, 'stages.horizon.tumi_sky') if ok and m.console then "
                                    "m.console('reset') m.console('auto') end";
        if (luaL_loadbufferx(c->lua, chunk, sizeof chunk - 1, "=console", "t") == LUA_OK) mivo_script_call(s, 0, 0);
        // The outcome is not reported; this drops a load or call error so that the stack is as it
        // was found.
        lua_settop(c->lua, top);
    }
    say(o, "reset: dancers, hud, light, shadows, fog, stage, hold, audio, tier, auto, freecam and sky as at the start");
    return true;
}

// The rest of the untrimmed line after the first occurrence of `word`, spaces skipped.
const char *rest_after(const char *line, const char *word) {
    const char *p = strstr(line, word);
    if (!p) return nullptr;
    p += strlen(word);
    while (*p == ' ') p++;
    return p;
}

bool mod(mivo_console *c, outbuf *o, const words &a, const char *line) {
    const char *sub = a.at(1);
    if (!sub || !strcmp(sub, "list")) {
        int n = mivo_modfiles_count();
        if (n == 0) say(o, "no mods (%s)", mivo_modfiles_root());
        for (int i = 0; i < n; i++) {
            const mivo_mod_info *m = mivo_modfiles_info(i);
            // A mod without information is passed over, because the line below reads its author
            // and license.
            if (!m) continue;
            // A mod enabled since the content in force loaded, whose load failed, is listed as
            // what it is: in the folder, not in what plays.
            const bool left_out = mivo_content_get()->loaded && !mivo_content_has_mod(mivo_modfiles_dir(i));
            say(o, "%s%s%s%s%s%s", mivo_modfiles_name(i), m->author[0] ? " by " : "", m->author,
                m->license[0] ? ", " : "", m->license, left_out ? " (not loaded: the content did not load with it)" : "");
            // The loop stops at MIVO_MOD_CREDITS even when credit_count is larger.
            for (int k = 0; k < m->credit_count && k < MIVO_MOD_CREDITS; k++) {
                const mivo_mod_credit &cr = m->credit[k];
                say(o, "  %s: %s%s%s", cr.what, cr.who, cr.license[0] ? ", " : "", cr.license);
            }
        }
        return true;
    }
    if ((!strcmp(sub, "check") || !strcmp(sub, "install")) && a.at(2)) {
        // The path may hold spaces: the rest of the line after the sub-command.
        char path[1024];
        // mivo_console_exec has trimmed the line, so the command word stands at its start and the
        // sub-command is the next match.
        const char *rest = rest_after(rest_after(line, a.w[0]), sub);
        snprintf(path, sizeof path, "%s", rest ? rest : a.w[2]);
        size_t len = strlen(path);
        while (len > 0 && strchr(" \t\r\n", path[len - 1])) path[--len] = 0;
        int errors = 0;
        bool ok = mivo_console_mod_check(path, say_finding, o, &errors);
        // "check" succeeds only when the check ran through and found no error. "install" goes on
        // past findings and reports their number after installing.
        if (sub[0] == 'c') return ok && errors == 0;
        char name[128], err[400];
        if (!mivo_mod_install(path, mivo_modfiles_root(), name, sizeof name, err, sizeof err)) {
            say(o, "mod: %s", err);
            return false;
        }
        say(o, "installed %s into %s", name, mivo_modfiles_root());
        if (errors > 0) say(o, "the check found %d error%s: the engine leaves out what the errors name", errors, errors == 1 ? "" : "s");
        // Only a request: the content is not loaded again inside the command.
        c->want_mods = true;
        return true;
    }
    // Folder and zip are single words here, so unlike check and install this form takes no path
    // with spaces. Without a zip the null from at(3) makes mivo_console_pack choose the name.
    if (!strcmp(sub, "pack") && a.at(2)) {
        char dir[1024], zip[1024], err[400];
        snprintf(dir, sizeof dir, "%.1023s", a.w[2]);
        int files = mivo_console_pack(dir, a.at(3), zip, sizeof zip, err, sizeof err);
        if (files < 0) {
            say(o, "mod: %s", err);
            return false;
        }
        say(o, "packed %d files into %s", files, zip);
        return true;
    }
    say(o, "%s", mod_usage);
    return false;
}

// The text is said whether or not the row was accepted; a negative result marks the command as
// failed.
bool system_rows(mivo_console *c, outbuf *o, const words &a) {
    static char text[2048];
    int r = mivo_settings_console(c->settings, a.at(1), a.at(2), text, sizeof text);
    say_lines(o, text);
    return r >= 0;
}

// Needs at least one word. The trimmed line is passed along for "mod", whose paths may hold spaces
// that the split words have lost.
bool run(mivo_console *c, outbuf *o, const words &a, const char *line) {
    const char *cmd = a.w[0], *w = a.at(1);
    if (!strcmp(cmd, "battle")) return battle_request(c, o, a);
    if (!strcmp(cmd, "end")) {
        static const char *const ends[] = {"win", "lose", "fever"};
        for (int i = 0; i < 3 && w; i++)
            if (!strcmp(w, ends[i])) {
                // Stored as 1 win, 2 lose and 3 fever, so that 0 can mean that no end is wanted.
                c->want_end = i + 1;
                say(o, "ending the battle: %s", w);
                return true;
            }
        say(o, "end: win, lose or fever");
        return false;
    }
    if (!strcmp(cmd, "audio")) return audio(c, o, a);
    if (!strcmp(cmd, "system")) return system_rows(c, o, a);
    if (!strcmp(cmd, "cheat")) return cheat(c, o, a);
    if (!strcmp(cmd, "state")) return state(c, o);
    if (!strcmp(cmd, "dancers")) return dancers(c, o, w);
    if (!strcmp(cmd, "hud")) return toggle(o, "hud", w, &c->hide_hud, true);
    if (!strcmp(cmd, "light")) return toggle(o, "light", w, &c->no_light, true);
    if (!strcmp(cmd, "shadows")) return toggle(o, "shadows", w, &c->no_shadow, true);
    if (!strcmp(cmd, "fog")) return toggle(o, "fog", w, &c->no_fog, true);
    if (!strcmp(cmd, "auto")) return autoplay(c, o, w);
    if (!strcmp(cmd, "freecam")) {
        if (!c->freecam) {
            say(o, "%s: not available here", "freecam");
            return false;
        }
        return toggle(o, "freecam", w, c->freecam, false);
    }
    if (!strcmp(cmd, "tier")) return tier(c, o, w);
    if (!strcmp(cmd, "level")) return level(c, o, w);
    if (!strcmp(cmd, "reset")) return reset(c, o);
    if (!strcmp(cmd, "restart")) {
        // want_reset belongs to "restart" and concerns the stage; the "reset" command puts
        // switches back and does not touch this field.
        c->want_reset = true;
        say(o, "restart");
        return true;
    }
    if (!strcmp(cmd, "pause") || !strcmp(cmd, "resume")) {
        // Three values: 1 pause, 0 resume, and the -1 of mivo_console_init for no request.
        c->want_pause = cmd[0] == 'p' ? 1 : 0;
        say(o, "%s", cmd[0] == 'p' ? "paused" : "resumed");
        return true;
    }
    if (!strcmp(cmd, "step")) {
        // A word that is no number reads as 0 and is refused by the range test; a bare "step" is
        // one frame.
        int n = w ? decimal_of(w) : 1;
        if (n < 1 || n > 100000) {
            say(o, "step: 1..100000 frames");
            return false;
        }
        c->want_step = n;
        say(o, "stepping %d frame%s", n, n == 1 ? "" : "s");
        return true;
    }
    // A stored 0 means "max". The word is tested before the number because it also reads as 0, and
    // a typed 0 is refused. A bare "speed" only reports.
    if (!strcmp(cmd, "speed")) {
        if (w) {
            int n = decimal_of(w);
            if (!strcmp(w, "max"))
                c->speed = 0;
            else if (n >= 1 && n <= MIVO_SPEED_TOP)
                c->speed = n;
            else {
                say(o, "speed: 1..%d or max", MIVO_SPEED_TOP);
                return false;
            }
        }
        if (c->speed == 0)
            say(o, "speed max (a game frame a loop)");
        else
            say(o, "speed %d", c->speed);
        return true;
    }
    if (!strcmp(cmd, "mod")) return mod(c, o, a, line);
    if (!strcmp(cmd, "errors")) {
        if (!c->error_line) {
            say(o, "errors: not available");
            return false;
        }
        return toggle(o, "errors", w, c->error_line, false);
    }
    // Gives no answer, so the emptied log does not receive a new line from the command that
    // cleared it.
    if (!strcmp(cmd, "clear")) {
        c->log_count = 0;
        c->scroll = 0;
        c->serial++;
        return true;
    }
    if (!strcmp(cmd, "sky")) return sky(c, o, a);
    if (!strcmp(cmd, "hold")) return toggle(o, "hold", w, &c->hold, false);
    if (!strcmp(cmd, "live")) return toggle(o, "live", w, &c->live, false);
    if (!strcmp(cmd, "stage")) return toggle(o, "stage", w, &c->hide_stage, true);
    if (!strcmp(cmd, "fx")) return fx(c, o, a);
    say(o, "unknown command: %s (help)", cmd);
    return false;
}

} // namespace

// An id out of range, such as -1 for none, gives "?", so callers can print the result without a
// test.
const char *mivo_console_roster_code(int id) {
    return id >= 0 && id < MIVO_ROSTER_IDS ? mivo_roster_codes_store[id] : "?";
}

// Null past the end lets a caller walk the names without knowing their count.
const char *mivo_console_command(int i) { return i >= 0 && i < MIVO_CONSOLE_COMMANDS ? commands[i] : nullptr; }

void mivo_console_init(mivo_console *c) {
    if (!c) return;
    // This also clears the links to the battle, the Lua state and the outside switches, so they
    // have to be set after this call.
    memset(c, 0, sizeof *c);
    c->want_pause = -1;
    // Zero would mean "max" here.
    c->speed = 1;
}

// An empty line counts as accepted, with an empty answer. Input beyond 511 characters is cut.
bool mivo_console_exec(mivo_console *c, const char *line, char *out, size_t out_size) {
    outbuf o{out, out ? out_size : 0, 0};
    if (o.n > 0) out[0] = 0;
    if (!c) return false;
    char buf[512];
    snprintf(buf, sizeof buf, "%s", line ? line : "");
    char *s = buf;
    while (*s == ' ' || *s == '\t') s++;
    size_t len = strlen(s);
    while (len > 0 && strchr("\t\n\r ", s[len - 1])) s[--len] = 0;
    if (!len) return true;
    // Taken before the split so that the chunk keeps its own spaces and tabs.
    if (!strncmp(s, "lua ", 4)) return run_lua(c, &o, s + 4);
    char split[512];
    // Splitting writes zeros into the text, so it works on a copy and s stays whole for run. The
    // extra byte is the terminator.
    memcpy(split, s, len + 1);
    words a{};
    // Each gap is overwritten with zeros, which ends the word before it. When the word limit stops
    // the loop, the last word still runs on into the rest of the line, which is why it is cut
    // afterwards.
    for (char *p = split; *p && a.n < MIVO_CONSOLE_WORDS;) {
        while (*p == ' ' || *p == '\t') *p++ = 0;
        if (!*p) break;
        a.w[a.n++] = p;
        while (*p && *p != ' ' && *p != '\t') p++;
    }
    // Cut the last kept word off from any words beyond the twelfth.
    for (int i = 0; i < a.n; i++) a.w[i][strcspn(a.w[i], " \t")] = 0;
    const char *cmd = a.w[0];
    // "help" and "prof" are answered here and not in run; they work on any screen and count as
    // accepted whatever their argument.
    if (!strcmp(cmd, "help")) {
        help(&o, a.at(1));
        return true;
    }
    if (!strcmp(cmd, "prof")) {
        prof(&o, a.at(1));
        return true;
    }
    if (in_list(cmd, battle_only, sizeof battle_only / sizeof *battle_only) && !c->in_battle) {
        say(&o, "%s: only in a battle (help battle)", cmd);
        return false;
    }
    return run(c, &o, a, s);
}

// Without a zip name the folder's own is used: "mods/a" becomes "mods/a.zip". The path is left in
// zip_out for the caller's message. A negative result means failure, with the reason in err.
int mivo_console_pack(const char *dir, const char *zip, char *zip_out, size_t zip_size, char *err, size_t err_size) {
    const bool fit = zip ? mivo_fmt(zip_out, zip_size, "%s", zip) : mivo_fmt(zip_out, zip_size, "%s.zip", dir);
    if (!fit) {
        mivo_put_text(err, err_size, "the zip's path is too long");
        return -1;
    }
    return mivo_mod_pack(dir, zip_out, err, err_size);
}

// Checks a folder as it stands, and a zip through an unpacked copy. Both tell and errors may be
// null. The result and the error count are separate answers, and a caller that wants a mod without
// errors has to test both.
bool mivo_console_mod_check(const char *path, void (*tell)(void *user, int level, const char *line), void *user,
                            int *errors) {
    if (errors) *errors = 0;
    // err is longer than a path by 200 bytes, so that a full path still leaves room for the words
    // and the reason around it.
    char dir[MIVO_PATH_MAX], err[MIVO_PATH_MAX + 200];
    // For failures before there is a report: the reason is told once and counts as one error.
    auto fail = [&](const char *why) {
        if (tell) tell(user, MIVO_SAY_ERROR, why);
        if (errors) *errors = 1;
        return false;
    };
    if (!mivo_fmt(dir, sizeof dir, "%s", path ? path : "")) return fail("the mod's path is too long");
    // Slashes at the end are dropped so that the test for ".zip" sees the real end of the name; a
    // lone "/" is kept.
    size_t n = strlen(dir);
    while (n > 1 && dir[n - 1] == '/') dir[--n] = 0;
    // A path that names nothing is said as such, not as a folder without its mod.mvdt.
    struct stat path_st;
    if (!*dir || stat(dir, &path_st) != 0) {
        char why[128];
        snprintf(err, sizeof err, "%s: cannot be read%s", *dir ? dir : "''", mivo_because(errno ? errno : ENOENT, why, sizeof why));
        return fail(err);
    }
    // A zip is checked unpacked into "<state>mod-check/mod", made whole under a temporary name
    // and checked under the folder's lock: a second run checking a mod waits, and never empties
    // the folder this one reads.
    mivo_staged st{};
    // Marks that no lock is held, because mivo_staged_end at the bottom also runs for a plain
    // folder, for which no stage was begun.
    st.lock = -1;
    int named_too_long = 0;
    // Five characters means at least one before the ending; a path that is just ".zip" is treated
    // as a folder.
    if (n >= 5 && !strcmp(dir + n - 4, ".zip")) {
        // The mod is checked all the same: the name is the one thing to change.
        const char *base = strrchr(dir, '/');
        // Only the last part of the path is measured, or the whole path when it has no slash.
        if (strlen(base ? base + 1 : dir) > MIVO_MOD_ZIP_NAME) {
            if (tell) tell(user, MIVO_SAY_ERROR, mivo_modfiles_zip_name_too_long());
            named_too_long = 1;
        }
        // No state folder (its path did not fit) makes no "mod-check" in the working folder.
        const char *state = mivo_state_dir();
        // folder starts empty because the steps below may fail before it is filled; the message
        // then speaks of "the mod-check folder" instead.
        char parent[MIVO_PATH_MAX], folder[MIVO_PATH_MAX] = "";
        if (!*state) return fail("cannot make the mod-check folder: the state folder's path is too long");
        if (!mivo_fmt(parent, sizeof parent, "%smod-check", state) || !mivo_fmt(folder, sizeof folder, "%s/mod", parent) ||
            !mivo_make_dirs(parent) || !mivo_staged_begin(&st, folder, "checking a mod")) {
            char why[128];
            snprintf(err, sizeof err, "cannot make %s%s", folder[0] ? folder : "the mod-check folder",
                     mivo_because(errno, why, sizeof why));
            return fail(err);
        }
        // The zip is unpacked under the temporary name and moved into place only when that
        // succeeded. The stage has begun by now, so a failure must end it before returning.
        if (!mivo_modfiles_unpack(dir, st.tmp, err, sizeof err) || !mivo_staged_place(&st)) {
            char why[128];
            // The reason is put into words before mivo_staged_end runs, since its own calls could
            // change errno.
            if (!err[0]) snprintf(err, sizeof err, "cannot make %s%s", folder, mivo_because(errno, why, sizeof why));
            mivo_staged_end(&st);
            return fail(err);
        }
        // From here on the unpacked copy stands in for the zip, and both kinds of input take the
        // same way.
        snprintf(dir, sizeof dir, "%s", folder);
    }
    mivo_mod_report report{};
    // The count starts at 1 when the zip's name was too long, so that error is part of the total.
    report.errors = named_too_long;
    bool ok = mivo_mod_check(dir, mivo_content_engine_scripts(), &report, tell, user);
    // Ended only after the check has finished reading, because the lock is what keeps another run
    // from replacing the folder.
    mivo_staged_end(&st);
    if (errors) *errors = report.errors;
    return ok;
}
