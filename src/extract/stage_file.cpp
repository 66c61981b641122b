// stage_file.cpp -- the writer of a disc stage's content file. Every value is gathered before
// the file is opened; the file goes to a temporary name that replaces the old file only when
// everything was written, so a failed write never leaves half a stage file behind.
#include "extract/stage_file.h"

#include "extract/content_text.h"
#include "extract/floor.h"
#include "extract/stage_lights.h"
#include "extract/stage_run.h"
#include "extract/stage_tables.h"
#include "script/content.h"
#include "script/mvdt.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr u32 CHARTS = 0x80051530;      // per chart: a pointer to it (alternates 12 on)
constexpr u32 VOLUMES = 0x80054FC0;     // per stage: its master volume byte
constexpr u32 ALT_VOLUME = 0x80025404;  // the code that picks the alternate song's CD volume
// Also the answer of alt_volume when the executable's code does not have the expected instruction
// shape.
constexpr u32 DEFAULT_ALT_VOLUME = 0xE1;
// Bit s stands for stage s: 0xC07 has bits 0, 1, 2, 10 and 11 set.
constexpr u32 ALWAYS_BANK0 = 0xC07;     // stages whose loader always takes sound bank 0
constexpr int DESCRIPTOR_DEPTH = 8;     // nested descriptors followed at most
constexpr size_t DESCRIPTOR_TEXT = 1024;
constexpr size_t RUN_BYTES = 64;        // bytes of one disc_bytes row at most
// Caps the element count a descriptor may ask for, so a huge number in the text cannot make the
// marking loop run on.
constexpr u32 MAX_ELEMENTS = 65536;

// The dancers' clip sound cues that stage 1 plays as its own.
constexpr u16 CUE_REMAP[14][2] = {
    {0x1105, 0x4100}, {0x120B, 0x4100}, {0x1404, 0x4100}, {0x1505, 0x4100}, {0x1809, 0x4100},
    {0x1906, 0x4100}, {0x1A02, 0x4100}, {0x1C04, 0x4100}, {0x1D06, 0x4100}, {0x1006, 0x4101},
    {0x1605, 0x4101}, {0x1706, 0x4101}, {0x120A, 0x4102}, {0x130B, 0x4102},
};

// Everything the file says, gathered before it is opened.
struct stage_work {
    // The song's chart, then the alternate's; the second comes from the pointer table
    // MIVO_CONTENT_STAGES entries further on.
    mivo_chart_def chart[2];
    mivo_floor_def floor;
    mivo_lights_def lights, lights_alt;
    mivo_light_retarget retargets[MIVO_CONTENT_RETARGETS];
    int nretargets;
    mivo_table_def tables[MIVO_CONTENT_TABLES];
    int ntables;
    std::vector<u8> overlay;  // the whole DBI record of entry 0, or empty
    // Index 0 is the first byte after the DBI header, while overlay keeps the header, so marks[i]
    // belongs to overlay[MIVO_DBI_HEADER + i]. Stays empty when entry 0 is not an overlay, which
    // leaves [disc_bytes] out of the file.
    std::vector<u8> marks;    // per body byte: read by a disc descriptor
};

// Follows the chart's pointer to four 16-bit header values and then the codes. A null pointer or
// one without 8 readable bytes leaves the record all zero, and its section is still written with
// those zeros.
void read_chart(const mivo_exe *e, int i, mivo_chart_def *c) {
    memset(c, 0, sizeof *c);
    const u32 p = mivo_exe_ptr(e, CHARTS + 4u * (u32)i);
    if (!p || !mivo_exe_has(e, p, 8)) return;
    c->start_tick = mivo_exe_s16(e, p);
    c->total_ticks = mivo_exe_s16(e, p + 2);
    c->beats = mivo_exe_s16(e, p + 4);
    c->packed = mivo_exe_s16(e, p + 6);
    // The codes end at the 0xFFFF terminator, which is not stored. A full record or the end of the
    // readable data stops the loop too, so a list without a terminator cannot overrun codes.
    for (u32 a = p + 8; c->code_count < MIVO_CHART_CODES && mivo_exe_has(e, a, 2); a += 2) {
        const u16 v = mivo_exe_u16(e, a);
        if (v == 0xFFFF) break;
        c->codes[c->code_count++] = v;
    }
}

