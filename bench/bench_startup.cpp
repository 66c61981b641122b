// Start-up to the first presented frame, split by phase, for each back end and for the start that
// names none (the settings' default, whose back end the machine's devices decide): the program is
// started with --frames 1 on the engine's own demo pack (shipped beside it) and its "start-up:" log line
// read (content, game, window, context, setup, first frame). Beside it the platform alone
// (startup_bare: SDL's window, its renderer, one frame presented, in a process of its own),
// started right before each of the program's starts: "over_bare" is a back end's whole start over
// the bare ones' beside it, and "window_over_bare", "context_over_bare" and
// "first_frame_over_bare" compare the phases the two share. Needs a
// display (run under xvfb-run); isolated XDG folders keep the user's files out of it.
#include <benchmark/benchmark.h>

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

constexpr int PHASES = 6;  // content, game, window, context, setup, first frame
constexpr int BARE_WINDOW = 2, BARE_CONTEXT = 3, BARE_FIRST = 5;

// Runs `exe` once with `args`; its output in the work folder, false on failure.
bool spawn(const char *exe, std::vector<std::string> args, const char *renderer, std::string *out_file) {
    const std::string &d = work_dir();
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + d + "/c", "XDG_DATA_HOME=" + d + "/d",
                                    "XDG_STATE_HOME=" + d + "/s", "SDL_AUDIO_DRIVER=dummy"};
    if (renderer && *renderer) env.push_back(std::string("MIVO_RENDERER=") + renderer);
    for (const char *keep : {"DISPLAY", "XAUTHORITY", "HOME", "PATH"})
        if (const char *v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    args.insert(args.begin(), exe);
    std::vector<char *> argv, envp;
    for (auto &a : args) argv.push_back(a.data());
    for (auto &e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    *out_file = d + "/output.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid;
    int status = -1;
    bool ok = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0 && waitpid(pid, &status, 0) > 0 &&
              WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&fa);
    return ok;
}

// The numbers of the first line of `file` that `format` reads whole.
bool read_line(const std::string &file, const char *format, double *v, int n) {
    FILE *f = fopen(file.c_str(), "r");
    if (!f) return false;
    char line[512];
    bool found = false;
    while (!found && fgets(line, sizeof line, f))
        found = (n == 3 ? sscanf(line, format, &v[0], &v[1], &v[2])
                        : sscanf(line, format, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5])) == n;
    fclose(f);
    return found;
}

// The program once, or the bare platform (renderer null): its phase times in ms. An empty
// renderer names none, as a player's first start does.
bool run_once(const char *renderer, double ms[PHASES]) {
    std::string out;
    for (int i = 0; i < PHASES; i++) ms[i] = 0;
    if (!renderer) {
        double b[3];
        if (!spawn(MIVO_BARE_EXE, {}, nullptr, &out) ||
            !read_line(out, "bare: window %lf ms context %lf ms first frame %lf ms", b, 3))
            return false;
        ms[BARE_WINDOW] = b[0], ms[BARE_CONTEXT] = b[1], ms[BARE_FIRST] = b[2];
        return true;
    }
    std::string pack = MIVO_SHELL_EXE;
    pack = pack.substr(0, pack.rfind('/') + 1) + "game.mivopak";
    return spawn(MIVO_SHELL_EXE, {"--frames", "1", "--pack", pack}, renderer, &out) &&
           read_line(out, "start-up: content %lf ms game %lf ms window %lf ms context %lf ms setup %lf ms first frame %lf ms",
                     ms, PHASES);
}

// A busy machine's load comes and goes in phases longer than one start, so each iteration of a
// back end starts the bare platform too, right before it: the ratios are of these pairs' sums.
void startup(benchmark::State &state, const char *renderer) {
    if (!getenv("DISPLAY")) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    double sum[PHASES] = {}, bare[PHASES] = {};
    int runs = 0;
    for (auto _ : state) {
        double ms[PHASES], bare_ms[PHASES];
        if (renderer && !run_once(nullptr, bare_ms)) {
            state.SkipWithError("no bare window");
            return;
        }
        if (!run_once(renderer, ms)) {
            state.SkipWithError(renderer ? "the program did not start" : "no bare window");
            return;
        }
        double total = 0;
        for (int i = 0; i < PHASES; i++) total += ms[i], sum[i] += ms[i];
        if (renderer)
            for (int i = 0; i < PHASES; i++) bare[i] += bare_ms[i];
        state.SetIterationTime(total / 1000.0);
        runs++;
    }
    if (!runs) return;
    double mean[PHASES], total = 0, bare_total = 0;
    for (int i = 0; i < PHASES; i++) total += mean[i] = sum[i] / runs;
    if (renderer) {
        static const char *const names[PHASES] = {"content_ms", "game_ms", "window_ms", "context_ms", "setup_ms",
                                                  "first_frame_ms"};
        for (int i = 0; i < PHASES; i++) state.counters[names[i]] = mean[i];
    }
    state.counters["total_ms"] = total;
    if (!renderer) return;
    for (double b : bare) bare_total += b / runs;
    state.counters["bare_ms"] = bare_total;
    state.counters["over_bare"] = total / bare_total;
    state.counters["window_over_bare"] = mean[BARE_WINDOW] / (bare[BARE_WINDOW] / runs);
    state.counters["context_over_bare"] = mean[BARE_CONTEXT] / (bare[BARE_CONTEXT] / runs);
    state.counters["first_frame_over_bare"] = mean[BARE_FIRST] / (bare[BARE_FIRST] / runs);
}

void BM_BareWindowFirstFrame(benchmark::State &state) { startup(state, nullptr); }
void BM_StartupSoftware(benchmark::State &state) { startup(state, "software"); }
void BM_StartupOpenGL(benchmark::State &state) { startup(state, "gl"); }
void BM_StartupVulkan(benchmark::State &state) { startup(state, "vulkan"); }
void BM_StartupDefault(benchmark::State &state) { startup(state, ""); }

} // namespace

BENCHMARK(BM_BareWindowFirstFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupSoftware)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupOpenGL)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupVulkan)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupDefault)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
