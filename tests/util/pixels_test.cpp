// Rows with red and blue exchanged: every channel lands in its byte, at widths that end inside
// and outside a group of four, with rows padded beyond the picture on both sides, and with the
// opaque bits set or left as they were, into other rows or in place.
#include "util/pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(Pixels, RowsSwapRedAndBlueAndSetTheAskedBits) {
    for (const u32 set : {0u, 0xFF000000u})
        for (int w : {1, 3, 4, 5, 8, 11}) {
            SCOPED_TRACE(testing::Message() << w << " wide, set " << std::hex << set);
            const int h = 3, src_pitch = w + 2, pitch = w * 4 + 12;
            std::vector<u32> src((size_t)src_pitch * h);
            for (size_t i = 0; i < src.size(); i++) src[i] = (0x01000000u * (u32)(i + 1)) | (0x00102030u + (u32)i * 0x00030507u);
            std::vector<u8> dst((size_t)pitch * h, 0xEE);
            mivo_rows_swap_red_blue(src.data(), w, h, src_pitch, dst.data(), pitch, set);
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    const u32 c = src[(size_t)y * src_pitch + x];
                    const u8 *d = &dst[(size_t)y * pitch + (size_t)x * 4];
                    EXPECT_EQ(d[0], (u8)(c >> 16)) << x << "," << y;
                    EXPECT_EQ(d[1], (u8)(c >> 8)) << x << "," << y;
                    EXPECT_EQ(d[2], (u8)c) << x << "," << y;
                    EXPECT_EQ(d[3], (u8)((c | set) >> 24)) << x << "," << y;
                }
                for (int k = w * 4; k < pitch; k++) EXPECT_EQ(dst[(size_t)y * pitch + k], 0xEE) << "the row's padding is left alone";
            }
            // The same rows rewritten in place give the same bytes, the padding kept.
            std::vector<u32> place = src;
            mivo_rows_swap_red_blue(place.data(), w, h, src_pitch, (u8 *)place.data(), src_pitch * 4, set);
            for (int y = 0; y < h; y++) {
                EXPECT_EQ(memcmp(&place[(size_t)y * src_pitch], &dst[(size_t)y * pitch], (size_t)w * 4), 0) << y;
                EXPECT_EQ(memcmp(&place[(size_t)y * src_pitch + w], &src[(size_t)y * src_pitch + w], 8), 0) << y;
            }
        }
}

}  // namespace
