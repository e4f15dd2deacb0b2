// The plot station's page: the login where one is needed, the upload with its job options,
// the chosen job (preview, figures, progress, Plot, Pause, Resume, Stop), each plotter with
// its queue, the history, and the pen-change prompt. Everything it knows comes from the
// station's API and its event stream, kept in the state (state.mjs); this is the view, the
// only part that touches the page, and its wiring.
import { call } from "./api.mjs";
import { element } from "./dom.mjs";
import { EventFeed, SharedEvents } from "./events.mjs";
import { downloadLinks, figureEntries, penTable } from "./figures.mjs";
import { formatDuration, formatNumber } from "./format.mjs";
import { optionFaults } from "./option_faults.mjs";
import { chip, penLabel, penWords } from "./pen_chips.mjs";
import { chosenPens, pensValue, renderPenChoice } from "./pen_choice.mjs";
import { pensOf } from "./pens.mjs";
import * as State from "./state.mjs";
import { renderSvgColours } from "./svg_colours.mjs";
import { fill, languages, strings } from "./strings.mjs";

const $ = (id) => document.getElementById(id);

const state = State.createState();

// What only the view keeps: the language, the event feed, and the pen change shown.
const page = {
    language: "en",
    feed: null,
    penPrompt: null,
};

function text(key, values) {
    const table = strings[page.language] ?? strings.en;
    return fill(table[key] ?? strings.en[key] ?? key, values);
}

// Whether the page has a text of that key (the tests keep both languages' tables alike).
function hasText(key) {
    return Object.prototype.hasOwnProperty.call(strings.en, key);
}

// The page's words, for the parts of the view in modules of their own.
function words() {
    return { text, hasText, language: page.language };
}

function button(key, action, secondary = true) {
    const made = element("button", { type: "button", textContent: text(key) });
    if (secondary) made.className = "secondary";
    made.addEventListener("click", action);
    return made;
}

function announce(message) {
    $("announce").textContent = message;
}

// ---- Language ---------------------------------------------------------------------------

function chooseLanguage() {
    const kept = localStorage.getItem("rdgld-language");
    if (languages.includes(kept)) return kept;
    const given = document.documentElement.lang; // as the station chose from Accept-Language
    return languages.includes(given) ? given : "en";
}

function applyLanguage(language) {
    page.language = language;
    document.documentElement.lang = language;
    document.title = text("title");
    for (const node of document.querySelectorAll("[data-text]")) {
        node.textContent = text(node.dataset.text);
    }
    $("language").value = language;
    renderAll();
}

// ---- The API ------------------------------------------------------------------------------

function api(method, path, body) {
    return call(method, path, body, { onUnauthorized: showLogin });
}

async function loadState() {
    const plotters = await api("GET", "/api/plotters");
    if (!plotters.ok) return false;
    const jobs = await api("GET", "/api/jobs");
    if (!jobs.ok) return false;
    State.takeSnapshot(state, plotters.data, jobs.data);
    renderAll();
    return true;
}

// ---- Login --------------------------------------------------------------------------------

function showLogin() {
    if (page.feed) {
        page.feed.stop();
        page.feed = null;
    }
    $("station").hidden = true;
    $("login").hidden = false;
    $("password").focus();
}

async function logIn(event) {
    event.preventDefault();
    $("login-error").textContent = "";
    const answer = await api("POST", "/api/login", JSON.stringify({ password: $("password").value }));
    if (!answer.ok) {
        $("login-error").textContent = answer.status === 401 ? text("wrongPassword") : refusalText(answer);
        return;
    }
    $("password").value = "";
    start();
}

async function start() {
    if (!(await loadState())) return; // the login is shown, or the station is away
    $("login").hidden = true;
    $("station").hidden = false;
    listen();
}

// ---- Events -------------------------------------------------------------------------------

