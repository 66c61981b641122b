// sdl_window.cpp -- the platform's window: opening and closing in the software, OpenGL and
// Vulkan modes, reopening for another mode, the hidden side contexts, the icon, cursor, system
// language and file dialog, the clocks and the frame pacing on the game clock.
//
// Module state (one per process, main thread only): the icon copy, the side GL window and
// context, the game clock and the cursor wish; all survive reopen and close.
#include "game/region.h"
#include "platform/sdl.h"
#include "util/pace.h"
#include "util/env.h"

#include <SDL3/SDL_vulkan.h>

#include <atomic>
#include <chrono>
#ifdef __linux__
#include <dirent.h>
#include <unistd.h>
#endif
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct icon_copy {
    u8 *rgba = nullptr;
    int w = 0, h = 0;
};
icon_copy g_icon;

SDL_Window *g_side_window;
SDL_GLContext g_side_context;

// The game clock.
u64 g_next_us;         // picture deadline, 0 none
bool g_due_now;        // the next wait's deadline is the moment it is called
double g_last_game;    // time of the last whole game frame, 0 not started
double g_span_game;    // where the game frames the last wait counted began (g_last_game before it)
float g_game_frac;
int g_cursor = -1;     // last cursor wish, -1 unknown

u64 sdl_now_us(void *) { return SDL_GetTicksNS() / 1000; }
void sdl_delay(void *, u32 ms) { SDL_Delay(ms); }
mivo_time_source g_time{sdl_now_us, sdl_delay, nullptr, nullptr};

u64 now_us() { return g_time.now_us(g_time.user); }
void delay_ms(u32 ms) { g_time.delay_ms(g_time.user, ms); }

const char *const GL_KIND_NAME[3] = {"3.3 core", "ES 3.0", "ES 2.0"};

void apply_icon(SDL_Window *w) {
    if (!w || !g_icon.rgba) return;
    SDL_Surface *s = SDL_CreateSurfaceFrom(g_icon.w, g_icon.h, SDL_PIXELFORMAT_ABGR8888, g_icon.rgba, g_icon.w * 4);
    if (!s) return;
    SDL_SetWindowIcon(w, s);
    SDL_DestroySurface(s);
}

bool sdl_start() {
    SDL_SetHintWithPriority("SDL_HIDAPI_LIBUSB", "0", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_HIDAPI_UDEV", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_HIDAPI_ENUMERATE_ONLY_CONTROLLERS", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_WII", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_STEAM", "1", SDL_HINT_DEFAULT);
    // The quit signals are the program's own (mivo_platform_signals_setup): one way to quit in
    // every mode, with or without a window.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    // The window alone decides whether the program starts: sound and controllers start apart,
    // and their failure leaves the game silent, or on the keyboard, with a word of why.
    if (!SDL_Init(SDL_INIT_VIDEO)) return false;
    mivo_platform_audio_start();
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) mivo_log("controllers: none: %s", SDL_GetError());
    return true;
}

bool open_start(mivo_platform *p) {
    const mivo_platform kept = *p;
    *p = mivo_platform{};
    p->open_w = kept.open_w, p->open_h = kept.open_h;
    p->open_x = kept.open_x, p->open_y = kept.open_y;
    p->open_placed = kept.open_placed, p->open_maximised = kept.open_maximised;
    if (!sdl_start()) {
        mivo_log("SDL_Init (video): %s", SDL_GetError());
        // Whether the video part alone cannot start: there is no display to draw on (a server or
        // a container), which the caller can tell the user how to give.
        p->no_display = !SDL_InitSubSystem(SDL_INIT_VIDEO);
        if (!p->no_display) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    mivo_log("video: %s", SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "(none)");
    return true;
}

// Whether the window's corner at (x, y) lies on a display: a place kept from a display since
// unplugged opens centred instead.
bool on_a_display(int x, int y) {
    const SDL_Point corner{x, y};
    return SDL_GetDisplayForPoint(&corner) != 0;
}

SDL_Window *make_window(const mivo_platform *p, const char *title, int w, int h, SDL_WindowFlags flags) {
    mivo_window_size_fit(&w, &h);
    SDL_PropertiesID props = SDL_CreateProperties();
    if (!props) return nullptr;
    const bool placed = p->open_placed && on_a_display(p->open_x, p->open_y);
    SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, title ? title : "");
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, placed ? p->open_x : SDL_WINDOWPOS_CENTERED);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, placed ? p->open_y : SDL_WINDOWPOS_CENTERED);
    if (p->open_maximised) flags |= SDL_WINDOW_MAXIMIZED;
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, w);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, h);
    // Resizable: the desktop's own controls (maximise, a drag of an edge) work on the window.
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, (s64)(flags | SDL_WINDOW_RESIZABLE));
    SDL_Window *win = SDL_CreateWindowWithProperties(props);
    SDL_DestroyProperties(props);
    if (win) {
        apply_icon(win);
        SDL_StartTextInput(win);
    }
    return win;
}

