/* routines.c -- small C routines compiled for the R3000, run both as a tiny Linux program under
 * qemu-mipsel (which prints results[] in hex) and in the interpreter (which calls run_all and
 * reads results[] back from memory); the two must agree word for word. With one argument n the
 * program prints crunch(n) instead, for the speed comparison. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;
typedef signed char s8;
typedef unsigned long long u64;
typedef long long s64;

/* Keeps these routines as real calls, so that argument passing, returns and recursion are
   exercised too. */
#define NOINLINE __attribute__((noinline))

/* Inputs live in writable data so the compiler cannot fold the calls away. */
u32 inputs[16] = {0x12345678, 0x80000000, 0xFFFFFFFF, 7,          (u32)-5, 100000, 0x7FFFFFFF, 3,
                  0xDEADBEEF, 31,         65537,      (u32)-123456, 0,     1,      0xA5A5A5A5, 12};
s16 halves[8] = {-1, 32767, -32768, 1234, -4321, 0, 255, -256};
u16 uhalves[4] = {0xFFFF, 0x8000, 0x7FFF, 0x1234};
s8 bytes_in[8] = {-128, 127, -1, 0, 64, -64, 1, -2};
u32 results[1024];
/* Counts past the end of results, so a reader must cap it at 1024. One run_all puts 735 words,
   which fit. */
u32 result_count;

/* The mask needs a power-of-two buffer; a 1025th word would overwrite the first. */
static void put(u32 v) { results[result_count++ & 1023] = v; }

/* The compiler may emit calls to memset and memcpy on its own, and there is no C library here to
   supply them. */
void *memset(void *d, int c, unsigned n) {
    u8 *p = d;
    while (n--) *p++ = (u8)c;
    return d;
}

void *memcpy(void *d, const void *s, unsigned n) {
    u8 *p = d;
    const u8 *q = s;
    while (n--) *p++ = *q++;
    return d;
}

NOINLINE void arith(u32 a, u32 b) {
    put(a + b); put(a - b); put(a ^ b); put(~(a | b)); put(a & b); put(a | b);
    /* Several constants sit at the limits of 16-bit immediates: -32768 is the lowest that addiu
       takes and 0xFFFF the highest for xori. */
    put((s32)a < (s32)b); put(a < b); put(a + 12345); put(a - 32768); put(a & 0xFF00);
    put(a | 0x1234); put(a ^ 0xFFFF); put(a < 100); put((s32)a < -7); put(-a);
}

NOINLINE void shifts(u32 a, u32 n) {
    /* Shifting by 32 or more is undefined in C, hence the mask: a count of 100000 becomes 0. */
    put(a << (n & 31)); put(a >> (n & 31)); put((u32)((s32)a >> (n & 31)));
    put(a << 7); put(a >> 13); put((u32)((s32)a >> 31)); put((u32)((s32)a >> 1));
    put((a << 3) | (a >> 29)); /* rotate */
}

NOINLINE void muldiv(u32 a, u32 b) {
    /* The low bit keeps the divisor from being zero. It does not exclude 0x80000000 / -1, which
       also overflows; run_all's pairing avoids that by dividing 0x80000000 by -5. */
    u32 d = b | 1;
    u64 uprod = (u64)a * b;
    s64 sprod = (s64)(s32)a * (s32)b;
    /* The high halves tell signed from unsigned: 0xFFFFFFFF times 100000 gives 99999 unsigned and
       0xFFFFFFFF signed. */
    put(a * b); put((u32)(uprod >> 32)); put((u32)sprod); put((u32)(sprod >> 32));
    put(a / d); put(a % d); put((u32)((s32)a / (s32)d)); put((u32)((s32)a % (s32)d));
    put((u32)((s32)a / 7)); put(a / 10); put((u32)((s32)a % -3));
}

/* Signed comparisons against zero and between values, each through a branch. */
NOINLINE u32 classify(s32 v, s32 w) {
    /* For v = -5 and w = 100000 the result is 1 + 4 + 32 + 64 + 128 = 229: less when signed, yet
       greater when unsigned. */
    u32 k = 0;
    if (v < 0) k |= 1;
    if (v >= 0) k |= 2;
    if (v <= 0) k |= 4;
    if (v > 0) k |= 8;
    if (v == w) k |= 16;
    if (v != w) k |= 32;
    if (v < w) k |= 64;
    if ((u32)v > (u32)w) k |= 128;
    return k;
}

