// The GPU mesh vertex program of the Vulkan back end: the text both back ends share, whose
// VULKAN branch (the macro every Vulkan GLSL compiler defines) has the bindings and clip
// conventions of Vulkan (y down, depth 0..1).
#version 450
#extension GL_GOOGLE_include_directive : require
#include "../mesh_program.glsl"
