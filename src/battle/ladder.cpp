// ladder.cpp -- the story ladder, the weighted story order and the gameplay mods' round steps.
// The level arithmetic is a byte's: a step below 0 wraps before the band clamps it.
#include "battle/ladder.h"

#include "battle/judge_internal.h"
#include "script/content.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

int start_level(int difficulty) { return difficulty == 1 ? 20 : difficulty == 2 ? 50 : 0; }

// Each difficulty has its own band, and another value passes unclamped. At difficulty 0, level 3
// less 5 arrives as 254 and comes out as 40, the top of the band, not the bottom.
u8 clamp_level(int difficulty, u8 v) {
    if (difficulty == 1) return std::clamp<u8>(v, 20, 70);
    if (difficulty == 2) return std::clamp<u8>(v, 50, 99);
    if (difficulty == 0) return std::min<u8>(v, 40);
    return v;
}

// The fixed move of the level after winning the round at index `won`.
int pattern_after(int won) {
    switch (won) {
    case 1: return 5;
    case 2: return -4;
    case 3: case 10: return 7;
    case 4: return -5;
    default: return 0;
    }
}

// The stored length is capped at the row's array size, so loops over a row stay inside the table
// whatever the data says.
int row_len(const mivo_data *d, int row) { return std::min<int>(d->ladder_len[row], MIVO_LADDER_LEN); }

// Replays the climb to a column as if every round before it were won with round_score, clamping
// after each step. At difficulty 1 with a score of 0, columns 0 to 5 give 20, 20, 25, 21, 28 and
// 23.
u8 level_at(int difficulty, int column, s32 round_score) {
    u8 lvl = clamp_level(difficulty, (u8)start_level(difficulty));
    for (int k = 1; k <= column; k++)
        lvl = clamp_level(difficulty, (u8)(lvl + round_score / MIVO_LADDER_SCORE_STEP + pattern_after(k - 1)));
    return lvl;
}

}  // namespace

int mivo_ladder_row(const mivo_data *data, int row) {
    if (!data || row < 0 || row >= MIVO_DATA_LADDERS) return 0;
    // An empty row falls back to row 0, so a drawn row the data does not fill still yields
    // opponents if row 0 has some.
    return data->ladder_len[row] ? row : 0;
}

void mivo_ladder_init(mivo_ladder *l, mivo_rng *rng, int difficulty, int human, int human_dancer) {
    if (!l || !rng) return;
    l->row = (u8)(mivo_rand(rng) % 4);
    l->cursor = 0;
    // Zero stands for a length not known yet; mivo_ladder_opponent fills it in from the table.
    l->len = 0;
    // An unknown difficulty leaves both levels as they were.
    if (difficulty >= 0 && difficulty <= 2) l->ai_level = l->ai_level_saved = (u8)start_level(difficulty);
    l->difficulty = (s8)difficulty;
    l->human = human & 1;
    l->moveset[l->human] = human_dancer;
    l->moveset[l->human ^ 1] = 0;
    l->alt_costume[0] = l->alt_costume[1] = 0;
    l->stage_id = 0;
    l->custom = false;
    std::fill(std::begin(l->order), std::end(l->order), (s8)-1);
    std::fill(std::begin(l->venue), std::end(l->venue), (s8)-1);
}

// Reads the current opponent without changing the ladder; -1 means there is none. A custom order
// needs no data, and its unused places already hold -1.
int mivo_ladder_peek(const mivo_ladder *l, const mivo_data *data) {
    if (!l || l->cursor < 0 || l->cursor >= MIVO_LADDER_ROUNDS || l->row >= MIVO_DATA_LADDERS) return -1;
    if (l->custom) return l->order[l->cursor];
    if (!data) return -1;
    int row = mivo_ladder_row(data, l->row);
    return l->cursor < row_len(data, row) ? data->ladder[row][l->cursor] : -1;
}

