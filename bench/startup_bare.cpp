// startup_bare.cpp -- what a start-up costs the platform alone, for bench_startup: SDL's video
// with a window of the program's default size (window), an SDL renderer on it (context) and one
// frame presented (first frame), timed from the top of main in a process of its own, as the
// program times its own start. Prints "bare: window %.1f ms context %.1f ms first frame %.1f ms".
#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>

int main() {
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::time_point a, clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const clock::time_point t0 = clock::now();
    if (!SDL_Init(SDL_INIT_VIDEO)) return 1;
    SDL_Window *w = SDL_CreateWindow("bench", 910, 512, 0);
    const clock::time_point t1 = clock::now();
    SDL_Renderer *r = w ? SDL_CreateRenderer(w, nullptr) : nullptr;
    const clock::time_point t2 = clock::now();
    if (r) {
        SDL_SetRenderDrawColor(r, 16, 32, 48, 255);
        SDL_RenderClear(r);
        SDL_RenderPresent(r);
    }
    const clock::time_point t3 = clock::now();
    if (r) printf("bare: window %.1f ms context %.1f ms first frame %.1f ms\n", ms(t0, t1), ms(t1, t2), ms(t2, t3));
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return r ? 0 : 1;
}
