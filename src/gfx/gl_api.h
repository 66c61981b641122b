// gl_api.h -- the OpenGL names the back end uses: its own small set of enum values and the table
// of the 79 entry points, loaded by name through a getproc function. No system GL header is
// included; the program links no GL library.
#pragma once

#include "util/zobranavelisk.h"

#include <cstddef>

namespace gl {

using glenum = unsigned;
using gluint = unsigned;
using glint = int;
using glsizei = int;
using glfloat = float;
using glbitfield = unsigned;
using glboolean = unsigned char;
using glintptr = ptrdiff_t;
using glsizeiptr = ptrdiff_t;
using glchar = char;

// The fixed unsigned base lets these values go straight into glenum and glbitfield parameters, and
// bits joined with | stay unsigned: colour, depth and stencil together make 0x4500. The names are
// plain identifiers, so a macro defined earlier under the same name, such as NO_ERROR from the
// Windows headers, would break the list.
enum : glenum {
    NO_ERROR = 0,
    ZERO = 0,
    ONE = 1,
    TRIANGLES = 0x0004,
    DEPTH_BUFFER_BIT = 0x0100,
    STENCIL_BUFFER_BIT = 0x0400,
    COLOR_BUFFER_BIT = 0x4000,
    LESS = 0x0201,
    EQUAL = 0x0202,
    LEQUAL = 0x0203,
    NOTEQUAL = 0x0205,
    ALWAYS = 0x0207,
    SRC_ALPHA = 0x0302,
    ONE_MINUS_SRC_ALPHA = 0x0303,
    CULL_FACE = 0x0B44,
    DEPTH_TEST = 0x0B71,
    STENCIL_TEST = 0x0B90,
    BLEND = 0x0BE2,
    SCISSOR_TEST = 0x0C11,
    // Rows start on multiples of this many bytes, 4 unless set. A one-byte-per-texel image 5 wide
    // is then read as 8 bytes a row, so tightly packed rows need the value 1.
    UNPACK_ALIGNMENT = 0x0CF5,
    PACK_ALIGNMENT = 0x0D05,
    MAX_TEXTURE_SIZE = 0x0D33,
    MAX_VIEWPORT_DIMS = 0x0D3A,
    VIEWPORT = 0x0BA2,
    TEXTURE_2D = 0x0DE1,
    UNSIGNED_BYTE = 0x1401,
    UNSIGNED_SHORT = 0x1403,
    INT = 0x1404,
    UNSIGNED_INT = 0x1405,
    FLOAT = 0x1406,
    RGBA = 0x1908,
    LUMINANCE = 0x1909,
    KEEP = 0x1E00,
    REPLACE = 0x1E01,
    RENDERER = 0x1F01,
    VERSION = 0x1F02,
    EXTENSIONS = 0x1F03,
    NEAREST = 0x2600,
    LINEAR = 0x2601,
    TEXTURE_MAG_FILTER = 0x2800,
    TEXTURE_MIN_FILTER = 0x2801,
    TEXTURE_WRAP_S = 0x2802,
    TEXTURE_WRAP_T = 0x2803,
    CONSTANT_COLOR = 0x8001,
    CONSTANT_ALPHA = 0x8003,
    ONE_MINUS_CONSTANT_ALPHA = 0x8004,
    FUNC_ADD = 0x8006,
    FUNC_REVERSE_SUBTRACT = 0x800B,
    RGBA8 = 0x8058,
    CLAMP_TO_EDGE = 0x812F,
    DEPTH_COMPONENT16 = 0x81A5,
    DEPTH_STENCIL_ATTACHMENT = 0x821A,
    NUM_EXTENSIONS = 0x821D,
    // An integer format: uploads must name RED_INTEGER as the pixel format, and both filters must
    // be NEAREST or the texture counts as incomplete.
    R8UI = 0x8232,
    // Unit n is TEXTURE0 + n for ActiveTexture, while a sampler uniform takes the bare n.
    TEXTURE0 = 0x84C0,
    MAX_RENDERBUFFER_SIZE = 0x84E8,
    ARRAY_BUFFER = 0x8892,
    ELEMENT_ARRAY_BUFFER = 0x8893,
    STREAM_DRAW = 0x88E0,
    STATIC_DRAW = 0x88E4,
    DYNAMIC_DRAW = 0x88E8,
    // While a buffer is bound here, the data pointer of TexImage2D and TexSubImage2D is read as a
    // byte offset into it, so it must be unbound before uploading from ordinary memory.
    PIXEL_UNPACK_BUFFER = 0x88EC,
    DEPTH24_STENCIL8 = 0x88F0,
    UNIFORM_BUFFER = 0x8A11,
    MAX_UNIFORM_BLOCK_SIZE = 0x8A30,
    FRAGMENT_SHADER = 0x8B30,
    VERTEX_SHADER = 0x8B31,
    COMPILE_STATUS = 0x8B81,
    LINK_STATUS = 0x8B82,
    LOWER_LEFT = 0x8CA1,
    UPPER_LEFT = 0x8CA2,
    NEGATIVE_ONE_TO_ONE = 0x935E,
    FRAMEBUFFER_BINDING = 0x8CA6,
    READ_FRAMEBUFFER = 0x8CA8,
    FRAMEBUFFER_COMPLETE = 0x8CD5,
    COLOR_ATTACHMENT0 = 0x8CE0,
    DEPTH_ATTACHMENT = 0x8D00,
    STENCIL_ATTACHMENT = 0x8D20,
    FRAMEBUFFER = 0x8D40,
    RENDERBUFFER = 0x8D41,
    STENCIL_INDEX8 = 0x8D48,
    RGBA32I = 0x8D82,
    RED_INTEGER = 0x8D94,
    RGBA_INTEGER = 0x8D99,
    MAP_WRITE_BIT = 0x0002,
    MAP_INVALIDATE_BUFFER_BIT = 0x0008,
};

// The entry points in load order; the first REQUIRED must be there for any context.
enum { ENTRY_POINTS = 82, REQUIRED = 66 };
// Entry i names the function kept in slot i of api, so a function is added or moved in both places
// at the same position.
extern const char *const entry_names[ENTRY_POINTS];

// Members in exactly the order of entry_names: the loader fills them as a table.
struct api {
    void (*ActiveTexture)(glenum);
    void (*AttachShader)(gluint, gluint);
    // Takes effect at the next LinkProgram, so it has to come before the link.
    void (*BindAttribLocation)(gluint, gluint, const glchar *);
    void (*DisableVertexAttribArray)(gluint);
    void (*BindBuffer)(glenum, gluint);
    void (*BindFramebuffer)(glenum, gluint);
    void (*BindRenderbuffer)(glenum, gluint);
    void (*BindTexture)(glenum, gluint);
    void (*BlendEquation)(glenum);
    void (*BlendFunc)(glenum, glenum);
    void (*BlendColor)(glfloat, glfloat, glfloat, glfloat);
    void (*BlendEquationSeparate)(glenum, glenum);
    void (*BlendFuncSeparate)(glenum, glenum, glenum, glenum);
    void (*BufferData)(glenum, glsizeiptr, const void *, glenum);
    glenum (*CheckFramebufferStatus)(glenum);
    // Obeys the scissor test, ColorMask and DepthMask: with depth writes off, the depth buffer
    // keeps its old contents.
    void (*Clear)(glbitfield);
    void (*ClearColor)(glfloat, glfloat, glfloat, glfloat);
    void (*ColorMask)(glboolean, glboolean, glboolean, glboolean);
    // Answers null for a name the context does not accept, as a core profile does for EXTENSIONS,
    // so the result needs a test before it is read as text.
    const u8 *(*GetString)(glenum);
    void (*StencilFunc)(glenum, glint, gluint);
    void (*StencilOp)(glenum, glenum, glenum);
    void (*CompileShader)(gluint);
    gluint (*CreateProgram)(void);
    gluint (*CreateShader)(glenum);
    void (*DeleteBuffers)(glsizei, const gluint *);
    void (*DeleteFramebuffers)(glsizei, const gluint *);
    void (*DeleteProgram)(gluint);
    void (*DeleteRenderbuffers)(glsizei, const gluint *);
    void (*DeleteShader)(gluint);
    void (*DeleteTextures)(glsizei, const gluint *);
    void (*DepthFunc)(glenum);
    void (*DepthMask)(glboolean);
    void (*Disable)(glenum);
    void (*DrawArrays)(glenum, glint, glsizei);
    // With an ELEMENT_ARRAY_BUFFER bound, the last argument is a byte offset into that buffer:
    // starting at index 6 of UNSIGNED_SHORT indices means passing 12.
    void (*DrawElements)(glenum, glsizei, glenum, const void *);
    void (*Enable)(glenum);
    void (*EnableVertexAttribArray)(gluint);
    void (*FramebufferRenderbuffer)(glenum, glenum, glenum, gluint);
    void (*FramebufferTexture2D)(glenum, glenum, glenum, gluint, glint);
    void (*GenBuffers)(glsizei, gluint *);
    void (*GenFramebuffers)(glsizei, gluint *);
    void (*GenRenderbuffers)(glsizei, gluint *);
    void (*GenTextures)(glsizei, gluint *);
    glenum (*GetError)(void);
    void (*GetProgramInfoLog)(gluint, glsizei, glsizei *, glchar *);
    void (*GetProgramiv)(gluint, glenum, glint *);
    void (*GetShaderInfoLog)(gluint, glsizei, glsizei *, glchar *);
    void (*GetShaderiv)(gluint, glenum, glint *);
    // Answers -1 for a uniform the linker dropped as unused. The Uniform calls ignore location -1,
    // so a misspelt name raises no error either.
    glint (*GetUniformLocation)(gluint, const glchar *);
    void (*LinkProgram)(gluint);
    void (*PixelStorei)(glenum, glint);
    // Rows come bottom first, so a picture wanted top row first has to be flipped unless it was
    // drawn upside down.
    void (*ReadPixels)(glint, glint, glsizei, glsizei, glenum, glenum, void *);
    void (*RenderbufferStorage)(glenum, glenum, glsizei, glsizei);
    void (*ShaderSource)(gluint, glsizei, const glchar *const *, const glint *);
    void (*CopyTexSubImage2D)(glenum, glint, glint, glint, glint, glint, glsizei, glsizei);
    void (*TexImage2D)(glenum, glint, glint, glsizei, glsizei, glint, glenum, glenum, const void *);
    void (*TexSubImage2D)(glenum, glint, glint, glint, glsizei, glsizei, glenum, glenum, const void *);
    void (*GetIntegerv)(glenum, glint *);
    void (*TexParameteri)(glenum, glenum, glint);
    // The Uniform calls write to the program currently in use, so UseProgram comes first.
    void (*Uniform1f)(glint, glfloat);
    void (*Uniform1i)(glint, glint);
    void (*Uniform2f)(glint, glfloat, glfloat);
    void (*Uniform2i)(glint, glint, glint);
    void (*UseProgram)(gluint);
    // Records the buffer bound to ARRAY_BUFFER at the time of the call; binding another one later
    // does not change where the attribute reads.
    void (*VertexAttribPointer)(gluint, glint, glenum, glboolean, glsizei, const void *);
    void (*Viewport)(glint, glint, glsizei, glsizei);
    // Optional from here on.
    void (*ClearDepth)(double);
    // The float forms come from OpenGL ES and the double forms from desktop GL, so a context may
    // fill just one of each pair.
    void (*ClearDepthf)(glfloat);
    void (*DepthRange)(double, double);
    void (*DepthRangef)(glfloat, glfloat);
    void (*InvalidateFramebuffer)(glenum, glsizei, const glenum *);
    void (*DiscardFramebufferEXT)(glenum, glsizei, const glenum *);
    void (*BindBufferBase)(glenum, gluint, gluint);
    gluint (*GetUniformBlockIndex)(gluint, const glchar *);
    void (*UniformBlockBinding)(gluint, gluint, gluint);
    void (*BufferSubData)(glenum, glintptr, glsizeiptr, const void *);
    void (*BindVertexArray)(gluint);
    void (*DeleteVertexArrays)(glsizei, const gluint *);
    void (*GenVertexArrays)(glsizei, gluint *);
    // Answers null on failure. The mapped range has to be given back with UnmapBuffer before a
    // draw reads the buffer.
    void *(*MapBufferRange)(glenum, glintptr, glsizeiptr, glbitfield);
    // A zero answer means the contents were lost while mapped and must be written again.
    glboolean (*UnmapBuffer)(glenum);
    // Keeps integers as integers for the shader, where VertexAttribPointer would turn them into
    // floats.
    void (*VertexAttribIPointer)(gluint, glint, glenum, glsizei, const void *);
};
// With 8-byte pointers this is 82 * 8 = 656 bytes. It catches a missing or extra member, but not
// two members swapped, which would put functions under the wrong signatures.
static_assert(sizeof(api) == ENTRY_POINTS * sizeof(void *), "one slot per entry point");

using getproc_fn = void *(*)(const char *name);

// Loads every entry point; answers the index of the first missing required one, else -1.
int load(api *a, getproc_fn getproc);
// Whether entry point i was loaded.
bool loaded(const api *a, int i);

}  // namespace gl