function listen() {
    if (page.feed) return;
    // One stream for every tab of the page in this browser (events.mjs).
    page.feed = new SharedEvents({
        locks: navigator.locks ?? null,
        BroadcastChannel: window.BroadcastChannel ?? null,
        visibility: document,
        makeFeed: (handlers) =>
            new EventFeed({
                url: "/api/events",
                EventSource: window.EventSource,
                setTimeout: window.setTimeout.bind(window),
                clearTimeout: window.clearTimeout.bind(window),
                ...handlers,
            }),
        setTimeout: window.setTimeout.bind(window),
        clearTimeout: window.clearTimeout.bind(window),
        onEvent: takeEvent,
        onConnected: () => {
            State.setOffline(state, false);
            $("connection").textContent = text("connected");
            renderOnline();
            loadState(); // what changed while away
        },
        onDisconnected: () => {
            State.setOffline(state, true);
            $("connection").textContent = text("reconnecting");
            renderOnline();
        },
    });
    page.feed.start();
}

function takeEvent(type, data) {
    const penBefore = type === "progress" ? state.jobs.get(data.id)?.pen : undefined;
    const change = State.takeEvent(state, type, data);
    // A plotter's card names the pen in its hand.
    if (type === "progress" && state.jobs.get(data.id)?.pen !== penBefore) renderPlotters();
    if (change.announce) {
        announce(text("stateOf", { name: change.announce.name, state: text(`state_${change.announce.state}`) }));
    }
    if (change.render === "plotters") renderPlotters();
    else if (change.render === "all") renderAll();
    else if (change.render === "progress") renderProgress(State.currentJob(state));
}

// ---- The upload ---------------------------------------------------------------------------

function clearOptionErrors() {
    for (const node of document.querySelectorAll("[data-error]")) node.textContent = "";
    for (const node of document.querySelectorAll("[data-option], #pen-map select")) node.removeAttribute("aria-invalid");
    $("upload-error").textContent = "";
}

async function upload(file) {
    clearOptionErrors();
    if (!file) {
        $("upload-error").textContent = text("chooseFile");
        return;
    }
    const query = new URLSearchParams({ plotter: $("plotter").value, name: file.name });
    const pens = pensValue($("pen-map"), plotterNamed($("plotter").value));
    if (pens) query.append("pens", pens);
    for (const field of document.querySelectorAll("[data-option]")) {
        if (field.value.trim() !== "") query.append(field.dataset.option, field.value.trim());
    }
    announce(text("uploading", { name: file.name }));
    const answer = await api("POST", `/api/jobs?${query}`, file);
    if (!answer.ok) {
        if (answer.data?.code === "option_refused" && Array.isArray(answer.data.options)) {
            showOptionFaults(answer.data);
        } else {
            $("upload-error").textContent = refusalText(answer);
        }
        return;
    }
    State.takeUploaded(state, answer.data);
    announce(text("uploaded", { name: file.name }));
    renderAll();
}

// Every refused option is said beside its field, with what it takes; one the page has no
// field for is said below the form, and so is what to do.
function showOptionFaults(answer) {
    const below = [];
    for (const { option, message } of optionFaults(answer, text)) {
        const place = document.querySelector(`[data-error="${CSS.escape(option)}"]`);
        if (!place) {
            below.push(message);
            continue;
        }
        place.textContent = place.textContent ? `${place.textContent} ${message}` : message;
        const fields = option === "pens" ? document.querySelectorAll("#pen-map select") : document.querySelectorAll(`[data-option="${CSS.escape(option)}"]`);
        for (const field of fields) field.setAttribute("aria-invalid", "true");
    }
    if (below.length < answer.options.length) below.push(text("optionsRefused"));
    $("upload-error").textContent = below.join("\n");
}

// ---- Actions ------------------------------------------------------------------------------

// An action on a job; a refusal is said in the place given (the pen prompt has its own, as it
// covers the page). Start again plots the job from its start at once (on a fresh sheet): it
// is made ready again, then plotted; where the plot cannot start, the job waits in its queue
// and the page says why.
async function act(id, action, place = "action-error") {
    $(place).textContent = "";
    let answer =
        action === "delete"
            ? await api("DELETE", `/api/jobs/${id}`)
            : await api("POST", `/api/jobs/${id}/${action === "start-again" ? "restart" : action}`);
    if (answer.ok && action === "start-again") answer = await api("POST", `/api/jobs/${id}/plot`);
    if (!answer.ok) {
        $(place).textContent = refusalText(answer);
        return;
    }
    // The job's new state comes with its events, which may come before this answer.
    if (action === "delete") {
        State.removeJob(state, id);
        renderAll();
    }
}

