// renderer_bench.cpp -- the renderer measurement's record, its text file, the mode key, the rule
// that tells whether a stored result still holds, and the pick between OpenGL and Vulkan.
#include "gfx/renderer_bench.h"

#include "util/sink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The stored file holds one value a line, so a line end inside a name would start a new line that
// mivo_bench_parse could read as another key.
void blank_line_ends(char *s) {
    for (; *s; s++)
        if (*s == '\n' || *s == '\r') *s = ' ';
}

// Copies at most n - 1 bytes of src (up to len) into dst, terminated.
void copy_cut(char *dst, size_t n, const char *src, size_t len) {
    // n must be at least 1: with 0, n - 1 wraps round and nothing limits the copy.
    size_t k = len < n - 1 ? len : n - 1;
    memcpy(dst, src, k);
    dst[k] = 0;
}

// The length is tested first, so memcmp stays inside a line shorter than the key.
bool starts(const char *line, size_t len, const char *key) {
    size_t k = strlen(key);
    return len >= k && memcmp(line, key, k) == 0;
}

// Writes the keys that mivo_bench_parse looks for; the leading # line matches none of them and is
// skipped on reading. An empty name gets no line and so reads back as empty.
void fill(mivo_sink *o, const void *ctx) {
    const mivo_bench_result *r = (const mivo_bench_result *)ctx;
    mivo_sink_printf(o, "# renderer benchmark: measured again when a renderer, the mode or the build changes\n");
    char name[256];
    if (r->gl_name[0]) {
        copy_cut(name, sizeof name, r->gl_name, strnlen(r->gl_name, sizeof r->gl_name));
        blank_line_ends(name);
        mivo_sink_printf(o, "opengl %s\n", name);
    }
    if (r->vk_name[0]) {
        copy_cut(name, sizeof name, r->vk_name, strnlen(r->vk_name, sizeof r->vk_name));
        blank_line_ends(name);
        mivo_sink_printf(o, "vulkan %s\n", name);
    }
    char mode[160];
    copy_cut(mode, sizeof mode, r->mode, strnlen(r->mode, sizeof r->mode));
    blank_line_ends(mode);
    mivo_sink_printf(o, "mode %s\nrenderer %d\nopengl_ms %.4f\nvulkan_ms %.4f\n", mode, r->renderer, (double)r->gl_ms,
                     (double)r->vk_ms);
}

}  // namespace

void mivo_bench_mode(char *out, size_t n, int width, int height, int hz) {
    if (!out || n == 0) return;
    snprintf(out, n, "%d x %d at %d Hz, build %s", width, height, hz, mivo_bench_build());
    blank_line_ends(out);
}

// Fixed when this source file is compiled. As part of the mode key, a new value makes
// mivo_bench_holds refuse older results.
const char *mivo_bench_build(void) { return __DATE__ " " __TIME__; }

bool mivo_bench_parse(const char *text, size_t size, mivo_bench_result *out) {
    if (!out) return false;
    *out = mivo_bench_result{};
    // Stays when no renderer line follows, and fails the final test.
    out->renderer = -1;
    size_t at = 0;
    while (text && at < size) {
        const char *line = text + at;
        const char *nl = (const char *)memchr(line, '\n', size - at);
        size_t full = nl ? (size_t)(nl - line) : size - at;
        size_t len = 0;
        while (len < full && line[len] != '\r') len++;  // the line ends at its first CR or LF
        // Steps over the line feed; after a last line without one, at becomes size + 1 and the
        // loop ends.
        at += full + 1;
        if (len > 639) len = 639;
        char buf[640];
        memcpy(buf, line, len);
        buf[len] = 0;
        // len must shrink with the text, as the copies below take their length from it.
        if (memchr(buf, 0, len)) len = strlen(buf);  // a NUL ends the line's text
        if (starts(buf, len, "opengl ")) {
            copy_cut(out->gl_name, sizeof out->gl_name, buf + 7, len - 7);
        } else if (starts(buf, len, "vulkan ")) {
            copy_cut(out->vk_name, sizeof out->vk_name, buf + 7, len - 7);
        } else if (starts(buf, len, "mode ")) {
            copy_cut(out->mode, sizeof out->mode, buf + 5, len - 5);
        } else if (starts(buf, len, "renderer ")) {
            // Text without digits gives 0, which the final test refuses. When a key is repeated,
            // its last line wins.
            out->renderer = (int)strtol(buf + 9, nullptr, 10);
        } else if (starts(buf, len, "opengl_ms ")) {
            out->gl_ms = strtof(buf + 10, nullptr);
        } else if (starts(buf, len, "vulkan_ms ")) {
            out->vk_ms = strtof(buf + 10, nullptr);
        }
    }
    return out->mode[0] && (out->renderer == MIVO_BENCH_OPENGL || out->renderer == MIVO_BENCH_VULKAN);
}

bool mivo_bench_load(const char *path, mivo_bench_result *out) {
    if (!path || !out) return false;
    // The file is a few lines; anything past 64 KiB is not one of ours.
    enum { CAP = 65536 };
    FILE *f = mivo_file_fopen(path, ~(u64)0, nullptr, nullptr, 0);
    if (!f) return false;
    char *buf = (char *)mivo_alloc(CAP);
    size_t n = buf ? fread(buf, 1, CAP, f) : 0;
    // Closed before the buffer is tested, so a failed allocation does not leave the file open.
    fclose(f);
    if (!buf) return false;
    bool ok = mivo_bench_parse(buf, n, out);
    mivo_free(buf);
    return ok;
}

bool mivo_bench_save(const char *path, const mivo_bench_result *r) {
    if (!path || !r) return false;
    return mivo_sink_write_atomic(path, fill, r);
}

bool mivo_bench_holds(const mivo_bench_result *r, bool vulkan, const char *running_name, const char *mode) {
    if (!r || !running_name || !mode || !running_name[0]) return false;
    char name[256];
    // The running name gets the same cut and blanks as fill gave the stored one; a 300-byte name
    // thus still matches by its first 255 bytes.
    copy_cut(name, sizeof name, running_name, strlen(running_name));
    blank_line_ends(name);
    const char *stored = vulkan ? r->vk_name : r->gl_name;
    // strncmp looks at 160 bytes at most, so the length test refuses a longer key that agrees that
    // far.
    return strncmp(r->mode, mode, sizeof r->mode) == 0 && strlen(mode) < sizeof r->mode &&
           strncmp(stored, name, 256) == 0;
}

int mivo_bench_pick(f32 gl_ms, f32 vk_ms) {
    // With Vulkan at 10 ms the limit is 10.5: OpenGL at 10.4 is kept, at 10.6 Vulkan is picked.
    // With neither measured the answer is OpenGL.
    if (vk_ms > 0 && (gl_ms <= 0 || gl_ms > vk_ms * 1.05f)) return MIVO_BENCH_VULKAN;
    return MIVO_BENCH_OPENGL;
}
