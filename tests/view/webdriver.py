"""A small W3C WebDriver client over HTTP, with Python's standard library alone: it starts
chromedriver on a free port, opens a session of headless Chromium in a profile folder of the
caller's own, and drives pages from file:// URLs (scripts, pointer and key actions,
screenshots, the console's log). Browser.close() ends the session, chromedriver and every
browser process of that profile, also after a failure."""
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

# What a script's result calls an element (the W3C element reference).
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    """An error the driver answered with: its W3C code, message and the command."""

    def __init__(self, code, message, command):
        super().__init__("%s: %s (%s)" % (code, message.splitlines()[0] if message else "",
                                          command))
        self.code = code
        self.message = message


def programs():
    """(chromium, chromedriver) as found here, either None where absent: CHROMIUM and
    CHROMEDRIVER name them, else the PATH does."""
    def find(variable, name):
        given = os.environ.get(variable)
        if given:
            return given if os.access(given, os.X_OK) else None
        return shutil.which(name)
    chromium = find("CHROMIUM", "chromium") or (None if os.environ.get("CHROMIUM")
                                                else shutil.which("chromium-browser"))
    return chromium, find("CHROMEDRIVER", "chromedriver")


def missing_reason():
    """Why the browser tests cannot run here, or None when they can."""
    chromium, driver = programs()
    absent = [name for name, path in (("chromium", chromium), ("chromedriver", driver))
              if path is None]
    if absent:
        return "no %s on this machine" % " and no ".join(absent)
    return None


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _processes_of_profile(profile):
    """The ids of the processes whose command line names this profile folder."""
    mark = ("--user-data-dir=" + profile).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if mark in words:
            found.append(int(entry))
    return found