// Reads the volume out of the immediates of the routine's own instructions. The half-word at +8 is
// the general value; a stage equal to the immediate at +0 takes the one at +12, and a stage equal
// to the one at +16 takes the one at +28. The second test runs last and wins if both match.
u32 alt_volume(const mivo_exe *e, int s) {
    if (!mivo_exe_has(e, ALT_VOLUME, 32)) return DEFAULT_ALT_VOLUME;
    static const u32 AT[4] = {0, 8, 16, 28}, HI[4] = {0x2402, 0x2403, 0x2402, 0x2403};
    // The upper half of a MIPS instruction holds its opcode and registers: 0x2402 and 0x2403 are
    // addiu from the zero register into v0 and v1. When one of the four differs, the code is not
    // the known sequence and its immediates mean nothing here.
    for (int i = 0; i < 4; i++)
        if (mivo_exe_u32(e, ALT_VOLUME + AT[i]) >> 16 != HI[i]) return DEFAULT_ALT_VOLUME;
    // The words are little-endian, so the half-word at an instruction's own address is its
    // immediate.
    u32 v = mivo_exe_u16(e, ALT_VOLUME + 8);
    if (mivo_exe_u16(e, ALT_VOLUME) == (u32)s) v = mivo_exe_u16(e, ALT_VOLUME + 12);
    if (mivo_exe_u16(e, ALT_VOLUME + 16) == (u32)s) v = mivo_exe_u16(e, ALT_VOLUME + 28);
    return v;
}

// ---- Disc descriptors ----------------------------------------------------------------------

// An integer argument: the whole text, at most 31 characters, in any C base.
bool desc_arg(const std::string &t, s64 *out) {
    // Base 0 reads "0x10" as 16, "010" as 8 and "10" as 10. A number past 64 bits saturates
    // instead of failing, so mark_descriptor has to bound the values before it does sums with
    // them. On failure *out is left as it was.
    if (t.empty() || t.size() > MVDT_INT_CHARS) return false;
    char *end = nullptr;
    const long long v = strtoll(t.c_str(), &end, 0);
    if (*end) return false;
    *out = v;
    return true;
}

