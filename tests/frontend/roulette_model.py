# roulette_model.py -- an independent model of the tutorial roulette: from the tick, the screen's
# seed, the player's slot and dancer and the candidate slots with their dancers, the opponent
# and the opponent cursor's slot on every tick from the confirm press to the end of the spin.
# Input: one spin a line, "ticks seed slot chosen s:d s:d ...". Output: "opponent slot slot ...".
import sys

M = 0xFFFFFFFF

for line in sys.stdin:
    parts = line.split()
    if len(parts) < 5:
        continue
    ticks, seed, slot, chosen = (int(p) for p in parts[:4])
    cand = [tuple(int(x) for x in p.split(":")) for p in parts[4:]]
    n = len(cand)
    h = ((ticks * 40503) & M) ^ ((seed * 2654435761) & M) ^ slot
    h ^= h >> 15
    pick = h % n
    if n > 1 and cand[pick][1] == chosen:
        pick = (pick + (h >> 8) % (n - 1) + 1) % n
    opponent = cand[pick][1]
    total = steps = (h >> 16) % n + 2 * n
    pos = (pick - total) % n
    wait = 2
    seq = [cand[pos][0]]
    while True:
        found = wait
        wait -= 1
        if found >= 2:
            seq.append(cand[pos][0])
            continue
        pos = (pos + 1) % n
        before = steps
        steps -= 1
        k = total - before + 1
        wait = k * k * 8 // (total * total) + 2
        if steps == 0:
            seq.append(max(s for s, d in cand if d == opponent))
            break
        seq.append(cand[pos][0])
    print(opponent, " ".join(str(s) for s in seq))