async function move(job, position) {
    await api("POST", `/api/jobs/${job.id}/move?position=${position}`);
    await loadState();
}

function choose(id) {
    State.choose(state, id);
    renderAll();
    $("current-title").scrollIntoView({ block: "start" });
}

// ---- Rendering ----------------------------------------------------------------------------

function renderAll() {
    renderPlotterChoice();
    renderCurrent();
    renderPlotters();
    renderHistory();
    renderPenPrompt();
    renderOnline();
}

// While the station cannot be reached, nothing can be asked of it: every control of the
// station's part of the page is disabled, and a line says why.
function renderOnline() {
    const offline = state.offline;
    for (const control of document.querySelectorAll("#station button, #station input, #station select, #pen-change button")) {
        control.disabled = offline;
    }
    for (const link of document.querySelectorAll("#history a, #downloads a")) {
        if (offline) link.setAttribute("aria-disabled", "true");
        else link.removeAttribute("aria-disabled");
    }
    $("offline").hidden = !offline;
    $("pen-offline").hidden = !offline; // the prompt covers the page's own line
}

function plotterNamed(name) {
    return state.plotters.find((p) => p.name === name) ?? null;
}

// The plotter to upload to, and its pens for each metafile colour: the choices made stay
// while the plotter does; a plotter chosen anew starts from its own pens.
function renderPlotterChoice() {
    const choice = $("plotter");
    const chosen = choice.value;
    choice.replaceChildren(...state.plotters.map((p) => element("option", { value: p.name, textContent: p.name })));
    if (state.plotters.some((p) => p.name === chosen)) choice.value = chosen;
    // Drawn again only where the plotter, its pens or the language changed: a chooser in use
    // is left alone.
    const map = $("pen-map");
    const plotter = plotterNamed(choice.value);
    const drawn = JSON.stringify([choice.value, page.language, plotter?.pens, plotter?.pen_map]);
    if (map.dataset.drawn === drawn) return;
    const keep = map.dataset.plotter === choice.value && map.childElementCount > 0 ? chosenPens(map) : null;
    renderPenChoice(map, plotter, keep, words());
    map.dataset.plotter = choice.value;
    map.dataset.drawn = drawn;
}

// What went wrong, worded for the reader: the problem's code with its values. The
// program's own message (job.error) names options and the station's files, and is not shown.
function problemText(problem) {
    let key = `problem_${problem.code}`;
    if (problem.as_converted && hasText(`${key}_as_converted`)) key = `${key}_as_converted`;
    const values = { ...problem };
    for (const name of ["seconds", "drawn", "total", "ceiling_mib"]) {
        if (typeof values[name] === "number") values[name] = formatNumber(values[name], page.language);
    }
    if (typeof values.percent === "number") values.percent = formatNumber(Math.floor(values.percent), page.language);
    if (typeof values.step === "string" && hasText(`step_${values.step}`)) values.step = text(`step_${values.step}`);
    return text(hasText(key) ? key : "problem_failed", values);
}

// Why the station refused what was asked, worded for the reader from the answer's code; the
// station's own message where it gives no code.
function refusalText(answer) {
    const data = answer.data ?? {};
    const key = `refusal_${data.code}`;
    if (!data.code || !hasText(key)) return data.error ?? String(answer.status);
    const values = { ...data };
    if (typeof values.state === "string") values.state = text(`state_${values.state}`);
    return text(key, values);
}

