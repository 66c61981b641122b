#!/usr/bin/env python3
"""vk_effect.py -- makes the Vulkan build of a shader effect: each GLSL stage of the descriptor
(shaders/<id>.lua) is wrapped into a whole Vulkan fragment program, compiled to SPIR-V (glslc, else
glslangValidator) and written with the parameters' ids and each stage's text hash into <id>.spv
beside the descriptor (replaced whole, never half-written). Exit status 0 when the build was
written, 1 otherwise (with the reason on standard error).

    python3 tools/vk_effect.py <mod>/shaders/<id>.lua

The descriptor runs in an empty Lua environment (lua5.4, no libraries, bounded steps and time): it
may compute its table but reach nothing outside it. Stages and parameters are read by the rules
the engine reads them by, so that the engine takes the build as the descriptor's.

The stages' interface on Vulkan (the engine's OpenGL wrappers' names): fx_time and one float fx_<id>
a parameter; shade defines vec3 fx_shade(vec3 colour, vec3 shading, vec3 texel) and runs inside the
polygon program (whole values 0..255); post and screen define vec3 fx_post(vec2 uv) or
vec3 fx_screen(vec2 uv) (uv from the top left) with fx_src(uv), fx_scene(uv), fx_src_size and
fx_out_size at hand.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

STAGES = ("shade", "post", "screen")
PARAMS_MAX, VALUES_MAX, PARAM_ID_MAX = 8, 8, 24
STAGE_MAX = 1048576
# The tool may be run through the link beside the program: the polygon program is the tree's.
HERE = os.path.dirname(os.path.realpath(__file__))
SCENE_FRAG = os.path.join(HERE, "..", "src", "gfx", "vk", "scene.frag")

# Evaluates the descriptor (argument 1) in an empty environment and prints, length-prefixed, its
# accepted parameters' ids and its stages (text, or the name of the file holding it).
LUA_READER = r"""
local path = arg[1]
local f = assert(io.open(path, "rb"))
local src = f:read("a")
f:close()
-- As the engine loads a script: a byte-order mark and a first "#" line are passed over.
if src:sub(1, 3) == "\239\187\191" then src = src:sub(4) end
if src:sub(1, 1) == "#" then src = src:gsub("^[^\n]*", "", 1) end
local steps = 0
debug.sethook(function() steps = steps + 1; if steps > 1000 then error("too many steps") end end, "", 1000)
local chunk = assert(load(src, "=" .. path, "t", {}))
local ok, t = pcall(chunk)
debug.sethook()
if not ok then io.stderr:write(tostring(t), "\n"); os.exit(1) end
if type(t) ~= "table" then io.stderr:write("does not return a table\n"); os.exit(1) end
local function put(key, value) io.write(key, " ", #value, "\n", value, "\n") end
if type(t.params) == "table" then
  local n, i = 0, 1
  while n < %d do
    local e = rawget(t.params, i)
    if type(e) ~= "table" then break end
    local id = rawget(e, "id")
    local nums = 0
    local values = rawget(e, "values")
    if type(values) == "table" then
      for v = 1, %d do if type(rawget(values, v)) == "number" then nums = nums + 1 else break end end
    end
    if type(id) == "string" and #id > 0 and #id < %d and not id:find("[^%%w_]") and nums > 0 then
      put("param", id)
      n = n + 1
    end
    i = i + 1
  end
end
for _, s in ipairs({"shade", "post", "screen"}) do
  local v = rawget(t, s)
  if type(v) == "string" then put(s, v)
  elseif type(rawget(t, s .. "_file")) == "string" then put(s .. "_file", rawget(t, s .. "_file")) end
end
""" % (PARAMS_MAX, VALUES_MAX, PARAM_ID_MAX)

COVER = """#version 450
layout(location = 0) in vec2 vUV;
layout(set = 0, binding = 2) uniform sampler2D fx_tex;
layout(location = 0) out vec4 oColor;
%s
#define fx_time pc.fx_time
#define fx_src_size pc.src_size
#define fx_out_size pc.size
vec3 fx_src(vec2 uv) { return texture(fx_tex, uv).rgb; }
%s
"""
# fx_scene of the post stage reads the frame's alpha (scene polygons write at least 0.75); the
# screen stage reads the presented picture, whose alpha the flat layer has written over: there
# every pixel counts as scene.
POST_SCENE = "float fx_scene(vec2 uv) { return texture(fx_tex, uv).a >= 0.75 ? 1.0 : 0.0; }"
SCREEN_SCENE = "float fx_scene(vec2 uv) { return 1.0; }"


class Failure(Exception):
    pass


def read_descriptor(path):
    with open(path, "rb") as f:
        encoding = text_start(f.read(4))[1]
    if encoding:
        raise Failure("saved as %s: the engine reads UTF-8 text (save it again as UTF-8)" % encoding)
    lua = shutil.which("lua5.4") or shutil.which("lua")
    if not lua:
        raise Failure("no Lua 5.4 interpreter (lua5.4)")
    try:
        r = subprocess.run([lua, "-", path], input=LUA_READER.encode(), capture_output=True, timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure("the descriptor runs too long")
    if r.returncode != 0:
        raise Failure("the descriptor does not run: " + r.stderr.decode(errors="replace").strip())
    out, at = r.stdout, 0
    params, stages = [], {}
    while at < len(out):
        nl = out.index(b"\n", at)
        key, size = out[at:nl].decode().split(" ")
        value = out[nl + 1:nl + 1 + int(size)]
        at = nl + 2 + int(size)
        if key == "param":
            params.append(value.decode())
        elif key.endswith("_file"):
            text = stage_file(os.path.dirname(path), value.decode(errors="replace"))
            if text is not None:
                stages[key[:-5]] = text
        else:
            stages[key] = value
    if "screen" in stages and ("shade" in stages or "post" in stages):
        raise Failure("a screen shader has the screen stage alone (shade and post are a scene shader's)")
    if not stages:
        raise Failure("no stage (shade, post or screen)")
    return params, stages


def text_start(data):
    """The engine's rule for the start of a text file: (bytes to skip, None) for UTF-8 (its byte-order
    mark skipped), or (0, the encoding's name) for UTF-16 or UTF-32 text, which it does not read."""
    if data[:4] in (b"\xff\xfe\0\0", b"\0\0\xfe\xff"):
        return 0, "UTF-32"
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        return 0, "UTF-16"
    if data[:3] == b"\xef\xbb\xbf":
        return 3, None
    if len(data) >= 4 and ((data[0] and not data[1] and not data[2] and not data[3]) or
                           (not data[0] and not data[1] and not data[2] and data[3])):
        return 0, "UTF-32"  # an ASCII character in four bytes, without a mark
    if len(data) >= 2 and (data[0] and not data[1] or not data[0] and data[1]):
        return 0, "UTF-16"  # an ASCII character in two bytes, without a mark
    return 0, None


def stage_file(folder, name):
    """A stage's text from a file beside the descriptor, or None as the engine refuses it."""
    if not name or ".." in name:
        return None
    p = os.path.join(folder, name)
    if not os.path.isfile(p) or os.path.getsize(p) >= STAGE_MAX:
        return None
    with open(p, "rb") as f:
        data = f.read()
    skip, encoding = text_start(data)
    if encoding:
        raise Failure("%s: saved as %s: the engine reads UTF-8 text (save it again as UTF-8)" % (name, encoding))
    return data[skip:]


def text_hash(text):
    """32-bit FNV-1a over the text without its carriage returns."""
    h = 0x811C9DC5
    for b in text:
        if b != 0x0D:
            h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def param_defines(params):
    return "".join("#define fx_%s pc.fx_p[%d]\n" % (p, i) for i, p in enumerate(params))


def scene_program():
    """The polygon fragment program, whose push block every program shares."""
    if not os.path.isfile(SCENE_FRAG):
        raise Failure("the polygon program is not there: " + SCENE_FRAG)
    with open(SCENE_FRAG) as f:
        return f.read()


def program(kind, text, params):
    body = text.decode("utf-8", errors="replace").replace("\r", "")
    scene = scene_program()
    if kind == "shade":
        mark = "// The effect's shade stage goes here.\n"
        if mark not in scene:
            raise Failure(SCENE_FRAG + " has no place for a shade stage")
        stage = "#define FX_SHADE 1\n#define fx_time pc.fx_time\n" + param_defines(params) + "#line 1\n" + body + "\n"
        return scene.replace(mark, mark + stage)
    fn = "fx_post" if kind == "post" else "fx_screen"
    push = re.search(r"layout\(push_constant\) uniform Push \{.*?\} pc;", scene, re.S)
    if not push:
        raise Failure(SCENE_FRAG + " has no push block")
    scene_fn = POST_SCENE if kind == "post" else SCREEN_SCENE
    return (COVER % (push.group(0), scene_fn) + param_defines(params) + "#line 1\n" + body +
            "\nvoid main() { oColor = vec4(clamp(%s(vUV), 0.0, 1.0), 1.0); }\n" % fn)


def compile_stage(source, tmp, name):
    src = os.path.join(tmp, name + ".frag")
    out = os.path.join(tmp, name + ".spv")
    with open(src, "w") as f:
        f.write(source)
    glslc = shutil.which("glslc")
    if glslc:
        cmd = [glslc, "-fshader-stage=frag", "--target-env=vulkan1.3", "-o", out, src]
    else:
        glslang = shutil.which("glslangValidator")
        if not glslang:
            raise Failure("no GLSL compiler (glslc or glslangValidator)")
        cmd = [glslang, "-V", "--target-env", "vulkan1.3", "-S", "frag", "-o", out, src]
    r = subprocess.run(cmd, capture_output=True, timeout=120)
    if r.returncode != 0:
        msg = (r.stdout + r.stderr).decode(errors="replace").strip()
        raise Failure("the %s stage does not compile:\n%s" % (name, msg))
    with open(out, "rb") as f:
        words = f.read()
    if len(words) < 20 or len(words) % 4:
        raise Failure("the %s stage's SPIR-V is cut short" % name)
    return words


def build(path):
    if not path.endswith(".lua"):
        raise Failure("not a descriptor (.lua): " + path)
    ident = os.path.basename(path)[:-4]
    if not re.fullmatch(r"[A-Za-z0-9_]+", ident):
        raise Failure("the file's name is not an effect id: " + ident)
    params, stages = read_descriptor(path)
    out = bytearray(b"MVFX")
    kinds = [k for k in range(3) if STAGES[k] in stages]
    out += struct.pack("<III", 2, len(params), len(kinds))
    for p in params:
        out += p.encode().ljust(32, b"\0")
    with tempfile.TemporaryDirectory() as tmp:
        for k in kinds:
            text = stages[STAGES[k]]
            words = compile_stage(program(STAGES[k], text, params), tmp, STAGES[k])
            out += struct.pack("<III", k, text_hash(text), len(words) // 4) + words
    target = os.path.join(os.path.dirname(path), ident + ".spv")
    part = target + ".tmp"
    with open(part, "wb") as f:
        f.write(out)
        f.flush()
        os.fsync(f.fileno())
    os.replace(part, target)
    return target


def main(argv):
    if len(argv) != 2:
        print("usage: python3 tools/vk_effect.py <mod>/shaders/<id>.lua", file=sys.stderr)
        return 1
    try:
        target = build(argv[1])
    except (Failure, OSError, ValueError) as e:
        print("vk_effect: %s: %s" % (argv[1], e), file=sys.stderr)
        return 1
    print("vk_effect: wrote " + target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
