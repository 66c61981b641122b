// settings_file.cpp -- the text of "settings.txt": one writer that serves the file and the
// fingerprint through a hashing sink, and a reader of whitespace-separated tokens.
//
// The reader takes its input as untrusted bytes: every read is bounded by the text's end, each
// token is cut at 63 characters and every number is checked against its field's range before
// it is stored, so no byte sequence can crash it or leave a value out of range.
#include "settings/settings_file.h"

#include "settings/paths.h"
#include "settings/settings_private.h"
#include "util/sink.h"
#include "util/utf8.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

using namespace settings_internal;

namespace {

// How a number read for a key is stored.
enum field_rule {
    FIELD_IGNORE = 0,  // outside lo..hi the field keeps its value
    FIELD_SWITCH = 1,  // any value becomes 0 or 1
    FIELD_CLAMP = 2,   // clamped to lo..hi
    FIELD_FIRST = 3,   // outside lo..hi becomes lo
};

// When a key's line is written.
enum field_written {
    FIELD_ALWAYS = 0,
    FIELD_NOT_NEGATIVE = 1,  // the value is 0 or more
    FIELD_NOT_ZERO = 2,      // the value is not 0
};

struct file_field {
    const char *key;      // the key in the file
    size_t offset;        // the int field it stores, from the start of the record
    int lo, hi;           // the range of the field
    field_rule read;      // how a read value is stored
    field_written write;  // when the line is written
    int initial;          // the value a fresh object holds
};

#define AT(field) offsetof(mivo_settings, field)

// The keys of the file in the order they are written: the one list of the int settings the file
// keeps, each with its range, its rules and its value in a fresh object.
constexpr file_field FILE_FIELDS[] = {
    {"render_scale", AT(render_scale), 0, 8, FIELD_IGNORE, FIELD_ALWAYS, 2},
    {"match_times", AT(match_times), 0, 3, FIELD_IGNORE, FIELD_ALWAYS, MIVO_MATCH_AUTO},
    {"window_type", AT(window_type), 0, 2, FIELD_IGNORE, FIELD_ALWAYS, MIVO_WINDOW_TYPE_WINDOWED},
    {"display_aspect", AT(display_aspect), 0, 4, FIELD_IGNORE, FIELD_ALWAYS, MIVO_DISPLAY_ASPECT_16_9},
    {"icon_text", AT(icon_text), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 0},
    {"music_volume", AT(audio.music), 0, 100, FIELD_CLAMP, FIELD_ALWAYS, 80},
    {"sfx_volume", AT(audio.sfx), 0, 100, FIELD_CLAMP, FIELD_ALWAYS, 90},
    {"show_fps", AT(display.show_fps), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 0},
    {"touch_buttons", AT(display.touch_buttons), 0, 2, FIELD_IGNORE, FIELD_ALWAYS, MIVO_TOUCH_AUTO},
    {"orientation", AT(orientation), 0, 1, FIELD_IGNORE, FIELD_ALWAYS, MIVO_ORIENT_LANDSCAPE},
    {"menu_confirm", AT(display.menu_confirm), 0, 1, FIELD_FIRST, FIELD_NOT_NEGATIVE, -1},
    {"menu_lettering", AT(display.menu_lettering), 0, 1, FIELD_FIRST, FIELD_ALWAYS, MIVO_MENU_LETTERING_CUSTOM},
    {"bg_active", AT(display.bg_active), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 0},
    {"bg_mute", AT(display.bg_mute), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 1},
    {"display_out", AT(display.display_out), 0, 1, FIELD_IGNORE, FIELD_ALWAYS, MIVO_DISPLAY_OUT_MIRROR},
    {"language", AT(display.language), 0, 5, FIELD_FIRST, FIELD_ALWAYS, 0},
    {"show_logos", AT(display.show_logos), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 1},
    {"show_intro", AT(display.show_intro), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 1},
    {"announce", AT(display.announce), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 1},
    {"show_score", AT(display.show_score), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 0},
    {"show_hud", AT(display.show_hud), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 1},
    {"difficulty", AT(difficulty), 0, 2, FIELD_IGNORE, FIELD_ALWAYS, MIVO_DIFFICULTY_DEFAULT},
    {"alt_song", AT(alt_song), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 0},
    {"mono", AT(mono), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 0},
    {"bt_delay", AT(bt_delay), -200, 500, FIELD_CLAMP, FIELD_NOT_ZERO, 0},
    {"show_prompt", AT(display.show_prompt), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 1},
    {"intro_poses", AT(display.intro_poses), 0, 1, FIELD_IGNORE, FIELD_NOT_NEGATIVE, -1},
    {"press_early", AT(display.press_early), 0, 5, FIELD_IGNORE, FIELD_NOT_ZERO, 0},
    {"dancer_roam", AT(display.dancer_roam), 0, 2, FIELD_IGNORE, FIELD_NOT_ZERO, 0},
    {"fever_skip", AT(display.fever_skip), 0, 1, FIELD_IGNORE, FIELD_NOT_ZERO, 0},
    {"loss_countdown", AT(display.loss_countdown), 0, 1, FIELD_IGNORE, FIELD_NOT_ZERO, 0},
    {"entered_steps", AT(display.entered_steps), 0, 1, FIELD_IGNORE, FIELD_NOT_ZERO, 0},
    {"attack_button", AT(display.attack_button), 0, 1, FIELD_IGNORE, FIELD_NOT_ZERO, 0},
    {"debug_tools", AT(display.debug_tools), 0, 1, FIELD_IGNORE, FIELD_NOT_NEGATIVE, -1},
    {"error_line", AT(display.error_line), 0, 1, FIELD_IGNORE, FIELD_NOT_NEGATIVE, -1},
    {"versus_unlock", AT(display.versus_unlock), 0, 1, FIELD_IGNORE, FIELD_NOT_NEGATIVE, -1},
    {"menu_help", AT(display.menu_help), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 0},
    {"vsync", AT(display.vsync), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 1},
    {"filter", AT(display.filter), 0, 1, FIELD_IGNORE, FIELD_ALWAYS, MIVO_FILTER_NEAREST},
    {"renderer", AT(display.renderer), 0, 3, FIELD_IGNORE, FIELD_ALWAYS, MIVO_RENDERER_VULKAN},
    {"renderer_chosen", AT(renderer_chosen), 0, 1, FIELD_SWITCH, FIELD_NOT_ZERO, 0},
    {"renderer_mobile", AT(mobile_renderer), 2, 3, FIELD_IGNORE, FIELD_NOT_ZERO, 0},
    {"render_hz", AT(display.render_rate), 0, 1000, FIELD_IGNORE, FIELD_ALWAYS, 60},
    {"lock_rate", AT(display.lock_rate), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 0},
    {"ps1_colour", AT(display.ps1_colour), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 0},
    {"dither", AT(display.dither), 0, 1, FIELD_SWITCH, FIELD_ALWAYS, 0},
    {"aspect", AT(display.aspect), 0, 1, FIELD_IGNORE, FIELD_ALWAYS, MIVO_ASPECT_FILL},
    {"projection", AT(display.projection), 0, 1, FIELD_IGNORE, FIELD_ALWAYS, MIVO_PROJECTION_ORIGINAL},
    {"depth", AT(display.depth), 0, 2, FIELD_IGNORE, FIELD_ALWAYS, MIVO_DEPTH_KIND_SORT},
    {"lighting", AT(display.lighting), 0, 2, FIELD_FIRST, FIELD_ALWAYS, MIVO_LIGHTING_ORIGINAL},
    {"fog", AT(display.fog), 0, 1, FIELD_IGNORE, FIELD_ALWAYS, MIVO_FOG_ORIGINAL},
    {"texturing", AT(display.texturing), 0, 1, FIELD_IGNORE, FIELD_ALWAYS, MIVO_TEXTURING_AFFINE},
    {"preset", AT(display.preset), 0, 4, FIELD_IGNORE, FIELD_ALWAYS, MIVO_PRESET_CUSTOM},
};

#undef AT

static_assert(sizeof FILE_FIELDS / sizeof FILE_FIELDS[0] == 53, "the file has 53 keyed fields");

constexpr const char *HEADING = "# zobranavelisk settings";
// The version the writer puts on the "input_map" line; readers do not use it.
constexpr int INPUT_MAP_VERSION = 3;
// Touch block values are written as integers in ten-thousandths.
constexpr float TOUCH_UNITS = 10000.0f;
// Tokens are cut at this many characters, brand and layout keys at MIVO_ICON_NAME - 1.
constexpr size_t TOKEN_MAX = 63;
// The render rates an older file stored by index.
constexpr int OLD_RATES[6] = {50, 60, 90, 120, 144, 0};

int *field_of(mivo_settings *s, const file_field &f) {
    return reinterpret_cast<int *>(reinterpret_cast<char *>(s) + f.offset);
}

int field_of(const mivo_settings *s, const file_field &f) {
    return *reinterpret_cast<const int *>(reinterpret_cast<const char *>(s) + f.offset);
}

bool written(const file_field &f, int v) {
    switch (f.write) {
    case FIELD_NOT_NEGATIVE: return v >= 0;
    case FIELD_NOT_ZERO: return v != 0;
    default: return true;
    }
}

int touch_units(float v) { return (int)(v * TOUCH_UNITS + 0.5f); }

void settings_emit(const mivo_settings *s, mivo_sink *o) {
    mivo_sink_printf(o, "%s\n", HEADING);
    for (const file_field &f : FILE_FIELDS) {
        int v = field_of(s, f);
        if (written(f, v)) mivo_sink_printf(o, "%s %d\n", f.key, v);
    }
    mivo_sink_printf(o, "window %d %d\n", s->window.width, s->window.height);
    if (s->window_placed) mivo_sink_printf(o, "window_at %d %d\n", s->window_x, s->window_y);
    if (s->window_maximised) mivo_sink_printf(o, "window_maximised 1\n");
    mivo_sink_printf(o, "output_res %d %d\n", s->output_res.width, s->output_res.height);
    for (int t = 0; t < 3; t++) {
        const mivo_resolution &r = s->window_by_type[t];
        if (r.width > 0) mivo_sink_printf(o, "window_of_type %d %d %d\n", t, r.width, r.height);
    }
    if (s->present_chosen) mivo_sink_printf(o, "present_mode %d\n", s->present_mode);
    mivo_sink_printf(o, "icon_brand %.23s\n", s->icon_brand[0] ? s->icon_brand : "auto");
    if (s->icon_brand_before[0])
        mivo_sink_printf(o, "icon_brand_before %.23s\n", s->icon_brand_before);
    for (const mivo_icon_layout &e : s->icon_layout)
        if (e.brand[0] && e.layout[0])
            mivo_sink_printf(o, "icon_layout %.23s %.23s\n", e.brand, e.layout);
    for (int u = 0; u < 2; u++)
        for (int b = 0; b < MIVO_TOUCH_BLOCKS; b++) {
            const float *v = s->touch_block[u][b];
            if (v[2] > 0.0f)
                mivo_sink_printf(o, "touch_block %d %d %d %d %d\n", u, b, touch_units(v[0]),
                                 touch_units(v[1]), touch_units(v[2]));
        }
    if (s->ps1_custom_valid && s->display.preset != MIVO_PRESET_PS1_CUSTOM) {
        mivo_sink_printf(o, "ps1_custom");
        for (int v : s->ps1_custom) mivo_sink_printf(o, " %d", v);
        mivo_sink_printf(o, "\n");
    }
    mivo_sink_printf(o, "input_map %d\n", INPUT_MAP_VERSION);
    for (int a = 0; a < MIVO_ACTION_COUNT; a++)
        mivo_sink_printf(o, "bind %d %d %d\n", a, s->input.key[a][0], s->input.key[a][1]);
}

// Whitespace-separated tokens and decimal numbers over a text of known length, read as the
// C library's "%63s" and "%d" read them: a number that cannot be read consumes nothing.
struct scanner {
    const char *p;    // next byte
    const char *end;  // one past the last byte

