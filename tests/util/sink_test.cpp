// The hashing sink: what is hashed is exactly what is written.
#include "util/sink.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// FNV-1a worked out apart from the sink; unsigned char keeps bytes above 127 from being
// sign-extended before the XOR.
u64 fnv64(const std::string &s) {
    u64 h = 0xCBF29CE484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

}  // namespace

TEST(Sink, PrintfCutsAt511BytesAndHashesWhatItWrites) {
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    mivo_sink written, only_hash;
    mivo_sink_init(&written, f);
    mivo_sink_init(&only_hash, nullptr);
    std::string long_text(600, 'q');
    mivo_sink_printf(&written, "%s", long_text.c_str());
    mivo_sink_printf(&only_hash, "%s", long_text.c_str());
    EXPECT_TRUE(written.ok);
    // ftell counts bytes still in the stream's buffer, so no flush is needed first.
    EXPECT_EQ(ftell(f), 511);
    EXPECT_EQ(written.hash, fnv64(std::string(511, 'q')));
    EXPECT_EQ(only_hash.hash, written.hash) << "a null file fingerprints the same bytes";
    fclose(f);
}

TEST(Sink, ShortWriteClearsOk) {
    FILE *f = fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    // Without a buffer the write fails inside mivo_sink_printf; buffered, the error would only
    // show at a later flush.
    setvbuf(f, nullptr, _IONBF, 0);
    mivo_sink s;
    mivo_sink_init(&s, f);
    mivo_sink_printf(&s, "value %d\n", 7);
    EXPECT_FALSE(s.ok);
    // The hash covers the formatted text even when the write fails, so only ok tells whether it
    // was written.
    EXPECT_EQ(s.hash, fnv64("value 7\n"));
    fclose(f);
}
