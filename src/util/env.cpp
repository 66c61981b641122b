// env.cpp -- the table of the environment switches and the one road that reads them.
#include "util/env.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

// Grouped as a reader looks for them: the game and its data, the folders, the window and
// back ends, then what tests, tools and the picture gallery use.
const mivo_env_switch SWITCHES[] = {
    // ---- the game and its data ----
    {"MIVO_DISC", "the disc (a dump or a disc folder), as --disc", "the remembered disc"},
    {"MIVO_PACK", "the game data pack, as --pack", "none"},
    {"MIVO_BATTLE", "set and not 0: as --battle, straight into a round", "the title"},
    {"MIVO_AUTO", "an automation script, as --auto", "none"},
    {"MIVO_AUTOPLAY", "low, good, best or 1: player 1 plays itself, as --autoplay", "off"},
    {"MIVO_TOUCH_SIM", "set and not 0: a touch screen simulated with the mouse, as --touch-sim", "off"},
    {"MIVO_STRICT_DATA", "set and not starting with 0: game-data problems stop the start with exit 3", "they are logged"},
    {"MIVO_NO_PICKER", "set: the disc window never opens by itself", "it opens when no disc is known"},
    // ---- folders ----
    {"MIVO_PACKS_DIR", "the folder of imported packs", "packs/ in the data folder"},
    {"MIVO_MODS", "the folder of installed mods", "mods/ in the configuration folder"},
    {"MIVO_FONTS", "the folder of the TrueType faces", "fonts/ beside the program"},
    {"MIVO_SCRIPTS", "the content folder the game's content is extracted to and read from", "one per edition in the data folder"},
    {"MIVO_ENGINE_SCRIPTS", "the engine's scripts folder", "scripts/ beside the program"},
    {"MIVO_CUSTOM_STAGES", "a custom-stages file read instead of the mods' custom_stages.lua", "the mods'"},
    {"XDG_CONFIG_HOME", "the base of the configuration folder", "~/.config"},
    {"XDG_DATA_HOME", "the base of the data folder", "~/.local/share"},
    {"XDG_STATE_HOME", "the base of the state folder (the log)", "~/.local/state"},
    {"APPDATA", "the base of the configuration folder when XDG_CONFIG_HOME is not set", "the home folder's"},
    {"HOME", "the home folder", "USERPROFILE, else ."},
    {"USERPROFILE", "the home folder when HOME is not set", "."},
    // ---- window, renderer and back ends ----
    {"MIVO_RENDERER", "gl, vk or software: the back end, over the settings'", "the settings' choice"},
    {"MIVO_RENDERER_BENCH", "0: no renderer benchmark; another value: measure again", "measured once"},
    {"MIVO_PRESENT_GL", "1: the software picture is presented through OpenGL", "SDL's renderer"},
    {"MIVO_PRESENT_TEXTURES", "the number of textures the present cycles through", "1 on SDL's software renderer, else the most"},
    {"MIVO_GLES", "1: OpenGL ES before desktop OpenGL; 2: OpenGL ES 2.0", "desktop OpenGL first"},
    {"MIVO_GL_FETCH", "0: no blending in the programs (framebuffer fetch)", "used where the driver has it"},
    {"MIVO_GL_BARRIER", "0: no texture barrier for the exact average blend", "used where the driver has it"},
    {"MIVO_GL_ORDER", "1 or 0: OpenGL keeps the painter's order through the depth buffer, or not", "on OpenGL ES 3"},
    {"MIVO_VK_DEVICE", "N: the Vulkan device of index N is chosen", "a discrete GPU, else an integrated one, else any"},
    {"MIVO_VK_PART_DRAWS", "draws per part of a Vulkan frame (0: one submission)", "parts on a CPU device"},
    {"MIVO_VK_REGROUP", "0: Vulkan draws are not regrouped", "regrouped"},
    {"MIVO_VK_FRAMES", "1: one Vulkan frame in flight", "two"},
    {"MIVO_VK_TILING", "optimal: Vulkan attachments keep optimal tiling", "linear where the driver pads optimal ones"},
    {"MIVO_VK_ORDER", "0: Vulkan keeps the submission order", "the painter's order through the depth buffer"},
    {"MIVO_VK_THREAD", "0: Vulkan submits on the main thread", "a thread of its own"},
    {"MIVO_VK_SWAPCHAIN", "1: Vulkan presents through its swapchain on a CPU device", "into the window's memory"},
    {"MIVO_VK_BLIT", "1: a CPU device presents an unturned picture by a blit, as a GPU does", "the picture program"},
    {"MIVO_GPU_MESH", "0 or another value: the GPU mesh path off or on, over the settings", "the settings decide"},
    {"MIVO_GPU_FLOOR", "0: the floor is drawn by the CPU", "by the GPU where it can"},
    {"MIVO_FLAT_LAYER", "0: no flat layer; another value: always one", "when the window's picture differs from the frame"},
    {"MIVO_MESH_THREADS", "threads the scene's meshes are emitted on", "by the processors"},
    {"MIVO_RASTER_THREADS", "threads of the software rasteriser", "by the processors"},
    {"MIVO_NO_FAST_SPRITES", "set: sprites take the general rasteriser", "the fast path"},
    {"MIVO_TEX_KEEP", "set and not 0: textures the GPU holds keep their pixels in memory too", "given up after use"},
    {"MIVO_NO_PANORAMA", "set: no stage panorama", "drawn"},
    {"MIVO_UNLIT", "set: no stage lights", "lit"},
    {"MIVO_HINGE", "a simulated fold hinge: across F[,T], along F[,T] or x,y,w,h", "none"},
    {"MIVO_ORIENTATIONS", "the orientations the window allows (SDL's words)", "landscape, or portrait for a tall window"},
    {"MIVO_MOBILE_SIM", "1 phone or 2 tablet: a mobile device simulated", "the desktop"},
    {"MIVO_BLUETOOTH",
     "set and not 0: the audio output counts as Bluetooth: the dancers' sound cues lead by the output's own latency "
     "as well as by the output delay the player set (which counts on every output), and the menus' `bluetooth` and "
     "`tells_bluetooth` conditions hold",
     "not Bluetooth: the system is not asked"},
    {"LIBGL_ALWAYS_SOFTWARE", "Mesa's switch: when set, OpenGL is known to run on the processor", "asked of SDL"},
    {"GALLIUM_DRIVER", "Mesa's driver: llvmpipe or softpipe means OpenGL runs on the processor", "asked of SDL"},
    {"SDL_VIDEODRIVER", "SDL's video driver: offscreen or dummy skip the renderer benchmark", "SDL's choice"},
    // ---- tests, tools and the picture gallery ----
    {"MIVO_VK_FAKE_LOSS", "N: from loop N on, the Vulkan device reports itself lost (a test hook)", "never"},
    {"MIVO_FAKE_PAD_LOSS", "N: from battle tick N on, player 1's controller counts as unplugged (a test hook)", "never"},
    {"MIVO_SHOT_WINDOW", "set and not 0: an automation shot is the window as shown, with the UI boxes in <picture>.json", "the renderer's frame"},
    {"MIVO_SHOT_SHOWN", "a file that receives the picture as presented (the window as shown, on every back end) when the --shot picture is taken", "none"},
    {"MIVO_SETUP_SHOT", "a file that receives the disc window's first page", "none"},
    {"MIVO_SETUP_DROP", "a file dropped on the disc window; after an import, exit 0 instead of starting again", "none"},
    {"MIVO_SETUP_REPLACE", "y or n: the disc window's answer to making an existing pack again", "asked"},
    {"MIVO_SETUP_LANG", "0..5: the disc window's language", "the system's"},
    {"MIVO_IMPORT_FAIL", "a text id: the import-failed dialog opens once with it as the reason", "none"},
    {"MIVO_DVIEW_PRESET", "the Dance View's first preset", "0"},
    {"MIVO_DVIEW_CAM", "the Dance View's first camera", "0"},
    {"MIVO_DVIEW_FREE", "1: the Dance View starts with the free camera", "off"},
    {"MIVO_DVIEW_MENU", "1: the Dance View starts with its menu open", "off"},
    {"MIVO_TOUCH_EDIT", "1: the touch-button editor opens once, when the touch controls first show", "off"},
    {"MIVO_TOUCH_LOG", "1: touch events are logged", "off"},
    {"MIVO_SLOW_IO", "RATE[,MS]: reads simulate slow storage (MB/s, milliseconds a request)", "off"},
    {"MIVO_SCRIPT_PROF", "set and not starting with 0: the script profile on standard error at exit", "off"},
    {"MIVO_TEXT_LOG", "set and not 0: the text drawing is logged", "off"},
    {"MIVO_TIMING_LOG", "set: timing lines in the log", "off"},
    {"MIVO_TRACE", "a file that receives the per-frame trace", "none"},
    {"MIVO_TRACE_DRAW", "set and not 0: the renderer's draw trace and measured meshes", "off"},
    {"MIVO_INPUT_LOG", "a file that receives the battle's input log", "none"},
    {"MIVO_FORCE_TIER", "a stage tier over the stage's own, then ,TICK:TIER pairs", "the stage's"},
    {"MIVO_POLY_DUMP", "a file, or auto, that receives the polygon dump of the shot's frame", "none"},
    {"MIVO_MEM_LOG", "a battle tick at which the Vulkan memory report is logged once", "none"},
    {"MIVO_GPU_MESH_CHECK", "set and not 0: the GPU mesh path compared with the CPU one every 250 ticks", "off"},
};