int mivo_ladder_opponent(mivo_ladder *l, const mivo_data *data) {
    int opp = mivo_ladder_peek(l, data);
    if (opp < 0) return -1;
    int venue = mivo_ladder_stage(l, opp);
    // mivo_ladder_round_end tells the last round by this length, so the opponent should be fetched
    // before the round is closed. A custom order keeps the length it was set with.
    if (!l->custom) l->len = (u8)row_len(data, mivo_ladder_row(data, l->row));
    int base = mivo_stage_base(venue);
    // A venue without a base stage is used under its own id.
    l->stage_id = base >= 0 ? base : venue;
    int other = l->human ^ 1;
    l->moveset[other] = opp;
    // When the opponent mirrors the human's dancer, the two are told apart by costume: the
    // opponent wears the alternative one unless the human already does.
    l->alt_costume[other] = opp == mivo_dancer_mirror_id(l->moveset[l->human]) && !l->alt_costume[l->human];
    return opp;
}

int mivo_ladder_stage(const mivo_ladder *l, int opponent) {
    if (l && l->custom && l->cursor >= 0 && l->cursor < MIVO_LADDER_ROUNDS && l->venue[l->cursor] >= 0)
        return l->venue[l->cursor];
    return mivo_dancer_stage(opponent);
}

void mivo_ladder_clamp(mivo_ladder *l) {
    if (l) l->ai_level = clamp_level(l->difficulty, l->ai_level);
}

// A loss changes nothing, so the same round can be played again. A win moves the cursor and the
// level, which is not clamped here: mivo_ladder_clamp has to follow to bring it back into its
// band.
mivo_round_result mivo_ladder_round_end(mivo_ladder *l, bool ahead, s32 score) {
    if (!l || !ahead) return MIVO_ROUND_LOST;
    int won = l->cursor;
    l->cursor = (s8)(won + 1);
    l->ai_level = (u8)(l->ai_level + score / MIVO_LADDER_SCORE_STEP + pattern_after(won));
    if (l->len == 0) {
        // An order of unknown length goes on after its early rounds and ends after twelve.
        if ((won >= 1 && won <= 4) || won == 10) return MIVO_ROUND_NEXT;
        return l->cursor >= MIVO_LADDER_ROUNDS ? MIVO_ROUND_CLEARED : MIVO_ROUND_NEXT;
    }
    return l->cursor >= l->len ? MIVO_ROUND_CLEARED : MIVO_ROUND_NEXT;
}

bool mivo_ladder_seek(mivo_ladder *l, const mivo_data *data, int opponent, s32 round_score) {
    if (!l || !data || l->custom) return false;
    int row = mivo_ladder_row(data, l->row);
    int n = row_len(data, row);
    // Takes the first column holding the opponent and sets the level as if the climb there had
    // been played. If the row lacks the dancer, the ladder is left unchanged.
    for (int c = 0; c < n; c++) {
        if (data->ladder[row][c] != opponent) continue;
        l->cursor = (s8)c;
        l->len = (u8)n;
        l->ai_level = l->ai_level_saved = level_at(l->difficulty, c, round_score);
        return true;
    }
    return false;
}

int mivo_ladder_story_level(const mivo_data *data, int difficulty, int dancer, s32 round_score) {
    // Averages the level over each place the dancer holds in the rows that can be drawn; a dancer
    // in none of them gets the starting level.
    int sum = 0, n = 0;
    for (int r = 0; data && r < MIVO_LADDER_ROWS_DRAWN; r++)
        for (int c = 0; c < row_len(data, r); c++)
            if (data->ladder[r][c] == dancer) {
                sum += level_at(difficulty, c, round_score);
                n++;
            }
    if (!n) return clamp_level(difficulty, (u8)start_level(difficulty));
    // Adding n / 2 rounds to the nearest: levels 20 and 25 give (45 + 1) / 2 = 23.
    return clamp_level(difficulty, (u8)((sum + n / 2) / n));
}