/* Packing puts the fields at offsets 0, 1, 5 and 7 with no alignment promised, so the compiler
   must use unaligned accesses. */
struct __attribute__((packed)) record {
    u8 tag;
    u32 word;
    u16 half;
    u32 other;
};

/* Unaligned words and halves through a packed record at every byte offset. */
NOINLINE void unaligned(u32 a) {
    static u8 buffer[64];
    for (u32 off = 0; off < 4; off++) {
        struct record *r = (struct record *)(buffer + off);
        r->tag = (u8)off;
        r->word = a + off;
        r->half = (u16)(a >> off);
        r->other = ~a ^ off;
        put(r->word); put(r->half); put(r->other);
    }
    /* The records reach byte 13 at most, so words 4 to 15 must read 0; a stray store would show
       here. */
    for (u32 i = 0; i < 16; i++) put(buffer[4 * i] | buffer[4 * i + 1] << 8 | buffer[4 * i + 2] << 16 | (u32)buffer[4 * i + 3] << 24);
    for (u32 off = 0; off < 4; off++) put(((struct record *)(buffer + 9 + off))->word);
}

NOINLINE void small_loads(void) {
    u32 sum = 0;
    for (int i = 0; i < 8; i++) {
        put((u32)halves[i]); put((u16)halves[i]); put((u32)bytes_in[i]); put((u8)bytes_in[i]);
        /* Multiplied as unsigned so that overflow wraps instead of being undefined. */
        sum += (u32)halves[i] * (u32)bytes_in[i];
    }
    put(sum);
    for (int i = 0; i < 4; i++) put(uhalves[i] + (u32)halves[i]);
    u8 text[16];
    s16 wide[4];
    /* The values pass 255 from i = 8 on and wrap, so text[15] is 305 - 256 = 49. */
    for (int i = 0; i < 16; i++) text[i] = (u8)(200 + i * 7);
    /* Narrowing can flip the sign: 200 * -300 = -60000 is stored as 5536. */
    for (int i = 0; i < 4; i++) wide[i] = (s16)(text[i] * -300);
    for (int i = 0; i < 4; i++) put((u32)wide[i]);
    put(text[15] | text[3] << 8);
}

NOINLINE u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
NOINLINE u32 ack(u32 m, u32 n) {
    if (m == 0) return n + 1;
    if (n == 0) return ack(m - 1, 1);
    return ack(m - 1, ack(m, n - 1));
}
NOINLINE u32 gcd(u32 a, u32 b) { return b ? gcd(b, a % b) : a; }

NOINLINE void sort(u32 *v, u32 n) {
    for (u32 i = 1; i < n; i++) {
        u32 x = v[i], j = i;
        /* j > 0 must be tested first, or v[j - 1] would be read before the array. Values compare
           as signed, so 0x80000000 sorts first. */
        for (; j > 0 && (s32)v[j - 1] > (s32)x; j--) v[j] = v[j - 1];
        v[j] = x;
    }
}

NOINLINE u32 crc32(const u8 *p, u32 n) {
    u32 c = 0xFFFFFFFF;
    while (n--) {
        c ^= *p++;
        /* -(c & 1) is all ones or zero, which applies the polynomial without a branch. */
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320 & -(c & 1));
    }
    return ~c;
}

/* A jump table and calls through function pointers. */
static u32 twice(u32 v) { return v * 2; }
static u32 square(u32 v) { return v * v; }
static u32 negate(u32 v) { return -v; }
/* Global and writable, so the compiler cannot assume the entries and the calls stay indirect. */
u32 (*ops[3])(u32) = {twice, square, negate};

NOINLINE u32 dispatch(u32 k, u32 v) {
    switch (k) {
    case 0: return v + 1;
    case 1: return v ^ 0x55;
    case 2: return v << 4;
    case 3: return v - 9;
    case 4: return ops[v % 3](v);
    case 5: return v * 3;
    case 6: return ~v;
    default: return 0xFFFF;
    }
}