function renderCurrent() {
    const job = State.currentJob(state);
    $("no-job").hidden = Boolean(job);
    $("job").hidden = !job;
    if (!job) return;
    $("job-name").textContent = text("stateOf", { name: job.name, state: text(`state_${job.state}`) });
    const preview = $("preview");
    const picture = job.statistics ? `/api/jobs/${job.id}/preview.svg` : "";
    if (preview.getAttribute("src") !== picture) {
        if (picture) preview.setAttribute("src", picture);
        else preview.removeAttribute("src");
    }
    preview.hidden = !picture;
    preview.alt = text("preview", { name: job.name });
    renderFigures(job);
    // What went wrong, and the pens whose lines were left out (a done job's report says those).
    const skipped = job.state === "done" ? [] : skippedTexts(job.problem?.skipped_pens ?? job.skipped_pens);
    $("job-error").textContent = [job.problem ? problemText(job.problem) : "", ...skipped].filter(Boolean).join(" ");
    const now = job.state;
    $("plot").hidden = !State.allows("plot", now);
    // At a pen change the pen prompt asks what to do.
    $("pause").hidden = !State.allows("pause", now) || now === "pen-change";
    $("resume").hidden = !State.allows("resume", now);
    $("stop").hidden = !State.allows("stop", now);
    // A failed conversion is done again by Start again too.
    $("restart").hidden = !State.allows("restart", now);
    $("delete").hidden = !State.allows("delete", now);
    // A failed job's stream as converted, where its optimisation needed more memory than a
    // job may take; else an optimised job's.
    const asConverted = now === "failed" ? Boolean(job.problem?.as_converted) : Boolean(job.statistics?.as_written);
    $("as-written").hidden = !State.allows("as-written", now) || !asConverted;
    renderProgress(job);
}

// The chosen job's figures, its pens in their colours, and its files to download.
function renderFigures(job) {
    const s = job.statistics;
    $("statistics").replaceChildren(...(s ? figureEntries(s, words()) : []));
    $("pen-lengths").replaceChildren(...(s ? [penTable(s, plotterNamed(job.plotter), words())] : []));
    $("downloads").replaceChildren(...(s ? [text("downloads"), " ", ...downloadLinks(job, words())] : []));
    $("downloads").hidden = !s;
    // A drawing's colours may go to other pens while it is not plotting.
    const settable = job.kind === "svg" && State.allows("pen-map", job.state);
    renderSvgColours($("svg-colours"), settable ? s?.colours : [], plotterNamed(job.plotter),
        { ...words(), number: (value) => formatNumber(value, page.language, 2) },
        (map) => setPens(job.id, map));
}

async function setPens(id, map) {
    $("action-error").textContent = "";
    const answer = await api("POST", `/api/jobs/${id}/pen-map`, map);
    if (!answer.ok) $("action-error").textContent = refusalText(answer);
}

function renderProgress(job) {
    const bar = $("progress");
    const converted = job.state !== "converting" && !(job.state === "failed" && !job.statistics);
    for (const id of ["progress", "progress-text", "current-pen"]) $(id).hidden = !converted;
    $("stopped-hint").hidden = job.state !== "stopped";
    document.querySelector("label[for=progress]").hidden = !converted;
    // In percent of the plotting time drawn (as the sender measures it), else of the bytes
    // drawn, for a job that is not plotting now.
    const share = State.shareDrawn(job);
    bar.max = 100;
    bar.value = share;
    const percent = formatNumber(Math.floor(share), page.language);
    $("progress-text").textContent = progressWords(job, percent);
    const pen = $("current-pen");
    pen.replaceChildren();
    if (job.pen > 0 && State.kRunning.includes(job.state)) {
        pen.append(text("penInHand"), " ", penLabel(plotterNamed(job.plotter), job.pen, text, hasText));
    }
}

// How far the job has got, as far as the page knows it: the time left only where the
// station gives one (a plot under way, or the estimate of a job not yet plotted), never a
// "0 s left" for a plot that has stopped.
function progressWords(job, percent) {
    if (job.state === "done") return doneText(job.report);
    if (job.state === "stopped") return text("progressStopped", { percent });
    if (typeof job.remaining_seconds !== "number") return text("progressDrawn", { percent });
    // A job not yet plotted is left its estimate, rounded as the estimate is.
    const rounding = job.state === "ready" ? "nearest" : "up";
    return text("progressText", { percent, remaining: formatDuration(job.remaining_seconds, page.language, rounding) });
}

