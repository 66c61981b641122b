// Fuzzes the MDEC frame decoder: two bytes choose the picture size (1..128 on each side), the
// rest is the frame. Any result is fine; reads stay in the frame and writes in the picture.
#include "pack/mdec.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    int width = data[0] % 128 + 1, height = data[1] % 128 + 1;
    std::vector<u32> out((size_t)width * height);
    mivo_mdec_decode(data + 2, size - 2, width, height, out.data());
    return 0;
}
