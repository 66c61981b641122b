// dancer_file.cpp -- the writer of the disc dancers' content files. A dancer's
// file names and code are checked before anything of it is written: they come
// from the disc and the code names a file.
#include "extract/dancer_file.h"

#include "extract/content_text.h"
#include "extract/extract_dancer.h"
#include "model/anim.h"
#include "game/data.h"
#include "game/region.h"
#include "script/rules.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Per (costume, side): the texture and mesh file pointer tables, 14 pointers
// each.
struct costume_tables {
    const char *costume;
    int side;
    // Each table spans 14 * 4 = 0x38 bytes, so the texture table at 0x80059510 is followed by the
    // next at 0x80059548.
    u32 texture, mesh;
};
// The row order is also the index into dancer_names: row k fills texture[k] and mesh[k]. Row 0
// matters most, as its texture file supplies the code, the voice banks and the overlay bytes, and
// its mesh file the rig.
constexpr costume_tables COSTUMES[4] = {
    {"A", 1, 0x80059510, 0x80059970},
    {"A", 2, 0x80059548, 0x800599A8},
    {"B", 1, 0x80059580, 0x800599E0},
    {"B", 2, 0x800595B8, 0x80059A18},
};
constexpr u32 SCALES = 0x80055950;    // per dancer: its model scale byte
// Four bytes per dancer, two 16-bit cues: dancer 3's are at 0x80059BDC and 0x80059BDE.
constexpr u32 ANNOUNCE = 0x80059BD0;  // per dancer: the loading page's name cues, as P1 and P2
// The most bank numbers written on the voices line; later sound entries are passed over.
constexpr u32 MAX_VOICES = 4;
constexpr size_t FILE_MAX = 32;

// Filled completely by read_names before a dancer's file is opened, so a bad name leaves no
// temporary behind.
struct dancer_names {
    char texture[4][FILE_MAX + 1];
    char mesh[4][FILE_MAX + 1];
    char code[8];
};

const char *head() {
    return "# Generated from the disc's EXE by mivo_content_extract: game data, "
           "never commit.\n\n";
}

// The dancer's names and code; a driver number when one cannot be written.
int read_names(const mivo_exe *exe, int id, dancer_names *n) {
    for (int k = 0; k < 4; k++) {
        // The code is taken once, from row 0, and only after that name has passed its own check.
        // The message below therefore covers both a refused name and a refused code; it can print
        // the name because mivo_dancer_file leaves a terminated string even when it answers false.
        if (!mivo_dancer_file(exe, COSTUMES[k].texture, id, n->texture[k], sizeof n->texture[k]) ||
            (k == 0 && !mivo_dancer_code(n->texture[0], n->code))) {
            mivo_log_at(MIVO_LOG_ERROR,
                        "content: dancer %d: the texture file \"%s\" has no code "
                        "that can name a file\n",
                        id, n->texture[k]);
            return MIVO_DANCERS_BAD_TEXTURE;
        }
        if (!mivo_dancer_file(exe, COSTUMES[k].mesh, id, n->mesh[k], sizeof n->mesh[k])) {
            mivo_log_at(MIVO_LOG_ERROR, "content: dancer %d: the mesh file \"%s\" cannot be written\n", id, n->mesh[k]);
            return MIVO_DANCERS_BAD_MESH;
        }
    }
    return MIVO_DANCERS_OK;
}

constexpr int MAX_COMMANDS = 256;
// Capacities of the fixed buffers handed to the extractors below; each is passed along as the
// extractor's limit.
constexpr int MAX_HANDS = 32, MAX_SHADOW_WRITES = 32, MAX_RIG_WRITES = 192, MAX_BLINKS = 16, MAX_PALETTE_COPIES = 4;

// The rig's command list: 1, 4 and 65537, then every distinct argument of a command event of
// every clip of the animation set, in order, up to 256.
std::vector<u32> command_list(const u8 *anim_bytes, u32 size) {
    // The three fixed commands count towards the limit, so at most 253 arguments from the clips
    // can join them. Without a readable animation set they are the whole list.
    std::vector<u32> out = {1, 4, 65537};
    std::unique_ptr<mivo_anim> a(new mivo_anim());
    if (anim_bytes && mivo_anim_load(a.get(), anim_bytes, size))
        for (int c = 0; c < a->clip_count; c++)
            for (int e = 0; e < a->clips[c].nevents && out.size() < MAX_COMMANDS; e++) {
                const mivo_clip_event &ev = a->clips[c].events[e];
                // The search keeps the first appearance of each argument, so the order follows the
                // clips and a repeated command is tried once.
                if (ev.type == MIVO_CLIP_COMMAND && std::find(out.begin(), out.end(), ev.arg) == out.end())
                    out.push_back(ev.arg);
            }
    mivo_anim_free(a.get());
    return out;
}

