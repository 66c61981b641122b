// Fuzz target: the hinge text for a few output sizes and the picture placed around it, and the
// present ring's length; the first four bytes pick the output size, the rest is the text.
#include "platform/placement.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    int ow = (int)rd16(data) - 100, oh = (int)rd16(data + 2) - 100;  // a few negative sizes too
    std::string text((const char *)data + 4, size - 4);
    int rect[4];
    bool across = false;
    if (mivo_hinge_parse(text.c_str(), ow, oh, rect, &across)) {
        // A valid band leaves room on both sides across its run: the fit uses that room.
        bool inside = across ? rect[1] > 0 && (long long)rect[1] + rect[3] < oh
                             : rect[0] > 0 && (long long)rect[0] + rect[2] < ow;
        if (!inside || rect[2] < 0 || rect[3] < 0) __builtin_trap();
    }
    mivo_picture_ask ask{};
    ask.frame_w = 512, ask.frame_h = 256, ask.fit = MIVO_FIT_INTEGER, ask.hinge = text.c_str(), ask.safe_top = 20;
    mivo_picture_place(&ask, ow, oh);
    mivo_present_ring_length(text.c_str());
    return 0;
}
