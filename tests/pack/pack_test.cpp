// The pack container: the worked byte-exact packs, the writer's rules (names, sharing, batches,
// alignment), the reader's checks on broken packs, prefetching, stored ranges, several reading
// threads, and a failed write leaving the old pack in place.
#include "pack/pack.h"

#include "fixtures/child.h"
#include "fixtures/corpus.h"
#include "fixtures/deflate_stream.h"
#include "fixtures/file_faults.h"
#include "fixtures/pack_image.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <thread>

namespace {

// The arguments of one mivo_pack_writer_add call. The two defaults let a test list just a name and
// its bytes, as in {"y", y}, which is then stored as plain data without asking for deflate.
struct item {
    std::string name;
    std::vector<u8> data;
    bool deflate = false;
    int kind = MIVO_PACK_DATA;
};

// Returns true only if the create, each add and the finish succeed. An add stands on the left of
// its &&, so the items after a refused one are still tried. Finish likewise comes before ok,
// because the writer has to be finished even when an add failed.
bool write_pack(const std::string &path, const std::vector<item> &items) {
    mivo_pack_writer *w = mivo_pack_writer_create(path.c_str());
    if (!w) return false;
    bool ok = true;
    for (const item &it : items) ok = mivo_pack_writer_add(w, it.name.c_str(), it.kind, it.data.data(), it.data.size(), it.deflate) && ok;
    return mivo_pack_writer_finish(w) && ok;
}

std::vector<u8> file_bytes(const std::string &path) {
    std::string s = read_text(path);
    return std::vector<u8>(s.begin(), s.end());
}

// Opens a pack over bytes in memory (the memory_io must outlive it).
mivo_pack *open_memory(memory_io &m) {
    // The interface struct is a local and gone when this returns. What the pack goes on using is
    // the memory_io behind it, hence the lifetime rule above.
    mivo_io io = m.io();
    return mivo_pack_open_io(&io);
}

std::vector<u8> bytes_of(const std::string &s) { return std::vector<u8>(s.begin(), s.end()); }

// Copies an entry into a vector and gives the library's buffer back with mivo_free. A failed read
// and an empty entry both return an empty vector, so a test that has to tell them apart passes ok,
// which is set from the pointer and not from the size.
std::vector<u8> get(mivo_pack *p, const char *name, bool *ok = nullptr) {
    size_t n = 0;
    u8 *d = mivo_pack_get(p, name, &n);
    if (ok) *ok = d != nullptr;
    std::vector<u8> v = d ? std::vector<u8>(d, d + n) : std::vector<u8>{};
    mivo_free(d);
    return v;
}

// The result points into rs, so the vector must stay alive and unchanged while it is used. That is
// why callers keep the records in a local and do not pass read_records(...) directly.
const pack_record *record(const std::vector<pack_record> &rs, const std::string &name) {
    for (const pack_record &r : rs)
        if (r.name == name) return &r;
    return nullptr;
}

// Four bytes that, appended to prefix, give the CRC-32 `target`: the CRC is affine in the
// appended bits, so the bits are solved over GF(2).
std::vector<u8> forge_crc_tail(const std::vector<u8> &prefix, u32 target) {
    // The CRC of prefix followed by the four bytes of x. The final tail is written with wr32 as
    // well, so the solved bits land in the same places whatever the byte order.
    auto crc_with = [&](u32 x) {
        std::vector<u8> v = prefix;
        v.resize(v.size() + 4);
        wr32(v.data() + prefix.size(), x);
        return mivo_crc32(0, v.data(), v.size());
    };
    // With four zero bytes appended the CRC is base. Every set bit i of x then XORs a fixed
    // pattern into it, which is crc_with(1 << i) ^ base. A filled basis[b] is a combination of
    // such patterns whose highest set bit is b, and mask[b] records which bits of x produce it.
    u32 base = crc_with(0), basis[32] = {}, mask[32] = {};
    for (int i = 0; i < 32; i++) {
        u32 v = crc_with(1u << i) ^ base, m = 1u << i;
        // Gaussian elimination from the top bit down. XORing basis[b] into v clears bit b and
        // changes only lower bits, so one downward pass is enough. The same step is applied to m,
        // which keeps m the set of input bits that yields v. The first free place takes the pair.
        for (int b = 31; b >= 0 && v; b--) {
            if (!(v >> b & 1)) continue;
            if (!basis[b]) {
                basis[b] = v, mask[b] = m;
                break;
            }
            v ^= basis[b], m ^= mask[b];
        }
    }
    // What the appended bits still have to contribute on top of base.
    u32 want = target ^ base, x = 0;
    // Clears want from bit 31 down and collects the input bits on the way. Every basis[b] is
    // filled by now, because four appended bytes can reach each CRC value in exactly one way, so
    // want ends at zero and x is the answer.
    for (int b = 31; b >= 0; b--)
        if (want >> b & 1) want ^= basis[b], x ^= mask[b];
    std::vector<u8> tail(4);
    wr32(tail.data(), x);
    return tail;
}

// Appends x low byte first: 40 becomes the byte 0x28 and seven zeros. The expected packs are put
// together with this and put_u32, so they are spelled out byte by byte and do not depend on the
// writer under test.
void put_u64(std::vector<u8> &v, u64 x) {
    for (int i = 0; i < 8; i++) v.push_back((u8)(x >> (8 * i)));
}
void put_u32(std::vector<u8> &v, u32 x) {
    for (int i = 0; i < 4; i++) v.push_back((u8)(x >> (8 * i)));
}

}  // namespace

