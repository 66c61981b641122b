// Clip slot names: labels without case, "clipNN" by number only in lower case and up to 83,
// and the table's order that the fallbacks of glTF dancers rely on.
#include "game/clip_labels.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks the clip slot lookup both ways: hand-picked names go to their slots, then the label of
// every slot goes back through the name lookup and must return the slot it came from. That round
// trip also rules out two slots sharing a label.
TEST(ClipSlot, NamesMapToSlots)
{
    // Text after the number passes in "clip05_wave" but not in "clip5x", and leading zeros do not
    // count against the range.
    const struct { const char *name; int slot; } cases[] = {
        {"NEUTRAL", 0}, {"wait", MIVO_SLOT_WAIT}, {"Down1B", 72}, {"zz_ALT", 42},
        {"fever2", 83}, {"clip5", 5}, {"clip05_wave", 5}, {"clip83", 83}, {"clip0", 0},
        {"CLIP05", -1}, {"clip84", -1}, {"clip5x", -1}, {"clip", -1}, {"clip_5", -1},
        {"clip00000000000005", 5}, {"clip1000", -1}, {"WAI", -1}, {"WAITS", -1}, {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mivo_dancer_clip_slot(c.name), c.slot) << c.name;
    EXPECT_EQ(mivo_dancer_clip_slot(nullptr), -1);
}

TEST(ClipSlot, LabelsAndTheirOrder)
{
    EXPECT_STREQ(mivo_dancer_clip_label(0), "NEUTRAL");
    EXPECT_STREQ(mivo_dancer_clip_label(43), "ZZZ");
    EXPECT_STREQ(mivo_dancer_clip_label(MIVO_SLOT_WAIT), "WAIT");
    EXPECT_EQ(mivo_dancer_clip_label(-1), nullptr);
    EXPECT_EQ(mivo_dancer_clip_label(MIVO_DANCER_CLIP_SLOTS), nullptr);
    for (int s = 0; s < MIVO_DANCER_CLIP_SLOTS; s++) {
        const char *l = mivo_dancer_clip_label(s);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(mivo_dancer_clip_slot(l), s) << l;
        size_t n = strlen(l);
        // An "_alt" label must sit right after its base: slot s - 1 has to share the first n - 4
        // characters.
        if (n >= 5 && strcmp(l + n - 4, "_alt") == 0) {
            EXPECT_EQ(strncmp(mivo_dancer_clip_label(s - 1), l, n - 4), 0) << l;
        }
        if (strncmp(l, "DOWN", 4) == 0 && l[n - 1] == 'b') {
            EXPECT_EQ(strncmp(mivo_dancer_clip_label(s - 1), l, n - 1), 0) << l;
        }
    }
}