void put_values(FILE *f, const char *key, const s8 *v, int n, const char *comment) {
    fprintf(f, "%s =", key);
    for (int i = 0; i < n; i++) fprintf(f, " %d", v[i]);
    fprintf(f, "   # %s\n", comment);
}

// The files per costume and side, and dancer 3's cue chance.
void write_costumes(FILE *f, int id, const dancer_names &n) {
    // Reached once per dancer file, either from the middle of write_code_facts or as its
    // replacement in write_dancer. It opens the first section after [dancer], so every plain key
    // of the dancer has to be written before it.
    fputs("\n[costumes: costume player texture mesh]\n", f);
    for (int k = 0; k < 4; k++)
        fprintf(f, "%s %d \"%s\" \"%s\"\n", COSTUMES[k].costume, COSTUMES[k].side, n.texture[k], n.mesh[k]);
    if (id == 3) fputs("\n[cue_chance: cue one_in]   # clip sound cues played one time in n\n0x1302 4\n", f);
}

// What only the overlay's code knows, when the main file and the raw executable are present.
void write_code_facts(FILE *f, mivo_assets *assets, const mivo_exe *exe, int id, const dancer_names &n,
                      const std::vector<u8> &main_file) {
    const u8 *x = exe->data;
    const size_t xs = exe->size;
    const u8 *d = main_file.data();
    const size_t ds = main_file.size();
    // One buffer serves both maps in turn: each is printed right after its own extraction
    // succeeds, and a failed extraction leaves its key out.
    s8 map[MIVO_NODE_MAP];
    if (mivo_extract_node_map(x, xs, d, ds, id, map))
        put_values(f, "node_map", map, MIVO_NODE_MAP, "WorkCel node -> clip node group, -1 not clip-driven");
    if (mivo_extract_companion_node_map(x, xs, d, ds, id, map))
        put_values(f, "companion_node_map", map, MIVO_NODE_MAP, "the companion's, by its own init");
    u8 shadows[MIVO_SHADOW_PIECES], head[2];
    int pieces = 0;
    if (mivo_extract_shadow_nodes(x, xs, d, ds, id, shadows, &pieces, head)) {
        fprintf(f, "head_nodes = %d %d   # CharStruct + 0x36f2 / 0x36f3 after the init\n", head[0], head[1]);
        fputs("shadow_nodes =", f);
        for (int i = 0; i < pieces; i++) fprintf(f, " %d", shadows[i]);
        fputs("   # each shadow piece's body node\n", f);
    }
    mivo_blink_copy blinks[MAX_BLINKS], blinks_b[MAX_BLINKS];
    // Extracted this early because blink_b is a plain key that must precede the sections; the
    // copies themselves wait in blinks until the [blinks] section near the end. The argument after
    // id picks the costume, 0 here and 1 for the B test, whose copies are only counted.
    const int nblinks = mivo_extract_blinks(x, xs, d, ds, id, 0, blinks, MAX_BLINKS);
    if (nblinks > 0)
        fprintf(f, "blink_b = %d   # the blink runs in costume B too (CharStruct + 4)\n",
                mivo_extract_blinks(x, xs, d, ds, id, 1, blinks_b, MAX_BLINKS) > 0 ? 1 : 0);
    write_costumes(f, id, n);
    mivo_hand_def hands[MAX_HANDS];
    const int nhands = mivo_extract_hands(x, xs, d, ds, id, hands, MAX_HANDS);
    if (nhands > 0) {
        fputs("\n[hand_swaps: command body_node replacement]   # the node that replaces the body node's first "
              "child\n", f);
        for (int i = 0; i < nhands; i++) fprintf(f, "0x%x %d %d\n", hands[i].cmd, hands[i].parent, hands[i].child);
    }
    // The rig comes from the first costume's mesh file alone. If the archive or its entry 0 is not
    // there, both rig sections are left out and the rest of the file is still written.
    mivo_archive *mesh = mivo_assets_archive(assets, n.mesh[0]);
    u32 dir_size = 0, anim_size = 0;
    const u8 *dir = mesh ? mivo_archive_raw(mesh, 0, &dir_size) : nullptr;
    if (dir) {
        // Copied before entry 1 is fetched, so the rig extraction does not depend on the first
        // pointer staying valid.
        const std::vector<u8> directory(dir, dir + dir_size);
        const u8 *anim = mivo_archive_raw(mesh, 1, &anim_size);
        // A null animation entry is allowed here: command_list then answers its fixed commands and
        // the rig is still extracted.
        const std::vector<u32> cmds = command_list(anim, anim_size);
        mivo_rig_node rig[MIVO_RIG_NODES];
        std::vector<mivo_rig_write> writes(MAX_RIG_WRITES);
        int nwrites = 0;
        const int nodes = mivo_extract_rig(x, xs, d, ds, id, directory.data(), directory.size(), cmds.data(),
                                           (int)cmds.size(), rig, writes.data(), MAX_RIG_WRITES, &nwrites);
        // Both sections depend on the node count, so a rig without writes still gets an empty
        // [rig_writes] section.
        if (nodes > 0) {
            fputs("\n[rig: node first_child next_sibling matrix_from rest_from]   # after the loader and the "
                  "post-build\n", f);
            for (int i = 0; i < nodes; i++)
                fprintf(f, "%d %d %d %d %d\n", i, rig[i].child, rig[i].sibling, rig[i].mat, rig[i].rest);
            fputs("\n[rig_writes: command node field value]   # field 0 child, 1 sibling, 2 matrix, 3 rest; value a "
                  "node or -1\n", f);
            for (int i = 0; i < nwrites; i++)
                fprintf(f, "0x%x %d %d %d\n", writes[i].cmd, writes[i].node, writes[i].field, writes[i].value);
        }
    }
    mivo_attack_art art;
    if (mivo_extract_attack(x, xs, d, ds, id, &art)) {
        fprintf(f, "\n[attack]   # the attack effect's art\ntexture = %d   # its texture entry, -1 the shared effects "
                "sheet\nframes =", art.texture);
        // Two numbers for each of the 14 frames, hence 28 values on one line.
        for (int i = 0; i < 28; i++) fprintf(f, " %d", art.uv[i]);
        fprintf(f, "   # 14 frames' u v\norigin = %d %d   # the page origin\n", art.origin[0], art.origin[1]);
        fprintf(f, "vectors = %d %d %d %d %d %d   # two node offsets x y z\n", art.vec[0][0], art.vec[0][1],
                art.vec[0][2], art.vec[1][0], art.vec[1][1], art.vec[1][2]);
        fprintf(f, "rows = %d %d %d %d\ntable =", art.rows[0], art.rows[1], art.rows[2], art.rows[3]);
        for (int i = 0; i < 14; i++) fprintf(f, " %d", art.tab[i]);
        fputs("\ncells =", f);
        for (const auto &cell : art.cells) fprintf(f, " %d %d %d %d", cell[0], cell[1], cell[2], cell[3]);
        fputs("   # 16 cells' u v w h\npoints =", f);
        for (const auto &pt : art.points) fprintf(f, " %d %d %d", pt[0], pt[1], pt[2]);
        fputs("   # 4 offsets x y z\n", f);
    }
    mivo_palette_copy palettes[MAX_PALETTE_COPIES];
    const int npal = mivo_extract_palette_copies(x, xs, d, ds, id, palettes, MAX_PALETTE_COPIES);
    if (npal > 0) {
        fputs("\n[palette_copies: own_tim source_row target_row]   # at the round's start\n", f);
        for (int i = 0; i < npal; i++)
            fprintf(f, "%d %d %d\n", palettes[i].own_tim, palettes[i].source_row, palettes[i].target_row);
    }
    if (nblinks > 0) {
        fputs("\n[blinks: command source_tim x y w h target_tim tx ty]   # texels of the own TIMs\n", f);
        for (int i = 0; i < nblinks; i++) {
            const mivo_blink_copy &b = blinks[i];
            fprintf(f, "0x%x %d %d %d %d %d %d %d %d\n", b.cmd, b.src_tim, b.sx, b.sy, b.w, b.h, b.dst_tim, b.dx,
                    b.dy);
        }
    }
    mivo_shadow_write sw[MAX_SHADOW_WRITES];
    const int nsw = mivo_extract_shadow_writes(x, xs, d, ds, id, sw, MAX_SHADOW_WRITES);
    if (nsw > 0) {
        fputs("\n[shadow_writes: command piece node]   # a shadow piece's new body node\n", f);
        for (int i = 0; i < nsw; i++) fprintf(f, "0x%x %d %d\n", sw[i].cmd, sw[i].piece, sw[i].node);
    }
}