// Marks len bytes read at a PAL address when they lie wholly inside the body.
void mark_at(u8 *marks, size_t size, s64 at, u32 len) {
    if (at <= (s64)stage_run::OVERLAY - 1 || at > 0xFFFFFFFFll) return;
    // Both addresses go through the same mapping before the subtraction, so the offset fits the
    // current edition. An address that maps below the overlay's start wraps to a large offset and
    // fails the size test.
    const u32 off = mivo_ra((u32)at) - mivo_ra(stage_run::OVERLAY);
    // The sum is taken in 64 bits: an offset near the top of 32 bits plus len would otherwise wrap
    // round and pass.
    if ((u64)off + len <= size) memset(marks + off, 1, len);
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Parses "@kind(arguments)" and marks the bytes that such a read would touch. Text of another
// shape is ignored without a message. Nested descriptors are handled by recursion, with depth
// stopping runaway nesting.
void mark_descriptor(u8 *marks, size_t size, const std::string &text, int depth) {
    if (depth > DESCRIPTOR_DEPTH || text.size() < 4 || text[0] != '@' || text.back() != ')') return;
    // The parenthesis must sit at index 2 to 8, which gives a kind of 1 to 7 characters.
    const size_t open = text.find('(');
    if (open == std::string::npos || open < 2 || open > 8 || open == text.size() - 1) return;
    const std::string kind = text.substr(1, open - 1);
    const std::string args = text.substr(open + 1, text.size() - open - 2);
    // Splits at top-level commas only, so "@u32(1,2),3" gives "@u32(1,2)" and "3". Empty arguments
    // give one empty part, which later fails as an address.
    std::vector<std::string> parts(1);
    int nest = 0;
    for (char c : args) {
        if (c == ',' && nest == 0) {
            parts.emplace_back();
            continue;
        }
        nest += c == '(' ? 1 : c == ')' ? -1 : 0;
        parts.back() += c;
    }
    s64 pos[4];
    bool have[4] = {false, false, false, false};
    int npos = 0;
    s64 stride = 0;
    bool has_stride = false, wide = false;
    for (const std::string &a : parts) {
        const size_t eq = a.find('=');
        // A named argument needs its "=" ahead of any parenthesis; find returns npos, the largest
        // value, when there is none, so a plain "stride=8" passes. A stride that is not a plain
        // integer leaves has_stride false and the element size is used.
        if (!a.empty() && is_letter(a[0]) && eq != std::string::npos && a.find('(') > eq) {
            if (a.compare(0, eq, "stride") == 0) has_stride = desc_arg(a.substr(eq + 1), &stride);
        } else if (a == "wide") {
            wide = true;
        } else if (!a.empty() && is_letter(a[0])) {
            continue;
        } else if (npos < 4) {
            // A nested descriptor takes up its position but leaves have false, since its value is
            // not worked out here. As the address it means that only the inner read is marked; as
            // the count it makes the outer read a single element.
            if (!a.empty() && a[0] == '@') mark_descriptor(marks, size, a, depth + 1);
            else have[npos] = desc_arg(a, &pos[npos]);
            npos++;
        }
    }
    // Addresses and strides past the 32-bit address space reach no byte of the body; bounding
    // them first keeps every sum below within 64 bits.
    constexpr s64 SPACE = 0xFFFFFFFFll;
    // This test comes after the argument loop on purpose: a "seq", or a descriptor with a nested
    // address, marks nothing itself, but its nested descriptors have been marked by now.
    if (kind == "seq" || !have[0] || pos[0] < 0 || pos[0] > SPACE) return;
    const s64 at = pos[0];
    if (kind == "imm" || kind == "node") {
        mark_at(marks, size, at, 4);
        if (wide) mark_at(marks, size, at + 4, 4);
        return;
    }
    if (kind == "shamt") {
        mark_at(marks, size, at, 4);
        return;
    }
    // The second character of the kind gives the width: "u8" is 1 byte, "s16" is 2, and the rest,
    // such as "u32", are 4.
    const u32 elem = kind.size() > 1 && kind[1] == '8' ? 1 : kind.size() > 1 && kind[1] == '1' ? 2 : 4;
    // A missing, zero or negative count means one element.
    const s64 n = have[1] && pos[1] > 0 ? (pos[1] > MAX_ELEMENTS ? MAX_ELEMENTS : pos[1]) : 1;
    const s64 step = has_stride ? stride : elem;
    const s64 count = step < -SPACE || step > SPACE ? 1 : n;  // a longer step leaves the space at once
    // With kind "u16", address A, count 3 and stride=8 this marks A, A+1, A+8, A+9, A+16 and A+17.
    // A negative stride walks downwards, and mark_at drops the elements that fall outside the
    // body.
    for (s64 k = 0; k < count; k++) mark_at(marks, size, at + k * step, elem);
}

// Marks what the engine's own stage data reads of this overlay through its descriptors.
void mark_stage_descriptors(const char *file_code, u8 *marks, size_t size) {
    char path[1024];
    snprintf(path, sizeof path, "%s/data/stages/%s.mvdt", mivo_content_engine_scripts(), file_code);
    char err[256];
    mvdt *f = mvdt_load(path, err, sizeof err);
    // Without a readable engine file nothing is marked, and the stage file is still written.
    if (!f) return;
    std::vector<char> text(DESCRIPTOR_TEXT);
    // The callers pass the value getter's result as the argument, so text has been filled before
    // this body runs. The one buffer is reused for each value.
    auto visit = [&](int kind) {
        if (kind == MVDT_WORD && text[0] == '@') mark_descriptor(marks, size, text.data(), 0);
    };
    for (int s = 0; s < mvdt_sections(f); s++) {
        // A section with columns is a table, visited cell by cell; one with none holds keys, each
        // with a list of values.
        if (const int cols = mvdt_columns(f, s)) {
            for (int r = 0; r < mvdt_rows(f, s); r++)
                for (int c = 0; c < cols; c++) visit(mvdt_row_value(f, s, r, c, nullptr, text.data(), text.size()));
            continue;
        }
        for (int k = 0; k < mvdt_keys(f, s); k++)
            for (int j = 0; j < mvdt_key_count(f, s, k); j++)
                visit(mvdt_key_value(f, s, k, j, nullptr, text.data(), text.size()));
    }
    mvdt_free(f);
}

// ---- Sections -------------------------------------------------------------------------------

void put_values(FILE *f, const char *key, const s16 *v, int n) {
    fprintf(f, "%s =", key);
    for (int i = 0; i < n; i++) fprintf(f, " %d", v[i]);
    fputc('\n', f);
}

void put_bytes(FILE *f, const char *key, const u8 *v, int n) {
    fprintf(f, "%s =", key);
    for (int i = 0; i < n; i++) fprintf(f, " %u", v[i]);
    fputc('\n', f);
}

// put is put_values or put_bytes, and v follows its element type, so one helper serves both the
// s16 and the u8 lists. A key is the light's name, an underscore and the part.
void put_key(FILE *f, const char *stem, const char *part, auto put, const auto *v, int n) {
    char key[32];
    snprintf(key, sizeof key, "%s_%s", stem, part);
    put(f, key, v, n);
}

// Writes the section only when the archive opens and its entry 1 parses as a sound bank; otherwise
// nothing is printed and the result is false.
bool bd_sounds(FILE *f, mivo_assets *assets, const char *path, int s) {
    mivo_archive *ar = mivo_assets_archive(assets, path);
    mivo_sound_bank bank{};
    if (!ar || !mivo_archive_sounds(ar, 1, &bank)) return false;
    // Starting at -1 leaves the pick list empty for a bank without cues.
    int highest = -1;
    for (int i = 0; i < bank.cue_count; i++)
        if (bank.cues[i].bank > highest) highest = bank.cues[i].bank;
    // Bank 0 goes on either the "always" or the "pick" line, never both. With a highest bank of 2,
    // stage 10 gets "always = 0" and "pick = 1 2", while stage 3 gets an empty "always" and "pick
    // = 0 1 2". The shift needs s within 0 to 31.
    const bool always = (ALWAYS_BANK0 >> s & 1) != 0;
    fprintf(f, "\n[sounds]   # stage_load's sound banks\nentry = 1\nalways =%s\npick =", always ? " 0" : "");
    for (int b = always ? 1 : 0; b <= highest; b++) fprintf(f, " %d", b);
    fputc('\n', f);
    mivo_sound_bank_free(&bank);
    return true;
}

void bd_chart(FILE *f, const char *section, const mivo_chart_def *c) {
    fprintf(f, "\n[%s]\nstart_tick = %d\ntotal_ticks = %d\nbeats = %d\npacked = %d\ncodes =", section, c->start_tick,
            c->total_ticks, c->beats, c->packed);
    for (int i = 0; i < c->code_count; i++) fprintf(f, " 0x%04x", c->codes[i]);
    fputc('\n', f);
}

void bd_floor(FILE *f, const mivo_floor_def *fl) {
    fprintf(f, "\n[floor]\nx0 = %d\nz0 = %d\nstep = %d\ncols = %u\nrows = %u\ntim = %d\ncolour = %s\n", fl->x0, fl->z0,
            fl->step, fl->cols, fl->rows, fl->tim, fl->colour ? "ncds" : "rgb");
    put_bytes(f, "rgb", fl->rgb, 3);
    put_values(f, "normal", fl->normal, 3);
    if (fl->eye_above) fputs("eye_above = 1\n", f);
    fputs("\n[floor_tiles: u0 v0 u1 v1 u2 v2 u3 v3 clut_row bin]   # row by row, cols a row; bin: the tile's word "
          "+0x1e (linked at 4095 - bin)\n",
          f);
    // Tiles go out in index order, row * cols + column: with 8 columns, t = 19 is row 2, column 3.
    // Tiles that were not drawn are written too, with MIVO_CONTENT_FLOOR_SKIP as their clut_row,
    // because a line's position is what places its tile.
    for (int t = 0; t < fl->cols * fl->rows; t++) {
        for (int k = 0; k < 8; k++) fprintf(f, "%u ", fl->uv[t * 8 + k]);
        fprintf(f, "%u %u\n", fl->clut_rows[t], fl->bins[t]);
    }
}

void bd_lights(FILE *f, const char *section, const char *note, const mivo_lights_def *set) {
    fprintf(f, "\n[%s]   # %s\n", section, note);
    for (int i = 0; i < 3; i++) {
        const mivo_light_def &l = set->light[i];
        const char *k = mivo_light_key_name(i);
        put_key(f, k, "lcm", put_values, l.lcm, 9);
        put_key(f, k, "bk", put_bytes, l.bk, 3);
        // A light carries either a ready direction matrix of nine values or the e0 and e2 triples;
        // the keys present in the file tell a reader which.
        if (l.has_dir) {
            put_key(f, k, "dir", put_values, l.dir, 9);
        } else {
            put_key(f, k, "e0", put_values, l.e0, 3);
            put_key(f, k, "e2", put_values, l.e2, 3);
        }
    }
}

void bd_retargets(FILE *f, const mivo_light_retarget *r, int n) {
    for (int i = 0; i < n; i++) {
        const char *trigger = mivo_light_trigger_name(r[i].trigger);
        fprintf(f, "\n[retarget]   # the overlay's targets for lights 1, 2 and 0 on a trigger\ntrigger = %s\n"
                   "interval = %d\nblends =%s%s%s\n",
                trigger ? trigger : "none", r[i].interval, r[i].blends & MIVO_LR_COLOUR ? " colour" : "",
                r[i].blends & MIVO_LR_MATRIX ? " matrix" : "", r[i].blends & MIVO_LR_EULER ? " euler" : "");
        // The beat is written for the two tier 2 triggers alone.
        if (r[i].trigger == MIVO_LR_TIER2_EARLY || r[i].trigger == MIVO_LR_TIER2_LATE) fprintf(f, "beat = %d\n", r[i].beat);
        // The bound of 3 matches the three light names that bd_lights also uses, whatever nkeys
        // says.
        for (int k = 0; k < r[i].nkeys && k < 3; k++) {
            const mivo_light_key &key = r[i].key[k];
            const char *stem = mivo_light_key_name(k);
            put_key(f, stem, "bk", put_bytes, key.bk, 3);
            put_key(f, stem, "lcm", put_values, key.lcm, 9);
            put_key(f, stem, "e0", put_values, key.e0, 3);
            put_key(f, stem, "e2", put_values, key.e2, 3);
        }
    }
}

// Turns runs of marked bytes into rows of an offset and hex text. body must point past the DBI
// header and hold at least marks.size() bytes. The section heading waits for the first marked
// byte, so a body without marks prints nothing.
void bd_disc_bytes(FILE *f, const char *code, const u8 *body, const std::vector<u8> &marks) {
    bool head = false;
    for (size_t i = 0; i < marks.size();) {
        if (!marks[i]) {
            i++;
            continue;
        }
        if (!head) {
            fprintf(f, "\n[disc_bytes: offset bytes]   # the overlay bytes data/stages/%s's disc descriptors read\n", code);
            head = true;
        }
        // A long run is split: marks on 0x10 to 0x59, 74 bytes, give a row at 0x10 with 64 bytes
        // and one at 0x50 with 10.
        size_t end = i;
        while (end < marks.size() && marks[end] && end - i < RUN_BYTES) end++;
        fprintf(f, "0x%zx \"", i);
        for (size_t k = i; k < end; k++) fprintf(f, "%02x", body[k]);
        fputs("\"\n", f);
        i = end;
    }
}

void bd_tables(FILE *f, const mivo_table_def *t, int n) {
    if (n <= 0) return;
    fputs("\n[tables]   # overlay data the stage's code reads, by name\n", f);
    for (int i = 0; i < n; i++) {
        fprintf(f, "%s =", t[i].name);
        for (int k = 0; k < t[i].count; k++) fprintf(f, " %u", t[i].v16[k]);
        fputc('\n', f);
    }
}

// Entry 0 of the stage archive, copied, through the resolver's archive: a disc folder holds the
// archive's file, a pack only its entries. The archive opened here is closed again.
std::vector<u8> read_overlay(mivo_assets *assets, const char *path) {
    std::vector<u8> out;
    if (!assets) return out;
    const int mark = mivo_assets_mark(assets);
    u32 n = 0;
    // The entry's bytes are copied before the release below, which closes the archive they were
    // read from.
    if (const u8 *entry = mivo_archive_raw(mivo_assets_archive(assets, path), 0, &n)) out.assign(entry, entry + n);
    mivo_assets_release_since(assets, mark);
    return out;
}

// Fills the record from the executable and the overlay. A part that cannot be found is not fatal:
// it keeps its empty state, and write_file leaves its section out.
void gather(stage_work *w, mivo_assets *assets, const mivo_exe *exe, int s, const char *code, const char *file_code,
            const char *path) {
    read_chart(exe, s, &w->chart[0]);
    read_chart(exe, s + MIVO_CONTENT_STAGES, &w->chart[1]);
    w->overlay = read_overlay(assets, path);
    const u8 *dbi = w->overlay.empty() ? nullptr : w->overlay.data();
    const size_t dbi_size = w->overlay.size();
    if (dbi && exe->data) {
        char why[MIVO_FLOOR_ERR];
        // A failed floor leaves present false, so the reason goes to the log as a warning and the
        // file simply has no [floor].
        if (!mivo_extract_floor(exe->data, exe->size, dbi, dbi_size, s, &w->floor, why, sizeof why))
            mivo_log_at(MIVO_LOG_WARNING, "content: %s: no floor (%s)\n", code, why[0] ? why : "the overlay is missing");
        mivo_extract_stage_lights(exe->data, exe->size, dbi, dbi_size, s, &w->lights, &w->lights_alt);
    } else {
        mivo_log_at(MIVO_LOG_WARNING, "content: %s: no floor (the overlay is missing)\n", code);
    }
    w->nretargets = mivo_extract_light_retargets(dbi, dbi_size, code, w->retargets, MIVO_CONTENT_RETARGETS);
    w->ntables = mivo_extract_stage_tables(dbi, dbi_size, code, w->tables, MIVO_CONTENT_TABLES);
    if (stage_run::is_overlay(dbi, dbi_size) && dbi_size > MIVO_DBI_HEADER) {
        // Sized for the body without the header, the layout mark_at measures its offsets in.
        w->marks.assign(dbi_size - MIVO_DBI_HEADER, 0);
        mark_stage_descriptors(file_code, w->marks.data(), w->marks.size());
    }
}

bool write_file(FILE *f, const stage_work *w, mivo_assets *assets, const mivo_exe *exe, int s, const char *code,
                const char *path) {
    fputs("# Generated from the disc's EXE by mivo_content_extract: game data, never commit.\n\n[stage]\n", f);
    fprintf(f, "id = %d\ncode = %s\n", s, code);
    mivo_content_put_text(f, "file", path);
    // Stage 3, for example, gets channels 3 and 19.
    fprintf(f, "music = %d %d   # the song's channel, the alternate's\n", s, s + 16);
    fprintf(f, "master = 0x%x   # the stage's master volume (stage_volume_table 0x80054fc0)\n",
            mivo_exe_u8(exe, VOLUMES + (u32)s));
    fprintf(f, "alt_volume = 0x%x   # the alternate song's CD volume, against the song's 0xe1 (0x80025404)\n",
            alt_volume(exe, s));
    fputs("shadows = all   # who casts a planar shadow: all, none, special (data/stages sets the others)\n", f);
    // The result is not used: a stage without a readable sound bank still gets its file, just
    // without [sounds].
    bd_sounds(f, assets, path, s);
    bd_chart(f, "chart", &w->chart[0]);
    bd_chart(f, "alt_chart", &w->chart[1]);
    if (s == 1) {
        fputs("\n[cue_remap: cue replacement]   # the dancers' clip sound cues played as the stage's own\n", f);
        for (const auto &row : CUE_REMAP) fprintf(f, "0x%x 0x%x\n", row[0], row[1]);
    }
    if (w->floor.present) bd_floor(f, &w->floor);
    if (w->lights.present)
        bd_lights(f, "lights", "the dancers' lights 1 and 2, then light 0 (the stage's): colour matrix, back colour, "
                  "direction or e0 / e2", &w->lights);
    if (w->lights_alt.present)
        bd_lights(f, "lights_alt", "the set the setup takes when dancer slot 0 is the CPU, or in practice and Dance "
                  "View when the active player is port 1", &w->lights_alt);
    bd_retargets(f, w->retargets, w->nretargets);
    // Marks exist only when the overlay is longer than its header, so the pointer past the header
    // is valid here.
    if (!w->marks.empty()) bd_disc_bytes(f, code, w->overlay.data() + MIVO_DBI_HEADER, w->marks);
    bd_tables(f, w->tables, w->ntables);
    // The stream's error flag stays set once a write fails, so this one test covers all the prints
    // above.
    return !ferror(f);
}

}  // namespace

