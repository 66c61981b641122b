// Fuzzes the MDC frame codec from both sides. Two bytes choose a picture size (1..64 on each
// side) and two more a frame size; the rest is used twice: as a frame for the encoder (an
// accepted frame must decode back to exactly its bytes) and as a stream for the decoder.
#include "pack/mdc.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    int width = data[0] % 64 + 1, height = data[1] % 64 + 1;
    size_t frame_size = (size_t)(rd16(data + 2) % 8192) & ~(size_t)1;
    const u8 *body = data + 4;
    size_t body_size = size - 4;

    mivo_mdc *enc = mivo_mdc_new();
    bool accepted = mivo_mdc_encode_frame(enc, body, body_size, width, height);
    size_t stream_size = 0;
    u8 *stream = mivo_mdc_encode_end(enc, &stream_size);
    mivo_mdc_free(enc);
    if (accepted) {
        mivo_mdc *dec = mivo_mdc_new();
        mivo_mdc_decode_begin(dec, stream, stream_size);
        std::vector<u8> out(body_size);
        if (!mivo_mdc_decode_frame(dec, width, height, out.data(), out.size()) ||
            std::vector<u8>(body, body + body_size) != out)
            abort();  // an accepted frame must come back exactly
        mivo_mdc_free(dec);
    }
    mivo_free(stream);

    mivo_mdc *dec = mivo_mdc_new();
    mivo_mdc_decode_begin(dec, body, body_size);
    std::vector<u8> out(frame_size);
    for (int i = 0; i < 3; i++)
        if (!mivo_mdc_decode_frame(dec, width, height, out.data(), out.size())) break;
    mivo_mdc_free(dec);
    return 0;
}
