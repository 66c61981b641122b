// The texture table: ids, in-place edits and revert, palette rows, images, and that an edit is
// seen by the next frame's drawing (lookup tables rebuilt) and a revert restores the picture.
#include "gfx/gfx.h"
#include "gfx/scenes.h"
#include "pack/png.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// An indexed w x h texture whose texel (x, y) is x + 16 y, with `rows` palette rows.
mivo_texture make_indexed(u32 w, u32 h, u32 rows) {
    // The caller owns both buffers until an upload takes them. Nothing here frees them, so a
    // texture that is made must also be uploaded.
    mivo_texture t{};
    t.w = w, t.h = h, t.clut_count = rows;
    t.index = (u8 *)mivo_alloc(w * h);
    t.clut = (u16 *)mivo_calloc(rows * 256, 2);
    // With w of 16 or less and h of 16 or less every texel differs, so a misplaced block shows up.
    // At w = 8, i = 19 is x 3, y 2 and stores 3 + 32 = 35.
    for (u32 i = 0; i < w * h; i++) t.index[i] = (u8)(i % w + 16 * (i / w));
    // Setting the low bit keeps every entry from being 0. Entries pair up within a row (0 and 1
    // both hold 1), but the rows still differ: row 1 starts at entry 256, which holds 257.
    for (u32 i = 0; i < rows * 256; i++) t.clut[i] = (u16)(i | 1);
    return t;
}

std::vector<u8> texels(mivo_renderer *r, u32 id) {
    // Returns a copy, so a picture taken before an edit can be compared with one taken after it.
    // An id the table does not know gives an empty vector. The texture must be an indexed one,
    // since the size is counted in index bytes.
    const mivo_texture *t = mivo_gfx_texture(r, id);
    return t ? std::vector<u8>(t->index, t->index + t->w * t->h) : std::vector<u8>{};
}

TEST(Texture, IdsAreNeverReused) {
    mivo_renderer *r = mivo_gfx_create(8, 8);
    u32 id[4];
    for (int i = 0; i < 3; i++) {
        mivo_texture t = make_indexed(4, 4, 1);
        id[i] = mivo_gfx_upload_texture(r, &t);
        EXPECT_EQ(t.index, nullptr) << "the table takes the buffers";
    }
    // Frees the middle id, so a table that filled gaps would hand out 2 again; the next upload
    // must get 4.
    mivo_gfx_free_texture(r, id[1]);
    mivo_texture t = make_indexed(4, 4, 1);
    id[3] = mivo_gfx_upload_texture(r, &t);
    EXPECT_EQ(id[0], 1u);
    EXPECT_EQ(id[1], 2u);
    EXPECT_EQ(id[2], 3u);
    EXPECT_EQ(id[3], 4u);
    EXPECT_EQ(mivo_gfx_texture(r, 2), nullptr);
    EXPECT_EQ(mivo_gfx_texture(r, 0), nullptr);
    EXPECT_EQ(mivo_gfx_texture(r, 5), nullptr);
    // Texture 4 is found under its own id although one before it is gone.
    EXPECT_EQ(mivo_gfx_texture(r, 4)->id, 4u);
    mivo_gfx_free_texture(r, 2);  // twice: nothing
    mivo_gfx_free_texture(r, 77);
    // No size and no buffers: the upload answers 0, which is also the id the lookup above finds
    // nothing for.
    mivo_texture empty{};
    EXPECT_EQ(mivo_gfx_upload_texture(r, &empty), 0u);
    EXPECT_EQ(mivo_gfx_upload_tim(r, (const u8 *)"junk", 4), 0u);
    mivo_gfx_destroy(r);
}