void log_pads(mivo_platform *p) {
    for (int i = 0; i < p->pads.count; i++) {
        const mivo_pad &d = p->pads.pads[i];
        mivo_log("controller %d: %s (type %s, usb %04x:%04x)", i, d.name, d.type, d.vendor, d.product);
    }
}

// Doubles a frame side for the first window, staying inside int.
int twice(int v) { return v > MIVO_WINDOW_SIDE_MAX ? v : 2 * v; }

// The size an open makes the window of a w x h frame: the asked size fitted to the display as
// mivo_platform_set_window fits it (the window opens centred on the primary display), else twice
// the frame.
void open_size(const mivo_platform *p, int w, int h, int *ww, int *wh) {
    if (p->open_w <= 0 || p->open_h <= 0) {
        *ww = twice(w), *wh = twice(h);
        return;
    }
    *ww = p->open_w, *wh = p->open_h;
    mivo_window_size_fit(ww, wh);
    SDL_Rect usable{};
    const SDL_DisplayID display = SDL_GetPrimaryDisplay();
    if (display && SDL_GetDisplayUsableBounds(display, &usable)) mivo_window_fit_usable(ww, wh, usable.w, usable.h);
}

void open_finish(mivo_platform *p, int w, int h) {
    mivo_platform_audio_open(p);  // sets cb_music_pos and device_latency to -1; silent on failure
    mivo_pad_open(&p->pads);
    log_pads(p);
    p->width = w, p->height = h;
    int ww, wh;
    open_size(p, w, h, &ww, &wh);
    mivo_window_size_fit(&ww, &wh);
    p->window_width = ww, p->window_height = wh;
    p->fit = MIVO_FIT_INTEGER;
    p->kind = MIVO_WINDOW_WINDOWED;
    p->asked_ns = SDL_GetTicksNS();
}

void drop_video(mivo_platform *p) {
    if (p->texture) SDL_DestroyTexture(p->texture);
    if (p->renderer) SDL_DestroyRenderer(p->renderer);  // takes the ring, sized and sharp with it
    p->texture = nullptr, p->renderer = nullptr;
    p->texture_w = p->texture_h = 0;
    p->sharp = p->sized = nullptr;
    p->ring[0] = p->ring[1] = nullptr;
    p->sharp_w = p->sharp_h = p->sized_w = p->sized_h = 0;
    for (int i = 0; i < 2; i++) p->ring_w[i] = p->ring_h[i] = 0;
    if (p->gl_context) SDL_GL_DestroyContext(p->gl_context);
    p->gl_context = nullptr;
    if (p->window) SDL_DestroyWindow(p->window);
    p->window = nullptr;
}

// True when SDL's renderer draws through an OpenGL driver that runs on the processor.
bool renderer_on_cpu(SDL_Renderer *r) {
    const char *name = SDL_GetRendererName(r);
    if (!name || (strcmp(name, "opengl") != 0 && strcmp(name, "opengles2") != 0)) return false;
    using get_string_fn = const unsigned char *(*)(unsigned);
    auto get_string = (get_string_fn)SDL_GL_GetProcAddress("glGetString");  // the renderer's context is current
    return get_string && mivo_platform_gl_renderer_on_cpu((const char *)get_string(0x1F01));  // GL_RENDERER
}