void mivo_ladder_set_order(mivo_ladder *l, const int *order, const int *venue, int len) {
    if (!l) return;
    int n = std::clamp(len, 0, (int)MIVO_LADDER_ROUNDS);
    // Without an order the ladder still becomes custom but holds no rounds, so mivo_ladder_peek
    // answers -1.
    if (!order) n = 0;
    for (int i = 0; i < MIVO_LADDER_ROUNDS; i++) {
        l->order[i] = (s8)(i < n ? order[i] : -1);
        l->venue[i] = (s8)(i < n && venue ? venue[i] : -1);
    }
    l->len = (u8)n;
    l->custom = true;
}

int mivo_ladder_weighted_order(const mivo_data *data, const f32 *place, f32 spread, mivo_rng *rng, s8 *order) {
    if (!order) return 0;
    std::fill(order, order + MIVO_LADDER_ROUNDS, (s8)-1);
    if (!data || !rng) return 0;
    // The last dancer of row 0 is the boss; it is kept out of the draw and added at the end.
    int boss = data->ladder_len[0] ? data->ladder[0][row_len(data, 0) - 1] : -1;
    bool seen[MIVO_DATA_DANCERS] = {};
    struct keyed {
        int id;
        f64 key;
    };
    keyed list[MIVO_DATA_DANCERS];
    int n = 0;
    for (int r = 0; r < MIVO_LADDER_ROWS_DRAWN; r++)
        for (int c = 0; c < row_len(data, r); c++) {
            int id = data->ladder[r][c];
            if (id >= MIVO_DATA_DANCERS || id == boss || seen[id]) continue;
            seen[id] = true;
            // One draw per distinct dancer, made in the order the table first names them, so the
            // same table and seed give the same order.
            int draw = mivo_rand(rng);
            f64 p = place ? place[id] : 0.0;
            // The draw maps to -1..1, moving a dancer by at most `spread` from its place. With
            // spread 0 the places alone decide, and equal keys keep table order through the stable
            // sort.
            list[n++] = {id, p + spread * (2.0 * draw / 32767.0 - 1.0)};
        }
    std::stable_sort(list, list + n, [](const keyed &a, const keyed &b) { return a.key < b.key; });
    // One slot is held back so the boss always fits.
    int len = std::min(n, MIVO_LADDER_ROUNDS - 1);
    for (int i = 0; i < len; i++) order[i] = (s8)list[i].id;
    if (boss >= 0) order[len++] = (s8)boss;
    return len;
}

void mivo_ladder_weighted_venues(const s8 *order, int len, const int *custom, int ncustom, f32 weight,
                                 mivo_rng *rng, s8 *venue) {
    if (!venue) return;
    std::fill(venue, venue + MIVO_LADDER_ROUNDS, (s8)-1);
    // The boss keeps its home stage; an empty order has no round to give.
    int rounds = std::min(len, (int)MIVO_LADDER_ROUNDS) - 1;
    if (!order || !rng || rounds < 0) return;
    int a = custom ? std::clamp(ncustom, 0, (int)MIVO_LADDER_CUSTOM_STAGES) : 0;
    struct keyed {
        int index;
        f64 key;
    };
    keyed keys[MIVO_LADDER_ROUNDS + MIVO_LADDER_CUSTOM_STAGES];
    int total = rounds + a;
    for (int i = 0; i < total; i++) {
        // Adding 1 keeps the logarithm away from zero. The keys are negative and the largest win,
        // so dividing by a weight above 1 favours a custom stage: -2 at weight 4 becomes -0.5 and
        // beats a home stage's -1.
        f64 k = std::log((mivo_rand(rng) + 1) / 32769.0);
        keys[i] = {i, i >= rounds ? k / weight : k};
    }
    std::stable_sort(keys, keys + total, [](const keyed &x, const keyed &y) { return x.key > y.key; });
    bool taken[MIVO_LADDER_CUSTOM_STAGES] = {};
    // The best `rounds` keys win. A home stage among them uses up a place, so fewer custom stages
    // are handed out, and never more than there are rounds.
    for (int i = 0; i < rounds; i++)
        if (keys[i].index >= rounds) taken[keys[i].index - rounds] = true;
    // A taken stage first goes to a round against its own dancer, then to a drawn free round.
    for (int j = 0; j < a; j++) {
        if (!taken[j]) continue;
        int home = mivo_stage_dancer(custom[j]);
        for (int i = 0; i < rounds; i++)
            if (venue[i] < 0 && order[i] == home && home >= 0) {
                venue[i] = (s8)custom[j];
                taken[j] = false;
                break;
            }
    }
    for (int j = 0; j < a; j++) {
        if (!taken[j]) continue;
        int free = 0;
        for (int i = 0; i < rounds; i++) free += venue[i] < 0;
        if (!free) break;
        // Picks among the free rounds alone, as nth counts down just where the venue is unset:
        // with rounds 1, 4 and 5 free, nth = 1 gives round 4.
        int nth = mivo_rand(rng) % free;
        for (int i = 0; i < rounds; i++)
            if (venue[i] < 0 && nth-- == 0) {
                venue[i] = (s8)custom[j];
                break;
            }
    }
}