// A colour as the page names it: in words where it knows the name, else as given.
function colourName(colour) {
    return hasText(`colour_${colour}`) ? text(`colour_${colour}`) : colour;
}

// A sentence for each pen whose lines a plot left out.
function skippedTexts(pens) {
    return (Array.isArray(pens) ? pens : []).map(({ pen, colour }) => text("penSkipped", { pen, colour: colourName(colour) }));
}

// The end of a plot that drew all: how long it took (after a resume, the rest from where it
// went on), and the pens left out. A job done before the station reported so says only that.
function doneText(report) {
    if (!report || typeof report.seconds !== "number") return text("progressDoneBare");
    const time = formatDuration(report.seconds, page.language, "nearest");
    const line =
        typeof report.resumed_at_percent === "number"
            ? text("progressDoneResumed", { percent: formatNumber(Math.floor(report.resumed_at_percent), page.language), time })
            : text("progressDone", { time });
    return [line, ...skippedTexts(report.skipped_pens)].join(" ");
}

function jobLine(job, buttons) {
    const line = element("li", {}, [
        element("span", { textContent: text("stateOf", { name: job.name, state: text(`state_${job.state}`) }) }),
    ]);
    line.append(element("div", { className: "actions" }, buttons));
    return line;
}

function renderPlotters() {
    const place = $("plotters");
    place.replaceChildren();
    for (const plotter of state.plotters) {
        const card = element("div", { className: "plotter" });
        card.append(element("h3", { textContent: text("stateOf", { name: plotter.name, state: text(`plotter_${plotter.state}`) }) }));
        renderPlotterPens(card, plotter);
        if (plotter.probe) {
            card.append(
                element("p", {
                    className: "muted",
                    textContent: text("probeFound", {
                        identification: plotter.probe.identification ?? "—",
                        buffer: plotter.probe.buffer_size ?? "—",
                    }),
                }),
            );
        }
        card.append(button("probe", () => api("POST", `/api/plotters/${encodeURIComponent(plotter.name)}/probe`)));
        card.append(element("h4", { textContent: text("queue") }));
        const queue = State.queueOf(state, plotter.name);
        const list = element("ul");
        queue.forEach((job, at) => {
            const buttons = [button("open", () => choose(job.id))];
            if (at > 0) buttons.push(button("moveUp", () => move(job, queue[at - 1].position)));
            if (at + 1 < queue.length) buttons.push(button("moveDown", () => move(job, queue[at + 1].position)));
            if (State.allows("delete", job.state)) buttons.push(button("delete", () => act(job.id, "delete")));
            list.append(jobLine(job, buttons));
        });
        if (queue.length === 0) list.append(element("li", { className: "muted", textContent: text("emptyQueue") }));
        card.append(list);
        place.append(card);
    }
}

// A plotter's job and the pen in its hand, and its pens in their colours.
function renderPlotterPens(card, plotter) {
    const job = plotter.job ? state.jobs.get(plotter.job) : null;
    if (job) {
        const line = element("p", { textContent: text("plotterJob", { name: job.name }) });
        if (job.pen > 0) line.append(" · ", text("penInHand"), " ", penLabel(plotter, job.pen, text, hasText));
        card.append(line);
    }
    // Each pen's chip and number; a screen reader hears its name in words instead.
    const pens = element("p", { className: "pen-row", textContent: text("plotterPens") });
    for (const [pen, { colour }] of pensOf(plotter)) {
        const number = element("span", { textContent: String(pen) });
        number.setAttribute("aria-hidden", "true");
        const named = element("span", { className: "visually-hidden", textContent: penWords(plotter, pen, text, hasText) });
        pens.append(" ", element("span", { className: "pen" }, [chip(colour), number, named]));
    }
    card.append(pens);
}

