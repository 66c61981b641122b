// fuzz_ui_record.cpp -- the recorder, linking and the JSON over fuzzed elements: recording and
// linking stay inside the node array, and the document written is always well-formed JSON in
// valid UTF-8 (checked by a small scanner below).
#include "ui/ui_record.h"
#include "util/utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A minimal strict JSON scanner: values, objects, arrays, strings (valid UTF-8, no raw control
// bytes), numbers, true/false/null.
struct scan {
    const u8 *p, *end;
    void ws() {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) p++;
    }
    // Moves p only on a full match, so value() can try one word after another from the same place.
    // The length test comes first to keep memcmp inside the document.
    bool lit(const char *s) {
        size_t n = std::strlen(s);
        if ((size_t)(end - p) < n || std::memcmp(p, s, n) != 0) return false;
        p += n;
        return true;
    }
    bool string() {
        if (p >= end || *p != '"') return false;
        p++;
        while (p < end && *p != '"') {
            if (*p < 32) return false;
            if (*p == '\\') {
                p++;
                if (p >= end || !std::strchr("\"\\/bfnrtu", *p)) return false;
                p++;
                continue;
            }
            // Zero means no valid UTF-8 sequence starts here; otherwise p steps over the whole
            // character, so continuation bytes are not tested on their own.
            int len = mivo_utf8_valid_len(p, (size_t)(end - p));
            if (len == 0) return false;
            p += len;
        }
        if (p >= end) return false;
        p++;
        return true;
    }
    bool number() {
        const u8 *s = p;
        if (p < end && *p == '-') p++;
        while (p < end && *p >= '0' && *p <= '9') p++;
        // At least one character must be taken and the last must not be the sign: "-5" passes,
        // while "-" and an empty token fail.
        return p > s && p[-1] != '-';
    }
    bool value(int depth) {
        ws();
        // The root is depth 0, so a value nested nine levels below it is refused, which also
        // bounds the recursion.
        if (p >= end || depth > 8) return false;
        if (*p == '{' || *p == '[') {
            u8 close = *p == '{' ? '}' : ']';
            bool obj = *p == '{';
            p++;
            ws();
            // An empty container closes here and only here. After a comma the loop demands another
            // member, so "[1,]" fails when number() finds no digit at ']'.
            if (p < end && *p == close) return ++p, true;
            for (;;) {
                ws();
                if (obj) {
                    if (!string()) return false;
                    ws();
                    if (p >= end || *p++ != ':') return false;
                }
                if (!value(depth + 1)) return false;
                ws();
                if (p < end && *p == ',') {
                    p++;
                    continue;
                }
                if (p < end && *p == close) return ++p, true;
                return false;
            }
        }
        if (*p == '"') return string();
        if (lit("true") || lit("false") || lit("null")) return true;
        return number();
    }
};

}  // namespace

// Byte 0 serves several choices: the recorder's capacity, the extra room for linking and the
// writer's last argument. From byte 2 on come records of a 16-byte header followed by their role
// and text bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr int MAX = 40;
    static mivo_ui_node nodes[MAX];
    if (size < 2) return 0;
    int max = 1 + data[0] % MAX;
    int count = 0;
    mivo_ui_hide = data[1];
    mivo_ui_record(nodes, max, &count);
    mivo_ui_set_clip(0, 0);
    mivo_ui_set_clip_x(0, 0);
    size_t p = 2;
    while (p + 16 <= size) {
        const u8 *e = data + p;
        p += 16;
        // Zero filling terminates both strings, as at most 30 and 78 bytes are copied, fewer when
        // the input runs out.
        char role[32] = {}, text[80] = {};
        size_t rl = e[14] % 31, tl = e[15] % 79;
        rl = rl < size - p ? rl : size - p;
        std::memcpy(role, data + p, rl);
        p += rl;
        tl = tl < size - p ? tl : size - p;
        std::memcpy(text, data + p, tl);
        p += tl;
        // Signed 16-bit little-endian field at header offset k: bytes FF FF give -1.
        auto v = [&](int k) { return (int)(s16)(e[k] | e[k + 1] << 8); };
        switch (e[0] % 6) {
        case 0: mivo_ui_set_role(e[1] & 1 ? role : nullptr, e[1] & 2 ? text : nullptr, e[1] & 4, e[2]); break;
        case 1: mivo_ui_set_clip(v(2), v(4)); mivo_ui_set_clip_x(v(6), v(8)); break;
        case 2: mivo_ui_plate(e[1] & 1 ? role : nullptr, (s8)e[12], v(2), v(4), v(6), v(8), e[1] & 2, e[13]); break;
        default:
            mivo_ui_add(e[1] % 7, e[1] & 8 ? role : nullptr, (s8)e[12], v(2), v(4), v(6), v(8), e[10], e[11],
                        text);
        }
    }
    // Recording ends before the count is checked and linked; count is also a local that must not
    // be written after return.
    mivo_ui_record(nullptr, 0, nullptr);
    if (count < 0 || count > max) std::abort();
    // Linking may get 0, 4, 8 or 12 slots beyond max, capped at the array: byte 0 of 200 gives max
    // 1 and room for 13.
    int root = mivo_ui_link(nodes, &count, max + (data[0] >> 6) * 4 > MAX ? MAX : max + (data[0] >> 6) * 4);
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    if (!f) return 0;
    mivo_ui_write_json(f, nodes, count, root, 512, 256, data[0] & 32 ? nodes : nullptr);
    // Closing the stream flushes it and settles buf and len, so the scan can only start
    // afterwards.
    std::fclose(f);
    scan s{(const u8 *)buf, (const u8 *)buf + len};
    bool ok = s.value(0);
    s.ws();
    // One value must fill the whole document; anything but whitespace after it aborts.
    if (!ok || s.p != s.end) std::abort();
    std::free(buf);
    return 0;
}
