// A shade stage for the Vulkan back end's effect tests: every polygon drawn red.
#version 450
layout(location = 0) out vec4 oColor;
void main() { oColor = vec4(1.0, 0.0, 0.0, 1.0); }
