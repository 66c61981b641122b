#!/usr/bin/env python3
"""The player's own sound server, taken away and given back under a round: a PulseAudio server
of the test's own (its own runtime folder, a null sink standing for a headset whose monitor is
what the player hears) plays the program's round; the sink is unloaded and loaded again (the
headset pulled and plugged back), then the server is killed and started again. After each the
program must still run and its sound must come back on the monitor.

Nothing here assumes how fast the machine is: every wait is for something heard or answered,
bounded by minutes, and the verdict is what the monitor heard and whether the program lived.

usage: sound_server_rt.py PROGRAM PACK WORKDIR
exit 0 passed, 1 failed, 77 skipped (no display or no PulseAudio here)
"""
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

HEARD_LIMIT_S = 240     # a sound to come back, on the slowest machine
SERVER_LIMIT_S = 120    # the server to answer
WINDOW_S = 0.1          # the monitor is judged in windows of this length
HEARD_RMS = 50          # a window louder than this is sound (silence is 0)
AWAY_S = 3              # how long the headset or the server stays away
RATE = 44100


def log(*a):
    print(*a, flush=True)


class Server:
    """A PulseAudio server in a runtime folder of its own, with one null sink."""

    def __init__(self, folder):
        self.folder = folder
        self.socket = os.path.join(folder, "native")
        self.address = "unix:" + self.socket
        self.proc = None
        with open(os.path.join(folder, "server.pa"), "w") as f:
            f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n" % self.socket)
            f.write("load-module module-null-sink sink_name=headset rate=%d channels=2\n" % RATE)
            f.write("set-default-sink headset\n")

    def env(self):
        return dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=self.folder, PULSE_RUNTIME_PATH=self.folder,
                    XDG_CONFIG_HOME=os.path.join(self.folder, "config"), PULSE_SERVER=self.address)

    def start(self):
        if os.path.exists(self.socket):
            os.unlink(self.socket)
        out = open(os.path.join(self.folder, "server.log"), "a")
        self.proc = subprocess.Popen(["pulseaudio", "-n", "-F", os.path.join(self.folder, "server.pa"),
                                      "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                      "--disallow-exit", "--log-target=stderr"],
                                     env=self.env(), stdout=out, stderr=subprocess.STDOUT)
        end = time.monotonic() + SERVER_LIMIT_S
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                return False
            if self.pactl("info").returncode == 0:
                return True
            time.sleep(0.2)
        return False

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def pactl(self, *words):
        return subprocess.run(["pactl", "-s", self.address] + list(words), env=self.env(), capture_output=True,
                              text=True, timeout=SERVER_LIMIT_S)

    def sink_module(self):
        for line in self.pactl("list", "short", "modules").stdout.splitlines():
            f = line.split("\t")
            if len(f) > 1 and f[1] == "module-null-sink":
                return f[0]
        return None


class Monitor:
    """The headset's monitor, recorded by parec: the loudness of each window heard since start."""

    def __init__(self, server):
        self.proc = subprocess.Popen(["parec", "-s", server.address, "-d", "headset.monitor", "--raw",
                                      "--format=s16le", "--channels=2", "--rate=%d" % RATE],
                                     env=server.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.loud = []
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        size = int(RATE * WINDOW_S) * 4
        while True:
            data = self.proc.stdout.read(size)
            if not data or len(data) < 4:
                return
            n = len(data) // 2
            samples = struct.unpack("<%dh" % n, data[:2 * n])
            self.loud.append(math.sqrt(sum(s * s for s in samples) / n))

    def heard(self, limit, alive):
        """Waits for a loud window; False when none came within the limit or the program died."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if any(v > HEARD_RMS for v in self.loud):
                return True
            if not alive():
                return False
            time.sleep(0.2)
        return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


def start_program(program, pack, work, server):
    env = server.env()
    for k in ("MIVO_SCRIPTS", "MIVO_ENGINE_SCRIPTS", "MIVO_PACK", "SDL_VIDEODRIVER", "SDL_AUDIO_DRIVER"):
        env.pop(k, None)
    home = os.path.join(work, "home")
    conf = os.path.join(home, "config", "zobranavelisk")
    os.makedirs(conf, exist_ok=True)
    # The game plays on and is heard behind other windows: the tests around this one open theirs
    # on the same display and take the focus, which would park a game that stops there.
    with open(os.path.join(conf, "settings.txt"), "w") as f:
        f.write("render_hz 60\nrenderer 0\nwindow 640 480\nshow_intro 0\nbg_active 1\nbg_mute 0\n")
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_STATE_HOME=os.path.join(home, "state"), MIVO_MODS=os.path.join(work, "nomods"),
               SDL_AUDIO_DRIVER="pulseaudio", MIVO_AUTOPLAY="best")
    # A leak check reads each allocation's whole stack, so the suppression for what SDL leaves in
    # the sound server's thread (tools/lsan.supp) can see it: SDL is built without frame pointers.
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
    out = open(os.path.join(work, "program.log"), "w")
    return subprocess.Popen([program, "--pack", pack, "--battle", "--single"], env=env, stdout=out,
                            stderr=subprocess.STDOUT)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    program, pack, work = sys.argv[1:]
    if not os.environ.get("DISPLAY"):
        log("skipped: no display (run under xvfb-run)")
        return 77
    for tool in ("pulseaudio", "pactl", "parec"):
        if not shutil.which(tool):
            log("skipped: no %s here (tools/setup --test installs it)" % tool)
            return 77
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # A short folder: the server's socket path must fit a unix address.
    folder = tempfile.mkdtemp(prefix="mivo-pa-")
    server = Server(folder)
    prog = None
    monitor = None
    faults = []
    try:
        if not server.start():
            log("skipped: the PulseAudio server does not start here")
            return 77
        prog = start_program(program, pack, work, server)
        alive = lambda: prog.poll() is None

        def phase(name, away):
            nonlocal monitor
            if monitor:
                monitor.stop()
            away()
            for _ in range(int(AWAY_S / 0.2)):
                time.sleep(0.2)
                if not alive():
                    break
            if not alive():
                faults.append("%s: the program ended (%s)" % (name, prog.returncode))
                return False
            back = {"the headset": plug_back, "the server": restart}.get(name)
            if back and not back():
                faults.append("%s: could not be given back" % name)
                return False
            monitor = Monitor(server)
            if not monitor.heard(HEARD_LIMIT_S, alive):
                faults.append("%s: %s" % (name, "the program ended (%s)" % prog.returncode if not alive()
                                          else "no sound came back"))
                return False
            log("%s: sound back" % name)
            return True

        def pull():
            module = server.sink_module()
            if module:
                server.pactl("unload-module", module)

        def plug_back():
            r = server.pactl("load-module", "module-null-sink", "sink_name=headset", "rate=%d" % RATE, "channels=2")
            return r.returncode == 0 and server.pactl("set-default-sink", "headset").returncode == 0

        def restart():
            return server.start()

        monitor = Monitor(server)
        if not monitor.heard(HEARD_LIMIT_S, alive):
            faults.append("no sound at the start" + ("" if alive() else " (the program ended)"))
        else:
            log("start: sound heard")
            if phase("the headset", pull):
                phase("the server", server.kill)
        if alive():
            prog.send_signal(signal.SIGTERM)
            try:
                prog.wait(timeout=SERVER_LIMIT_S)
            except subprocess.TimeoutExpired:
                faults.append("the program did not end on SIGTERM")
                prog.kill()
                prog.wait()
        if prog.returncode is not None and prog.returncode < 0 and prog.returncode != -signal.SIGTERM:
            faults.append("the program died by signal %d" % -prog.returncode)
        with open(os.path.join(work, "program.log")) as f:
            text = f.read()
        if not faults and "sound: playing again on" not in text:
            faults.append("the log does not say that the sound came back")
    finally:
        if monitor:
            monitor.stop()
        if prog and prog.poll() is None:
            prog.kill()
            prog.wait()
        if server.proc and server.proc.poll() is None:
            server.kill()
        shutil.rmtree(folder, ignore_errors=True)
    for f in faults:
        log("FAULT:", f)
    if faults:
        with open(os.path.join(work, "program.log")) as f:
            log(f.read()[-4000:])
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