// The renderer and main texture of a software window; false (logged with `what`) on failure.
// SDL's own choice of renderer, unless that is a GPU renderer on a driver that runs on the
// processor and nobody named a renderer: SDL's software renderer puts the frame straight into
// the window's memory then (one copy), where such a driver would upload it, draw it and read its
// picture back for the window system (several). The window's memory is the window system's
// own (the hint): a window surface made through a GPU renderer would take the slow road again.
bool make_software(mivo_platform *p, const char *what_renderer, const char *what_texture) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Where it is already known that OpenGL runs on the processor, SDL's GPU renderer is not made
    // only to be asked and thrown away: making it costs as much as the window.
    const bool named = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    bool cpu_gl = !named && mivo_platform_gl_known_on_cpu(mivo_env("LIBGL_ALWAYS_SOFTWARE"), mivo_env("GALLIUM_DRIVER"),
                                                  mivo_platform_gpu_nodes());
    if (!cpu_gl) {
        p->renderer = SDL_CreateRenderer(p->window, nullptr);
        if (p->renderer && !named && renderer_on_cpu(p->renderer)) {
            SDL_DestroyRenderer(p->renderer);
            p->renderer = nullptr;
            cpu_gl = true;
        }
    }
    if (cpu_gl) {
        p->renderer = SDL_CreateRenderer(p->window, SDL_SOFTWARE_RENDERER);
        if (p->renderer) mivo_log("video: the OpenGL driver runs on the processor; frames go through SDL's software renderer");
        else p->renderer = SDL_CreateRenderer(p->window, nullptr);
    }
    if (!p->renderer) p->renderer = SDL_CreateRenderer(p->window, "software");
    if (!p->renderer) {
        mivo_log("%s: %s", what_renderer, SDL_GetError());
        return false;
    }
    int tw = p->width > 0 ? p->width : 1, th = p->height > 0 ? p->height : 1;
    p->texture = mivo_platform_frame_texture(p->renderer, tw, th, p->scale_mode);
    if (!p->texture) {
        mivo_log("%s: %s", what_texture, SDL_GetError());
        return false;
    }
    p->texture_w = tw, p->texture_h = th;
    if (p->vsync) SDL_SetRenderVSync(p->renderer, 1);
    return true;
}

bool make_gl_window(mivo_platform *p, const char *title, int w, int h) {
    int order[3];
    mivo_platform_gl_order(mivo_env("MIVO_GLES"), order);
    for (int kind : order) {
        static const int ver[3][3] = {{3, 3, SDL_GL_CONTEXT_PROFILE_CORE},
                                      {3, 0, SDL_GL_CONTEXT_PROFILE_ES},
                                      {2, 0, SDL_GL_CONTEXT_PROFILE_ES}};
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, ver[kind][0]);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, ver[kind][1]);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, ver[kind][2]);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        SDL_Window *win = make_window(p, title, w, h, SDL_WINDOW_OPENGL);
        if (!win) {
            mivo_log("SDL_CreateWindow (GL %s): %s", GL_KIND_NAME[kind], SDL_GetError());
            continue;
        }
        SDL_GLContext ctx = SDL_GL_CreateContext(win);
        if (!ctx) {
            mivo_log("SDL_GL_CreateContext (%s): %s", GL_KIND_NAME[kind], SDL_GetError());
            SDL_DestroyWindow(win);
            continue;
        }
        SDL_GL_SetSwapInterval(p->vsync ? 1 : 0);
        p->window = win;
        p->gl_context = ctx;
        return true;
    }
    return false;
}

void fail_open(mivo_platform *p) {
    mivo_platform_audio_close(p);
    drop_video(p);
    SDL_Quit();
}

// The size a reopen keeps, and the teardown before it.
void reopen_teardown(mivo_platform *p, int *w, int *h) {
    // A window the desktop maximised or took fullscreen keeps the player's size, not that one.
    *w = p->window_width, *h = p->window_height;
    if (p->window && p->kind == MIVO_WINDOW_WINDOWED && !mivo_platform_desktop_sized(p)) {
        SDL_GetWindowSize(p->window, w, h);
        // The window made again for another back end stands where this one stood.
        p->open_placed = SDL_GetWindowPosition(p->window, &p->open_x, &p->open_y);
    }
    p->zoomed = p->desktop_full = false;
    if (*w <= 0 || *h <= 0) *w = 1024, *h = 768;
    drop_video(p);
    p->kind = MIVO_WINDOW_WINDOWED;
}