    static bool blank(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    void skip_blanks() {
        while (p < end && blank(*p)) p++;
    }

    // The next token, cut at `max` characters (the rest is the following token).
    bool token(std::string_view *out, size_t max) {
        skip_blanks();
        if (p == end) return false;
        const char *start = p;
        while (p < end && !blank(*p) && (size_t)(p - start) < max) p++;
        *out = std::string_view(start, (size_t)(p - start));
        return true;
    }

    // A signed decimal number; values beyond an int saturate.
    bool number(int *v) {
        skip_blanks();
        const char *q = p;
        bool negative = false;
        if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
        if (q == end || *q < '0' || *q > '9') return false;
        s64 acc = 0;
        for (; q < end && *q >= '0' && *q <= '9'; q++)
            if (acc <= (s64)1 << 32) acc = acc * 10 + (*q - '0');
        if (negative) acc = -acc;
        *v = acc < INT32_MIN ? INT32_MIN : acc > INT32_MAX ? INT32_MAX : (int)acc;
        p = q;
        return true;
    }

    // `n` numbers, stopping at the first that cannot be read; true when all were read.
    bool numbers(int *v, int n) {
        for (int i = 0; i < n; i++)
            if (!number(&v[i])) return false;
        return true;
    }

    // A brand or layout key, cut at MIVO_ICON_NAME - 1 characters, into a terminated buffer.
    bool name(char out[MIVO_ICON_NAME]) {
        std::string_view t;
        if (!token(&t, MIVO_ICON_NAME - 1)) return false;
        memset(out, 0, MIVO_ICON_NAME);
        memcpy(out, t.data(), t.size());
        return true;
    }
};

// What the reader gathers for the input map before deciding which form the file used.
struct map_reading {
    mivo_input_map map;          // bind lines, over the default map
    int legacy[MIVO_KEY_COUNT];  // an older file's pad bits per key, -1 none
    bool legacy_mark;            // a "key" line was read
    bool bind_mark;              // a bind line other than ESCAPE's was read
    bool escape_mark;            // ESCAPE's bind line was read
    bool menu_mark;              // a menu direction's bind line was read
};

void store_field(mivo_settings *s, const file_field &f, int v) {
    int *field = field_of(s, f);
    switch (f.read) {
    case FIELD_SWITCH: *field = v != 0; break;
    case FIELD_CLAMP: *field = clampi(v, f.lo, f.hi); break;
    case FIELD_FIRST: *field = v >= f.lo && v <= f.hi ? v : f.lo; break;
    default:
        if (v >= f.lo && v <= f.hi) *field = v;
        break;
    }
}

void read_bind(scanner *in, map_reading *m) {
    int v[3];
    if (!in->numbers(v, 3)) return;
    int a = v[0];
    if (a == MIVO_ACTION_ESCAPE) {
        m->escape_mark = true;
    } else {
        m->bind_mark = true;
        if (a >= MIVO_ACTION_MENU_UP && a <= MIVO_ACTION_MENU_RIGHT) m->menu_mark = true;
    }
    // Out-of-range keys become empty places; a second key equal to the first is dropped.
    if (a >= 0 && a < MIVO_ACTION_COUNT) mivo_input_map_set(&m->map, a, v[1], v[2]);
}

// One keyed line or one older form; false when the reading must stop as at the end.
bool read_entry(mivo_settings *s, scanner *in, std::string_view key, map_reading *m) {
    int v[MIVO_PRESET_VALUES];
    for (const file_field &f : FILE_FIELDS)
        if (key == f.key) {
            if (in->number(&v[0])) store_field(s, f, v[0]);
            return true;
        }
    // No display offers a side past the largest framebuffer's: such a size is damage.
    auto window_side = [](int n) { return n > 0 && n <= MIVO_FRAME_SIDE_MAX; };
    if (key == "window") {
        if (in->numbers(v, 2) && window_side(v[0]) && window_side(v[1])) s->window = {v[0], v[1]};
    } else if (key == "window_at") {
        if (in->numbers(v, 2) && std::abs(v[0]) <= MIVO_WINDOW_PLACE_MAX && std::abs(v[1]) <= MIVO_WINDOW_PLACE_MAX)
            s->window_x = v[0], s->window_y = v[1], s->window_placed = true;
    } else if (key == "window_maximised") {
        if (in->number(&v[0])) s->window_maximised = v[0] == 1;
    } else if (key == "output_res") {
        if (in->numbers(v, 2) && v[0] >= 0 && v[1] >= 0) s->output_res = {v[0], v[1]};
    } else if (key == "window_of_type") {
        if (in->numbers(v, 3) && v[0] >= 0 && v[0] <= 2 && window_side(v[1]) && window_side(v[2]))
            s->window_by_type[v[0]] = {v[1], v[2]};
    } else if (key == "resolution") {
        // Older files stored the framebuffer itself; its height gives the render scale.
        if (in->numbers(v, 2) && v[0] > 0 && v[1] > 0)
            s->render_scale = v[1] < 256 ? 1 : v[1] / 256 < 8 ? v[1] / 256 : 8;
    } else if (key == "window_scale" || key == "icon_set") {
        in->number(&v[0]);
    } else if (key == "present_mode") {
        if (in->number(&v[0]) && v[0] >= 0 && v[0] <= 2) {
            s->present_chosen = true;
            s->present_mode = v[0] == MIVO_PRESENT_STRETCH ? MIVO_PRESENT_STRETCH : MIVO_PRESENT_FIT;
        }
    } else if (key == "icon_brand") {
        in->name(s->icon_brand);
    } else if (key == "icon_brand_before") {
        in->name(s->icon_brand_before);
    } else if (key == "icon_layout") {
        char brand[MIVO_ICON_NAME], layout[MIVO_ICON_NAME];
        if (in->name(brand) && in->name(layout)) icon_layout_put(s, brand, layout);
    } else if (key == "touch_block") {
        if (in->numbers(v, 5) && v[0] >= 0 && v[0] <= 1 && v[1] >= 0 && v[1] < MIVO_TOUCH_BLOCKS) {
            float b[3] = {(float)v[2] / TOUCH_UNITS, (float)v[3] / TOUCH_UNITS,
                          (float)v[4] / TOUCH_UNITS};
            mivo_settings_set_touch_block(s, v[0], v[1], b);
        }
    } else if (key == "render_rate") {
        if (in->number(&v[0]) && v[0] >= 0 && v[0] <= 5) s->display.render_rate = OLD_RATES[v[0]];
    } else if (key == "ps1_custom") {
        if (in->numbers(v, MIVO_PRESET_VALUES)) {
            memcpy(s->ps1_custom, v, sizeof s->ps1_custom);
            s->ps1_custom_valid = 1;
        }
    } else if (key == "input_map") {
        return in->number(&v[0]);
    } else if (key == "bind") {
        read_bind(in, m);
    } else if (key == "key") {
        if (in->numbers(v, 2) && v[0] >= 0 && v[0] < MIVO_KEY_COUNT) {
            m->legacy[v[0]] = v[1];
            m->legacy_mark = true;
        }
    }
    return true;
}

// The input map the file's lines amount to.
void finish_map(mivo_settings *s, map_reading *m) {
    if (m->legacy_mark) {
        // An older per-key file: its bind lines, if any, are of no account. Its entries can
        // leave BACK, PAUSE or the menu directions without a key, so the map is completed as a
        // map of bind lines is: what is saved from it then reads back the same.
        mivo_input_map_from_legacy(&m->map, m->legacy);
        mivo_input_map_add_escape(&m->map);
    } else if (m->bind_mark || m->escape_mark) {
        if (!m->menu_mark)
            for (int a = MIVO_ACTION_MENU_UP; a <= MIVO_ACTION_MENU_RIGHT; a++)
                mivo_input_map_set(&m->map, a, MIVO_INPUT_NONE, MIVO_INPUT_NONE);
        mivo_input_map_add_escape(&m->map);
    } else {
        mivo_input_map_default(&m->map);
    }
    s->input = m->map;
}

// Older preset forms, then a preset whose values were edited by hand becomes CUSTOM.
void finish_preset(mivo_settings *s) {
    int &preset = s->display.preset;
    if (preset == MIVO_PRESET_ORIGINAL && s->render_scale == 2) s->render_scale = 1;
    if (preset == MIVO_PRESET_PERFORMANCE && s->render_scale == 1) s->render_scale = 0;
    if (preset == MIVO_PRESET_ENHANCED && (s->display.renderer == MIVO_RENDERER_GL ||
                                           s->display.renderer == MIVO_RENDERER_VULKAN))
        g_enhanced_renderer = s->display.renderer;
    if ((preset == MIVO_PRESET_ORIGINAL || preset == MIVO_PRESET_ENHANCED ||
         preset == MIVO_PRESET_PERFORMANCE) &&
        !matches_preset(s, preset))
        preset = MIVO_PRESET_CUSTOM;
}

// The keys the reader takes beside FILE_FIELDS' (read_entry), older forms included.
constexpr const char *OTHER_KEYS[] = {"window", "window_at", "window_maximised", "output_res", "window_of_type", "resolution", "window_scale",
                                      "icon_set", "present_mode", "icon_brand", "icon_brand_before", "icon_layout",
                                      "touch_block", "render_rate", "ps1_custom", "input_map", "bind", "key"};

bool settings_key(std::string_view word) {
    for (const file_field &f : FILE_FIELDS)
        if (word == f.key) return true;
    for (const char *k : OTHER_KEYS)
        if (word == k) return true;
    return false;
}

// Whether a file's text is a settings file, the engine's own or one the player edited: the
// heading (which an editor may have given a byte-order mark or CRLF line ends, or the player
// removed), or else lines that begin with the reader's keys, at least half of those that are
// not blank or "#" notes, or nothing but blanks (emptied to start afresh: nothing to keep).
// Anything else is somebody else's file that happens to bear the name.
bool settings_text(const u8 *data, size_t size, const void *) {
    const char *encoding = nullptr;
    size_t skip = mivo_text_start(data, size, &encoding);
    if (encoding) return false;
    std::string_view text((const char *)data + skip, size - skip);
    std::string_view heading(HEADING);
    if (text.substr(0, heading.size()) == heading) {
        std::string_view after = text.substr(heading.size());
        if (after.empty() || after[0] == '\n' || after.substr(0, 2) == "\r\n") return true;
    }
    int lines = 0, keyed = 0, notes = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        size_t from = line.find_first_not_of(" \t\r\v\f");
        if (from == std::string_view::npos) continue;
        if (line[from] == '#') {
            notes++;
            continue;
        }
        line = line.substr(from);
        lines++;
        if (settings_key(line.substr(0, line.find_first_of(" \t\r\v\f")))) keyed++;
    }
    return lines + notes == 0 || (keyed > 0 && keyed * 2 >= lines);
}

bool save_emitted(const mivo_settings *s, const char *path) {
    // A link to a file that is no settings file is replaced, never written through.
    // A file of that name that is not a settings file (the user's own, in a folder given with
    // --settings) is left alone.
    if (mivo_foreign_file(path, settings_text, nullptr, "a settings file") ||
        !mivo_release_foreign_link(path, settings_text, nullptr, "a settings file"))
        return false;
    return mivo_sink_write_atomic(
        path, [](mivo_sink *o, const void *ctx) { settings_emit((const mivo_settings *)ctx, o); }, s);
}

}  // namespace

