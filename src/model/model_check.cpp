// model_check.cpp -- the model checker: the slot states (0 stand-in, 1 its own by name, 2 a
// [clips] row), the dancer build and the slot table.
#include "model/model_check.h"

#include "model/gltf_dancer.h"
#include "model/own_stage.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Loads a glTF dancer, settles which animation each clip slot plays and reports the outcome as
// text lines through a callback. Slots are claimed first by animation name, then by [clips] rows,
// and the table is completed before the dancer is built from it. Two parallel tables carry the
// result to the report: state says how a slot was claimed, o.slot_anim which animation it has. A
// failed read or build ends the check at once, while a bad row only turns the final answer false.
void tell(mivo_say_fn say, void *user, int level, const char *fmt, ...) MIVO_PRINTF(4, 5);
void tell(mivo_say_fn say, void *user, int level, const char *fmt, ...) {
    if (!say) return;
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    say(user, level, text);
}

// A whole cell read as a slot number with base detection (decimal, 0x hexadecimal, leading 0
// octal), else as a slot label; -1 for neither.
int slot_of(const char *cell) {
    if (!cell[0]) return -1;
    char *end = nullptr;
    // Base 0 makes 010 slot 8 and 0x10 slot 16. A value too large for long comes back as its
    // limit, so the range test below refuses it too.
    long v = strtol(cell, &end, 0);
    // Only a cell used up to its last character counts as a number: 12a goes on to the label
    // lookup, while a number out of range gives -1 without one.
    if (end != cell && !*end) return v >= 0 && v < MIVO_DANCER_CLIP_SLOTS ? (int)v : -1;
    return mivo_dancer_clip_slot(cell);
}

// Owns the parsed file, the mesh and the animation, so the early returns of the check release
// them. The destructor body runs before the unique_ptr members delete their objects, so the free
// functions still get live structs.
struct built {
    mivo_gltf g{};
    std::unique_ptr<mivo_mesh> m{new mivo_mesh()};
    std::unique_ptr<mivo_anim> a{new mivo_anim()};
    ~built() {
        mivo_mesh_free(m.get());
        mivo_anim_free(a.get());
        mivo_gltf_free(&g);
    }
};

}  // namespace