TEST(PackWriter, EmptyPackIsTheHeaderAndACountOfZero) {
    temp_dir dir;
    std::string path = dir.file("empty.mivopak");
    ASSERT_TRUE(write_pack(path, {}));
    // The header is 32 bytes: 8 of magic, two 4-byte fields, the 8-byte table offset, then the
    // table's size and its CRC-32. With no entries the table follows at byte 32 and is just the
    // 4-byte count, so the file is 36 bytes long.
    std::vector<u8> want = bytes_of("MIVOPAK1");
    const u8 zero_count[4] = {0, 0, 0, 0};
    put_u32(want, 1);
    put_u32(want, 0);
    put_u64(want, 32);
    put_u32(want, 4);
    put_u32(want, mivo_crc32(0, zero_count, 4));
    put_u32(want, 0);
    EXPECT_EQ(file_bytes(path), want);
    // The writer works on path.part and the finished pack takes its place, so nothing may be left
    // under that name.
    EXPECT_FALSE(file_exists(path + ".part"));
    mivo_pack *p = mivo_pack_open(path.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mivo_pack_count(p), 0u);
    EXPECT_EQ(mivo_pack_find(p, "a"), -1);
    EXPECT_EQ(mivo_pack_prefetch(p, ""), 0);
    mivo_pack_close(p);
}

TEST(PackWriter, OneSmallEntryIsTheWorkedExample) {
    temp_dir dir;
    std::string path = dir.file("one.mivopak");
    ASSERT_TRUE(write_pack(path, {{"a", bytes_of("xyz"), true}}));  // 3 bytes never deflate smaller
    // The table of contents: 4 bytes of count, 7 bytes from the name's length to the last of the
    // small fields, three 8-byte numbers and the entry's CRC make 39. The packed and the raw size
    // are both 3 because the entry is stored as it is.
    std::vector<u8> toc;
    put_u32(toc, 1);
    toc.insert(toc.end(), {1, 0, 'a', MIVO_PACK_DATA, 0, 0, 0});
    put_u64(toc, 32);
    put_u64(toc, 3);
    put_u64(toc, 3);
    // The entry's CRC covers its 3 bytes only, not the zeros that pad it to a multiple of 8.
    put_u32(toc, mivo_crc32(0, "xyz", 3));
    ASSERT_EQ(toc.size(), 39u);
    std::vector<u8> want = bytes_of("MIVOPAK1");
    put_u32(want, 1);
    put_u32(want, 0);
    // The entry ends at 32 + 3 = 35. The table starts at the next multiple of 8, which is 40, so
    // five zero bytes follow xyz, and the whole file is 40 + 39 = 79 bytes.
    put_u64(want, 40);
    put_u32(want, 39);
    put_u32(want, mivo_crc32(0, toc.data(), toc.size()));
    want.insert(want.end(), {'x', 'y', 'z', 0, 0, 0, 0, 0});
    want.insert(want.end(), toc.begin(), toc.end());
    ASSERT_EQ(want.size(), 79u);
    EXPECT_EQ(file_bytes(path), want);
}

TEST(PackWriter, RoundTripsACorpusInNameOrder) {
    temp_dir dir;
    std::string path = dir.file("corpus.mivopak");
    std::vector<item> items;
    int k = 0;
    // The braces are evaluated from left to right, so k has already grown when the flag and the
    // kind are worked out. The first item gets k = 1: deflate asked for, kind 2. The second gets
    // kind 3, and the third, with k = 3, is stored with kind 1. All three kinds and both settings
    // of the flag therefore occur.
    for (const corpus_item &c : compression_corpus())
        items.push_back({"z/" + std::to_string(k++) + " " + c.name, c.data, k % 3 != 0, 1 + k % 3});
    // Added last although it sorts before every "z/" name, so the order check below cannot pass on
    // insertion order alone.
    items.push_back({"content/version.mvdt", bytes_of("[content]\nversion = 97\n"), true});
    ASSERT_TRUE(write_pack(path, items));

    mivo_pack *p = mivo_pack_open(path.c_str());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(mivo_pack_count(p), items.size());
    // Strictly less, so the check also rules out two records of the same name.
    for (u32 i = 1; i < mivo_pack_count(p); i++)
        EXPECT_LT(strcmp(mivo_pack_name(p, i - 1), mivo_pack_name(p, i)), 0) << "sorted by name";
    for (const item &it : items) {
        int i = mivo_pack_find(p, it.name.c_str());
        ASSERT_GE(i, 0) << it.name;
        EXPECT_EQ(mivo_pack_kind_at(p, (u32)i), it.kind) << it.name;
        EXPECT_EQ(mivo_pack_size_at(p, (u32)i), it.data.size()) << it.name;
        bool ok = false;
        EXPECT_EQ(get(p, it.name.c_str(), &ok), it.data) << it.name;
        EXPECT_TRUE(ok) << it.name;
    }
    size_t n = 0;
    char *text = mivo_pack_get_text(p, "content/version.mvdt", &n);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(n, 23u);
    EXPECT_STREQ(text, "[content]\nversion = 97\n");
    mivo_free(text);
    // An index equal to the count is the first one out of range. It gives a null name and a size
    // of 0 and does not read past the records.
    EXPECT_EQ(mivo_pack_name(p, mivo_pack_count(p)), nullptr);
    EXPECT_EQ(mivo_pack_size_at(p, mivo_pack_count(p)), 0u);
    EXPECT_EQ(get(p, "missing"), std::vector<u8>{});
    mivo_pack_close(p);

    // The records are parsed from the file's bytes here, because the offset, the codec and the
    // packed size have to be checked as they were written.
    for (const pack_record &r : read_records(file_bytes(path))) {
        EXPECT_EQ(r.offset % 8, 0u) << r.name << ": entries start at multiples of 8";
        const item *it = nullptr;
        for (const item &x : items)
            if (x.name == r.name) it = &x;
        ASSERT_NE(it, nullptr);
        // Codec 1 is deflate. The check goes one way only: a deflated record must have been asked
        // for, but an item that asked for deflate may still be stored when its bytes do not
        // shrink.
        if (r.codec == 1) {
            EXPECT_TRUE(it->deflate) << r.name;
            EXPECT_LT(r.packed, r.raw) << r.name << ": deflate is kept only when smaller";
        } else {
            EXPECT_EQ(r.packed, r.raw) << r.name;
        }
    }
}

