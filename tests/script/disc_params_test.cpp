// Sections as Lua tables and disc descriptors: dotted and appended keys, the descriptor grammar
// and its messages, resolution from patch bytes and from a stage overlay in a disc folder,
// copies of shared and cyclic tables, and immediates and shift amounts of instructions made by
// the MIPS assembler.
#include "script/disc_params.h"

#include "fixtures/game_files.h"
#include "fixtures/oracle.h"
#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "script/mvdt.h"
#include "script/script.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace {

// A script state for one test. The members are initialised in the order they are declared, so s
// has to stay above L, which is taken from it.
struct lua {
    mivo_script *s = mivo_script_create(nullptr, 0);
    lua_State *L = mivo_script_state(s);
    ~lua() { mivo_script_destroy(s); }

    // Runs a chunk over the value on top (as `t`) and answers its result as text.
    std::string eval(const std::string &expr) {
        // Setting the global pops the value, so eval uses up the top of the stack. A caller that
        // still needs the value pushes a copy first.
        lua_setglobal(L, "t");
        std::string src = "local t = t; return tostring(" + expr + ")";
        if (luaL_loadstring(L, src.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
            // Both a failed load and a failed call leave their message on top. It is copied before
            // the pop because the text belongs to Lua and may be collected afterwards.
            std::string e = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + e;
        }
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }
};

// Converts section `sec` of text; "" and the table on top, or the error.
std::string convert(lua_State *L, const std::string &text, const char *sec) {
    char err[300] = "";
    mvdt *f = mvdt_parse(text.data(), text.size(), "d.mvdt", err, sizeof err);
    if (!f) return err;
    // On success the new table is Lua's own, and the error text is in the local buffer, so the
    // file can be freed right after this in both cases.
    bool ok = mvdt_push_section(L, f, mvdt_section(f, sec), err, sizeof err);
    mvdt_free(f);
    return ok ? "" : err;
}

// Dump of a Lua value in a fixed key order (descriptors and resolved values alike).
const char *DUMP =
    "local function d(v) if type(v) ~= 'table' then return tostring(v) end "
    "local ks = {} for k in pairs(v) do ks[#ks + 1] = k end "
    "table.sort(ks, function(a, b) return tostring(a) < tostring(b) end) "
    "local out = {} for _, k in ipairs(ks) do out[#out + 1] = tostring(k) .. '=' .. d(v[k]) end "
    "return '{' .. table.concat(out, ',') .. '}' end return d";

std::string dump(lua_State *L) {
    luaL_loadstring(L, DUMP);
    lua_call(L, 0, 1);
    // The function was pushed above the value, but a call wants it below its arguments, so it is
    // moved under. The call uses up both, and the stack ends one shorter than it began.
    lua_insert(L, -2);
    lua_call(L, 1, 1);
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
}

// Resolves the descriptor text d against patch bytes (and assets); the dumped result.
std::string resolve(lua_State *L, const std::string &d, const mivo_disc_bytes *disc, mivo_assets *a = nullptr) {
    std::string err = convert(L, "[p]\nv = " + d + "\n", "p");
    if (!err.empty()) return err;
    lua_getfield(L, -1, "v");
    // Pushes the resolved copy, which dump then takes off again. The two values popped afterwards
    // are the descriptor v and the section table around it. If convert failed there is nothing to
    // pop.
    mivo_disc_params_push(L, -1, a, "ZEFA", 0, disc);
    std::string s = dump(L);
    lua_pop(L, 2);
    return s;
}

// Adds one run of patch bytes that starts at offset off of the overlay. The bytes of all spans lie
// packed in one array, so at is the sum of the earlier lengths: after a span of 8 bytes the next
// one starts at 8. The caller keeps the number of spans and their bytes within the room of the
// struct.
void span(mivo_disc_bytes *d, u32 off, const std::vector<u8> &bytes) {
    auto &s = d->span[d->count++];
    s.off = off;
    s.len = (u16)bytes.size();
    s.at = 0;
    for (int i = 0; i < d->count - 1; i++) s.at = (u16)(s.at + d->span[i].len);
    memcpy(d->bytes + s.at, bytes.data(), bytes.size());
}

}  // namespace

