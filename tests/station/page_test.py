#!/usr/bin/python3
"""The station's page on a phone's screen and with its pens in colour, in a real browser
(headless Chromium, driven by selenium), in English and in Japanese, on a real rdgld on
127.0.0.1 whose plotters are simulated on pseudo-terminals.

    page_test.py BUILD_DIR EXAMPLES_DIR OUTPUT_DIR

In each language:
- At 320, 360 and 400 px wide, no screen needs sideways scrolling (scrollWidth <= innerWidth)
  and nothing shown reaches past the window: the upload, the job (an optimised chart with its
  figures, and stopped), the pen prompt and the history.
- The pen for each metafile colour is a row of the eight colours, each with its chip and a
  chooser of the plotter's pens, set to the plotter's own; a pen chosen there is the job's
  option pens, and the converter draws the chart with it.
- Every refused option is said beside its field with what it takes, in the reader's words.
- A ready job's stream, SVG, PDF and PNG (and its stream as written) download from the job.
- The pen-down length of each pen is a table with the pen's chip and a bar in the colour of
  the plotter's pen table, as long as its share; the estimate is the command line's.
- The plotter's card shows its pens' chips, and the job and the pen in hand while it plots; it
  says paused while its job is paused.
- After Stop the page says how far the plot got, offers Resume and Start again, and says
  which to press; Start again plots from the start at once.
- While the station is down, Pause and Stop look unavailable.
- An empty file, a stream that draws nothing and a metafile with a damaged header are each
  said for what they are.

Needs the packages chromium, chromium-driver and python3-selenium; without them it is skipped
(status 77) and says why.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_support import (Bench, browser, by_text, check, fetch_start, fits,  # noqa: E402
                          stop_station, wait)
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

build, examples, output = (os.path.abspath(a) for a in sys.argv[1:4])
CHART = os.path.join(examples, "chart.zmf")
ZMF2RD = os.path.join(build, "zmf2rd")
RDGL2SVG = os.path.join(build, "rdgl2svg")

# The words the page must show, as each language says them.
WORDS = {
    "en": {
        "upload": "Upload", "ready": ": ready", "plotting": ": plotting", "paused": ": paused",
        "stopped": ": stopped", "interrupted": ": interrupted", "done": ": done",
        "pause": "Pause", "resume": "Resume", "stop": "Stop", "start_again": "Start again",
        "delete": "Delete", "continue": "Continue", "plot": "Plot",
        "colour_row": "Colour 2 (green)", "white_row": "Colour 7 (white)",
        "pen2": "Pen 2 (darkgreen)", "pen3": "Pen 3", "none": "No pen: not drawn",
        "width_fault": "“11” cannot be used: give a width in millimetres above 0 and at most 10.",
        "offset_fault": "“abc” cannot be used: give a whole number from -32768 to 32767.",
        "speed_fault": "“0” cannot be used: give a whole number from 1 to 32767.",
        "faults_below": "Correct the options said beside their fields, then upload again.",
        "downloads": ["Stream", "Picture (SVG)", "PDF", "PNG", "Stream as written"],
        "pen_column": "Pen", "card_paused": "desk: paused", "card_plotting": "desk: plotting",
        "in_hand": "In hand:", "stopped_at": re.compile(r"^Stopped with \d+ % drawn\.$"),
        "stopped_hint": "The sheet is as the plotter left it: Resume goes on from there.",
        "empty": "The file is empty: there is nothing in it to plot.",
        "draws_nothing": "The file draws nothing: it never puts a pen on the paper",
        "damaged": "The metafile is damaged, or no metafile: its first line must be the "
                   "metafile header “Zorvic ZMF file”",
    },
    "ja": {
        "upload": "アップロード", "ready": ": 準備完了", "plotting": ": プロット中",
        "paused": ": 一時停止中", "stopped": ": 中止", "interrupted": ": 中断", "done": ": 完了",
        "pause": "一時停止", "resume": "再開", "stop": "中止", "start_again": "最初から",
        "delete": "削除", "continue": "続ける", "plot": "プロット",
        "colour_row": "色 2（緑）", "white_row": "色 7（白）",
        "pen2": "ペン 2（darkgreen）", "pen3": "ペン 3", "none": "ペンなし（描かない）",
        "width_fault": "「11」は使えません。0 より大きく 10 以下の幅をミリメートルで指定してください。",
        "offset_fault": "「abc」は使えません。-32768 から 32767 までの整数で指定してください。",
        "speed_fault": "「0」は使えません。1 から 32767 までの整数で指定してください。",
        "faults_below": "欄の横に示したオプションを直してから、もう一度アップロードしてください。",
        "downloads": ["命令列", "画像（SVG）", "PDF", "PNG", "変換したままの命令列"],
        "pen_column": "ペン", "card_paused": "desk: 一時停止中", "card_plotting": "desk: プロット中",
        "in_hand": "使用中:", "stopped_at": re.compile(r"^\d+% 描いたところで中止しました。$"),
        "stopped_hint": "用紙はプロッタが止めたときのままです。「再開」を押すとそこから続けます。",
        "empty": "ファイルが空で、プロットするものがありません。",
        "draws_nothing": "このファイルは何も描きません。",
        "damaged": "メタファイルが壊れているか、メタファイルではありません。先頭行はメタファイルの"
                   "ヘッダー「Zorvic ZMF file」でなければなりません",
    },
}

# The plotter's pen table and its own pens for the metafile colours, as the station is set up.
PEN_TABLE = "desk:2=darkgreen,3=#123"
PLOTTER_PENS = "21345678"  # --job-defaults desk:pens=21 over the converter's 12345678
# Each pen's chip: the pen table's colours, the preview's own for the others.
PEN_CHIPS = {1: "rgb(0, 0, 0)", 2: "rgb(0, 100, 0)", 3: "rgb(17, 34, 51)", 4: "rgb(0, 0, 255)",
             5: "rgb(255, 0, 255)", 6: "rgb(0, 192, 192)", 7: "rgb(224, 192, 0)",
             8: "rgb(139, 69, 19)"}
ACCENT = "rgb(11, 87, 208)"  # a live button's background


def api(url, path):
    with urllib.request.urlopen(url + path.lstrip("/"), timeout=30) as answer:
        return answer.read()


def job_named(url, name):
    jobs = [j for j in json.loads(api(url, "api/jobs")) if j["name"] == name]
    return jobs[-1] if jobs else None


def cli_estimate(stream_path):
    """rdgl2svg's estimate of a stream, as the command line prints it ("7 min 40 s")."""
    said = subprocess.run([RDGL2SVG, "--stats", stream_path, os.devnull], capture_output=True,
                          text=True, check=True).stderr
    return re.search(r"estimated time: (\d+) min (\d+) s", said).groups()