void settings_internal::set_file_defaults(mivo_settings *s) {
    for (const file_field &f : FILE_FIELDS) *field_of(s, f) = f.initial;
}

void settings_internal::copy_file_fields(mivo_settings *dst, const mivo_settings *src) {
    for (const file_field &f : FILE_FIELDS) *field_of(dst, f) = field_of(src, f);
}

bool mivo_settings_save(const mivo_settings *s, const char *path) {
    if (!s || !path) return false;
    return save_emitted(s, path);
}

bool mivo_settings_save_with_projection(const mivo_settings *s, const char *path,
                                        int projection, int preset) {
    if (!s || !path) return false;
    mivo_settings copy = *s;
    copy.display.projection = projection;
    copy.display.preset = preset;
    return save_emitted(&copy, path);
}

u64 mivo_settings_fingerprint(const mivo_settings *s, int projection, int preset) {
    if (!s) return 0;
    mivo_settings copy = *s;
    if (projection >= 0) {
        copy.display.projection = projection;
        copy.display.preset = preset;
    }
    mivo_sink o;
    mivo_sink_init(&o, nullptr);
    settings_emit(&copy, &o);
    return o.hash;
}

bool mivo_settings_load(mivo_settings *s, const char *path) {
    if (!s || !path) return false;
    blob b{};
    char err[MIVO_PATH_MAX + 200];
    if (!blob_read_file_max(&b, path, MIVO_SETTINGS_FILE_MAX, err, sizeof err)) {
        const int e = errno;
        if (err[0]) mivo_log_at(MIVO_LOG_WARNING, "settings: %s; the defaults stand\n", err);
        errno = e;
        return false;
    }
    const char *encoding = nullptr;
    mivo_text_start(b.data, b.size, &encoding);
    if (encoding) {
        mivo_log_at(MIVO_LOG_WARNING, "settings: %s is saved as %s, which the engine does not read; the defaults stand\n",
                    path, encoding);
        blob_free(&b);
        // Counted as a file that cannot be read: the player's text in it is not written over.
        errno = EILSEQ;
        return false;
    }
    bool ok = mivo_settings_load_text(s, (const char *)b.data, b.size);
    blob_free(&b);
    return ok;
}