TEST(DiscParams, SectionsToTables) {
    lua l;
    ASSERT_EQ(convert(l.L, "[k]\na.b.c = 1\nlist[] = 1\nlist[] = 1 2\nt = true\nf = false\nq = \"true\"\n"
                           "w = word\ns = \"x y\"\nlate.x = 1\nlate = 2\nlate.y = 3\n",
                      "k"),
              "");
    // late = 2 replaced the table that held x, and late.y then replaced the 2, so only y is left.
    // list[] appends, a single number as itself and several as a table. The quoted "true" stays a
    // string, though it prints like the boolean.
    EXPECT_EQ(dump(l.L), "{a={b={c=1}},f=false,late={y=3},list={1=1,2={1=1,2=2}},q=true,s=x y,t=true,w=word}");
    // A later a.b replaces the table b, a still later a.b.c replaces the value with a table.
    ASSERT_EQ(convert(l.L, "[k]\na.b.c = 1\na.b = 2\n", "k"), "");
    EXPECT_EQ(dump(l.L), "{a={b=2}}");
    // A section with columns becomes a list of records, one for each row, keyed by the column
    // names.
    ASSERT_EQ(convert(l.L, "[rows: name count]\nx 1\ny \"two\"\n", "rows"), "");
    EXPECT_EQ(dump(l.L), "{1={count=1,name=x},2={count=two,name=y}}");
    // Merged into an existing table.
    lua_newtable(l.L);
    lua_pushinteger(l.L, 5);
    lua_setfield(l.L, -2, "keep");
    char err[300] = "";
    std::string text = "[k]\nnew = 1\n";
    mvdt *f = mvdt_parse(text.data(), text.size(), "d.mvdt", err, sizeof err);
    // Writes into the table already at the given index, where keep has to survive, and pushes
    // nothing.
    EXPECT_TRUE(mvdt_set_section(l.L, -1, f, 0, err, sizeof err));
    mvdt_free(f);
    EXPECT_EQ(dump(l.L), "{keep=5,new=1}");
    // A conversion that fails must leave the stack as it was, even when, as with ok = 1, some keys
    // went in before the bad one.
    int top = lua_gettop(l.L);
    // The message quotes the key up to its empty part, so a..b gives "a" and .x gives nothing.
    EXPECT_EQ(convert(l.L, "[k]\nok = 1\na..b = 1\n", "k"), "d.mvdt:3: an empty key part: a");
    EXPECT_EQ(convert(l.L, "[k]\n.x = 1\n", "k"), "d.mvdt:2: an empty key part: ");
    EXPECT_EQ(convert(l.L, "[k]\nx =\n", "k"), "d.mvdt:2: a value is required: ");
    EXPECT_EQ(lua_gettop(l.L), top);
}