bool mivo_model_check(const char *glb, const mivo_clip_row *clips, int rows, mivo_say_fn say, void *user,
                      int *filled) {
    if (filled) *filled = 0;
    const char *name = glb ? glb : "?";
    blob file{};
    char err[MIVO_PATH_MAX + 200] = "";
    if (!glb || !blob_read_file_max(&file, glb, MIVO_FILE_READ_MAX, err, sizeof err)) {
        if (err[0])
            tell(say, user, MIVO_SAY_ERROR, "%s", err);
        else
            tell(say, user, MIVO_SAY_ERROR, "%s: cannot be read", name);
        return false;
    }
    built b;
    bool read = mivo_gltf_read(&b.g, file.data, file.size, err, sizeof err);
    // Released before the verdict is tested, so both outcomes free it; g must hold nothing that
    // points into these bytes.
    blob_free(&file);
    if (!read) {
        tell(say, user, MIVO_SAY_ERROR, "%s: %s", name, err);
        return false;
    }
    const mivo_gltf &g = b.g;
    int state[MIVO_DANCER_CLIP_SLOTS] = {};
    mivo_dancer_gltf_opts o{};
    // 0 is a valid animation index, so -1 has to mark a slot without a choice.
    for (int &s : o.slot_anim) s = -1;
    for (int i = 0; i < g.animation_count; i++) {
        int s = mivo_dancer_clip_slot(g.animation[i].name);
        if (s >= 0) state[s] = 1;
    }
    bool rows_ok = true;
    for (int r = 0; clips && r < rows; r++) {
        int s = slot_of(clips[r].slot);
        if (s < 0) {
            tell(say, user, MIVO_SAY_ERROR, "[clips] %s: not a clip slot (0 .. 83 or a label)", clips[r].slot);
            // A bad row is noted and passed over, so one run reports all of them.
            rows_ok = false;
            continue;
        }
        int anim = -1;
        // The loop has no break: of several animations with the same name the last one is taken.
        for (int i = 0; i < g.animation_count; i++)
            if (!strcmp(g.animation[i].name, clips[r].anim)) anim = i;
        if (anim < 0) {
            tell(say, user, MIVO_SAY_ERROR, "[clips] %s: the model has no animation named %s", clips[r].slot,
                 clips[r].anim);
            rows_ok = false;
            continue;
        }
        // A row overrides a name match, and a later row for the same slot overrides an earlier
        // one.
        o.slot_anim[s] = anim;
        state[s] = 2;
    }
    // Comes after the rows, whose choices it receives in o.slot_anim, and before the build, which
    // is given the same table.
    mivo_dancer_gltf_slots(&g, o.slot_anim, nullptr);
    if (!mivo_dancer_from_gltf(b.m.get(), b.a.get(), &g, &o, err, sizeof err)) {
        tell(say, user, MIVO_SAY_ERROR, "%s: %s", name, err);
        return false;
    }
    tell(say, user, MIVO_SAY_NOTE, "%s: %d joints, %d triangles, %d skins, %d animations", name, b.m->node_count,
         b.m->native_face_count, g.skin_count, g.animation_count);
    // Texture coordinates the file has and the round leaves out: its pictures would sit wrong.
    if (g.uv_unread > 0)
        tell(say, user, MIVO_SAY_WARNING,
             "%s: the texture coordinates (TEXCOORD_0) of %d primitive%s do not read: they are drawn untextured", name,
             g.uv_unread, g.uv_unread == 1 ? "" : "s");
    if (g.uv_other_set > 0)
        tell(say, user, MIVO_SAY_WARNING,
             "%s: %d material%s take%s another set of texture coordinates than TEXCOORD_0, which is the only set read: "
             "they are drawn by TEXCOORD_0",
             name, g.uv_other_set, g.uv_other_set == 1 ? "" : "s", g.uv_other_set == 1 ? "s" : "");
    std::vector<bool> played((size_t)g.animation_count, false);
    int own = 0, stand_in = 0, unused = 0;
    for (int s = 0; s < MIVO_DANCER_CLIP_SLOTS; s++) {
        if (state[s] && o.slot_anim[s] >= 0 && o.slot_anim[s] < g.animation_count) played[(size_t)o.slot_anim[s]] = true;
        if (state[s]) own++;
        else if (o.slot_anim[s] >= 0) stand_in++;
    }
    for (int i = 0; i < g.animation_count; i++)
        if (!played[(size_t)i]) {
            unused++;
            tell(say, user, MIVO_SAY_WARNING,
                 "animation %s: no slot plays it by its name (name it after a slot, or give it a [clips] row)",
                 g.animation[i].name);
        }
    // Indexed by state, so the order must stay that of the values 0, 1 and 2.
    static const char *const STATE[] = {"stand-in:", "its own:", "[clips]: "};
    for (int s = 0; s < MIVO_DANCER_CLIP_SLOTS; s++) {
        int anim = o.slot_anim[s];
        tell(say, user, MIVO_SAY_NOTE, "  slot %2d %-10s %s %s", s, mivo_dancer_clip_label(s), STATE[state[s]],
             anim >= 0 && anim < g.animation_count ? g.animation[anim].name : "(none)");
    }
    if (g.animation_count == 0)
        tell(say, user, MIVO_SAY_WARNING, "%s: no animations: the dancer stands in its rest pose", name);
    else if (!state[MIVO_SLOT_WAIT])
        tell(say, user, MIVO_SAY_WARNING,
             "%s: no idle (WAIT): the first animation stands in for every slot without its own", name);
    tell(say, user, own == MIVO_DANCER_CLIP_SLOTS ? MIVO_SAY_NOTE : MIVO_SAY_WARNING,
         "%s: %d of %d clip slots have an animation of their own, %d play a stand-in; %d animations unused", name, own,
         MIVO_DANCER_CLIP_SLOTS, stand_in, unused);
    if (filled) *filled = own;
    return rows_ok;
}

bool mivo_mod_check(const char *dir, const char *engine_scripts, mivo_mod_report *report, mivo_say_fn say,
                    void *user) {
    static const mivo_mod_checkers checkers = {mivo_model_check, mivo_stage_mesh_check};
    return mivo_mod_check_with(dir, engine_scripts, &checkers, report, say, user);
}
