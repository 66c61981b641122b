// Fuzz target: console lines through the interpreter and the line editor. The input's first
// byte sizes the answer buffer; each following line is run, typed and completed. Answers must
// stay terminated inside their buffers and the edited line inside its 119 characters. Lines
// of the mod tools are skipped: they write files where the line says.
#include "shell/console.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    static mivo_console c;
    mivo_console_init(&c);
    c.in_battle = size > 0 && (data[0] & 1);
    size_t cap = size > 0 ? data[0] % 64 : 0;
    std::string text(reinterpret_cast<const char *>(data) + (size > 0), size > 0 ? size - 1 : 0);
    size_t at = 0;
    while (at <= text.size()) {
        size_t e = text.find('\n', at);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(at, e - at);
        at = e + 1;
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line.compare(first, 3, "mod") == 0) continue;
        char out[80];
        memset(out, 0x55, sizeof out);
        mivo_console_exec(&c, line.c_str(), out, cap);
        if (cap > 0 && strnlen(out, cap) >= cap) abort();
        for (size_t i = cap; i < sizeof out; i++)
            if ((u8)out[i] != 0x55) abort();
        mivo_console_type(&c, line.c_str());
        mivo_console_complete(&c);
        mivo_console_complete(&c);
        if (c.len < 0 || c.len >= MIVO_CONSOLE_LINE || (int)strlen(c.input) != c.len) abort();
        if (c.log_count < 0 || c.log_count > MIVO_CONSOLE_LOG) abort();
        c.len = 0;
        c.input[0] = 0;
    }
    return 0;
}