function renderHistory() {
    const finished = State.history(state);
    const list = $("history");
    list.replaceChildren();
    for (const job of finished) {
        const buttons = [button("open", () => choose(job.id))];
        if (job.statistics) buttons.push(...downloadLinks(job, words()));
        if (job.state === "interrupted" || job.state === "stopped") {
            buttons.push(button("resume", () => act(job.id, "resume")), button("startAgain", () => act(job.id, "start-again")));
        } else if (job.statistics) {
            buttons.push(button("plotAgain", () => act(job.id, "start-again")));
        }
        buttons.push(button("delete", () => act(job.id, "delete")));
        list.append(jobLine(job, buttons));
    }
    if (finished.length === 0) list.append(element("li", { className: "muted", textContent: text("emptyHistory") }));
}

// ---- The pen change -----------------------------------------------------------------------

function beep() {
    try {
        const sound = new AudioContext();
        const tone = sound.createOscillator();
        tone.frequency.value = 880;
        tone.connect(sound.destination);
        tone.start();
        tone.stop(sound.currentTime + 0.4);
    } catch {
        // no sound on this browser
    }
}

function renderPenPrompt() {
    const dialog = $("pen-change");
    const asked = State.penChange(state);
    if (!asked) {
        if (dialog.open) dialog.close();
        page.penPrompt = null;
        return;
    }
    const { job: waiting, pen, colour, skippable } = asked;
    $("pen-number").textContent = String(pen);
    $("pen-swatch").style.backgroundColor = colour;
    $("pen-swatch").hidden = !colour;
    $("pen-skip").hidden = !skippable;
    $("pen-answers-hint").textContent = text(skippable ? "penAnswersHint" : "penAnswersHintNoSkip");
    const named = colourName(colour);
    $("pen-change-text").textContent = colour
        ? text("penChangeColourText", { pen, colour: named, plotter: waiting.plotter })
        : text("penChangeText", { pen, plotter: waiting.plotter });
    const fresh = page.penPrompt !== `${waiting.id}:${pen}`;
    page.penPrompt = `${waiting.id}:${pen}`;
    if (!dialog.open) dialog.showModal();
    if (fresh) {
        $("pen-error").textContent = "";
        $("pen-continue").focus();
        if ($("pen-sound").checked) beep();
    }
}

// ---- Set up -------------------------------------------------------------------------------

function setUp() {
    applyLanguage(chooseLanguage());
    $("language").addEventListener("change", (event) => {
        localStorage.setItem("rdgld-language", event.target.value);
        applyLanguage(event.target.value);
    });
    $("login-form").addEventListener("submit", logIn);
    $("upload-form").addEventListener("submit", (event) => {
        event.preventDefault();
        upload($("file").files[0]);
    });
    const drop = $("drop");
    drop.addEventListener("dragover", (event) => {
        event.preventDefault();
        drop.classList.add("over");
    });
    drop.addEventListener("dragleave", () => drop.classList.remove("over"));
    drop.addEventListener("drop", (event) => {
        event.preventDefault();
        drop.classList.remove("over");
        const file = event.dataTransfer.files[0];
        if (file) upload(file);
    });
    for (const action of ["plot", "pause", "resume", "stop", "as-written", "delete"]) {
        $(action).addEventListener("click", () => state.current && act(state.current, action));
    }
    $("restart").addEventListener("click", () => state.current && act(state.current, "start-again"));
    $("plotter").addEventListener("change", renderPlotterChoice);
    for (const [id, action] of [["pen-continue", "continue"], ["pen-stop-here", "stop-here"], ["pen-skip", "skip-pen"]]) {
        $(id).addEventListener("click", () => {
            const asked = State.penChange(state);
            if (asked) act(asked.job.id, action, "pen-error");
        });
    }
    $("pen-change").addEventListener("cancel", (event) => event.preventDefault()); // Escape does not skip the pen
    $("pen-sound").checked = localStorage.getItem("rdgld-sound") === "on";
    $("pen-sound").addEventListener("change", (event) =>
        localStorage.setItem("rdgld-sound", event.target.checked ? "on" : "off"),
    );
    start();
}

setUp();