def shown_duration(minutes, seconds, language):
    m, s = int(minutes), int(seconds)
    if language == "ja":
        return f"{m}分{s}秒" if m else f"{s}秒"
    return f"{m} min {s:02d} s" if m else f"{s} s"


def job_title(driver):
    return driver.find_element(By.ID, "job-name").text


def choose_file(driver, path):
    driver.find_element(By.ID, "file").send_keys(path)


def upload(driver, words, path):
    choose_file(driver, path)
    by_text(driver, words["upload"]).click()


def style(element, name):
    """A property as the browser computed it (a colour as rgb(r, g, b))."""
    return element.parent.execute_script(
        "return getComputedStyle(arguments[0]).getPropertyValue(arguments[1])", element, name)


def check_pen_row(driver, words):
    rows = driver.find_elements(By.CSS_SELECTOR, "#pen-map .colour-pen")
    check(len(rows) == 8, f"the pens option is a row for each of the 8 metafile colours ({len(rows)})")
    labels = [r.find_element(By.TAG_NAME, "label").text for r in rows]
    check(labels[2] == words["colour_row"] and labels[7] == words["white_row"],
          f"each colour is named in words: {labels[2]}, {labels[7]}")
    chips = [style(r.find_element(By.CSS_SELECTOR, "label .chip"), "background-color") for r in rows]
    check(chips[2] == "rgb(0, 160, 0)" and chips[7] == "rgb(255, 255, 255)",
          f"each colour has its chip: {chips[2]}, {chips[7]}")
    chosen = "".join(Select(r.find_element(By.TAG_NAME, "select")).first_selected_option
                     .get_attribute("value") for r in rows)
    check(chosen == PLOTTER_PENS, f"each chooser starts at the plotter's own pen: {chosen}")
    first = Select(rows[0].find_element(By.TAG_NAME, "select"))
    names = [o.text for o in first.options]
    check(words["pen2"] in names and words["pen3"] in names and words["none"] in names,
          f"the chooser names the plotter's pens by their colours: {names[:3]} …")
    shown = style(rows[0].find_element(By.CSS_SELECTOR, ".choice .chip"), "background-color")
    check(shown == "rgb(0, 100, 0)", f"the chosen pen's chip is the pen table's colour: {shown}")
    return rows