TEST(Texture, EditsRefuseBadInputAndChangeNothing) {
    mivo_renderer *r = mivo_gfx_create(8, 8);
    mivo_texture t = make_indexed(16, 8, 2);
    u32 id = mivo_gfx_upload_texture(r, &t);
    mivo_texture d{};
    // Four texels of four bytes each make the 16 bytes. This texture has no indices or palette, so
    // block writes and palette rows must refuse it.
    d.w = d.h = 2, d.direct = true, d.rgba = (u8 *)mivo_calloc(16, 1);
    u32 direct = mivo_gfx_upload_texture(r, &d);
    u8 src[64] = {};
    u16 pal[256] = {};
    // The calls run while the table is being filled, in the order written, and the loop below only
    // looks at their answers. The texture is 16 x 8 with 2 palette rows: a copy from x 10 of width
    // 7 ends at 17, a write at y 7 of 2 rows ends at 9, and palette row 2 is one past the last.
    // The huge width would overflow an int if it were simply added to x.
    struct row {
        const char *what;
        bool ok;
    } rows[] = {
        {"copy outside", mivo_gfx_texture_copy_block(r, id, 10, 0, 0, 0, 7, 2)},
        {"copy negative", mivo_gfx_texture_copy_block(r, id, 0, 0, -1, 0, 2, 2)},
        {"copy empty", mivo_gfx_texture_copy_block(r, id, 0, 0, 1, 1, 0, 2)},
        {"copy huge", mivo_gfx_texture_copy_block(r, id, 0, 0, 1, 1, 0x7FFFFFFF, 2)},
        {"write below", mivo_gfx_texture_write_block(r, id, 0, 7, src, 8, 8, 2)},
        {"write null", mivo_gfx_texture_write_block(r, id, 0, 0, nullptr, 8, 8, 2)},
        {"write direct", mivo_gfx_texture_write_block(r, direct, 0, 0, src, 8, 1, 1)},
        {"write freed", mivo_gfx_texture_write_block(r, 99, 0, 0, src, 8, 1, 1)},
        {"row past", mivo_gfx_texture_set_clut_row(r, id, 2, pal, 256)},
        {"row of direct", mivo_gfx_texture_set_clut_row(r, direct, 0, pal, 256)},
        {"read row past", mivo_gfx_texture_clut_row(r, id, 2, pal, 256)},
    };
    for (const row &c : rows) EXPECT_FALSE(c.ok) << c.what;
    // An edit saves the texture so that a revert can restore it. Had any refused call got as far
    // as saving, this would answer true.
    EXPECT_FALSE(mivo_gfx_texture_revert(r, id)) << "nothing was saved by the refused edits";
    mivo_gfx_destroy(r);
}

TEST(Texture, BlockCopyMovesOverlappingRowsLikeVideoMemory) {
    mivo_renderer *r = mivo_gfx_create(8, 8);
    mivo_texture t = make_indexed(8, 8, 1);
    u32 id = mivo_gfx_upload_texture(r, &t);
    std::vector<u8> before = texels(r, id);
    // Source rows 0 to 3 land on rows 1 to 4. Copying from the top down in place would spread row
    // 0 over all of them.
    ASSERT_TRUE(mivo_gfx_texture_copy_block(r, id, 0, 0, 0, 1, 8, 4));  // one row down onto itself
    std::vector<u8> after = texels(r, id), want = before;
    // The expected rows come from the untouched snapshot, so the order of this loop does not
    // matter.
    for (int y = 1; y <= 4; y++) memcpy(&want[y * 8], &before[(y - 1) * 8], 8);
    EXPECT_EQ(after, want);
    // Texels 2 to 6 of rows 3 and 4 move to 1 to 5, on top of the result of the first copy, which
    // `want` still holds.
    ASSERT_TRUE(mivo_gfx_texture_copy_block(r, id, 2, 3, 1, 3, 5, 2));  // one column left
    // Source and destination share texels within a row, so this needs memmove where the rows above
    // could use memcpy.
    for (int y = 3; y < 5; y++) memmove(&want[y * 8 + 1], &want[y * 8 + 2], 5);
    EXPECT_EQ(texels(r, id), want);
    mivo_gfx_destroy(r);
}