// Writes one dancer's whole file in a fixed order: the [dancer] keys, the facts from the overlay's
// code with the costumes among them, then the rules. Individual prints go unchecked, as the
// stream's error flag gathers their failures for the answer.
bool write_dancer(FILE *f, mivo_assets *assets, const mivo_exe *exe, const mivo_data *data, int id,
                  const dancer_names &n) {
    fputs(head(), f);
    fprintf(f, "[dancer]\nid = %d\ncode = %s\nscale = %d\n", id, n.code, mivo_exe_u8(exe, SCALES + (u32)id));
    // Without the rule tables data is null and the name is left out silently; a name that cannot
    // be quoted is left out with a log line. Neither fails the dancer.
    if (data && data->name[id][0]) {
        char name[MIVO_NAME_LEN];
        snprintf(name, sizeof name, "%s", data->name[id]);
        if (mivo_content_text_ok(name))
            fprintf(f, "name = \"%s\"   # the EXE's name table (0x80054d98)\n", name);
        else
            mivo_log_at(MIVO_LOG_ERROR,
                        "content: dancer %d: the name holds a quote or a line break "
                        "(left out)\n",
                        id);
    }
    fprintf(f,
            "announce = 0x%x 0x%x   # the loading page's name cues (as player 1, "
            "as player 2)\n",
            mivo_exe_u16(exe, ANNOUNCE + 4u * (u32)id), mivo_exe_u16(exe, ANNOUNCE + 4u * (u32)id + 2));
    fputs("voices =", f);
    mivo_archive *main_file = assets ? mivo_assets_archive(assets, n.texture[0]) : nullptr;
    // Prints entry indexes, not a running count: with sound entries 2, 5, 6, 7 and 9 the line
    // reads "2 5 6 7". If the archive cannot be had, the key stays with an empty list.
    for (u32 i = 0, found = 0; main_file && i < mivo_archive_count(main_file) && found < MAX_VOICES; i++)
        if (mivo_archive_kind(main_file, i) == MIVO_ENTRY_SOUNDS) fprintf(f, " %u", i), found++;
    fputs("   # the voice banks (SEDT entries of the texture file)\n", f);
    size_t main_size = 0;
    const u8 *main_bytes = assets ? mivo_assets_file(assets, n.texture[0], &main_size) : nullptr;
    // The executable has a 2048-byte header, so a size up to that holds no code to run; the
    // costumes are then written on their own.
    if (main_bytes && exe->size > 2048) {
        // A copy: the assets' cache may drop the file while the mesh archive is read.
        write_code_facts(f, assets, exe, id, n, std::vector<u8>(main_bytes, main_bytes + main_size));
    } else {
        write_costumes(f, id, n);
    }
    // data may still be null here, when the rule tables could not be loaded.
    mivo_rules_extract_dancer(f, data, id);
    return !ferror(f);
}