TEST(PackWriter, RefusesBadNamesAndDataAndStaysUsable) {
    temp_dir dir;
    std::string path = dir.file("names.mivopak");
    mivo_pack_writer *w = mivo_pack_writer_create(path.c_str());
    ASSERT_NE(w, nullptr);
    // The longest name allowed and the shortest one refused: 65535 is the largest length that fits
    // in 16 bits.
    std::string longest(65535, 'n'), too_long(65536, 'n');
    const u8 one = 1, two = 2;
    EXPECT_TRUE(mivo_pack_writer_add(w, "first", MIVO_PACK_DATA, &one, 1, false));
    // The first entry is still waiting in the batch here. The same name is tried again after the
    // batch has been written, since both kinds of earlier entry have to be found.
    EXPECT_FALSE(mivo_pack_writer_add(w, "first", MIVO_PACK_DATA, &two, 1, false)) << "a queued name";
    EXPECT_TRUE(mivo_pack_writer_add(w, longest.c_str(), MIVO_PACK_DATA, &two, 1, false));
    EXPECT_FALSE(mivo_pack_writer_add(w, too_long.c_str(), MIVO_PACK_DATA, &two, 1, false));
    EXPECT_FALSE(mivo_pack_writer_add(w, nullptr, MIVO_PACK_DATA, &two, 1, false));
    // A null pointer is refused only together with a size. With a size of 0, as in the next add,
    // it is a valid empty entry.
    EXPECT_FALSE(mivo_pack_writer_add(w, "no data", MIVO_PACK_DATA, nullptr, 5, false));
    EXPECT_TRUE(mivo_pack_writer_add(w, "no bytes", MIVO_PACK_DATA, nullptr, 0, false));
    // Three adds have succeeded so far: "first", the longest name and "no bytes". With 1021 more
    // the count is 1024.
    for (int i = 0; i < 1021; i++) {  // the 1024th entry writes the batch
        std::string name = "fill/" + std::to_string(i);
        ASSERT_TRUE(mivo_pack_writer_add(w, name.c_str(), MIVO_PACK_DATA, &one, 1, false));
    }
    EXPECT_FALSE(mivo_pack_writer_add(w, "first", MIVO_PACK_DATA, &two, 1, false)) << "a written name";
    // Finish succeeds although several adds were refused: a refused add leaves no trace and does
    // not spoil the pack.
    ASSERT_TRUE(mivo_pack_writer_finish(w));
    EXPECT_FALSE(mivo_pack_writer_add(nullptr, "x", MIVO_PACK_DATA, &one, 1, false));
    EXPECT_FALSE(mivo_pack_writer_finish(nullptr));

    mivo_pack *p = mivo_pack_open(path.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mivo_pack_count(p), 1024u);
    EXPECT_EQ(get(p, "first"), std::vector<u8>{1}) << "the first entry stands";
    EXPECT_EQ(get(p, longest.c_str()), std::vector<u8>{2});
    EXPECT_EQ(mivo_pack_find(p, "no data"), -1);
    mivo_pack_close(p);
}

TEST(PackWriter, EmptyEntryIsStoredAlignedWithCrcZero) {
    temp_dir dir;
    std::string path = dir.file("zero.mivopak");
    // The data follows the order of the adds while the table is sorted by name. So "empty" comes
    // first in the table, yet its offset lies behind x.
    ASSERT_TRUE(write_pack(path, {{"x", bytes_of("12345"), true}, {"empty", {}, true}, {"y", bytes_of("abc")}}));
    const pack_record *r = nullptr;
    std::vector<pack_record> rs = read_records(file_bytes(path));
    ASSERT_NE(r = record(rs, "empty"), nullptr);
    // Deflate was asked for, but no bytes cannot become fewer, so the entry is stored. The CRC-32
    // of no bytes is 0.
    EXPECT_EQ(r->codec, 0);
    EXPECT_EQ(r->raw, 0u);
    EXPECT_EQ(r->crc, 0u);
    EXPECT_EQ(r->offset, 40u) << "after the 5 bytes of x, aligned";
    EXPECT_EQ(record(rs, "y")->offset, 40u) << "an empty entry occupies nothing";

    mivo_pack *p = mivo_pack_open(path.c_str());
    ASSERT_NE(p, nullptr);
    // Starts at 99 so that the 0 must have been written by the call. The pointer has to be
    // non-null even with no bytes, as null means that the read failed.
    size_t n = 99;
    u8 *d = mivo_pack_get(p, "empty", &n);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(n, 0u);
    mivo_free(d);
    mivo_pack_close(p);
}