// Entry for a single descriptor text, starting at nesting depth 0. marks must hold size bytes;
// they are only ever set, so calls can add up in one map.
void mivo_stage_mark_descriptor(u8 *marks, size_t size, const char *text) {
    if (marks && text) mark_descriptor(marks, size, text, 0);
}

// Checks the names first, then gathers, then writes. The answer tells a bad name, a file that
// could not be started and one that could not be completed apart.
int mivo_extract_stage_file(mivo_assets *assets, const mivo_exe *exe, const char *dir, int stage, const char *code,
                            const char *archive_path) {
    char file_code[MIVO_STAGE_CODE_MAX + 1];
    if (!mivo_content_code_file(code, MIVO_STAGE_CODE_MAX, file_code, sizeof file_code)) {
        mivo_log_at(MIVO_LOG_ERROR, "content: stage %d: the code \"%s\" cannot name a file\n", stage, code ? code : "");
        return MIVO_STAGE_BAD_NAME;
    }
    char path[MIVO_STAGE_PATH_MAX + 1];
    snprintf(path, sizeof path, "%s", archive_path ? archive_path : "");
    if (!mivo_content_text_ok(path)) {
        mivo_log_at(MIVO_LOG_ERROR, "content: %s: the archive path cannot be written (a quote or a line break)\n", code);
        return MIVO_STAGE_BAD_NAME;
    }
    if (!dir || !exe) return MIVO_STAGE_NO_FILE;
    char target[1024], tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    // snprintf returns the length it wanted, so a result at or above the buffer size means the
    // path was cut and must not be opened.
    if (snprintf(target, sizeof target, "%s/stages/%s.mvdt", dir, file_code) >= (int)sizeof target)
        return MIVO_STAGE_NO_FILE;
    // The parentheses zero the plain members. gather relies on this: with no overlay the floor and
    // light extraction never runs, and their present flags must already read false.
    stage_work *w = new (std::nothrow) stage_work();
    if (!w) {
        mivo_log_at(MIVO_LOG_ERROR, "content: %s: memory ran out\n", code);
        // Lets a caller that looks at errno after MIVO_STAGE_NO_FILE see the cause.
        errno = ENOMEM;
        return MIVO_STAGE_NO_FILE;
    }
    gather(w, assets, exe, stage, code, file_code, path);
    int answer = MIVO_STAGE_OK;
    if (FILE *f = mivo_content_file_open(target, tmp, sizeof tmp)) {
        const bool ok = write_file(f, w, assets, exe, stage, code, path);
        // The close runs after a failed write as well, with ok telling it whether the temporary
        // file may replace the target.
        if (!mivo_content_file_close(f, tmp, target, ok)) answer = MIVO_STAGE_NOT_CLOSED;
    } else {
        answer = MIVO_STAGE_NO_FILE;
    }
    delete w;
    return answer;
}