int mivo_ladder_story_level_weighted(const mivo_data *data, int difficulty, int dancer, s32 round_score,
                                     const f32 *place, f32 spread, int samples) {
    mivo_rng rng;
    // A private generator with a fixed seed makes the estimate repeatable and leaves the battle's
    // own draws untouched.
    mivo_rng_seed(&rng, MIVO_LADDER_LEVEL_SEED);
    int sum = 0, n = 0;
    for (int s = 0; s < samples; s++) {
        s8 order[MIVO_LADDER_ROUNDS];
        int len = mivo_ladder_weighted_order(data, place, spread, &rng, order);
        for (int c = 0; c < len; c++)
            if (order[c] == dancer) {
                sum += level_at(difficulty, c, round_score);
                n++;
            }
    }
    if (!n) return level_at(difficulty, 0, round_score);
    return clamp_level(difficulty, (u8)((sum + n / 2) / n));
}

// ---- Gameplay mods ------------------------------------------------------------------------------

namespace {

// The stock rule, the limit and the level: what both mods steps end with.
void stock_limit_level(mivo_battle_ctx *ctx, const mivo_mods *m, int human, bool start) {
    // The order matters: the starting gauge is set first, the limit then cuts it to the threshold
    // of the allowed level, and the level is refreshed last so that it matches the final gauge.
    const mivo_data &d = battle::rules_of(ctx);
    for (int p = 0; p < 2; p++) {
        int side = p == human ? 0 : 1;
        if (m->attacks[side] == MIVO_MOD_ATTACKS_INFINITE) ctx->ps[p].energy = 2;
        if (m->attacks[side] == MIVO_MOD_ATTACKS_NONE) ctx->ps[p].energy = 0;
        if (start && m->start_max[side]) ctx->gauge[p] = d.level_thresh[MIVO_LEVELS - 1];
        if (m->limit > 0 && m->limit < MIVO_LEVELS) ctx->gauge[p] = std::min<s32>(ctx->gauge[p], d.level_thresh[m->limit]);
        mivo_refresh_level(ctx, p);
    }
}

}  // namespace

void mivo_mods_round_start(mivo_battle_ctx *ctx, const mivo_mods *m, int human) {
    if (!ctx || !m) return;
    ctx->self_attack = m->self_attack != 0;
    stock_limit_level(ctx, m, human, true);
}

void mivo_mods_after_rules(mivo_battle_ctx *ctx, const mivo_mods *m, int human, const s32 *gauge_before) {
    if (!ctx || !m) return;
    // gauge_before must be taken before the rules ran. Restoring it here, ahead of the limit and
    // level steps, undoes gains and losses on the frozen side, while whatever the other side
    // received stays.
    for (int p = 0; p < 2; p++)
        if (m->frozen[p == human ? 0 : 1] && gauge_before) ctx->gauge[p] = gauge_before[p];
    stock_limit_level(ctx, m, human, false);
}