// The pointer over a remade window: motion is ignored until the pointer really moves.
void prepare_pointer(mivo_platform *p) {
    SDL_GetGlobalMouseState(&p->settle_x, &p->settle_y);
    p->mouse_settle = true;
    p->mouse_swallow = 0;
    if (!(SDL_GetWindowFlags(p->window) & SDL_WINDOW_INPUT_FOCUS)) p->unfocused = true;
}

}  // namespace

void mivo_platform_gl_order(const char *gles, int order[3]) {
    if (!gles || !gles[0] || gles[0] == '0') {
        order[0] = 0, order[1] = 1, order[2] = 2;
    } else if (gles[0] == '2') {
        order[0] = 2, order[1] = 1, order[2] = 0;
    } else {
        order[0] = 1, order[1] = 0, order[2] = 2;
    }
}

// ---- Opening and closing ---------------------------------------------------------------------

bool mivo_platform_start(void) { return sdl_start(); }

bool mivo_platform_open(mivo_platform *p, const char *title, int w, int h) {
    if (!p || !open_start(p)) return false;
    p->width = w, p->height = h;
    int ww, wh;
    open_size(p, w, h, &ww, &wh);
    p->window = make_window(p, title, ww, wh, 0);
    if (!p->window) {
        mivo_log("SDL_CreateWindow: %s", SDL_GetError());
        fail_open(p);
        return false;
    }
    if (!make_software(p, "SDL_CreateRenderer", "SDL_CreateTexture")) {
        fail_open(p);
        return false;
    }
    open_finish(p, w, h);
    return true;
}

bool mivo_platform_open_gl(mivo_platform *p, const char *title, int w, int h) {
    if (!p || !open_start(p)) return false;
    int ww, wh;
    open_size(p, w, h, &ww, &wh);
    if (!make_gl_window(p, title, ww, wh)) {
        fail_open(p);
        return false;
    }
    open_finish(p, w, h);
    return true;
}

bool mivo_platform_open_vulkan(mivo_platform *p, const char *title, int w, int h) {
    if (!p || !open_start(p)) return false;
    int ww, wh;
    open_size(p, w, h, &ww, &wh);
    p->window = make_window(p, title, ww, wh, SDL_WINDOW_VULKAN);
    if (!p->window) {
        mivo_log("SDL_CreateWindow (Vulkan): %s", SDL_GetError());
        fail_open(p);
        return false;
    }
    open_finish(p, w, h);
    return true;
}

bool mivo_platform_reopen_video(mivo_platform *p, const char *title, bool gl) {
    if (!p) return false;
    int w, h;
    reopen_teardown(p, &w, &h);
    if (gl) {
        if (!make_gl_window(p, title, w, h)) return false;
    } else {
        p->window = make_window(p, title, w, h, 0);
        if (!p->window || !make_software(p, "reopen", "reopen")) {
            if (!p->window) mivo_log("reopen: %s", SDL_GetError());
            drop_video(p);
            return false;
        }
    }
    mivo_window_size_fit(&w, &h);
    p->window_width = w, p->window_height = h;
    p->asked_ns = SDL_GetTicksNS();
    prepare_pointer(p);
    return true;
}

bool mivo_platform_reopen_vulkan(mivo_platform *p, const char *title) {
    if (!p) return false;
    int w, h;
    reopen_teardown(p, &w, &h);
    p->window = make_window(p, title, w, h, SDL_WINDOW_VULKAN);
    if (!p->window) {
        mivo_log("reopen (Vulkan): %s", SDL_GetError());
        return false;
    }
    mivo_window_size_fit(&w, &h);
    p->window_width = w, p->window_height = h;
    p->asked_ns = SDL_GetTicksNS();
    return true;
}