bool mivo_settings_load_text(mivo_settings *s, const char *text, size_t n) {
    if (!s || (!text && n > 0)) return false;
    map_reading m{};
    mivo_input_map_default(&m.map);
    for (int &v : m.legacy) v = MIVO_INPUT_NONE;
    scanner in{text + mivo_text_start(text, n, nullptr), text + n};
    std::string_view key;
    // The aspect the player chose is kept as written: a window size of another aspect (none of
    // the chosen one fits the desktop) does not decide it. Only a file without one (an older
    // version's) takes it from the window.
    const int aspect_before = s->display_aspect;
    s->display_aspect = -1;
    while (in.token(&key, TOKEN_MAX))
        if (!read_entry(s, &in, key, &m)) break;
    finish_map(s, &m);
    finish_preset(s);
    if (s->display_aspect < 0) {
        const int aspect = mivo_display_aspect_of(s->window.width, s->window.height);
        s->display_aspect = aspect >= 0 ? aspect : aspect_before;
    }
    // The framebuffer is always reported anew after a load, whatever the handler answers.
    s->resolution = {0, 0};
    recompute_framebuffer(s);
    s->changes = MIVO_SETTING_RESIZE | MIVO_SETTING_REPROJECT;
    return true;
}

bool mivo_settings_file_foreign(const char *path) {
    struct stat st;
    if (!path || lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
    if ((u64)st.st_size > MIVO_SETTINGS_FILE_MAX) return true;
    blob b{};
    const bool foreign = blob_read_file_max(&b, path, MIVO_SETTINGS_FILE_MAX, nullptr, 0) &&
                         !settings_text(b.data, b.size, nullptr);
    blob_free(&b);
    return foreign;
}

const char *mivo_settings_default_path(void) { return mivo_default_settings_path(); }
