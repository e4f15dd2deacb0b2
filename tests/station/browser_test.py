#!/usr/bin/python3
"""The station's page in a real browser: headless Chromium, driven by selenium, opens the page
of a real rdgld on 127.0.0.1 whose plotters are simulated on pseudo-terminals.

    browser_test.py BUILD_DIR EXAMPLES_DIR OUTPUT_DIR

- The bundled chart, chosen with the file control: the preview picture and the time estimate
  show; Plot; the progress bar reaches its maximum; the plotter took the bytes zmf2rd gives.
- The progress in percent of the plotting time; at 1280 x 800 the chosen job's Plot shows
  without scrolling.
- Pause and Resume from the page, in the middle of a plot.
- A plot on a plotter that does not answer: the page words what happened and what to do, in
  English and in Japanese, and shows no option, program or file of the station.
- While the station is down its controls are disabled and the page says why.
- A finished job's stream, SVG, PDF and PNG to keep.
- A plotter with pen-change prompts: the first pen is asked for too; each prompt names the pen
  and its colour, with a swatch, and offers Continue, Stop here and Skip this pen; Stop here
  pauses the job and Resume asks for the pen again; one pen is skipped, and the end of the
  plot says how long it took and which pen's lines were left out.
- The browser set to Japanese: the buttons have their Japanese names; the Tab key reaches every
  control of the upload; at 360 px wide the page needs no horizontal scrolling.
- Every visible text has a contrast of at least 4.5:1; after a restart of the station the page
  connects again by itself and shows the station's jobs.
- With a password: the login page, a wrong password refused, the right one let in.
- Eight tabs of the page share one event stream: Pause and Stop pressed in the first are
  answered (six streams would have taken every connection the browser keeps to the station),
  and the stopped job shows in the eighth, which heard of it through the shared stream.
- A screenshot in the middle of a plot is kept as OUTPUT_DIR/station-page.png.

Needs the packages chromium, chromium-driver and python3-selenium; without them it is
skipped (status 77) and says why.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("needs the package python3-selenium")

CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
if not os.path.exists(CHROMEDRIVER) or not shutil.which("chromium"):
    skip("needs the packages chromium and chromium-driver")

build, examples, output = (os.path.abspath(a) for a in sys.argv[1:4])
RDGLD = os.path.join(build, "rdgld")
ZMF2RD = os.path.join(build, "zmf2rd")
PLOTTER = os.path.join(build, "tests", "plotter_on_pty")
CHART = os.path.join(examples, "chart.zmf")
work = tempfile.mkdtemp(prefix="rdgld-browser.")
children = []


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_plotter(name, rate):
    """A simulated plotter (a buffer of 1024 bytes drawn at rate bytes a second)."""
    received = os.path.join(work, f"{name}.received")
    process = subprocess.Popen(
        [PLOTTER, received, "1024", str(rate), "answers"], stdout=subprocess.PIPE, text=True
    )
    children.append(process)
    return process, received, process.stdout.readline().strip()


def stop_plotter(process, received):
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=10)
    with open(received, "rb") as f:
        return f.read()


def start_station(plotters, extra=(), port=None):
    port = port or free_port()
    args = [RDGLD, "--config", "/dev/null", "--state", os.path.join(work, f"state-{port}"),
            "--listen", f"127.0.0.1:{port}"]
    for name, pty in plotters:
        args += ["--plotter", f"{name}=rdgl:{pty}?handshake=query&baud=38400"]
    args += list(extra)
    process = subprocess.Popen(args, stderr=open(os.path.join(work, f"rdgld-{port}.err"), "a"))
    children.append(process)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return process, f"http://127.0.0.1:{port}/"
        except OSError:
            time.sleep(0.05)
    raise SystemExit("FAIL: rdgld did not start")


def browser(language="en"):
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1200,1600",
                     f"--lang={language}", f"--accept-lang={language}"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    try:
        return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    except WebDriverException as failure:
        skip(f"the browser does not start here: {failure.msg}")


def wait(driver, what, test, seconds=60):
    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.05).until(lambda d: test(d))
    except Exception:
        driver.save_screenshot(os.path.join(output, "station-page-failure.png"))
        raise SystemExit(f"FAIL: {what}")


def by_text(driver, label):
    """The visible button named label (buttons are named by their visible text)."""
    for b in driver.find_elements(By.TAG_NAME, "button"):
        if b.is_displayed() and b.text == label:
            return b
    return None


def state_of_job(driver):
    return driver.find_element(By.ID, "job-name").text


def upload_chart(driver, plotter=None):
    if plotter:
        driver.find_element(By.CSS_SELECTOR, f"#plotter option[value='{plotter}']").click()
    driver.find_element(By.ID, "file").send_keys(CHART)
    by_text(driver, "Upload").click()
    wait(driver, "the job is ready", lambda d: state_of_job(d).endswith(": ready"))


# The visible texts whose contrast with their background is below 4.5:1, by the relative
# luminance of the colours as the browser computed them.
LOW_CONTRAST = """
const parse = (c) => (c.match(/[\\d.]+/g) || []).map(Number);
const luminance = ([r, g, b]) => {
    const lin = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
};
const background = (node) => {
    for (; node; node = node.parentElement) {
        const c = parse(getComputedStyle(node).backgroundColor);
        if (c.length === 3 || (c.length === 4 && c[3] > 0)) return c.slice(0, 3);
    }
    return [255, 255, 255];
};
const low = [];
for (const node of document.querySelectorAll("body *")) {
    const own = [...node.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    if (!own || node.offsetParent === null) continue;
    const a = luminance(parse(getComputedStyle(node).color).slice(0, 3));
    const b = luminance(background(node));
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    if (ratio < 4.5) low.push(`${node.tagName} "${node.textContent.trim().slice(0, 30)}": ${ratio.toFixed(2)}`);
}
return low;
"""


def low_contrast(driver):
    return driver.execute_script(LOW_CONTRAST)


def check(condition, message):
    if not condition:
        raise SystemExit(f"FAIL: {message}")
    print(f"ok: {message}")


def main():
    os.makedirs(output, exist_ok=True)
    converted = os.path.join(work, "chart.rd")
    subprocess.run([ZMF2RD, CHART, converted], capture_output=True, check=True)
    with open(converted, "rb") as f:
        expected = f.read()

    desk, desk_received, desk_pty = start_plotter("desk", 4000)
    pens, pens_received, pens_pty = start_plotter("pens", 20000)
    mute_received = os.path.join(work, "mute.received")
    mute = subprocess.Popen([PLOTTER, mute_received, "1024", "4000", "silent"],
                            stdout=subprocess.PIPE, text=True)
    children.append(mute)
    mute_pty = mute.stdout.readline().strip()
    plotters = [("desk", desk_pty), ("pens", pens_pty), ("mute", mute_pty)]
    station, url = start_station(plotters, ["--pen-change", "pens"])
    driver = browser()
    try:
        driver.get(url)
        wait(driver, "the station's page shows", lambda d: d.find_element(By.ID, "station").is_displayed())

        # The chart: its preview and estimate, then Plot to the end.
        upload_chart(driver)
        wait(driver, "the preview picture shows",
             lambda d: d.execute_script("return document.getElementById('preview').naturalWidth") > 0)
        estimate = driver.find_element(By.ID, "statistics").text
        check("Time estimate" in estimate and " s" in estimate, f"the time estimate shows ({estimate.splitlines()[1]})")
        by_text(driver, "Plot").click()
        progress = driver.find_element(By.ID, "progress")
        # In percent of the plotting time, which a fill's few bytes may advance by much at
        # once: any share between none and all is the middle of the plot.
        wait(driver, "the progress moves",
             lambda d: 0 < float(progress.get_attribute("value")) < 100)
        said = driver.find_element(By.ID, "progress-text").text
        check(" % drawn, " in said and said.endswith(" left"), f"the progress is in percent: {said}")
        # The simulated plotter draws the chart in about 5 s, where the time model says 7 min:
        # the time left follows the plotter's real speed.
        wait(driver, "the time left follows the plotter's speed",
             lambda d: "min" not in d.find_element(By.ID, "progress-text").text
             or d.find_element(By.ID, "progress-text").text.startswith("All drawn"), 10)
        check(True, f"the time left follows the plotter's speed: {driver.find_element(By.ID, 'progress-text').text}")
        driver.save_screenshot(os.path.join(output, "station-page.png"))
        print(f"the page in the middle of a plot: {os.path.join(output, 'station-page.png')}")
        wait(driver, "the progress bar reaches its maximum",
             lambda d: state_of_job(d).endswith(": done")
             and progress.get_attribute("value") == progress.get_attribute("max"))
        check(progress.get_attribute("max") == "100", "the bar counts in percent of the plotting time")

        # On a laptop's screen, the chosen job's controls show without scrolling.
        driver.set_window_size(1280, 800)
        upload_chart(driver)
        [b for b in driver.find_elements(By.CSS_SELECTOR, "#desk-queue button, #plotters button")
         if b.text == "Open"][0].click()
        bottom = driver.execute_script(
            "return document.getElementById('plot').getBoundingClientRect().bottom <= window.innerHeight")
        check(bottom, "at 1280 x 800 the job's Plot shows without scrolling")
        driver.set_window_size(1200, 1600)

        # Pause and Resume in the middle of a second plot.
        by_text(driver, "Plot").click()
        wait(driver, "the plot starts", lambda d: float(progress.get_attribute("value")) > 0)
        by_text(driver, "Pause").click()
        wait(driver, "the job is paused", lambda d: state_of_job(d).endswith(": paused"))
        time.sleep(0.6)  # the progress of the bytes sent before the pause comes a little later
        held = float(progress.get_attribute("value"))
        time.sleep(1)
        check(float(progress.get_attribute("value")) == held, "nothing is sent while paused")
        check(by_text(driver, "Resume") is not None and by_text(driver, "Pause") is None,
              "a paused job offers Resume")
        by_text(driver, "Resume").click()
        wait(driver, "the resumed plot ends", lambda d: state_of_job(d).endswith(": done"))
        check(True, "paused and resumed from the page")

        first = stop_plotter(desk, desk_received)
        check(first[: len(expected)] == expected,
              f"the plotter took the {len(expected)} bytes zmf2rd gives for the chart")

        # Pen changes: the first pen is asked for too; each prompt fills the screen, names the
        # pen and its colour, and offers Continue, Stop here and Skip this pen.
        upload_chart(driver, "pens")
        by_text(driver, "Plot").click()
        dialog = driver.find_element(By.ID, "pen-change")
        wait(driver, "the pen-change prompt shows", lambda d: dialog.is_displayed())
        number = driver.find_element(By.ID, "pen-number").text
        check(number.isdigit(), f"the prompt names pen {number}")
        colours = {"1": "black", "2": "red", "3": "green", "4": "blue", "5": "magenta", "6": "cyan",
                   "7": "yellow", "8": "brown"}
        asked = driver.find_element(By.ID, "pen-change-text").text
        check(asked.startswith(f"Put pen {number} ({colours.get(number, 'grey')}) in pens"),
              f"the prompt names the pen's colour: {asked}")
        swatch = driver.find_element(By.ID, "pen-swatch")
        check(swatch.is_displayed() and swatch.value_of_css_property("background-color") not in
              ("rgba(0, 0, 0, 0)", "transparent"), "the prompt shows the pen's colour as a swatch")
        answers = [b.text for b in dialog.find_elements(By.TAG_NAME, "button") if b.is_displayed()]
        check(answers == ["Continue", "Stop here", "Skip this pen"],
              f"the prompt offers Continue, Stop here and Skip this pen: {answers}")
        # Stop here: the job is paused and the prompt goes; Resume asks for the same pen again.
        driver.find_element(By.ID, "pen-stop-here").click()
        wait(driver, "Stop here pauses the job",
             lambda d: not dialog.is_displayed() and state_of_job(d).endswith(": paused"), 10)
        by_text(driver, "Resume").click()
        wait(driver, "Resume asks for the pen again", lambda d: dialog.is_displayed()
             and d.find_element(By.ID, "pen-number").text == number, 10)
        check(True, f"after Stop here, Resume asks for pen {number} again")
        # This pen is put in; the next one asked for is skipped, the rest put in.
        skipped = None
        answered = 0
        deadline = time.time() + 90
        while not state_of_job(driver).endswith(": done") and time.time() < deadline:
            if dialog.is_displayed():
                number = driver.find_element(By.ID, "pen-number").text
                if answered == 1 and skipped is None:
                    skipped = number
                    driver.find_element(By.ID, "pen-skip").click()
                else:
                    driver.find_element(By.ID, "pen-continue").click()
                answered += 1
                wait(driver, "the prompt goes", lambda d: not dialog.is_displayed()
                     or d.find_element(By.ID, "pen-number").text != number, 10)
            time.sleep(0.05)
        check(state_of_job(driver).endswith(": done") and answered > 1 and skipped,
              f"the pen-change plot ends after {answered} prompts, pen {skipped} skipped")
        said = driver.find_element(By.ID, "progress-text").text
        check(said.startswith("All drawn, ") and
              f"Pen {skipped} ({colours.get(skipped, 'grey')}) was skipped: its lines are not drawn."
              in said and "bytes" not in said,
              f"the end says how long it took and which pen was skipped, not bytes: {said}")
        low = low_contrast(driver)
        check(low == [], "every text has a contrast of at least 4.5:1" + (f": {low}" if low else ""))

        # A plot that fails: the page says what happened and what to do, in words, without the
        # sender's options or the station's own files.
        upload_chart(driver, "mute")
        by_text(driver, "Plot").click()
        wait(driver, "the plot on a silent plotter is interrupted",
             lambda d: state_of_job(d).endswith(": interrupted"), 30)
        said = driver.find_element(By.ID, "job-error").text
        check(said.startswith("The plotter did not answer within 2 s.") and "press Resume" in said,
              f"the failed plot is worded for a person: {said}")
        page_text = driver.find_element(By.TAG_NAME, "body").text
        check("--" not in page_text and "state-" not in page_text and "rdglsend" not in page_text,
              "no option, program or file of the station shows on the page")

        # The station restarts: the page connects again by itself and shows its state.
        station.send_signal(signal.SIGTERM)
        station.wait(timeout=10)
        connection = driver.find_element(By.ID, "connection")
        wait(driver, "the page sees the station gone",
             lambda d: "cannot be reached" in connection.text, 30)
        live = [b.text for b in driver.find_elements(By.CSS_SELECTOR, "#station button")
                if b.is_displayed() and b.is_enabled()]
        check(live == [] and driver.find_element(By.ID, "offline").is_displayed(),
              "while the station is down its controls are disabled and the page says why"
              + (f": {live}" if live else ""))
        check(not driver.find_element(By.ID, "pen-continue").is_enabled(),
              "while the station is down the pen prompt's Continue is disabled too")
        port = int(url.rsplit(":", 1)[1].strip("/"))
        station, url = start_station(plotters, ["--pen-change", "pens"], port)
        wait(driver, "the page connects again", lambda d: connection.text == "Connected to the station.", 60)
        wait(driver, "the controls come back", lambda d: by_text(d, "Upload").is_enabled(), 10)
        check(not driver.find_element(By.ID, "offline").is_displayed(), "connected again, the controls come back")
        history = driver.find_element(By.ID, "history").text
        check(history.count("chart.zmf: done") == 3, "after the restart the page shows the station's jobs")
        # Each finished job's picture to keep: the stream, an SVG, a PDF and a PNG.
        links = {a.text: a.get_attribute("href") for a in
                 driver.find_elements(By.CSS_SELECTOR, "#history li:first-child a")}
        check(sorted(links) == sorted(["Stream", "Picture (SVG)", "PDF", "PNG"]),
              f"a finished job offers its stream and its pictures: {sorted(links)}")
        # The pictures are drawn on demand at the clients' lower priority: on a machine busy
        # with other tests that may take a while, which is no failure of theirs.
        # One after the other, each said apart where it does not come.
        driver.set_script_timeout(180)
        starts = []
        for kind in ("PDF", "PNG"):
            starts.append(driver.execute_async_script("""
                const [url, done] = arguments;
                fetch(url).then(r => r.arrayBuffer()).then(b => done([...new Uint8Array(b).slice(0, 4)]),
                                                          e => done(String(e)));
            """, links[kind]))
        check(starts == [[0x25, 0x50, 0x44, 0x46], [0x89, 0x50, 0x4E, 0x47]],
              f"the PDF and the PNG downloads are a PDF and a PNG: {starts}")
        stop_plotter(pens, pens_received)
    finally:
        driver.quit()

    # Japanese, from the browser's language.
    driver = browser("ja")
    try:
        driver.get(url)
        wait(driver, "the station's page shows", lambda d: d.find_element(By.ID, "station").is_displayed())
        check(driver.find_element(By.TAG_NAME, "html").get_attribute("lang") == "ja", "the page is in Japanese")
        check(by_text(driver, "アップロード") is not None, "the upload button is アップロード")
        # Every control of the upload is reached with the Tab key, in the page's order.
        driver.execute_script("document.getElementById('language').focus()")
        reached = [driver.switch_to.active_element.get_attribute("id")]
        for _ in range(30):
            ActionChains(driver).send_keys(Keys.TAB).perform()
            focused = driver.switch_to.active_element
            reached.append(focused.get_attribute("id") or focused.text)
        wanted = ["language", "file", "plotter", *[f"option-pens-{c}" for c in range(8)],
                  "option-pen-width", "option-fill",
                  "option-fill-white", "option-x-offset", "option-y-offset", "option-pen-speed",
                  "option-magnification", "option-optimise", "アップロード"]
        in_order = [r for r in reached if r in wanted] == wanted
        check(in_order, "the Tab key reaches every control of the upload in order"
              + ("" if in_order else f": {reached}"))
        names = [b.text for b in driver.find_elements(By.TAG_NAME, "button") if b.is_displayed()]
        check("開く" in names and "プロッタを調べる" in names, f"the buttons have Japanese names: {names[:6]}")
        # A refused option, said beside its field in Japanese.
        driver.find_element(By.ID, "option-pen-width").send_keys("11")
        driver.find_element(By.ID, "file").send_keys(CHART)
        by_text(driver, "アップロード").click()
        wait(driver, "the refused pen width is said beside its field",
             lambda d: d.find_element(By.ID, "error-pen-width").text != "", 10)
        said = driver.find_element(By.ID, "error-pen-width").text
        check(said == "「11」は使えません。0 より大きく 10 以下の幅をミリメートルで指定してください。",
              f"a refused option in Japanese: {said}")
        driver.find_element(By.ID, "option-pen-width").clear()
        # The failed plot, worded in Japanese.
        for line in driver.find_elements(By.CSS_SELECTOR, "#history li"):
            if "中断" in line.text:
                [b for b in line.find_elements(By.TAG_NAME, "button") if b.text == "開く"][0].click()
                break
        said = driver.find_element(By.ID, "job-error").text
        check(said.startswith("プロッタが 2 秒以内に応答しませんでした。"), f"the failed plot in Japanese: {said}")
        check("--" not in driver.find_element(By.TAG_NAME, "body").text, "no option shows on the Japanese page")
        # On a phone's screen: nothing wider than the screen.
        driver.set_window_size(360, 800)
        width = driver.execute_script("return window.innerWidth")
        wide = driver.execute_script("return document.documentElement.scrollWidth")
        check(wide <= width, f"no horizontal scrolling at {width} px wide ({wide} px of page)")
        # Nor is any option's label, field or choice cut off there.
        cut = driver.execute_script(
            "return [...document.querySelectorAll('.field label, .field select, .field input')]"
            ".filter(e => e.offsetParent !== null && e.scrollWidth > e.clientWidth + 1)"
            ".map(e => e.id || e.getAttribute('for') || e.textContent)")
        check(not cut, f"no option is cut off at {width} px wide: {cut}")
    finally:
        driver.quit()
    station.send_signal(signal.SIGTERM)
    station.wait(timeout=10)

    # A password: the login page first.
    hashed = subprocess.run([RDGLD, "--hash-password"], input="correct horse\n", capture_output=True,
                            text=True, check=True).stdout.strip()
    password_file = os.path.join(work, "password")
    with open(password_file, "w") as f:
        f.write(hashed + "\n")
    os.chmod(password_file, 0o600)
    _, _, quiet_pty = start_plotter("quiet", 4000)
    station, url = start_station([("desk", quiet_pty)], ["--password-file", password_file])
    driver = browser()
    try:
        driver.get(url)
        wait(driver, "the login page shows", lambda d: d.find_element(By.ID, "login").is_displayed())
        check(not driver.find_element(By.ID, "station").is_displayed(), "nothing of the station shows before the login")
        field = driver.find_element(By.ID, "password")
        field.send_keys("wrong horse")
        by_text(driver, "Log in").click()
        wait(driver, "a wrong password is refused",
             lambda d: d.find_element(By.ID, "login-error").text == "Wrong password.", 30)
        check(True, "a wrong password is refused")
        field.clear()
        field.send_keys("correct horse")
        by_text(driver, "Log in").click()
        wait(driver, "the right password lets in", lambda d: d.find_element(By.ID, "station").is_displayed(), 30)
        check(True, "the right password lets in")
    finally:
        driver.quit()


def eight_tabs():
    _, _, slow_pty = start_plotter("tabs", 400)
    station, url = start_station([("desk", slow_pty)])
    driver = browser()
    try:
        driver.get(url)
        wait(driver, "the station's page shows", lambda d: d.find_element(By.ID, "station").is_displayed())
        upload_chart(driver)
        by_text(driver, "Plot").click()
        wait(driver, "the plot starts", lambda d: state_of_job(d).endswith(": plotting"))
        first = driver.current_window_handle
        # Each in a window of its own, so that each page is in view, as tabs side by side
        # are (a headless browser's hidden tabs keep no stream): eight streams would take
        # the six connections the browser keeps to one host, and the pages would not load.
        driver.set_page_load_timeout(30)
        for _ in range(7):
            driver.switch_to.new_window("window")
            try:
                driver.get(url)
            except WebDriverException:
                raise SystemExit("FAIL: another tab of the page does not load")
            wait(driver, "another tab shows the station",
                 lambda d: d.find_element(By.ID, "station").is_displayed(), 30)
        last = driver.current_window_handle
        check(len(driver.window_handles) == 8, "eight tabs of the page are open")
        driver.switch_to.window(first)
        asked = time.time()
        by_text(driver, "Pause").click()
        wait(driver, "Pause is answered with eight tabs open",
             lambda d: state_of_job(d).endswith(": pausing") or state_of_job(d).endswith(": paused"), 15)
        check(True, f"Pause in the first of eight tabs is answered in {time.time() - asked:.1f} s")
        by_text(driver, "Stop").click()
        wait(driver, "Stop is answered", lambda d: state_of_job(d).endswith(": stopped"), 15)
        # The eighth tab's history shows the stopped job as the shared stream's event brings it.
        driver.switch_to.window(last)
        wait(driver, "the eighth tab hears of the stop",
             lambda d: "chart.zmf: stopped" in d.find_element(By.ID, "history").text, 20)
        check(True, "the eighth tab hears of the stop through the first's stream")
    finally:
        driver.quit()
    station.send_signal(signal.SIGTERM)
    station.wait(timeout=10)


try:
    main()
    eight_tabs()
finally:
    for child in children:
        if child.poll() is None:
            child.kill()
            child.wait()
    shutil.rmtree(work, ignore_errors=True)