void mivo_platform_close(mivo_platform *p) {
    if (!p) return;
    mivo_platform_audio_close(p);
    mivo_pad_close(&p->pads);
    drop_video(p);
    SDL_Quit();
    mivo_free(p->capture);
    *p = mivo_platform{};
}

// ---- Back-end services -----------------------------------------------------------------------

void *mivo_platform_gl_getproc(const char *name) { return (void *)SDL_GL_GetProcAddress(name); }

void *mivo_platform_vk_getproc(void) { return (void *)SDL_Vulkan_GetVkGetInstanceProcAddr(); }

const char *const *mivo_platform_vk_extensions(u32 *n) {
    Uint32 count = 0;
    const char *const *names = SDL_Vulkan_GetInstanceExtensions(&count);
    if (n) *n = names ? count : 0;
    return names;
}

void *mivo_platform_vk_surface(mivo_platform *p, void *instance) {
    if (!p || !p->window || !instance) return nullptr;
    VkSurfaceKHR surface{};
    if (!SDL_Vulkan_CreateSurface(p->window, (VkInstance)instance, nullptr, &surface)) {
        mivo_log("SDL_Vulkan_CreateSurface: %s", SDL_GetError());
        return nullptr;
    }
    return (void *)surface;
}

bool mivo_platform_side_gl_open(mivo_platform *p) {
    if (g_side_context) return true;
    int order[2] = {0, 1};
    if (mivo_env_on("MIVO_GLES")) order[0] = 1, order[1] = 0;
    for (int kind : order) {
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kind == 0 ? 3 : 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, kind == 0 ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_ES);
        SDL_Window *win = SDL_CreateWindow("", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!win) continue;
        SDL_GLContext ctx = SDL_GL_CreateContext(win);
        if (!ctx) {
            SDL_DestroyWindow(win);
            continue;
        }
        g_side_window = win, g_side_context = ctx;
        SDL_GL_MakeCurrent(win, ctx);
        SDL_GL_SetSwapInterval(0);
        return true;
    }
    if (p && p->window && p->gl_context) SDL_GL_MakeCurrent(p->window, p->gl_context);
    return false;
}

void mivo_platform_side_gl_close(mivo_platform *p) {
    if (g_side_context) SDL_GL_DestroyContext(g_side_context);
    if (g_side_window) SDL_DestroyWindow(g_side_window);
    g_side_context = nullptr, g_side_window = nullptr;
    if (p && p->window && p->gl_context) {
        SDL_GL_MakeCurrent(p->window, p->gl_context);
        SDL_GL_SetSwapInterval(p->vsync ? 1 : 0);
    }
}

void *mivo_platform_side_vk_open(void) {
    if (!SDL_Vulkan_LoadLibrary(nullptr)) return nullptr;
    void *loader = (void *)SDL_Vulkan_GetVkGetInstanceProcAddr();
    if (!loader) SDL_Vulkan_UnloadLibrary();
    return loader;
}

void mivo_platform_side_vk_close(void) { SDL_Vulkan_UnloadLibrary(); }

const char *mivo_platform_open_hint(const mivo_platform *p) {
    return p && p->no_display ? ": there is no display here; on a machine without one run the program under Xvfb "
                                "(xvfb-run -a tools/run), or with --headless"
                              : "";
}

// ---- Window services -------------------------------------------------------------------------

void mivo_platform_show_cursor(mivo_platform *, bool on) {
    if (g_cursor == (int)on) return;
    if (on)
        SDL_ShowCursor();
    else
        SDL_HideCursor();
    g_cursor = on;
}

void mivo_platform_set_icon(mivo_platform *p, const u8 *rgba, int w, int h) {
    if (!rgba || w <= 0 || h <= 0 || (size_t)w > SIZE_MAX / 4 / (size_t)h) return;
    size_t bytes = (size_t)w * h * 4;
    u8 *copy = (u8 *)mivo_alloc(bytes);
    if (!copy) return;
    memcpy(copy, rgba, bytes);
    mivo_free(g_icon.rgba);
    g_icon = {copy, w, h};
    if (p && p->window) apply_icon(p->window);
}