TEST(PackWriter, IdenticalStoredBytesAreKeptOnce) {
    temp_dir dir;
    std::string path = dir.file("shared.mivopak");
    std::vector<u8> x = random_bytes(3000, 1), t = text_bytes(5000, 2);
    // Same CRC-32 and size as x, other bytes: compared, then given its own copy.
    std::vector<u8> y = random_bytes(2996, 3), tail = forge_crc_tail(y, mivo_crc32(0, x.data(), x.size()));
    // 2996 random bytes and the 4 forged ones make 3000, the size of x. The assertion below
    // confirms the forged CRC before anything relies on it.
    y.insert(y.end(), tail.begin(), tail.end());
    ASSERT_EQ(mivo_crc32(0, y.data(), y.size()), mivo_crc32(0, x.data(), x.size()));
    // The same text is added twice with deflate and once without. Sharing goes by the bytes as
    // they lie in the file, so t1 and t2 share one deflated copy while t3 needs a stored one.
    ASSERT_TRUE(write_pack(path, {{"x1", x}, {"t1", t, true}, {"x2", x}, {"y", y}, {"t2", t, true}, {"t3", t}}));

    std::vector<pack_record> rs = read_records(file_bytes(path));
    ASSERT_EQ(rs.size(), 6u);
    EXPECT_EQ(record(rs, "x2")->offset, record(rs, "x1")->offset);
    EXPECT_EQ(record(rs, "t2")->offset, record(rs, "t1")->offset) << "deflated copies too";
    EXPECT_NE(record(rs, "y")->offset, record(rs, "x1")->offset);
    EXPECT_NE(record(rs, "t3")->offset, record(rs, "t1")->offset) << "stored and deflated differ";
    mivo_pack *p = mivo_pack_open(path.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(get(p, "x2"), x);
    // If entries were shared on CRC and size alone, this would give back the bytes of x.
    EXPECT_EQ(get(p, "y"), y);
    EXPECT_EQ(get(p, "t2"), t);
    mivo_pack_close(p);
}

// A batch is written at its 1024th entry or once its bytes reach 32 MiB; until then the file
// holds no more than the header (stdio may keep even that in its buffer).
TEST(PackWriter, BatchesAreWrittenAt1024EntriesOr32MiB) {
    temp_dir dir;
    // Until finish the pack grows under path.part, so its size shows when a batch has gone out.
    auto part_size = [&](const std::string &path) { return std::filesystem::file_size(path + ".part"); };
    std::string a = dir.file("count.mivopak");
    mivo_pack_writer *w = mivo_pack_writer_create(a.c_str());
    ASSERT_NE(w, nullptr);
    std::vector<u8> small = random_bytes(100, 4);
    for (int i = 0; i < 1024; i++) {
        // Looked at before the add, when 1023 entries are queued. The add below is the one that
        // triggers the write.
        if (i == 1023) {
            EXPECT_LE(part_size(a), 32u) << "nothing written before the 1024th";
        }
        // Makes each entry's bytes different: entry 256 starts with 0, 1 and entry 257 with 1, 1.
        // Identical entries would be kept once, and the file would stay far smaller than the size
        // expected below.
        small[0] = (u8)i, small[1] = (u8)(i >> 8);
        std::string name = std::to_string(i);
        ASSERT_TRUE(mivo_pack_writer_add(w, name.c_str(), MIVO_PACK_DATA, small.data(), small.size(), false));
    }
    // The entries hold 102400 bytes before padding. The 8192 taken off leave room for a tail that
    // stdio may still hold in its buffer.
    EXPECT_GT(part_size(a), 1024u * 100 - 8192);
    ASSERT_TRUE(mivo_pack_writer_finish(w));

    std::string b = dir.file("bytes.mivopak");
    w = mivo_pack_writer_create(b.c_str());
    ASSERT_NE(w, nullptr);
    std::vector<u8> mib = random_bytes(1 << 20, 5);
    for (int i = 0; i < 32; i++) {
        // 31 entries of 1 MiB are queued here, one short of the limit. The 32nd add reaches it
        // exactly, which is enough to write the batch.
        if (i == 31) {
            EXPECT_LE(part_size(b), 32u) << "nothing written below 32 MiB";
        }
        // As above, different first bytes keep the entries from being shared.
        mib[0] = (u8)i;
        std::string name = std::to_string(i);
        ASSERT_TRUE(mivo_pack_writer_add(w, name.c_str(), MIVO_PACK_DATA, mib.data(), mib.size(), false));
    }
    EXPECT_GT(part_size(b), 31u << 20);
    ASSERT_TRUE(mivo_pack_writer_finish(w));
}

TEST(PackWriter, FailedWriteKeepsTheOldPackAndLeavesNoPart) {
    temp_dir dir;
    std::string path = dir.file("game.mivopak");
    std::vector<item> old = {{"old", bytes_of("the old pack")}};
    ASSERT_TRUE(write_pack(path, old));
    std::vector<u8> before = file_bytes(path);

    // Writes past 64 KiB fail (the file size limit), in the middle of the entries.
    std::string result = run_in_child([&] {
        // By default the signal sent when a file passes its size limit ends the process. Ignored,
        // it lets the write return an error, which is the path under test. Both settings are made
        // in a child process so that the other tests do not inherit them.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<item> big;
        // Eight entries of 30000 bytes are 240000 in all, and the third already crosses 65536.
        // Each has its own seed, because equal entries would be stored once and might fit. They
        // stay below both batch limits, so they are written by finish.
        for (int i = 0; i < 8; i++) big.push_back({"big/" + std::to_string(i), random_bytes(30000, (u32)i)});
        return std::string(write_pack(path, big) ? "written" : "failed");
    });
    EXPECT_EQ(result, "failed");
    EXPECT_EQ(file_bytes(path), before) << "the old pack stays";
    EXPECT_FALSE(file_exists(path + ".part"));

    EXPECT_EQ(mivo_pack_writer_create(dir.file("no/such/folder/x.mivopak").c_str()), nullptr);
    // The target path is a folder, while its .part file lies beside it and can be written. A
    // failure this late must clean up the .part file too.
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_FALSE(write_pack(dir.file("folder"), old)) << "the target cannot be replaced";
    EXPECT_FALSE(file_exists(dir.file("folder") + ".part"));
}

TEST(PackReader, RefusesBrokenPacks) {
    pack_image good;
    good.add_stored("a", bytes_of("alpha"));
    good.add_stored("b", bytes_of("beta"));
    std::vector<u8> file = good.build();
    u64 toc_off = 48;  // 32 + "alpha" padded to 8 + "beta" padded to 8
    ASSERT_EQ(rd32(file.data() + 16), toc_off);

    struct broken {
        std::string name;
        std::vector<u8> bytes;
    };
    // Each case starts from the good file or image and breaks one thing, so a refusal can be
    // traced to the check the case is named after.
    std::vector<broken> cases;
    cases.push_back({"empty file", {}});
    cases.push_back({"short header", std::vector<u8>(file.begin(), file.begin() + 31)});
    cases.push_back({"table cut short", std::vector<u8>(file.begin(), file.end() - 1)});
    std::vector<u8> magic = file;
    magic[7] = '2';
    cases.push_back({"other magic", magic});
    pack_image v2 = good;
    v2.version = 2;
    cases.push_back({"other version", v2.build()});
    std::vector<u8> past = file;
    wr32(past.data() + 16, (u32)file.size() + 8);
    cases.push_back({"table offset past the end", past});
    std::vector<u8> huge = file;
    // Bytes 20 to 23 are the upper half of the table offset. With the lower half left at 48 it
    // becomes 0xFFFFFFFF00000030.
    wr32(huge.data() + 20, 0xFFFFFFFF);
    cases.push_back({"table offset near 2^64", huge});
    std::vector<u8> size_past = file;
    // The table ends where the file ends, so a size larger by one is the smallest that reaches
    // past it.
    wr32(size_past.data() + 24, rd32(file.data() + 24) + 1);
    cases.push_back({"table size past the end", size_past});
    pack_image counted = good;
    // With count_given set, the image writes the count given here in place of the number of its
    // records, which is 2. A count of 0xFFFFFFFF must be refused by comparing it with the table's
    // size, before room is made for that many records.
    counted.count_given = true;
    counted.count = 0xFFFFFFFF;
    cases.push_back({"absurd count", counted.build()});
    counted.count = 3;
    cases.push_back({"count beyond the records", counted.build()});
    pack_image tiny;
    tiny.count_given = true;
    cases.push_back({"table shorter than 4 bytes", [&] {
                         // Without records the file is a 32-byte header and a 4-byte count. Two
                         // bytes are cut off, then the size at byte 24 and the CRC at byte 28 are
                         // brought into line with the two that remain, so that neither of those
                         // checks is what refuses the pack.
                         std::vector<u8> f = tiny.build();
                         f.resize(f.size() - 2);
                         wr32(f.data() + 24, 2);
                         wr32(f.data() + 28, mivo_crc32(0, f.data() + 32, 2));
                         return f;
                     }()});
    // Flips one bit in each byte of the table in turn. A CRC-32 detects every single-bit change,
    // so none of these files may open, whichever field was hit.
    for (size_t i = toc_off; i < file.size(); i++) {
        std::vector<u8> flipped = file;
        flipped[i] ^= 0x10;
        cases.push_back({"table byte " + std::to_string(i) + " flipped", flipped});
    }
    for (const broken &c : cases) {
        memory_io m(c.bytes);
        mivo_pack *p = open_memory(m);
        EXPECT_EQ(p, nullptr) << c.name;
        mivo_pack_close(p);
    }
    // The control: the unchanged bytes open and can be read, so the refusals above come from the
    // edits.
    memory_io m(file);
    mivo_pack *p = open_memory(m);
    ASSERT_NE(p, nullptr) << "the unbroken pack opens";
    EXPECT_EQ(get(p, "b"), bytes_of("beta"));
    mivo_pack_close(p);

    temp_dir dir;
    ASSERT_TRUE(write_text(dir.file("short"), "MIVOPAK1"));
    EXPECT_EQ(mivo_pack_open(dir.file("short").c_str()), nullptr);
    EXPECT_EQ(mivo_pack_open(dir.file("missing").c_str()), nullptr);
    EXPECT_EQ(mivo_pack_open(nullptr), nullptr);
}

// A pack file that does not open says why, naming the path: the open with the system's reason
// (also one refused after an earlier open found the file), a file cut short with the byte where
// it ends, or bytes that are no pack.
TEST(PackReader, SaysWhyAPackFileDoesNotOpen) {
    pack_image good;
    good.add_stored("a", bytes_of("alpha"));
    good.add_stored("b", bytes_of("beta"));
    const std::vector<u8> file = good.build();
    temp_dir dir;
    const std::string path = dir.file("game.mivopak");
    pack_image counted = good;
    counted.count_given = true;
    counted.count = 3;
    std::vector<u8> magic = file, flipped = file;
    magic[7] = '2';
    flipped.back() ^= 0x10;
    struct row {
        std::string name;
        std::vector<u8> bytes;  // written at path
        int fault;              // the system's answer to the open, 0 none
        std::string why;        // after the path
    };
    // The sentences leave out the path, which the loop puts in front. For the table cut short, the
    // length named is the full one from the header, file.size() - 48, not what is left of it in
    // the file.
    const std::vector<row> rows = {
        {"the disc fails the open", file, EIO, ": cannot be opened: " + std::string(strerror(EIO))},
        {"a stale share", file, ESTALE, ": cannot be opened: " + std::string(strerror(ESTALE))},
        {"empty", {}, 0, ": the header is cut short: the file holds 0 of its 32 bytes at byte 0"},
        {"cut in the header", std::vector<u8>(file.begin(), file.begin() + 31), 0,
         ": the header is cut short: the file holds 31 of its 32 bytes at byte 0"},
        {"cut in the table", std::vector<u8>(file.begin(), file.end() - 1), 0,
         ": cut short at " + std::to_string(file.size() - 1) + " bytes: its table of contents lies at byte 48, " +
             std::to_string(file.size() - 48) + " bytes long"},
        {"other magic", magic, 0, ": not a pack (no MIVOPAK1 header of version 1)"},
        {"a table byte flipped", flipped, 0, ": a damaged pack (its table of contents fails its checksum)"},
        {"more records counted than the table holds", counted.build(), 0,
         ": a damaged pack (its table of contents does not hold its 3 records)"},
    };
    for (const row &r : rows) {
        ASSERT_TRUE(write_text(path, std::string(r.bytes.begin(), r.bytes.end()))) << r.name;
        file_faults faults;
        if (r.fault) faults.fail(MIVO_FILE_CALL_READ, "/game.mivopak", r.fault);
        // Filled with a word beforehand, so a call that fails without writing its reason is
        // noticed.
        char why[600] = "stale";
        EXPECT_EQ(mivo_pack_open(path.c_str(), why, sizeof why), nullptr) << r.name;
        EXPECT_EQ(std::string(why), path + r.why) << r.name;
    }
    char why[600] = "stale";
    EXPECT_EQ(mivo_pack_open(dir.file("missing").c_str(), why, sizeof why), nullptr);
    EXPECT_EQ(std::string(why), dir.file("missing") + ": cannot be opened: " + strerror(ENOENT));
    EXPECT_EQ(mivo_pack_open(dir.path.c_str(), why, sizeof why), nullptr);
    EXPECT_EQ(std::string(why), dir.path + ": a folder, not a regular file: not used");
    // A pack that opens leaves no sentence; a small buffer takes what fits.
    ASSERT_TRUE(write_text(path, std::string(file.begin(), file.end())));
    mivo_pack *p = mivo_pack_open(path.c_str(), why, sizeof why);
    EXPECT_NE(p, nullptr);
    // The buffer still held the folder's sentence from the call before, so success has to clear
    // it.
    EXPECT_STREQ(why, "");
    mivo_pack_close(p);
    // Room for seven characters and the terminating zero, hence the first seven characters of the
    // path below.
    char small[8];
    EXPECT_EQ(mivo_pack_open(dir.file("missing").c_str(), small, sizeof small), nullptr);
    EXPECT_EQ(std::string(small), dir.file("missing").substr(0, 7));
}

// An entry of an open pack that cannot be read says why, naming the pack's path and the entry:
// one the file no longer holds whole (cut short after the open), one whose bytes changed since,
// or one the pack does not have. The entries lie between two pads of 64 KiB, away from the
// header and the table that the open read (and the file's buffer may still hold).
TEST(PackReader, SaysWhyAnEntryIsNotRead) {
    pack_image image;
    image.add_stored("pad1", std::vector<u8>(65536, 1));  // bytes 32..65567
    image.add_stored("b", bytes_of("beta"));               // bytes 65568..65571
    image.add_stored("c", bytes_of("gamma"));              // bytes 65576..65580
    image.add_stored("pad2", std::vector<u8>(65536, 2));
    const std::vector<u8> file = image.build();
    temp_dir dir;
    const std::string path = dir.file("game.mivopak");
    // Each change is made after the pack has opened with an intact table, so it is the read of the
    // entry that must notice it. Cut to 65570 bytes, the file keeps 65568 and 65569, which are 2
    // of the 4 bytes of b. The second row changes the first letter of gamma in place and leaves
    // the size alone.
    const struct {
        const char *name;
        std::function<void()> after_open;
        const char *why;
    } rows[] = {
        {"b", [&] { std::filesystem::resize_file(path, 65570); }, ": b is cut short: the file holds 2 of its 4 bytes at byte 65568"},
        {"c",
         [&] {
             FILE *f = fopen(path.c_str(), "r+b");
             fseek(f, 65576, SEEK_SET);
             fputc('G', f);
             fclose(f);
         },
         ": c is damaged (it fails its checksum)"},
        {"d", [] {}, ": no d"},
    };
    for (const auto &r : rows) {
        // Written afresh for each row, because the row before has cut or changed the file.
        ASSERT_TRUE(write_text(path, std::string(file.begin(), file.end())));
        mivo_pack *p = mivo_pack_open(path.c_str());
        ASSERT_NE(p, nullptr) << r.name;
        r.after_open();
        char why[600] = "stale";
        size_t n = 7;
        EXPECT_EQ(mivo_pack_get(p, r.name, &n, why, sizeof why), nullptr) << r.name;
        EXPECT_EQ(std::string(why), path + r.why) << r.name;
        mivo_pack_close(p);
    }
    // Over an interface the pack has no path: it is "the pack".
    memory_io m(file);
    mivo_pack *p = open_memory(m);
    char why[600];
    EXPECT_EQ(mivo_pack_get(p, "d", nullptr, why, sizeof why), nullptr);
    EXPECT_STREQ(why, "the pack: no d");
    EXPECT_EQ(get(p, "b"), bytes_of("beta"));
    mivo_pack_close(p);
}

TEST(PackReader, TakesOverItsInterface) {
    // Static so that the lambdas can count without capturing anything. It is set to 0 on its own
    // line because a static keeps its value if the test runs more than once in a process.
    static int closes;
    closes = 0;
    // Ten zero bytes are too few for a header, so the first open fails after it has taken the
    // interface over. The other image is an empty but valid pack.
    memory_io broken(std::vector<u8>(10, 0)), fine(pack_image{}.build());
    mivo_io io = broken.io();
    io.close = [](void *) { closes++; };
    EXPECT_EQ(mivo_pack_open_io(&io), nullptr);
    EXPECT_EQ(closes, 1) << "closed on failure";
    // Without a reader the interface is not taken over, so its close must not run, and the count
    // stays at 1.
    io.read_at = nullptr;
    EXPECT_EQ(mivo_pack_open_io(&io), nullptr);
    EXPECT_EQ(mivo_pack_open_io(nullptr), nullptr);
    EXPECT_EQ(closes, 1) << "a null interface or reader is not touched";
    io = fine.io();
    io.close = [](void *) { closes++; };
    mivo_pack *p = mivo_pack_open_io(&io);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(closes, 1);
    mivo_pack_close(p);
    EXPECT_EQ(closes, 2) << "closed with the pack";
    // From here on, the calls that take a null pack must do nothing or give their empty answer: 0
    // entries, index -1, 0 bytes read.
    mivo_pack_close(nullptr);
    mivo_pack_prefetch_drop(nullptr);
    EXPECT_EQ(mivo_pack_count(nullptr), 0u);
    EXPECT_EQ(mivo_pack_find(nullptr, "a"), -1);
    EXPECT_EQ(mivo_pack_read_at(nullptr, 0, nullptr, 0), 0u);
}

TEST(PackReader, ChecksEachEntryWhenRead) {
    std::vector<u8> text = text_bytes(4000, 9), deflated = deflate_bytes(text);
    size_t zn = deflated.size();
    u32 text_crc = mivo_crc32(0, text.data(), text.size());

    pack_image img;
    img.add_stored("good", bytes_of("good bytes"));
    img.add_stored("flipped", bytes_of("will be flipped"));
    // add_stored makes stored records only, so the deflated one is built by hand: put places the
    // bytes and returns their offset, and the CRC is that of the text, not of the deflated bytes.
    pack_record r;
    r.name = "deflated";
    r.codec = 1;
    r.offset = img.put(deflated);
    r.packed = zn;
    r.raw = text.size();
    r.crc = text_crc;
    img.records.push_back(r);
    // Copies of a good record that point at the same bytes. Each gets a new name and one wrong
    // field, so each reaches a different check.
    pack_record wrong_size = r, absurd = r, codec2 = r, bad_crc = r, stored_sizes = img.records[0], past = r, wrap = r;
    wrong_size.name = "inflates to another size";
    wrong_size.raw = text.size() + 1;
    absurd.name = "absurd raw size";
    // 2^40 bytes from a small deflated entry. The read has to fail cleanly even though the table
    // claims such a size.
    absurd.raw = (u64)1 << 40;
    codec2.name = "codec 2";
    codec2.codec = 2;
    bad_crc.name = "wrong CRC";
    bad_crc.crc ^= 1;
    stored_sizes.name = "stored sizes differ";
    // A stored entry has equal sizes; this one claims 11 raw bytes for 10 packed ones.
    stored_sizes.raw += 1;
    past.name = "past the end";
    past.offset = 1 << 20;
    wrap.name = "offset wraps";
    // The offset is 2^64 - 5. Adding the packed size wraps round to a small number, so a check of
    // offset plus size against the file's length would let it through.
    wrap.offset = ~(u64)0 - 4;
    img.records.insert(img.records.end(), {wrong_size, absurd, codec2, bad_crc, stored_sizes, past, wrap});
    // Taken before the sort, after which index 1 may belong to another record.
    u64 flip_at = img.records[1].offset + 3;
    // Lookups use a binary search, so the table must be in name order or an entry could fail just
    // because it was not found.
    std::sort(img.records.begin(), img.records.end(),
              [](const pack_record &a, const pack_record &b) { return a.name < b.name; });
    std::vector<u8> file = img.build();
    // Changed after the build, so the recorded CRC is still that of the unflipped bytes. The pack
    // opens all the same, because only the table is checked at that point.
    file[flip_at] ^= 0x01;

    memory_io m(file);
    mivo_pack *p = open_memory(m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(get(p, "good"), bytes_of("good bytes"));
    EXPECT_EQ(get(p, "deflated"), text);
    for (const char *name : {"flipped", "inflates to another size", "absurd raw size", "codec 2", "wrong CRC",
                             "stored sizes differ", "past the end", "offset wraps"}) {
        bool ok = true;
        get(p, name, &ok);
        EXPECT_FALSE(ok) << name;
    }
    EXPECT_EQ(get(p, "good"), bytes_of("good bytes")) << "the pack stays usable";
    mivo_pack_close(p);
}

TEST(PackReader, UnsortedTableOpensButLookupsMayMiss) {
    pack_image img;
    img.add_stored("b", bytes_of("B"));
    img.add_stored("a", bytes_of("A"));
    img.add_stored("c", bytes_of("C"));
    memory_io m(img.build());
    mivo_pack *p = open_memory(m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mivo_pack_count(p), 3u);
    EXPECT_STREQ(mivo_pack_name(p, 0), "b");
    // The search starts in the middle of b, a, c and finds a at once. For b it sees that b sorts
    // after a and goes right, where only c is left, so the b at index 0 is missed.
    EXPECT_EQ(mivo_pack_find(p, "a"), 1);
    EXPECT_EQ(mivo_pack_find(p, "b"), -1) << "the binary search passes it by";
    mivo_pack_close(p);
}

TEST(PackReader, StoredRangesOnlyForStoredBytesInsideTheFile) {
    temp_dir dir;
    std::string path = dir.file("ranges.mivopak");
    std::vector<u8> song = random_bytes(5000, 6), text = text_bytes(5000, 7);
    // Both ask for deflate, but random bytes do not shrink and are stored, while the text does and
    // is deflated. Only the first has a range that can be read directly.
    ASSERT_TRUE(write_pack(path, {{"song", song, true}, {"text", text, true}}));
    mivo_pack *p = mivo_pack_open(path.c_str());
    ASSERT_NE(p, nullptr);
    u64 off = 0, size = 0;
    ASSERT_TRUE(mivo_pack_stored_range(p, "song", &off, &size));
    EXPECT_EQ(off % 8, 0u);
    std::vector<u8> back(size);
    // The offset counts from the start of the pack file, so the bytes come back as they are
    // stored, without the entry's checksum being involved.
    EXPECT_EQ(mivo_pack_read_at(p, off, back.data(), back.size()), song.size());
    EXPECT_EQ(back, song);
    mivo_pack_read_ahead(p, off, size);
    EXPECT_FALSE(mivo_pack_stored_range(p, "text", &off, &size)) << "deflated";
    EXPECT_FALSE(mivo_pack_stored_range(p, "none", &off, &size));
    mivo_pack_close(p);

    // Records pointing at the file's last bytes, and one byte beyond them.
    pack_image img;
    img.add_stored("x", bytes_of("x"));
    pack_record end = img.records[0], beyond = img.records[0];
    end.name = "ends at the end";
    beyond.name = "one byte beyond";
    // The names are not in order, but the search still finds both: "ends at the end" is the middle
    // record and "one byte beyond" lies to its right. The refusal below is therefore about the
    // range and not a failed lookup.
    img.records.insert(img.records.end(), {end, beyond});
    // Built once just to learn the file's size. The offsets and sizes set next take the same room
    // whatever their values, so the second build has the same length and the computed offsets fit
    // it.
    std::vector<u8> file = img.build();
    // Both start 4 bytes before the end of the file. A size of 4 ends exactly there and is
    // allowed; a size of 5 needs one byte more.
    img.records[1].offset = img.records[2].offset = file.size() - 4;
    img.records[1].packed = img.records[1].raw = 4;
    img.records[2].packed = img.records[2].raw = 5;
    file = img.build();
    memory_io m(file);
    p = open_memory(m);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(mivo_pack_stored_range(p, "ends at the end", &off, &size));
    EXPECT_EQ(off + size, file.size());
    EXPECT_FALSE(mivo_pack_stored_range(p, "one byte beyond", &off, &size));
    mivo_pack_close(p);
}

TEST(PackReader, PrefetchedEntriesAreHandedOverOnce) {
    pack_image img;
    img.add_stored("arc/a/1", bytes_of("one"));
    img.add_stored("arc/a/2", bytes_of("two"));
    img.add_stored("arc/a/3", bytes_of("three"));
    img.add_stored("arc/b/1", bytes_of("other"));
    // A copy of the first record with one bit of its CRC changed: the bytes can be read, but the
    // check fails. A prefetch has to skip such an entry and go on.
    img.records.push_back(img.records[0]);
    img.records.back().name = "arc/a/4 broken";
    img.records.back().crc ^= 1;
    memory_io m(img.build());
    mivo_pack *p = open_memory(m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mivo_pack_prefetch(p, "arc/a/"), 3) << "the broken entry is not counted";
    EXPECT_EQ(mivo_pack_prefetch(p, "arc/a/"), 0) << "already in the list";
    // The reader counts its calls, so the difference tells whether an entry came from the
    // prefetched list or from the file.
    int reads = m.reads;
    EXPECT_EQ(get(p, "arc/a/2"), bytes_of("two"));
    EXPECT_EQ(m.reads, reads) << "handed over without a read";
    EXPECT_EQ(get(p, "arc/a/2"), bytes_of("two"));
    EXPECT_EQ(m.reads, reads + 1) << "the second get reads again";
    // Entry 2 left the list when it was handed over, and the second get did not put it back.
    // Entries 1 and 3 are still there.
    EXPECT_EQ(mivo_pack_prefetch(p, "arc/a/"), 1) << "only the one handed out";
    mivo_pack_prefetch_drop(p);
    reads = m.reads;
    EXPECT_EQ(get(p, "arc/a/1"), bytes_of("one"));
    EXPECT_EQ(m.reads, reads + 1) << "dropped items are read again";
    EXPECT_EQ(mivo_pack_prefetch(p, nullptr), 0);
    // The list is empty after the drop, since a plain get adds nothing to it. The wider prefix
    // takes the three good entries under a and the one under b.
    EXPECT_EQ(mivo_pack_prefetch(p, "arc/"), 4);
    mivo_pack_close(p);  // frees what is still prefetched
}

TEST(PackReader, SeveralThreadsReadOnePack) {
    temp_dir dir;
    std::string path = dir.file("threads.mivopak");
    std::vector<item> items;
    // Sizes run from 2000 to 5150 bytes and the even entries ask for deflate, so the threads mix
    // stored and deflated reads. Entry 1 is odd and therefore stored, which the range check in the
    // threads needs.
    for (int i = 0; i < 64; i++) items.push_back({"e/" + std::to_string(i), text_bytes(2000 + 50 * i, (u32)i), i % 2 == 0});
    ASSERT_TRUE(write_pack(path, items));
    mivo_pack *p = mivo_pack_open(path.c_str());
    ASSERT_NE(p, nullptr);
    // Atomic because six threads add to it. The threads only count, and the result is checked once
    // they have all ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; round++) {
                // The prefix e/1 matches e/1 and e/10 to e/19, eleven entries. While this thread
                // fetches them, thread 1 empties the list and all six may take entries out of it,
                // so the list is contended in every round. An entry must come back right whether
                // it was prefetched, dropped or read.
                if (t == 0) mivo_pack_prefetch(p, "e/1");
                if (t == 1) mivo_pack_prefetch_drop(p);
                for (const item &it : items)
                    if (get(p, it.name.c_str()) != it.data) wrong++;
                u64 off = 0, size = 0;
                if (mivo_pack_stored_range(p, "e/1", &off, &size)) {
                    std::vector<u8> b(size);
                    if (mivo_pack_read_at(p, off, b.data(), b.size()) != size || b != items[1].data) wrong++;
                }
            }
        });
    }
    // The threads use the pack and the items by reference, so they must end before the pack is
    // closed.
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(wrong, 0);
    mivo_pack_close(p);
}