/* Compute-heavy: a mix of multiplies, shifts, table work and branches (the speed benchmark). */
NOINLINE u32 crunch(u32 n) {
    u32 table[64];
    /* x must start nonzero, since the xorshift steps below would keep a zero at zero forever. */
    u32 x = 0x9E3779B9, acc = 0;
    for (u32 i = 0; i < 64; i++) table[i] = i * 0x01000193;
    for (u32 i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        u32 k = x & 63;
        table[k] += x * 33 + (acc >> 3);
        if ((s32)table[k] < 0) acc += table[k] >> 7;
        else acc ^= table[(k + 7) & 63];
    }
    return acc ^ x;
}

NOINLINE void run_all(void) {
    result_count = 0;
    for (int i = 0; i < 16; i++) {
        arith(inputs[i], inputs[15 - i]);
        shifts(inputs[i], inputs[(i + 5) & 15]);
        muldiv(inputs[i], inputs[(i + 3) & 15]);
        put(classify((s32)inputs[i], (s32)inputs[(i + 1) & 15]));
        put(classify((s32)inputs[i], (s32)inputs[i]));
        /* i % 8 reaches each case twice, the default through 7. Case 4 gets -5, which selects
           negate, and 0, which selects twice. */
        put(dispatch((u32)i % 8, inputs[i]));
    }
    unaligned(inputs[0]);
    unaligned(inputs[8]);
    small_loads();
    /* These three give fib(15) = 610, ack(2, 3) = 9 and gcd(600000, 3528) = 24. */
    put(fib(inputs[15] + 3));
    put(ack(2, inputs[7]));
    put(gcd(inputs[5] * 6, 3528));
    /* Sorted in a copy, because the checksum below reads inputs in their original order. */
    u32 v[16];
    for (int i = 0; i < 16; i++) v[i] = inputs[i];
    sort(v, 16);
    for (int i = 0; i < 16; i++) put(v[i]);
    put(crc32((const u8 *)inputs, sizeof inputs));
    put(crunch(1000));
}

/* ---- The Linux side: raw system calls, never reached in the interpreter. ---- */

static void sys_write(const char *p, u32 n) {
    register u32 v0 __asm__("$2") = 4004; /* write */
    register u32 a0 __asm__("$4") = 1;
    register const char *a1 __asm__("$5") = p;
    register u32 a2 __asm__("$6") = n;
    /* The memory clobber makes the compiler finish its stores to the buffer before the kernel
       reads it. */
    __asm__ volatile("syscall" : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2)
                     : : "$1", "$3", "$7", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24",
                       "$25", "hi", "lo", "memory");
}

static void sys_exit(u32 code) {
    register u32 v0 __asm__("$2") = 4001; /* exit */
    register u32 a0 __asm__("$4") = code;
    __asm__ volatile("syscall" : "+r"(v0), "+r"(a0) : : "memory");
    for (;;) {}
}

static void print_hex(u32 v) {
    char line[9];
    /* Highest digit first and always eight digits, so the output compares line by line. */
    for (int i = 0; i < 8; i++) line[i] = "0123456789abcdef"[(v >> (28 - 4 * i)) & 15];
    line[8] = '\n';
    sys_write(line, 9);
}

/* sp is the stack as the kernel leaves it at entry: argc, then the argv pointers, so sp[2] is
   argv[1]. */
void start_c(u32 *sp) {
    u32 argc = sp[0];
    if (argc > 1) {
        const char *s = (const char *)sp[2];
        u32 n = 0;
        while (*s >= '0' && *s <= '9') n = n * 10 + (u32)(*s++ - '0');
        print_hex(crunch(n));
    } else {
        run_all();
        for (u32 i = 0; i < result_count && i < 1024; i++) print_hex(results[i]);
    }
    sys_exit(0);
}

/* The original stack pointer is saved as the argument before the stack moves. The 32 bytes cover
   the argument area the o32 convention lets a callee use, and the nop fills the jump's delay slot.
   Nothing follows, since start_c ends in sys_exit. */
__asm__(".globl __start\n"
        ".set noreorder\n"
        "__start:\n"
        "  move $4, $sp\n"
        "  addiu $sp, $sp, -32\n"
        "  jal start_c\n"
        "  nop\n"
        ".set reorder\n");