bool mivo_platform_system_language(char *out) {
    if (!out) return false;
    int n = 0;
    SDL_Locale **locales = SDL_GetPreferredLocales(&n);
    bool ok = locales && n > 0 && locales[0] && locales[0]->language && strlen(locales[0]->language) >= 2;
    if (ok) out[0] = locales[0]->language[0], out[1] = locales[0]->language[1], out[2] = 0;
    SDL_free(locales);
    return ok;
}

namespace {
struct dialog_state {
    char *out;
    size_t n;
    std::atomic<int> answer{0};  // 0 waiting, 1 chosen, -1 nothing
};

// SDL may call this on another thread; the path is copied before the answer is published.
void SDLCALL dialog_done(void *user, const char *const *files, int) {
    dialog_state *st = (dialog_state *)user;
    if (files && files[0]) {
        snprintf(st->out, st->n, "%s", files[0]);
        st->answer.store(1, std::memory_order_release);
    } else {
        st->answer.store(-1, std::memory_order_release);
    }
}
}  // namespace

bool mivo_platform_pick_file(const char *title, const char *filter_name, const char *patterns, char *out, size_t n) {
    if (!out || !n || !SDL_InitSubSystem(SDL_INIT_VIDEO)) return false;
    dialog_state st;
    st.out = out, st.n = n;
    SDL_DialogFileFilter filter{filter_name ? filter_name : "", patterns ? patterns : "*"};
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, &filter);
    SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, 1);
    SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title ? title : "");
    SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_OPENFILE, dialog_done, &st, props);
    bool quit = false;
    while (st.answer.load(std::memory_order_acquire) == 0) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_EVENT_QUIT) quit = true;
        if (quit) break;
        SDL_Delay(10);
    }
    // A quit gives up; the dialog still answers later, so wait for it before `st` goes away.
    while (st.answer.load(std::memory_order_acquire) == 0) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    SDL_DestroyProperties(props);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return !quit && st.answer.load(std::memory_order_acquire) == 1;
}

// ---- Clocks and pacing -----------------------------------------------------------------------

u32 mivo_platform_ticks(void) { return (u32)SDL_GetTicks(); }
u64 mivo_platform_ticks_us(void) { return SDL_GetTicksNS() / 1000; }
u64 mivo_platform_micros(void) { return SDL_GetTicksNS() / 1000; }
bool mivo_platform_gpu_nodes(void) {
#ifdef __linux__
    if (access("/dev/nvidiactl", F_OK) == 0 || access("/dev/dxg", F_OK) == 0) return true;
    DIR *d = opendir("/dev/dri");
    if (!d) return false;
    bool any = false;
    while (const dirent *e = readdir(d))
        if (e->d_name[0] != '.') {
            any = true;
            break;
        }
    closedir(d);
    return any;
#else
    return true;
#endif
}