class Browser:
    """One chromedriver and one session of headless Chromium. folder holds the profile and
    chromedriver's log; scale is the device pixel ratio the browser is forced to (None: its
    own)."""

    def __init__(self, folder, width=1280, height=900, scale=None, timeout=60):
        chromium, driver = programs()
        if chromium is None or driver is None:
            raise RuntimeError(missing_reason())
        os.makedirs(folder, exist_ok=True)
        self.folder = str(folder)
        self.profile = os.path.join(self.folder, "profile")
        self.timeout = timeout
        self.driver = None
        self.session = None
        self._log_file = open(os.path.join(self.folder, "chromedriver.log"), "ab")
        try:
            self._start_driver(driver)
            args = ["--headless=new", "--no-sandbox", "--disable-gpu",
                    "--window-size=%d,%d" % (width, height),
                    "--user-data-dir=" + self.profile,
                    "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--disable-dev-shm-usage",
                    # Nothing the browser asks for leaves the machine: no name resolves, and
                    # every connection goes to a port where nothing listens.
                    "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9"]
            if scale is not None:
                args.append("--force-device-scale-factor=%s" % scale)
            capabilities = {
                "browserName": "chrome",
                "goog:chromeOptions": {"binary": chromium, "args": args},
                "goog:loggingPrefs": {"browser": "ALL", "performance": "ALL"},
                "timeouts": {"script": timeout * 1000, "pageLoad": timeout * 1000,
                             "implicit": 0},
            }
            value = self._call("POST", "/session",
                               {"capabilities": {"alwaysMatch": capabilities}})
            self.session = value["sessionId"]
        except BaseException:
            self.close()
            raise

    # The driver.

    def _start_driver(self, driver):
        # A port picked free can be taken before chromedriver binds it: then it ends at once
        # and another port is tried.
        last = None
        for _ in range(8):
            port = _free_port()
            process = subprocess.Popen([driver, "--port=%d" % port, "--allowed-ips=127.0.0.1"],
                                       stdin=subprocess.DEVNULL, stdout=self._log_file,
                                       stderr=subprocess.STDOUT, start_new_session=True)
            self.driver = process
            self.url = "http://127.0.0.1:%d" % port
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                if process.poll() is not None:
                    break
                try:
                    if self._call("GET", "/status", timeout=2).get("ready"):
                        return
                except (OSError, WebDriverError, ValueError):
                    pass
                time.sleep(0.05)
            last = "chromedriver on port %d: %s" % (
                port, "ended with status %s" % process.returncode if process.poll() is not None
                else "not ready in 20 s")
            self._end_driver()
        raise RuntimeError(last)

    def _end_driver(self):
        process, self.driver = self.driver, None
        if process is None:
            return
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)
        # What chromedriver started in its own group and left behind.
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except OSError:
            pass

    def close(self):
        """Ends the session, chromedriver and any browser process left of the profile."""
        try:
            if self.session is not None and self.driver is not None:
                try:
                    self._call("DELETE", "/session/" + self.session, timeout=20)
                except (OSError, WebDriverError, ValueError):
                    pass
        finally:
            self.session = None
            self._end_driver()
            for _ in range(50):
                left = _processes_of_profile(self.profile)
                if not left:
                    break
                for pid in left:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
                time.sleep(0.1)
            self._log_file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _call(self, method, path, body=None, timeout=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout or self.timeout + 30) as answer:
                reply = json.loads(answer.read() or b"{}")
        except urllib.error.HTTPError as e:
            try:
                reply = json.loads(e.read() or b"{}")
            except ValueError:
                reply = {}
            value = reply.get("value") if isinstance(reply.get("value"), dict) else {}
            raise WebDriverError(value.get("error", "HTTP %d" % e.code),
                                 value.get("message", ""), "%s %s" % (method, path)) from None
        return reply.get("value")

    def _command(self, method, what, body=None):
        return self._call(method, "/session/%s%s" % (self.session, what), body)

    # Pages and scripts.

    def get(self, url):
        self._command("POST", "/url", {"url": url})

    def url_now(self):
        return self._command("GET", "/url")

    def execute(self, script, *args):
        """Runs script as a function body with args; a Promise it returns is waited for."""
        return self._command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs script with a callback as its last argument; its value is the result."""
        return self._command("POST", "/execute/async", {"script": script, "args": list(args)})

    def screenshot(self):
        """The viewport as PNG bytes."""
        return base64.b64decode(self._command("GET", "/screenshot"))

    def log(self, kind="browser"):
        """The entries of a log (browser: the console's) since the last call."""
        try:
            return self._command("POST", "/se/log", {"type": kind})
        except WebDriverError as e:
            if e.code != "unknown command":
                raise
            return self._command("POST", "/log", {"type": kind})

    def requests(self):
        """The URLs the pages asked for since the last call, from the performance log."""
        urls = []
        for entry in self.log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls

    # Actions.

    def perform(self, *sources):
        self._command("POST", "/actions", {"actions": list(sources)})
        self._command("DELETE", "/actions")

    @staticmethod
    def _origin(element):
        return {ELEMENT: element[ELEMENT]} if element else "viewport"

    def move(self, x, y, element=None):
        """Moves the mouse to (x, y) of the viewport, or of an element's centre when given."""
        self.perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                      "actions": [{"type": "pointerMove", "duration": 0,
                                   "origin": self._origin(element),
                                   "x": int(x), "y": int(y)}]})

    def click(self, x=0, y=0, element=None):
        """Moves the mouse there and presses and releases the left button."""
        self.perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                      "actions": [{"type": "pointerMove", "duration": 0,
                                   "origin": self._origin(element), "x": int(x), "y": int(y)},
                                  {"type": "pointerDown", "button": 0},
                                  {"type": "pointerUp", "button": 0}]})

    def wheel(self, x, y, delta_y, delta_x=0):
        """Turns the wheel by delta_y (positive: down, away from the user) at (x, y)."""
        self.perform({"type": "wheel", "id": "wheel",
                      "actions": [{"type": "scroll", "origin": "viewport", "x": int(x),
                                   "y": int(y), "deltaX": int(delta_x), "deltaY": int(delta_y),
                                   "duration": 0}]})

    def keys(self, text):
        """Presses and releases each character of text (WebDriver's key codes included)."""
        actions = []
        for ch in text:
            actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
        self.perform({"type": "key", "id": "keyboard", "actions": actions})


# WebDriver's codes of keys that are no characters.
ARROW_LEFT, ARROW_UP, ARROW_RIGHT, ARROW_DOWN = "\ue012", "\ue013", "\ue014", "\ue015"
