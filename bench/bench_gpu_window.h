// bench_gpu_window.h -- the GPU back ends' ways in for a benchmark, each made once: a hidden
// window with a current OpenGL 3.3 core context, and Vulkan's instance loader through SDL.
#pragma once

#include "gfx/gfx_vk.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

struct bench_gl_window {
    SDL_Window *win = nullptr;
    SDL_GLContext ctx = nullptr;  // null when no context could be made
    bench_gl_window() {
        if (!SDL_Init(SDL_INIT_VIDEO)) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        win = SDL_CreateWindow("bench", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (win) ctx = SDL_GL_CreateContext(win);
    }
};

inline bench_gl_window &bench_gl() {
    static bench_gl_window w;
    return w;
}

// Null without a Vulkan loader.
inline mivo_vk_getproc bench_vk_getproc() {
    static mivo_vk_getproc p = [] {
        if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_Init(SDL_INIT_VIDEO)) return (mivo_vk_getproc) nullptr;
        if (!SDL_Vulkan_LoadLibrary(nullptr)) return (mivo_vk_getproc) nullptr;
        return reinterpret_cast<mivo_vk_getproc>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    }();
    return p;
}
