// Start-up to the first presented frame, split by phase (content, game, window, first frame),
// for each back end: the program is started with --frames 1 on the engine's own demo pack
// (shipped beside it) and its "start-up:" log line read. Beside it, SDL alone opening a window with its renderer and
// presenting one frame: the ratio says how much of a start is the engine's own. Needs a display
// (run under xvfb-run); isolated XDG folders keep the user's files out of it.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::string g_dir;

const std::string &work_dir() {
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/mivo-bench-startup-XXXXXX";
        g_dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    return g_dir;
}

// Runs the program once; the phase times in ms from its start-up line, false on failure.
bool run_once(const char *renderer, double ms[4]) {
    const std::string &d = work_dir();
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + d + "/c", "XDG_DATA_HOME=" + d + "/d",
                                    "XDG_STATE_HOME=" + d + "/s", "SDL_AUDIO_DRIVER=dummy",
                                    std::string("MIVO_RENDERER=") + renderer};
    for (const char *keep : {"DISPLAY", "XAUTHORITY", "HOME", "PATH"})
        if (const char *v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    std::string pack = MIVO_SHELL_EXE;
    pack = pack.substr(0, pack.rfind('/') + 1) + "game.mivopak";
    std::vector<std::string> args = {MIVO_SHELL_EXE, "--frames", "1", "--pack", pack};
    std::vector<char *> argv, envp;
    for (auto &a : args) argv.push_back(a.data());
    for (auto &e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string err = d + "/stderr.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int status = -1;
    bool ok = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0 && waitpid(pid, &status, 0) > 0 &&
              WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&fa);
    if (!ok) return false;
    FILE *f = fopen(err.c_str(), "r");
    if (!f) return false;
    char line[512];
    bool found = false;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "start-up: content %lf ms game %lf ms window %lf ms first frame %lf ms", &ms[0], &ms[1], &ms[2],
                   &ms[3]) == 4)
            found = true;
    fclose(f);
    return found;
}

void startup(benchmark::State &state, const char *renderer) {
    if (!getenv("DISPLAY")) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    double sum[4] = {};
    int runs = 0;
    for (auto _ : state) {
        double ms[4];
        if (!run_once(renderer, ms)) {
            state.SkipWithError("the program did not start");
            return;
        }
        state.SetIterationTime((ms[0] + ms[1] + ms[2] + ms[3]) / 1000.0);
        for (int i = 0; i < 4; i++) sum[i] += ms[i];
        runs++;
    }
    if (runs) {
        state.counters["content_ms"] = sum[0] / runs;
        state.counters["game_ms"] = sum[1] / runs;
        state.counters["window_ms"] = sum[2] / runs;
        state.counters["first_frame_ms"] = sum[3] / runs;
    }
}

void BM_StartupSoftware(benchmark::State &state) { startup(state, "software"); }
void BM_StartupOpenGL(benchmark::State &state) { startup(state, "gl"); }
void BM_StartupVulkan(benchmark::State &state) { startup(state, "vulkan"); }  // falls back to OpenGL

// SDL alone: video up, a window with its renderer, one frame presented, everything down.
void BM_SdlWindowFirstFrame(benchmark::State &state) {
    if (!getenv("DISPLAY")) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    for (auto _ : state) {
        if (!SDL_Init(SDL_INIT_VIDEO)) {
            state.SkipWithError("no video");
            return;
        }
        SDL_Window *w = SDL_CreateWindow("bench", 640, 480, 0);
        SDL_Renderer *r = w ? SDL_CreateRenderer(w, nullptr) : nullptr;
        if (r) {
            SDL_RenderClear(r);
            SDL_RenderPresent(r);
        }
        SDL_DestroyRenderer(r);
        SDL_DestroyWindow(w);
        SDL_Quit();
    }
}

} // namespace

BENCHMARK(BM_StartupSoftware)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupOpenGL)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupVulkan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlWindowFirstFrame)->Iterations(3)->Unit(benchmark::kMillisecond);