TEST(DiscParams, DescriptorGrammar) {
    // The out column holds either the dump or the error. Arguments without names fill at, n, group
    // and keep in that order for the integer kinds, and first, step and n for seq. A "-" leaves
    // its argument unset, a trailing comma is allowed, and @node is @imm with shr=8. The address
    // can be given only by position, so at=1 is refused. 010 is octal, 8.
    struct row {
        const char *text, *out;
    } rows[] = {
        {"@u16(0x801E1830,4,2,1)", "{at=2149455920,disc=u16,group=2,keep=1,n=4}"},
        {"@s8(0x801E1830,n=3,stride=-)", "{at=2149455920,disc=s8,n=3}"},
        {"@seq(0,2,to=10,)", "{disc=seq,first=0,step=2,to=10}"},
        {"@node(0x801E1830,neg)", "{at=2149455920,disc=imm,neg=true,shr=8}"},
        {"@imm(010,wide)", "{at=8,disc=imm,wide=true}"},
        {"@seq(@u8(0x801E1830),-1,n=@u8(0x801E1831))", "{disc=seq,first={at=2149455920,disc=u8},n={at=2149455921,disc=u8},step=-1}"},
        {"@u8", "d.mvdt:2: a descriptor is @kind(...): @u8"},
        {"@u8(1", "d.mvdt:2: a descriptor is @kind(...): @u8(1"},
        {"@u64(1)", "d.mvdt:2: an unknown descriptor: @u64(1)"},
        {"@abcdefghijklmnopq(1)", "d.mvdt:2: an unknown descriptor: @abcdefghijklmnopq(1)"},
        {"@u8(=1)", "d.mvdt:2: a bad named argument: @u8(=1)"},
        {"@u8(abcdefghijklmnop=1)", "d.mvdt:2: a bad named argument: @u8(abcdefghijklmnop=1)"},
        {"@u8(1,abcdefghijklmnop)", "d.mvdt:2: a bad flag: @u8(1,abcdefghijklmnop)"},
        {"@imm(1,2)", "d.mvdt:2: too many arguments: @imm(1,2)"},
        {"@u8()", "d.mvdt:2: an address is required: @u8()"},
        {"@u8(at=1)", "d.mvdt:2: an address is required: @u8(at=1)"},
        {"@u8(1,n=0x1g,keep)", "d.mvdt:2: a number, a descriptor or - is required: n=0x1g,keep)"},
        {"@u8(1,+2)", "d.mvdt:2: a number, a descriptor or - is required: +2)"},
        {"@u8(99999999999999999999999)", "d.mvdt:2: a number, a descriptor or - is required: 99999999999999999999999)"},
        {"@u8(@u8())", "d.mvdt:2: an address is required: @u8()"},
    };
    lua l;
    for (const row &r : rows) {
        std::string err = convert(l.L, std::string("[p]\nv = ") + r.text + "\n", "p");
        if (!err.empty()) {
            EXPECT_EQ(err, r.out) << r.text;
            continue;
        }
        // Dumping v takes it off the stack, so the single pop below removes the section table and
        // each row starts level.
        lua_getfield(l.L, -1, "v");
        EXPECT_EQ(dump(l.L), r.out) << r.text;
        lua_pop(l.L, 1);
    }
}

// A value of descriptors nested as deep as a value's text allows converts whole in a fresh
// state, whose stack starts small.
TEST(DiscParams, DeeplyNestedDescriptorsConvertInAFreshState) {
    std::string v = "1";
    // Each turn adds five characters, so the value ends up 251 characters long. Lua promises only
    // 20 free stack slots at the start, so converting 50 levels has to ask for more on the way.
    for (int i = 0; i < 50; i++) v = "@u8(" + v + ")";
    lua l;
    ASSERT_EQ(convert(l.L, "[p]\nv = " + v + "\n", "p"), "");
    lua_getfield(l.L, -1, "v");
    // Follows at from table to table: 50 tables, then the number 1 in the innermost.
    EXPECT_EQ(l.eval("(function() local n, x = 0, t while type(x) == 'table' do n, x = n + 1, x.at end "
                     "return n .. ' ' .. x end)()"),
              "50 1");
}

