"""A private X screen with a window manager and a session bus, driven as a person drives it.

Input goes in through xdotool (keys, clicks, drags); what the program shows comes back as screenshots probed at
computed points and through the accessibility bus (AT-SPI), which is how a screen reader reads widget texts,
places and focus. Nothing here reaches into the program.
"""

import os
import shutil
import subprocess
import sys
import time

SKIP = 77
TOOLS = ["Xvfb", "xdotool", "import", "ffmpeg", "ffprobe", "dbus-daemon"]


class Failure(Exception):
    pass


# The accessibility bus that Qt's screen-reader bridge talks to.
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def missing_tools():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if not os.path.exists(BUS_LAUNCHER):
        missing.append("at-spi2-core")
    try:
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401
    except (ImportError, ValueError):
        missing.append("gir1.2-atspi-2.0 (python3-gi)")
    return missing


class Picture:
    """A screenshot as RGB bytes."""

    def __init__(self, ppm):
        # Binary PPM: "P6", width, height and 255, each after one white space, then the pixels.
        fields, at = [], 0
        while len(fields) < 4:
            while ppm[at:at + 1].isspace():
                at += 1
            end = at
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[at:end])
            at = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure("the screenshot is not an 8-bit PPM picture")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = ppm[at + 1:]

    def rgb(self, x, y):
        x = min(max(int(x), 0), self.width - 1)
        y = min(max(int(y), 0), self.height - 1)
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at:at + 3])

    def luma(self, x, y):
        r, g, b = self.rgb(x, y)
        return 0.299 * r + 0.587 * g + 0.114 * b


class Desk:
    def __init__(self, scratch, width=1600, height=1000):
        self.scratch = scratch
        self.size = (width, height)
        self.children = []
        self.env = dict(os.environ)
        self.deadline = None
        self.atspi = None
        self.bus_errors = Failure

    # --- the screen -------------------------------------------------------------------------------------

    def start(self):
        home = os.path.join(self.scratch, "home")
        run = os.path.join(self.scratch, "run")
        os.makedirs(home, exist_ok=True)
        os.makedirs(run, exist_ok=True)
        os.chmod(run, 0o700)
        read, write = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24", "-nolisten",
             "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.children.append(xvfb)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.env.update({
            "DISPLAY": f":{number}", "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": run, "SDL_AUDIODRIVER": "dummy", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "NO_AT_BRIDGE": "0",
        })
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                               env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.children.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            raise Failure("no session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        if shutil.which("openbox"):
            self.children.append(
                subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # The accessibility library reads the bus address when it starts.
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib

        Atspi.init()
        self.atspi = Atspi
        self.bus_errors = GLib.Error

    def stop(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
        for child in reversed(self.children):
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()

    def spawn(self, argv, log):
        process = subprocess.Popen(argv, env=self.env, stdout=log, stderr=subprocess.STDOUT)
        self.children.append(process)
        return process

    # --- waiting ------------------------------------------------------------------------------------------

    def wait_for(self, what, condition, timeout=20, interval=0.1):
        """Polls condition until it gives something true; fails after timeout or at the step's deadline."""
        end = time.monotonic() + timeout
        if self.deadline is not None:
            end = min(end, self.deadline)
        last_error = None
        while True:
            try:
                value = condition()
                if value:
                    return value
            except (Failure, self.bus_errors) as error:
                # The accessibility bus answers from the program's own thread: a node can go while it is read.
                last_error = error
            if time.monotonic() >= end:
                detail = f" ({last_error})" if last_error else ""
                raise Failure(f"timed out waiting for {what}{detail}")
            time.sleep(interval)

    # --- input ------------------------------------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *[str(a) for a in args]], env=self.env, check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", "--delay", 60, *keys)

    def type(self, text):
        self.xdotool("type", "--clearmodifiers", "--delay", 20, text)

    def click(self, x, y, button=1):
        self.xdotool("mousemove", int(x), int(y))
        self.xdotool("click", button)

    def drag(self, x0, y0, x1, y1, steps=12, hover=0.0):
        """Presses, moves in steps, and releases; hover holds still over the target first, as a person
        waits for a drop target to light up."""
        self.xdotool("mousemove", int(x0), int(y0))
        self.xdotool("mousedown", 1)
        for i in range(1, steps + 1):
            self.xdotool("mousemove", int(x0 + (x1 - x0) * i / steps), int(y0 + (y1 - y0) * i / steps))
            time.sleep(0.02)
        if hover:
            time.sleep(hover)
            self.xdotool("mousemove", int(x1) + 1, int(y1))
            time.sleep(hover)
        self.xdotool("mouseup", 1)

    def activate(self, window_id):
        try:
            self.xdotool("windowactivate", "--sync", window_id)
        except subprocess.SubprocessError:
            self.xdotool("windowfocus", window_id)

    def windows(self, name=None, pid=None):
        args = ["search", "--onlyvisible"]
        if pid is not None:
            args += ["--pid", pid]
        args += ["--name", name or "."]
        result = subprocess.run(["xdotool", *[str(a) for a in args]], env=self.env, capture_output=True, text=True,
                                timeout=20)
        return [int(w) for w in result.stdout.split()]

    def active_window(self):
        """The window with the keyboard: the window manager's active one, or the focus where none runs."""
        for ask in (["getactivewindow"], ["getwindowfocus", "-f"]):
            result = subprocess.run(["xdotool", *ask], env=self.env, capture_output=True, text=True, timeout=20)
            if result.returncode == 0 and result.stdout.strip():
                return int(result.stdout.strip())
        return None

    def window_name(self, window_id):
        result = subprocess.run(["xdotool", "getwindowname", str(window_id)], env=self.env, capture_output=True,
                                text=True, timeout=20)
        return result.stdout.strip()

    # --- output -----------------------------------------------------------------------------------------

    def screenshot(self):
        shot = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env, capture_output=True, check=True,
                              timeout=30)
        return Picture(shot.stdout)

    def save_screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    # --- the accessibility tree -------------------------------------------------------------------------

    def application(self, name="halvorin"):
        desktop = self.atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            try:
                app = desktop.get_child_at_index(i)
                if app is not None and (app.get_name() or "").lower() == name:
                    return app
            except self.bus_errors:  # an application that left the bus while it was listed
                continue
        return None


def walk(node, depth=0, limit=40):
    """Every node under node, depth first."""
    if node is None or depth > limit:
        return
    yield node
    try:
        count = node.get_child_count()
    except Exception:  # a node that went away while it was read
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from walk(child, depth + 1, limit)


def log(text):
    print(text, flush=True)
    sys.stdout.flush()


def run_checks(what, run, tools=()):
    """Runs checks on a desk: 77 (skipped) without the tools (the desk's and `tools`), 1 when one fails, else
    0; says which and why."""
    missing = missing_tools() + [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        log(f"{what} skipped: missing {', '.join(missing)} (scripts/install-deps)")
        return SKIP
    started = time.monotonic()
    try:
        run()
    except Failure as error:
        log(f"{what} failed: {error}")
        return 1
    log(f"{what} passed in {time.monotonic() - started:.0f} s")
    return 0