// Lists the codes as they were read, without the lower-case folding used for the file names.
bool write_list(const char *dir, const char (*codes)[8]) {
    const std::string path = std::string(dir) + "/dancers/dancers.mvdt";
    char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    FILE *f = mivo_content_file_open(path.c_str(), tmp, sizeof tmp);
    if (!f) return false;
    fputs(
        "# Generated by mivo_content_extract: the dancers in id order (each is "
        "dancers/<code>.mvdt).\n\n"
        "[dancers: id code]\n",
        f);
    for (int id = 0; id < MIVO_ROSTER_DISC; id++) fprintf(f, "%d %s\n", id, codes[id]);
    // Passing true is enough: the close checks the stream's error flag itself and discards the
    // temporary if a print failed.
    return mivo_content_file_close(f, tmp, path.c_str(), true);
}

}  // namespace

bool mivo_dancer_file(const mivo_exe *exe, u32 table, int id, char *out, size_t n) {
    if (!out || n == 0) return false;
    out[0] = 0;
    if (!exe) return false;
    char s[FILE_MAX + 1];
    // The table holds 4-byte pointers, so dancer 3 in the table at 0x80059510 is read through
    // 0x8005951C.
    mivo_exe_string(exe, mivo_exe_ptr(exe, table + 4u * (u32)id), s, sizeof s);
    for (char *c = s; *c; c++)
        if (*c == '\\') *c = '/';
    // Copied before the checks so that a caller can name the refused file in its log line.
    snprintf(out, n, "%s", s);
    const char *p = strstr(s, "P_");
    // "P_" counts towards the 8, so at least six characters must follow it. The length test
    // against n refuses a name that the copy above had to cut short.
    return p && strlen(p) >= 8 && strlen(s) < n && mivo_content_text_ok(s);
}