TEST(Texture, PaletteRowsAndRevert) {
    mivo_renderer *r = mivo_gfx_create(8, 8);
    mivo_texture t = make_indexed(8, 4, 2);
    u32 id = mivo_gfx_upload_texture(r, &t);
    // `row` is longer than a palette row and `got` is exactly one long, to test the limit in both
    // directions.
    std::vector<u16> orig_row(256), row(300, 0x7FFF), got(256);
    ASSERT_TRUE(mivo_gfx_texture_clut_row(r, id, 1, orig_row.data(), 256));
    std::vector<u8> orig_tex = texels(r, id);

    ASSERT_TRUE(mivo_gfx_texture_set_clut_row(r, id, 1, row.data(), 300));  // 256 taken
    // Asks for 300 colours with room for 256: the read must stop at the end of the palette row or
    // it would write past `got`.
    ASSERT_TRUE(mivo_gfx_texture_clut_row(r, id, 1, got.data(), 300));
    EXPECT_EQ(got, std::vector<u16>(256, 0x7FFF));
    u8 block[4] = {9, 9, 9, 9};
    // The 2 x 2 block at (2, 1) replaces 18, 19, 34 and 35 with nines, so the texels are sure to
    // differ.
    ASSERT_TRUE(mivo_gfx_texture_write_block(r, id, 2, 1, block, 2, 2, 2));
    EXPECT_NE(texels(r, id), orig_tex);

    // One revert undoes the palette edit and the texel edit together, because the state kept is
    // the one from before the first of them.
    ASSERT_TRUE(mivo_gfx_texture_revert(r, id));  // as before the first edit
    ASSERT_TRUE(mivo_gfx_texture_clut_row(r, id, 1, got.data(), 256));
    EXPECT_EQ(got, orig_row);
    EXPECT_EQ(texels(r, id), orig_tex);
    // The revert used up the saved state, so a second one has nothing to restore.
    EXPECT_FALSE(mivo_gfx_texture_revert(r, id));

    ASSERT_TRUE(mivo_gfx_texture_set_clut_row(r, id, 0, nullptr, 0));  // no colours, still saved
    EXPECT_TRUE(mivo_gfx_texture_revert(r, id));
    mivo_gfx_destroy(r);
}

// Draws the texture over the whole 8 x 4 frame and returns the pixels.
std::vector<u32> draw(mivo_renderer *r, u32 id, u32 row) {
    mivo_gfx_begin(r, 0);
    mivo_poly p{};
    mivo_poly_quad(&p, 0, 0, 8, 4);
    mivo_poly_flat(&p, 128, 128, 128, 0);
    // Corners run clockwise from the top left. With u to 8 and v to 4 over an 8 x 4 quad, each
    // pixel shows one texel.
    p.u[1] = p.u[2] = 8, p.v[2] = p.v[3] = 4;
    p.texture = id, p.clut_row = row, p.double_sided = true;
    mivo_gfx_submit(r, &p);
    mivo_gfx_end(r);
    // The 32 pixels are 8 x 4, so the renderer must have that size. They are copied so that a
    // frame can be compared with later ones.
    return std::vector<u32>(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 32);
}

TEST(Texture, EditsReachTheNextFrameAndRevertRestoresIt) {
    mivo_renderer *r = mivo_gfx_create(8, 4);
    mivo_texture t = make_indexed(8, 4, 2);
    u32 id = mivo_gfx_upload_texture(r, &t);
    std::vector<u32> first = draw(r, id, 1);
    // Red sits in the low five bits of a palette colour but in the third byte of a frame pixel,
    // hence 0xFFFF0000 below. The flat shade of 128 in draw() leaves the colour at full strength.
    std::vector<u16> red(256, 0x001F);
    ASSERT_TRUE(mivo_gfx_texture_set_clut_row(r, id, 1, red.data(), 256));
    EXPECT_EQ(draw(r, id, 1), std::vector<u32>(32, 0xFFFF0000u)) << "the lookup table was rebuilt";
    u8 zero[32] = {};
    ASSERT_TRUE(mivo_gfx_texture_write_block(r, id, 0, 0, zero, 8, 8, 4));
    ASSERT_TRUE(mivo_gfx_texture_revert(r, id));
    // Equal only if the revert also makes the lookup table stale; otherwise the red palette would
    // still be drawn.
    EXPECT_EQ(draw(r, id, 1), first);
    // The texture has rows 0 and 1, so row 2 draws nothing and the pixels keep the clear value 0.
    EXPECT_EQ(draw(r, id, 2), std::vector<u32>(32, 0u)) << "a palette row past the table";
    mivo_gfx_free_texture(r, id);
    EXPECT_EQ(draw(r, id, 1), std::vector<u32>(32, 0u)) << "a freed texture";
    mivo_gfx_destroy(r);
}