u64 mivo_platform_steady_us(void) {
    return (u64)std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
void mivo_platform_delay(u32 ms) { SDL_Delay(ms); }
bool mivo_platform_quit(mivo_platform *p) { return (p && p->quit) || mivo_platform_quit_signalled(); }

void mivo_platform_set_render_rate(mivo_platform *p, int hz) {
    if (p) p->render_rate = hz < 0 ? 0 : hz;
}
int mivo_platform_render_rate(mivo_platform *p) { return p ? p->render_rate : mivo_region_hz(); }
void mivo_platform_lock_to_game_rate(mivo_platform *p, bool on) {
    if (p) p->lock_to_game_rate = on;
}

void mivo_platform_set_time_source(const mivo_time_source *source) {
    g_time = source && source->now_us && source->delay_ms ? *source
                                                          : mivo_time_source{sdl_now_us, sdl_delay, nullptr, nullptr};
}

u64 mivo_platform_clock_us(void) { return now_us(); }

bool mivo_platform_source_audio(SDL_AudioStream *stream) {
    if (!stream || !g_time.audio_opened) return false;
    SDL_UnbindAudioStream(stream);
    g_time.audio_opened(g_time.user, stream);
    return true;
}

int mivo_platform_wait_frame(mivo_platform *p) {
    if (!p) return 1;
    double period = 1e6 / mivo_region_vblank_hz();
    u64 r = 0;
    // Pictures near a multiple of the game's rate follow the game clock, each a slot of its
    // frames, due just after a frame ends (0: a schedule of their own). Under vertical sync the
    // display's refresh shows them: following the game clock there would only repeat a picture
    // each time the two part (every 5.8 seconds at 60 on NTSC), and the wait for the refresh
    // stays whatever the schedule.
    double slot = 0;
    if (p->lock_to_game_rate)
        slot = period;
    else if (p->render_rate > 0) {
        r = 1000000u / (u64)p->render_rate;
        if (!p->vsync) slot = mivo_pace_slot(p->render_rate, period);
    }
    if (slot > 0) r = (u64)(slot + 0.5);
    if (r == 0) {
        delay_ms(0);
        p->frame_late = false;
        g_next_us = 0;
    } else {
        u64 now = now_us();
        const double after_tick = g_last_game + (double)MIVO_PACE_AFTER_TICK_US;
        u64 deadline = g_due_now                     ? now
                       : slot > 0 && g_last_game > 0 ? mivo_pace_on_clock(g_next_us, now, after_tick, slot)
                                                     : mivo_pace_next(g_next_us, now, r);
        if (deadline + r < now) {
            // More than a whole period behind: restart the schedule rather than catch up.
            g_next_us = now;
            p->frame_late = true;
        } else {
            g_next_us = deadline;
            p->frame_late = now >= deadline && !g_due_now;
            if (now + 2000 < deadline) delay_ms((u32)((deadline - now - 2000) / 1000));
            while (now_us() < g_next_us) delay_ms(0);
        }
    }
    g_due_now = false;

    double t = (double)now_us();
    g_span_game = g_last_game > 0 ? g_last_game : t;
    if (g_last_game <= 0) {
        g_last_game = t;
        g_game_frac = 0;
        return 0;
    }
    if (t <= g_last_game) {
        g_game_frac = 0;
        return 0;
    }
    double n = std::floor((t - g_last_game) / period);
    g_last_game += n * period;
    if (g_last_game > t) g_last_game = t;
    double f = (t - g_last_game) / period;
    g_game_frac = (float)(f > 1 ? 1 : f);
    double cap = (double)(int)(1e6 / period);
    return (int)(n < cap ? n : cap);
}

float mivo_platform_game_fraction(void) { return g_game_frac; }

int mivo_platform_game_frame_of(u64 us) {
    if (g_span_game <= 0) return 0;
    const double d = ((double)us - g_span_game) * mivo_region_vblank_hz() / 1e6;
    return d <= 0 ? 0 : d >= 1e6 ? 1000000 : (int)d;
}

void mivo_platform_reset_clock(void) {
    g_next_us = 0;
    g_last_game = 0;
    g_span_game = 0;
    g_game_frac = 0;
    g_due_now = false;
}

void mivo_platform_start_clock(void) {
    mivo_platform_reset_clock();
    g_due_now = true;
}

// ---- Hooks of other platforms ----------------------------------------------------------------

void mivo_platform_name_keyboard(mivo_platform *, bool) {}
bool mivo_platform_name_keyboard_shown(mivo_platform *) { return false; }
void mivo_platform_host_path(char *, size_t) {}
bool mivo_platform_present_gl_external(mivo_platform *, mivo_gl *) { return false; }
int mivo_platform_external_modes(mivo_platform *, mivo_display_mode *, int) { return 0; }
void mivo_platform_set_extend(mivo_platform *) {}
void mivo_platform_set_gesture_exclusion(mivo_platform *, const int *) {}
bool mivo_platform_pick_game_data(mivo_platform *) { return false; }
bool mivo_platform_take_picked(mivo_platform *, int *, char *, size_t) { return false; }
bool mivo_platform_import_paths(mivo_platform *, char *, size_t, char *, size_t) { return false; }
void mivo_platform_restart(mivo_platform *) {}
bool mivo_platform_screen_size(mivo_platform *, int *, int *) { return false; }
bool mivo_platform_extended(void) { return false; }
void mivo_platform_send_to_back(mivo_platform *) {}
int mivo_platform_output(mivo_platform *) { return 0; }