TEST(DiscParams, ResolvedFromPatchBytes) {
    lua l;
    mivo_disc_bytes disc{};
    // Offset 0 is address 0x801E182C. Read as little-endian halfwords these are 1, 2, 0xffff and
    // 4, where 0xffff is 65535 as u16 and -1 as s16.
    span(&disc, 0, {1, 0, 2, 0, 0xff, 0xff, 4, 0});
    span(&disc, 0x20, {0x78, 0x56, 0x34, 0x12});
    EXPECT_EQ(resolve(l.L, "@u16(0x801E182C,4)", &disc), "{1=1,2=2,3=65535,4=4}");
    EXPECT_EQ(resolve(l.L, "@s16(0x801E182C,4)", &disc), "{1=1,2=2,3=-1,4=4}");
    // Four values in groups of two, of which the first of each is kept: (1, 2) gives 1 and (65535,
    // 4) gives 65535.
    EXPECT_EQ(resolve(l.L, "@u16(0x801E182C,4,2,1)", &disc), "{1={1=1},2={1=65535}}");
    // Three values do not fill two groups of two, so the last group is shorter.
    EXPECT_EQ(resolve(l.L, "@u8(0x801E182C,3,2)", &disc), "{1={1=1,2=0},2={1=2}}");
    // The stride is in bytes, so this reads offsets 0 and 4, which hold 1 and 0xff.
    EXPECT_EQ(resolve(l.L, "@u8(0x801E182C,n=2,stride=4)", &disc), "{1=1,2=255}");
    EXPECT_EQ(resolve(l.L, "@u32(0x801E184C)", &disc), "305419896");
    u32 first = mivo_log_count();
    // Two bytes before a span's end, a u32 falls through to the overlay (none here).
    EXPECT_EQ(resolve(l.L, "@u32(0x801E184E)", &disc), "nil");
    // One byte below the first address of the overlay.
    EXPECT_EQ(resolve(l.L, "@u8(0x801E182B)", &disc), "nil");
    // Four bytes from here run past the end of 32 bits, and the addresses must not wrap round to
    // 0.
    EXPECT_EQ(resolve(l.L, "@u8(0xFFFFFFFE,n=4)", &disc), "nil");
    // With a stride of 0 all reads would hit the same good byte, so it is the count itself that is
    // refused.
    EXPECT_EQ(resolve(l.L, "@u8(0x801E182C,n=70000,stride=0)", &disc), "nil");
    std::string log = logged_since(first);
    EXPECT_NE(log.find("disc params: ZEFA: u32 at 0x801e184e out of the overlay"), std::string::npos) << log;
    EXPECT_NE(log.find("disc params: ZEFA: u8 at 0x801e182b out of the overlay"), std::string::npos) << log;
    // Sequences, themselves from descriptors.
    EXPECT_EQ(resolve(l.L, "@seq(0,2,to=10)", &disc), "{1=0,2=2,3=4,4=6,5=8}");
    EXPECT_EQ(resolve(l.L, "@seq(10,-3,to=0)", &disc), "{1=10,2=7,3=4,4=1}");
    // The first value is the byte at offset 2, which is 2, and the count is the byte at offset 0,
    // which is 1.
    EXPECT_EQ(resolve(l.L, "@seq(@u8(0x801E182E),n=@u8(0x801E182C))", &disc), "{1=2}");
    first = mivo_log_count();
    // A sequence needs a count or an end. The next three are refused for their length, and in the
    // last one the distance from first to end does not even fit in 64 bits.
    EXPECT_EQ(resolve(l.L, "@seq(5)", &disc), "nil");
    EXPECT_EQ(resolve(l.L, "@seq(0,1,4097)", &disc), "nil");
    EXPECT_EQ(resolve(l.L, "@seq(0,1,to=0x7fffffffffffffff)", &disc), "nil");
    EXPECT_EQ(resolve(l.L, "@seq(-0x7fffffffffffffff,-1,to=0x7fffffffffffffff)", &disc), "nil");
    EXPECT_NE(logged_since(first).find("disc params: ZEFA: a bad sequence at 0"), std::string::npos);
    // A value without descriptors is a fresh copy; no overlay is opened.
    u32 opens = mivo_disc_params_overlay_opens();
    EXPECT_EQ(resolve(l.L, "1 2 3", &disc), "{1=1,2=2,3=3}");
    EXPECT_EQ(mivo_disc_params_overlay_opens(), opens);
}