def check_option_faults(driver, words):
    for field, value in (("option-pen-width", "11"), ("option-x-offset", "abc"),
                         ("option-pen-speed", "0")):
        driver.find_element(By.ID, field).send_keys(value)
    upload(driver, words, CHART)
    wait(driver, "the refused options are said",
         lambda d: d.find_element(By.ID, "error-pen-speed").text != "", 10, output)
    said = {f: driver.find_element(By.ID, f"error-{f}").text for f in ("pen-width", "x-offset", "pen-speed")}
    check(said == {"pen-width": words["width_fault"], "x-offset": words["offset_fault"],
                   "pen-speed": words["speed_fault"]},
          f"every refused option is said beside its field with what it takes: {said}")
    invalid = [f for f in ("option-pen-width", "option-x-offset", "option-pen-speed")
               if driver.find_element(By.ID, f).get_attribute("aria-invalid") == "true"]
    check(len(invalid) == 3, "each refused field is marked invalid")
    check(driver.find_element(By.ID, "upload-error").text == words["faults_below"],
          "below the form, what to do")
    for field in ("option-pen-width", "option-x-offset", "option-pen-speed"):
        driver.find_element(By.ID, field).clear()


def check_figures(driver, words, url, language, job):
    """The ready, optimised chart: its pens' table, its estimate and its downloads."""
    rows = driver.find_elements(By.CSS_SELECTOR, "#pen-lengths tbody tr")
    metres = job["statistics"]["pen_down_m"]
    check(len(rows) == len(metres), f"a row for each pen that draws ({len(rows)})")
    by_pen = {}
    for row in rows:
        name = row.find_element(By.TAG_NAME, "th").text
        number = int(re.search(r"\d+", name).group())
        by_pen[number] = row
    pen2 = by_pen[2]
    check(pen2.find_element(By.TAG_NAME, "th").text == words["pen2"], "pen 2 is named with its colour")
    check(style(pen2.find_element(By.CSS_SELECTOR, ".chip"), "background-color") == "rgb(0, 100, 0)",
          "pen 2's chip is the pen table's darkgreen")
    check(by_pen[3].find_element(By.TAG_NAME, "th").text == words["pen3"]
          and style(by_pen[3].find_element(By.CSS_SELECTOR, ".bar"), "background-color") == "rgb(17, 34, 51)",
          "pen 3, given as #123, has no colour word and a bar of its colour")
    longest = max(metres.values())
    bars = {p: r.find_element(By.CSS_SELECTOR, ".bar").size["width"] for p, r in by_pen.items()}
    full = max(bars.values())
    off = [p for p in bars if abs(bars[p] / full - metres[str(p)] / longest) > 0.03]
    check(not off, f"each bar is as long as its pen's share of the longest{f': {off}' if off else ''}")

    # The estimate as rdgl2svg gives it for the same stream, and for the stream as written.
    stats = driver.find_element(By.ID, "statistics").text.splitlines()
    seconds = []
    for file, pattern in (("stream.rd", 0), ("written.rd", 1)):
        path = os.path.join(work, f"{language}-{file}")
        with open(path, "wb") as f:
            f.write(api(url, f"api/jobs/{job['id']}/{file}"))
        seconds.append(shown_duration(*cli_estimate(path), language))
    estimate = stats[1]
    check(estimate == seconds[0], f"the estimate is the command line's: {estimate}")
    optimised = stats[stats.index(next(s for s in stats if "→" in s))]
    check(optimised.startswith(f"{seconds[1]} → {seconds[0]}"),
          f"the optimised figures are the command line's: {optimised}")
    fractions = [job["statistics"]["seconds"] % 1, job["statistics"]["as_written"]["seconds"] % 1]
    check(any(0 < f < 0.5 for f in fractions),
          f"an estimate that rounding up would have changed is among them ({fractions})")

    links = {a.text: a.get_attribute("href") for a in driver.find_elements(By.CSS_SELECTOR, "#downloads a")}
    check(list(links) == words["downloads"], f"the ready job's files to download: {list(links)}")
    starts = [fetch_start(driver, links[name], 5) for name in words["downloads"]]
    wanted = [list(b"IN;\r\n"), list(b"<?xml"), list(b"%PDF-"), [0x89, 0x50, 0x4E, 0x47, 0x0D],
              list(b"IN;\r\n")]
    check(starts == wanted, f"they are the stream, an SVG, a PDF, a PNG and a stream: {starts}")


