"""What the browser tests of the station's page share: simulated plotters on pseudo-terminals,
a real rdgld on 127.0.0.1, headless Chromium driven by selenium in a language, and checks
that say what they found.

Import it after setting it up with the build folder; a test that cannot run here (no
selenium, no browser) is skipped with status 77 and says why.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

SKIP = 77


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import (NoSuchElementException,
                                            StaleElementReferenceException, WebDriverException)
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("needs the package python3-selenium")

CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
if not os.path.exists(CHROMEDRIVER) or not shutil.which("chromium"):
    skip("needs the packages chromium and chromium-driver")


class Bench:
    """The programs of a build folder, a scratch folder, and every process started, ended by
    close() whatever happened."""

    def __init__(self, build, work, output):
        self.rdgld = os.path.join(build, "rdgld")
        self.plotter = os.path.join(build, "tests", "plotter_on_pty")
        self.work = work
        self.output = output
        self.children = []

    def start_plotter(self, name, rate, behaviour="answers"):
        """A simulated plotter (a buffer of 1024 bytes drawn at rate bytes a second): the
        process, the file of what it received, and its port."""
        received = os.path.join(self.work, f"{name}.received")
        process = subprocess.Popen([self.plotter, received, "1024", str(rate), behaviour],
                                   stdout=subprocess.PIPE, text=True)
        self.children.append(process)
        return process, received, process.stdout.readline().strip()

    def start_station(self, plotters, extra=(), port=None, state="state"):
        """rdgld with the plotters [(name, port)] and extra arguments, on 127.0.0.1: the
        process and the page's address, once it answers."""
        port = port or free_port()
        args = [self.rdgld, "--config", "/dev/null", "--state", os.path.join(self.work, state),
                "--listen", f"127.0.0.1:{port}"]
        for name, pty in plotters:
            args += ["--plotter", f"{name}=rdgl:{pty}?handshake=query&baud=38400"]
        args += list(extra)
        errors = open(os.path.join(self.work, f"rdgld-{port}.err"), "a")
        process = subprocess.Popen(args, stderr=errors)
        self.children.append(process)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                return process, f"http://127.0.0.1:{port}/"
            except OSError:
                time.sleep(0.05)
        raise SystemExit("FAIL: rdgld did not start")

    def close(self):
        for child in self.children:
            if child.poll() is None:
                child.kill()
                child.wait()


def stop_station(process):
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=10)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def browser(language="en", size=(1200, 1600)):
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     f"--window-size={size[0]},{size[1]}", f"--lang={language}",
                     f"--accept-lang={language}"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    try:
        return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    except WebDriverException as failure:
        skip(f"the browser does not start here: {failure.msg}")


def wait(driver, what, test, seconds=60, output=None):
    """Waits until test(driver) holds; the page drawn again under it in the meantime is no
    failure."""
    try:
        ignored = (NoSuchElementException, StaleElementReferenceException)
        return WebDriverWait(driver, seconds, poll_frequency=0.05,
                             ignored_exceptions=ignored).until(lambda d: test(d))
    except Exception:
        if output:
            driver.save_screenshot(os.path.join(output, "station-page-failure.png"))
        raise SystemExit(f"FAIL: {what}")


def check(condition, message):
    if not condition:
        raise SystemExit(f"FAIL: {message}")
    print(f"ok: {message}")


def by_text(driver, label):
    """The visible button named label (buttons are named by their visible text)."""
    for b in driver.find_elements(By.TAG_NAME, "button"):
        if b.is_displayed() and b.text == label:
            return b
    return None


def fetch_start(driver, url, count=4):
    """The first bytes of what the page's own fetch of url gets, or the failure's text."""
    driver.set_script_timeout(180)
    return driver.execute_async_script("""
        const [url, count, done] = arguments;
        fetch(url).then(r => r.arrayBuffer()).then(b => done([...new Uint8Array(b).slice(0, count)]),
                                                  e => done(String(e)));
    """, url, count)


# What is wider than the window: the page's own width, and each shown element whose right edge
# lies beyond the window or whose text is cut off inside it.
TOO_WIDE = """
const width = window.innerWidth;
const wide = [];
for (const node of document.querySelectorAll("body *")) {
    if (node.offsetParent === null && getComputedStyle(node).position !== "fixed") continue;
    const box = node.getBoundingClientRect();
    if (box.width <= 1 || box.height <= 1) continue;  // nothing shown, or text for screen readers
    const style = getComputedStyle(node);
    const clips = style.overflowX !== "visible" && node.scrollWidth > node.clientWidth + 1
                  && !["SELECT", "INPUT", "PROGRESS"].includes(node.tagName);
    if (box.right > width + 0.5 || box.left < -0.5 || clips) {
        wide.push(`${node.tagName}#${node.id || node.className}: ${Math.round(box.left)}..${Math.round(box.right)}`
                  + ` "${(node.textContent || "").trim().slice(0, 30)}"`);
    }
}
return { page: document.documentElement.scrollWidth, width, wide: wide.slice(0, 8) };
"""


def fits(driver, screen, widths=(320, 360, 400), height=800):
    """Checks that at each width no line of the page needs sideways scrolling, and that nothing
    shown reaches past the window, on the screen named."""
    for width in widths:
        driver.set_window_size(width, height)
        time.sleep(0.2)
        found = driver.execute_script(TOO_WIDE)
        check(found["page"] <= found["width"] and not found["wide"],
              f"{screen} at {found['width']} px: scrollWidth {found['page']} <= innerWidth"
              + (f"; too wide: {found['wide']}" if found["wide"] else ""))