TEST(DiscParams, SharedCyclicAndDeepTables) {
    lua l;
    // a and b are one table, self points back to v, and deep is a chain of 101 tables.
    ASSERT_TRUE(mivo_script_run_string(l.s,
                                       "shared = {1, 2}; v = {a = shared, b = shared, d = {disc = 'u8', at = 0x801E182C}};"
                                       "v.self = v; deep = {} local t = deep for i = 1, 100 do t.x = {} t = t.x end",
                                       "t"));
    mivo_disc_bytes disc{};
    span(&disc, 0, {42});
    lua_getglobal(l.L, "v");
    mivo_disc_params_push(l.L, -1, nullptr, "ZEFA", 0, &disc);
    lua_pushvalue(l.L, -1);
    // The copy keeps the shape of the original: a and b are again one table, and self leads to the
    // copy and not to v. The result of the chain of ands is its last operand, the resolved byte
    // 42, or false if a check fails.
    EXPECT_EQ(l.eval("t.a == t.b and t.self == t and t.a ~= shared and t.d"), "42");
    lua_pop(l.L, 1);
    lua_getglobal(l.L, "deep");
    u32 first = mivo_log_count();
    mivo_disc_params_push(l.L, -1, nullptr, "ZEFA", 0, &disc);
    EXPECT_NE(logged_since(first).find("nested deeper than 64"), std::string::npos);
    lua_pushvalue(l.L, -1);
    // The outermost table and 64 levels below it are copied, which makes 65; the rest of the chain
    // is cut off.
    EXPECT_EQ(l.eval("(function() local n, x = 0, t while x do n, x = n + 1, x.x end return n end)()"), "65");
    lua_settop(l.L, 0);
}

TEST(DiscParams, ImmediatesOfAssembledInstructions) {
    if (!tool_available("mipsel-linux-gnu-as")) GTEST_SKIP() << "no MIPS assembler";
    temp_dir t;
    // noreorder keeps the assembler from moving instructions or adding to them, and noat from
    // using its own register, so each line stays one word at the offset noted beside it.
    write_text(t.file("a.s"), ".set noreorder\n.set noat\n"
                              "lui $t0, 0x8001\n"            // 0
                              "addiu $t0, $t0, -4\n"         // 4
                              "ori $t1, $t1, 0xfff0\n"       // 8
                              "sll $t2, $t3, 7\n"            // 12
                              "lui $t0, 0x8001\n"            // 16
                              "ori $t0, $t0, 0x1234\n"       // 20
                              "addiu $t0, $zero, 0x1200\n"   // 24
                              "sra $t2, $t3, 31\n"           // 28
                              "sllv $t2, $t3, $t4\n"         // 32
                              "lw $t1, -8($sp)\n");          // 36
    oracle_result as = run_tool({"mipsel-linux-gnu-as", "-EL", "-march=r3000", "-o", t.file("a.o"), t.file("a.s")});
    ASSERT_TRUE(as.ok) << as.error;
    oracle_result cp = run_tool({"mipsel-linux-gnu-objcopy", "-O", "binary", "-j", ".text", t.file("a.o"), t.file("a.bin")});
    ASSERT_TRUE(cp.ok) << cp.error;
    std::vector<u8> code = read_file_bytes(t.file("a.bin"));
    // Ten instructions of four bytes. The section may be padded at its end, so more is accepted
    // here and only the first 40 bytes are used.
    ASSERT_GE(code.size(), 40u);
    mivo_disc_bytes disc{};
    span(&disc, 0, std::vector<u8>(code.begin(), code.begin() + 40));
    lua l;
    // An address is 0x801E182C plus the offset noted in the assembly, so 0x801E1844 is offset 24.
    // wide joins a lui with the instruction after it. ori extends its number with zeros (65520),
    // addiu and lw with the sign (-4, -8). 0x1200 shifted by 8 is 18, and shr=-60 acts as a shift
    // by 4: 4608 / 16 = 288. The last three have no such field: sll holds no immediate, addiu no
    // shift amount, and sllv shifts by a register.
    struct row {
        const char *d, *out;
    } rows[] = {
        {"@imm(0x801E182C)", "-2147418112"},
        {"@imm(0x801E182C,wide)", "2147549180"},  // 0x80010000 - 4, unsigned
        {"@imm(0x801E1830)", "-4"},
        {"@imm(0x801E1834)", "65520"},
        {"@shamt(0x801E1838)", "7"},
        {"@imm(0x801E183C,wide)", "2147553844"},  // 0x80011234
        {"@imm(0x801E183C,wide,neg)", "-2147553844"},
        {"@node(0x801E1844)", "18"},
        {"@imm(0x801E1844,shr=-60)", "288"},
        {"@shamt(0x801E1848)", "31"},
        {"@imm(0x801E1850)", "-8"},
        {"@imm(0x801E1838)", "nil"},
        {"@shamt(0x801E1830)", "nil"},
        {"@shamt(0x801E184C)", "nil"},
    };
    for (const row &r : rows) EXPECT_EQ(resolve(l.L, r.d, &disc), r.out) << r.d;
}