bool mivo_dancer_code(const char *file, char out[8]) {
    out[0] = 0;
    const char *p = file ? strstr(file, "P_") : nullptr;
    if (!p) return false;
    p += 2;
    size_t len = 0;
    while (p[len] && p[len] != '_' && len < MIVO_DANCER_CODE_MAX) len++;
    // len is at most 4, so the code and its terminator fit out[8].
    memcpy(out, p, len);
    out[len] = 0;
    // Refuses an empty code and any character other than a letter or digit: "P_AB_1" gives "AB",
    // "P_ABCDE" is cut to "ABCD", and "P_A.BIN" yields "A.BI" and fails on the dot.
    if (mivo_content_code_ok(out, MIVO_DANCER_CODE_MAX)) return true;
    out[0] = 0;
    return false;
}

// Works in order through the folder, the rule tables, the dancers, the rules file and the id list.
// The first failure that sets an answer ends the run, and dancer files already finished stay in
// place.
int mivo_extract_characters(mivo_assets *assets, const mivo_exe *exe, const char *dir) {
    const std::string folder = std::string(dir) + "/dancers";
    if (!mivo_make_dirs(folder.c_str())) return MIVO_DANCERS_NO_FOLDER;
    std::unique_ptr<mivo_data> data(new mivo_data());
    if (!mivo_data_load(data.get(), exe)) {
        mivo_log_at(MIVO_LOG_ERROR,
                    "content: the EXE's rule tables cannot be read "
                    "(the content has no rules)\n");
        mivo_data_free(data.get());
        // A null data marks the missing rules from here on: dancers are still written, the rules
        // file is skipped, and the answer can still be MIVO_DANCERS_OK.
        data.reset();
    }
    char codes[MIVO_ROSTER_DISC][8] = {};
    int answer = MIVO_DANCERS_OK;
    for (int id = 0; id < MIVO_ROSTER_DISC && answer == MIVO_DANCERS_OK; id++) {
        // Must come before any table read for this dancer, because addresses are mapped through
        // the thread's current slot. The slot is not put back afterwards, so the last dancer's
        // stays set on return.
        mivo_region_set_slot(id);
        dancer_names n{};
        if ((answer = read_names(exe, id, &n)) != MIVO_DANCERS_OK) break;
        memcpy(codes[id], n.code, sizeof codes[id]);
        char file_code[8];
        // The result needs no test: read_names has already passed the code under the same limit,
        // and four characters with a terminator fit in 8 bytes.
        mivo_content_code_file(n.code, MIVO_DANCER_CODE_MAX, file_code, sizeof file_code);
        const std::string path = folder + "/" + file_code + ".mvdt";
        char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
        FILE *f = mivo_content_file_open(path.c_str(), tmp, sizeof tmp);
        if (!f) {
            answer = MIVO_DANCERS_NO_FILE;
            break;
        }
        const bool ok = write_dancer(f, assets, exe, data.get(), id, n);
        // The close is called even when ok is false, since it also removes the temporary. A
        // failure needs no break, as the loop's condition tests answer.
        if (!mivo_content_file_close(f, tmp, path.c_str(), ok)) answer = MIVO_DANCERS_NOT_CLOSED;
    }
    if (answer == MIVO_DANCERS_OK && data && !mivo_rules_extract(exe, data.get(), dir, codes, MIVO_ROSTER_DISC))
        answer = MIVO_DANCERS_NO_RULES;
    // Freed after both users, the dancer files and the rules file, and on the failure paths too,
    // since those leave the loop rather than return.
    if (data) mivo_data_free(data.get());
    // Written last, so a new list appears only once every dancer file it names is complete.
    if (answer == MIVO_DANCERS_OK && !write_list(dir, codes)) answer = MIVO_DANCERS_NO_LIST;
    return answer;
}