// Linear scan with an exact, case-sensitive strcmp, so "mivo_gles" does not match "MIVO_GLES". The
// pointer returned points into the constant table and stays valid for the whole run. If a name
// stood in two rows, the first would win.
const mivo_env_switch *find(const char *name) {
    // The null test comes before strcmp in the condition because strcmp on a null pointer is
    // undefined. A null name therefore fails on every row and falls through to the null return.
    for (const mivo_env_switch &s : SWITCHES)
        if (name && strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

}  // namespace

// The caller gets the table itself, not a copy, so nothing is to be freed. The table has no
// closing null row: the length in count is the only way to know where to stop. A null count is
// accepted and just leaves the length out.
const mivo_env_switch *mivo_env_switches(int *count) {
    // The length comes from the array's own size, so a new row is counted without touching
    // anything else. This works only where SWITCHES is visible as an array; on the returned
    // pointer the same division would give a wrong number.
    if (count) *count = (int)(sizeof SWITCHES / sizeof SWITCHES[0]);
    return SWITCHES;
}

// Looks the name up in the table first and asks the system only when it is there. Null thus has
// two causes, a variable that is not set and a name that is not listed, while a variable set to
// nothing gives "" and not null. The text belongs to the environment: callers must not free or
// change it, and should copy it if the environment might be altered while they still need it.
const char *mivo_env(const char *name) {
    // Kept in a variable because the assert disappears when NDEBUG is defined, while the return
    // below needs the answer in every build.
    const bool listed = find(name) != nullptr;
    // The literal is never null, so the && leaves the condition as it was and only puts the
    // sentence into the assertion's message. A null name stops here too.
    assert(listed && "an environment switch missing from the table");
    // Without asserts an unlisted name gives null even when the environment does hold it. It also
    // keeps a null name from reaching getenv, since the lookup has already failed for it.
    return listed ? getenv(name) : nullptr;
}

// Folds "set to nothing" into "not set", so callers need one null test. Only the first character
// is looked at: a value of a single space still counts as given.
const char *mivo_env_nonempty(const char *name) {
    const char *v = mivo_env(name);
    return v && *v ? v : nullptr;
}

// Only the first character decides, and words are not understood: "1", "yes" and even "off" turn a
// switch on, while "0", "01" and "0.5" leave it off.
bool mivo_env_on(const char *name) {
    const char *v = mivo_env_nonempty(name);
    // v is null for both unset and empty here, so v[0] is a real character of the value whenever
    // it is compared.
    return v && v[0] != '0';
}

// Not the opposite of mivo_env_on: for an unset or empty variable both answer false, so each
// leaves the default standing. Use this one where the default is on and mivo_env_on where it is
// off; swapping them would change what an unset switch does.
bool mivo_env_off(const char *name) {
    // The plain read is enough: in an empty value v[0] is the terminating zero byte, which differs
    // from the character '0'.
    const char *v = mivo_env(name);
    return v && v[0] == '0';
}

// Prints only the table's texts and never reads the environment, so the output is the same
// whatever is set. out must be an open stream, and a failed write is not reported to the caller.
void mivo_env_print(FILE *out) {
    int n = 0;
    const mivo_env_switch *t = mivo_env_switches(&n);
    fputs("Environment switches (each read as the program needs it):\n", out);
    // Names are padded to 22 characters so the meanings line up: "HOME" gets 18 spaces after it. A
    // name longer than 22 would not be cut but would push its own meaning to the right. The texts
    // go in as arguments, not as the format, so a percent sign in one prints as it stands.
    for (int i = 0; i < n; i++) fprintf(out, "  %-22s %s (unset: %s)\n", t[i].name, t[i].meaning, t[i].fallback);
}