TEST(DiscParams, StageOverlayInADiscFolder) {
    temp_dir t;
    std::vector<u8> dbi = {'D', 'B', 'I', '_'};
    // A 16-byte header that begins with DBI_, then 64 bytes that each hold their own offset, so
    // any value read back tells where it came from.
    dbi.resize(16, 0);
    for (int i = 0; i < 64; i++) dbi.push_back((u8)i);
    write_file_bytes(t.file("disc/STAGEE/ST_ZEFA.DFS"), dfs_file({dbi}));
    write_file_bytes(t.file("disc/STAGEE/ST_NODB.DFS"), dfs_file({std::vector<u8>(32, 'x')}));
    write_file_bytes(t.file("disc/STAGEE/ST_TINY.DFS"), dfs_file({std::vector<u8>{'D', 'B', 'I', '_', 0}}));
    write_file_bytes(t.file("disc/SYSTEM.CNF"), std::vector<u8>{'x'});
    mivo_assets *a = mivo_assets_open(t.file("disc").c_str());
    ASSERT_TRUE(a);
    size_t size = 0;
    const u8 *ovl = mivo_disc_stage_overlay(a, "ZEFA", &size);
    ASSERT_TRUE(ovl);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(ovl[5], 5);
    // NODB has no entry with the DBI_ tag, TINY has the tag but ends before the header does, and
    // ../ZEFA is no stage code.
    EXPECT_FALSE(mivo_disc_stage_overlay(a, "NODB", &size));
    EXPECT_FALSE(mivo_disc_stage_overlay(a, "TINY", &size));
    EXPECT_FALSE(mivo_disc_stage_overlay(a, "../ZEFA", &size));
    // Gives back what the calls above opened, so that the marks and the count of opens below start
    // level.
    mivo_assets_drop_archives(a);

    lua l;
    mivo_disc_bytes disc{};
    span(&disc, 2, {0xAA});
    u32 opens = mivo_disc_params_overlay_opens();
    int mark = mivo_assets_mark(a);
    // The patch byte 0xAA (170) at offset 2 wins over the overlay's 2, and the other three values
    // come from the overlay. One open serves all four.
    EXPECT_EQ(resolve(l.L, "@u8(0x801E182C,4)", &disc, a), "{1=0,2=1,3=170,4=3}");
    EXPECT_EQ(mivo_disc_params_overlay_opens(), opens + 1);
    EXPECT_EQ(mivo_assets_mark(a), mark);  // released after the resolution
    // Offset 0x3E is 62, so the bytes are 62 and 63, and 62 + 63 * 256 = 16190. One address
    // further, the second byte would be at 64, past the end.
    EXPECT_EQ(resolve(l.L, "@u16(0x801E186A)", &disc, a), "16190");  // the overlay's last two bytes
    EXPECT_EQ(resolve(l.L, "@u16(0x801E186B)", &disc, a), "nil");
    mivo_disc_params_hold(true);
    EXPECT_EQ(resolve(l.L, "@u8(0x801E182D)", &disc, a), "1");
    EXPECT_GT(mivo_assets_mark(a), mark);  // held open
    mivo_disc_params_hold(false);
    // What was held open is given back up to the mark before the assets are closed.
    mivo_assets_release_since(a, mark);
    mivo_assets_close(a);
}
