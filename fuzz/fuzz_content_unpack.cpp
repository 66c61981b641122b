// fuzz_content_unpack.cpp -- the name check of the content unpack over arbitrary names: a name it
// accepts, joined to a folder and resolved part by part, never climbs above that folder.
#include "pack/zip.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 2048) return 0;
    std::string name((const char *)data, size);
    name.resize(strlen(name.c_str()));  // the unpack hands C strings over
    if (!mivo_zip_safe_name(name.c_str(), name.size())) return 0;
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) abort();
    int depth = 0;
    size_t at = 0;
    while (at <= name.size()) {
        size_t next = name.find('/', at);
        if (next == std::string::npos) next = name.size();
        std::string part = name.substr(at, next - at);
        if (part == "..") depth--;
        else if (!part.empty() && part != ".") depth++;
        else if (next != name.size()) abort();  // an empty or "." part inside the name
        if (depth < 0) abort();
        at = next + 1;
    }
    return 0;
}