TEST(Texture, ImagesBecomeDirectTextures) {
    // The alphas 127 and 128 lie on either side of the cut: the first becomes 0 and the second
    // 255, while the colours stay as they are.
    const u8 px[] = {10, 20, 30, 127, 40, 50, 60, 128};  // two RGBA pixels
    size_t n = 0;
    u8 *png = mivo_png_encode(px, 2, 1, 4, &n);
    ASSERT_TRUE(png);
    mivo_renderer *r = mivo_gfx_create(4, 4);
    int w = 0, h = 0;
    u32 id = mivo_upload_image(r, png, n, &w, &h);
    // The file's bytes go before the texture is looked at, so the texture must hold pixels of its
    // own.
    mivo_free(png);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    const mivo_texture *t = mivo_gfx_texture(r, id);
    ASSERT_TRUE(t && t->direct);
    const u8 want[] = {10, 20, 30, 0, 40, 50, 60, 255};
    EXPECT_EQ(memcmp(t->rgba, want, 8), 0);
    // The opening bytes of a JPEG file: this format is refused with id 0, as are the raw pixels
    // below, which carry no image signature.
    const u8 jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    EXPECT_EQ(mivo_upload_image(r, jpeg, sizeof jpeg, &w, &h), 0u);
    EXPECT_EQ(mivo_upload_image(r, px, sizeof px, &w, &h), 0u);
    mivo_gfx_destroy(r);
}

TEST(Texture, ThePictureIsTheLastFrame) {
    mivo_renderer *r = mivo_gfx_create(16, 8);
    // Two view units to a pixel in both directions.
    mivo_gfx_set_view(r, 32, 16);  // u and v in view units of the last frame
    auto frame = [&](u32 clear, bool sample) {
        mivo_gfx_begin(r, clear);
        mivo_poly bar{};
        mivo_poly_quad(&bar, 0, 0, 16, 16);  // the left half, in red
        mivo_poly_flat(&bar, 255, 0, 0, 100);
        bar.double_sided = true;
        mivo_gfx_submit(r, &bar);
        if (sample) {
            mivo_poly p{};
            mivo_poly_quad(&p, 16, 0, 32, 16);  // the right half shows the last frame's left half
            mivo_poly_flat(&p, 128, 128, 128, 0);
            p.u[1] = p.u[2] = 16, p.v[2] = p.v[3] = 16;
            p.texture = MIVO_TEX_PICTURE, p.double_sided = true;
            mivo_gfx_submit(r, &p);
        }
        mivo_gfx_end(r);
        // Pixel (12, 4) lies in the right half, at view x 24, where the sampled quad shows u of
        // about 8, inside the red bar. The mask drops the top byte.
        return mivo_gfx_pixels(r)[4 * 16 + 12] & 0xFFFFFF;
    };
    // The two calls must stay in this order: the first frame has nothing to sample and leaves its
    // clear colour, and its red bar is what the second one shows.
    EXPECT_EQ(frame(0x000010, true), 0x000010u) << "no picture yet: not drawn";
    EXPECT_EQ(frame(0x000020, true), 0xFF0000u) << "the picture is opaque where its texels are";
    mivo_gfx_destroy(r);
}

TEST(Texture, ThePictureIsTheFrameBeforeWhicheverSampledIt) {
    mivo_renderer *r = mivo_gfx_create(16, 8);
    // The Vulkan tests run this same check at the same size with their back end attached.
    gfx_scenes::check_picture_is_the_frame_before(r);
    mivo_gfx_destroy(r);
}

}  // namespace