def main_for(language, bench, port):
    words = WORDS[language]
    desk, _, desk_pty = bench.start_plotter(f"desk-{language}", 1000)
    _, _, pens_pty = bench.start_plotter(f"pens-{language}", 20000)
    plotters = [("desk", desk_pty), ("pens", pens_pty)]
    extra = ["--pens", PEN_TABLE, "--job-defaults", "desk:pens=21", "--pen-change", "pens"]
    state = f"state-{language}"
    station, url = bench.start_station(plotters, extra, port, state)
    driver = browser(language)
    try:
        driver.get(url)
        wait(driver, "the station's page shows", lambda d: d.find_element(By.ID, "station").is_displayed())
        fits(driver, "the upload screen")
        driver.set_window_size(1200, 1600)
        rows = check_pen_row(driver, words)
        check_option_faults(driver, words)

        # A pen chosen for colour 3 is the job's pens option, and the converter draws with it.
        Select(rows[3].find_element(By.TAG_NAME, "select")).select_by_value("3")
        Select(driver.find_element(By.ID, "option-optimise")).select_by_value("yes")
        upload(driver, words, CHART)
        wait(driver, "the chart is ready", lambda d: job_title(d).endswith(words["ready"]), 60, output)
        job = job_named(url, "chart.zmf")
        check(job["options"].get("pens") == "21335678", f"the job's pens option: {job['options']}")
        converted = os.path.join(work, f"{language}-chart.rd")
        subprocess.run([ZMF2RD, CHART, converted, "-C21335678"], capture_output=True, check=True)
        with open(converted, "rb") as f:
            check(api(url, f"api/jobs/{job['id']}/written.rd") == f.read(),
                  "the converter drew the chart with the pens chosen (-C21335678)")
        check_figures(driver, words, url, language, job)
        driver.execute_script("document.getElementById('current').scrollIntoView()")
        fits(driver, "the job screen (an optimised chart and its figures)")
        driver.set_window_size(1200, 1600)

        # The plot: the card shows the job and the pen in hand, then paused while it is.
        card = lambda d: d.find_element(By.CSS_SELECTOR, "#plotters .plotter")  # noqa: E731
        pen_row = card(driver).find_elements(By.CSS_SELECTOR, ".pen-row .chip")
        check(len(pen_row) == 8 and style(pen_row[1], "background-color") == "rgb(0, 100, 0)",
              "the plotter's card shows its pens' chips from its pen table")
        by_text(driver, words["plot"]).click()
        wait(driver, "the plot goes on with a pen in hand",
             lambda d: words["in_hand"] in card(d).text and job_title(d).endswith(words["plotting"]), 30, output)
        named, colour = driver.execute_script("""
            const pen = document.querySelector("#plotters .plotter p:not(.pen-row) .pen");
            return [pen.textContent, getComputedStyle(pen.querySelector(".chip")).backgroundColor];""")
        number = int(re.search(r"\d+", named).group())
        check(PEN_CHIPS.get(number) == colour,
              f"the card names the pen in hand with its chip from the pen table: {named}, {colour}")
        live_pause = by_text(driver, words["pause"])
        check(style(live_pause, "background-color") == ACCENT, "a live Pause looks live")
        live_pause.click()
        wait(driver, "the card says paused", lambda d: card(d).find_element(By.TAG_NAME, "h3").text == words["card_paused"], 30, output)
        check(job_title(driver).endswith(words["paused"]), "the plotter's card says paused while its job is")
        by_text(driver, words["resume"]).click()
        wait(driver, "the card says plotting again",
             lambda d: card(d).find_element(By.TAG_NAME, "h3").text == words["card_plotting"], 30, output)
        check(True, "and plotting again once it goes on")

        # Stop: how far it got, and the right choices.
        by_text(driver, words["stop"]).click()
        wait(driver, "the plot is stopped", lambda d: job_title(d).endswith(words["stopped"]), 30, output)
        said = driver.find_element(By.ID, "progress-text").text
        check(words["stopped_at"].match(said) is not None, f"after Stop the page says how far it got: {said}")
        hint = driver.find_element(By.ID, "stopped-hint")
        check(hint.is_displayed() and hint.text.startswith(words["stopped_hint"]), f"and what to press: {hint.text}")
        shown = [b.text for b in driver.find_elements(By.CSS_SELECTOR, "#current .actions button") if b.is_displayed()]
        check(shown[:2] == [words["resume"], words["start_again"]] and words["delete"] in shown
              and not {words["plot"], words["pause"], words["stop"]} & set(shown),
              f"a stopped job offers Resume and Start again: {shown}")
        driver.execute_script("document.getElementById('current').scrollIntoView()")
        fits(driver, "the job screen of a stopped plot")
        driver.set_window_size(1200, 1600)

        # Resume, then the station goes down: Pause and Stop look unavailable.
        by_text(driver, words["resume"]).click()
        wait(driver, "the stopped plot goes on", lambda d: job_title(d).endswith(words["plotting"]), 30, output)
        stop_station(station)
        wait(driver, "the page sees the station gone",
             lambda d: d.find_element(By.ID, "offline").is_displayed(), 30, output)
        for name in ("pause", "stop"):
            control = driver.find_element(By.ID, name)
            check(control.is_displayed() and not control.is_enabled()
                  and style(control, "background-color") != ACCENT
                  and style(control, "cursor") == "not-allowed",
                  f"while the station is down {name} looks unavailable "
                  f"({style(control, 'background-color')}, {style(control, 'cursor')})")
        station, url = bench.start_station(plotters, extra, port, state)
        wait(driver, "the page connects again", lambda d: not d.find_element(By.ID, "offline").is_displayed(), 60, output)
        wait(driver, "the plot is interrupted by the shutdown",
             lambda d: job_title(d).endswith(words["interrupted"]), 30, output)
        # Start again plots from the start at once.
        by_text(driver, words["start_again"]).click()
        wait(driver, "Start again plots", lambda d: job_title(d).endswith(words["plotting"]), 30, output)
        check(True, "Start again plots the job from its start at once")
        by_text(driver, words["stop"]).click()
        wait(driver, "stopped again", lambda d: job_title(d).endswith(words["stopped"]), 30, output)

        # The pen prompt at a phone's width.
        pens_stream = os.path.join(work, f"{language}-pens.rd")
        with open(pens_stream, "wb") as f:
            f.write(b"IN;SP1;PU0,0;PD400,400;SP2;PD800,0;SP0;")
        Select(driver.find_element(By.ID, "plotter")).select_by_value("pens")
        upload(driver, words, pens_stream)
        wait(driver, "the pen job is ready", lambda d: job_title(d).endswith(words["ready"]), 30, output)
        by_text(driver, words["plot"]).click()
        dialog = driver.find_element(By.ID, "pen-change")
        wait(driver, "the pen prompt shows", lambda d: dialog.is_displayed(), 30, output)
        fits(driver, "the pen prompt")
        driver.set_window_size(1200, 1600)
        deadline = time.time() + 60
        while not job_title(driver).endswith(words["done"]) and time.time() < deadline:
            if dialog.is_displayed():
                button = driver.find_element(By.ID, "pen-continue")
                if button.is_displayed() and button.is_enabled():
                    button.click()
                    time.sleep(0.3)
            time.sleep(0.05)
        check(job_title(driver).endswith(words["done"]), "the pen job ends")

        # The chart as written: its estimate is the command line's, to the second, where
        # rounding up would have said a second more.
        Select(driver.find_element(By.ID, "plotter")).select_by_value("desk")
        Select(driver.find_element(By.ID, "option-optimise")).select_by_value("no")
        upload(driver, words, CHART)
        wait(driver, "the chart as written is ready",
             lambda d: job_title(d).endswith(words["ready"]) and
             len(d.find_element(By.ID, "statistics").text.splitlines()) >= 6, 60, output)
        plain = max((j for j in json.loads(api(url, "api/jobs")) if j["name"] == "chart.zmf"),
                    key=lambda j: j["id"])
        path = os.path.join(work, f"{language}-plain.rd")
        with open(path, "wb") as f:
            f.write(api(url, f"api/jobs/{plain['id']}/stream.rd"))
        estimate = driver.find_element(By.ID, "statistics").text.splitlines()[1]
        fraction = plain["statistics"]["seconds"] % 1
        check(estimate == shown_duration(*cli_estimate(path), language) and 0 < fraction < 0.5,
              f"the estimate of the chart as written is the command line's: {estimate} "
              f"({plain['statistics']['seconds']:.2f} s)")

        # What cannot plot, each said for what it is.
        empty = os.path.join(work, f"{language}-empty.rd")
        open(empty, "wb").close()
        nothing = os.path.join(work, f"{language}-nothing.rd")
        with open(nothing, "wb") as f:
            f.write(b"IN;SP1;PU100,100;SP0;")
        for path, key in ((empty, "empty"), (nothing, "draws_nothing")):
            upload(driver, words, path)
            wait(driver, f"the {key} upload is refused",
                 lambda d: d.find_element(By.ID, "upload-error").text.startswith(words[key]), 10, output)
            check(True, f"{os.path.basename(path)}: {driver.find_element(By.ID, 'upload-error').text}")
        damaged = os.path.join(work, f"{language}-damaged.zmf")
        with open(CHART, "rb") as f, open(damaged, "wb") as out:
            out.write(f.read().replace(b"ZMF file", b"ZMF fi1e", 1))
        upload(driver, words, damaged)
        wait(driver, "the damaged metafile fails",
             lambda d: (job_named(url, os.path.basename(damaged)) or {}).get("state") == "failed", 30, output)
        wait(driver, "its reason shows", lambda d: d.find_element(By.ID, "job-error").text != "", 10, output)
        said = driver.find_element(By.ID, "job-error").text
        check(said.startswith(words["damaged"]), f"a damaged metafile is named for what it is: {said}")

        # The history, at a phone's width.
        driver.execute_script("document.getElementById('history').scrollIntoView()")
        fits(driver, "the history")
        driver.set_window_size(360, 800)
        driver.execute_script("document.getElementById('history').scrollIntoView()")
        driver.save_screenshot(os.path.join(output, f"station-page-phone-{language}.png"))
    finally:
        driver.quit()
        stop_station(station)


work = tempfile.mkdtemp(prefix="rdgld-page.")
bench = Bench(build, work, output)
try:
    os.makedirs(output, exist_ok=True)
    from page_support import free_port  # noqa: E402
    for language in ("en", "ja"):
        main_for(language, bench, free_port())
finally:
    bench.close()
    shutil.rmtree(work, ignore_errors=True)
