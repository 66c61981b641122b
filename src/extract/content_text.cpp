// content_text.cpp -- checks on texts and codes before they are written into content files.
#include "extract/content_text.h"

#include <cerrno>
#include <cstring>

// Null fails before strpbrk can read it; an empty text passes.
bool mivo_content_text_ok(const char *text) {
    return text && !strpbrk(text, "\"\n\r");
}

bool mivo_content_put_text(FILE *f, const char *key, const char *text) {
    if (!f || !key || !mivo_content_text_ok(text)) return false;
    return fprintf(f, "%s = \"%s\"\n", key, text) > 0;
}

bool mivo_content_code_ok(const char *code, size_t max) {
    if (!code) return false;
    // Looks at no more than max + 1 characters: with max 4, "ABCDE" measures 5 and is refused
    // without reading further.
    const size_t len = strnlen(code, max + 1);
    if (len == 0 || len > max) return false;
    for (size_t i = 0; i < len; i++) {
        const char c = code[i];
        // Compares plain ASCII ranges, so the locale has no say and bytes above 127 fail.
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

bool mivo_content_code_file(const char *code, size_t max, char *out, size_t n) {
    if (!out || n == 0) return false;
    out[0] = 0;
    // The check runs first, so strlen meets a code known to end within max; >= keeps room for the
    // terminator, so four characters need n of 5.
    if (!mivo_content_code_ok(code, max) || strlen(code) >= n) return false;
    size_t i = 0;
    for (; code[i]; i++) out[i] = code[i] >= 'A' && code[i] <= 'Z' ? (char)(code[i] - 'A' + 'a') : code[i];
    out[i] = 0;
    return true;
}

FILE *mivo_content_file_open(const char *path, char *tmp, size_t n) {
    // Cleared so that the logged reason cannot be one left by an earlier call.
    errno = 0;
    FILE *f = mivo_atomic_open(path, tmp, n, "w");
    if (!f) {
        char why[128];
        mivo_log_at(MIVO_LOG_ERROR, "content: cannot write %s%s\n", path, mivo_because(errno, why, sizeof why));
    }
    return f;
}

bool mivo_content_file_close(FILE *f, const char *tmp, const char *path, bool ok) {
    const bool write_failed = ferror(f) != 0;
    // Saved before the close, which can overwrite errno with its own result.
    const int write_error = write_failed ? errno : 0;
    errno = 0;
    if (mivo_atomic_close(f, tmp, path, ok && !write_failed)) return true;
    const int e = write_failed ? write_error : errno;
    if (ok || write_failed) {
        char why[128];
        mivo_log_at(MIVO_LOG_ERROR, "content: cannot write %s%s\n", path, mivo_because(e, why, sizeof why));
    }
    // Set again because the logging above may have changed errno.
    errno = e;
    return false;
}
