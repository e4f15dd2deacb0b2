// What the page knows of the station, and how each answer and event changes it: the
// plotters, the jobs, the chosen job, whether the station can be reached. Nothing here
// touches the page; the view (app.mjs) draws what the state holds, and is told by each
// change what to draw again.

export const kRunning = ["plotting", "pausing", "paused", "pen-change"];
export const kQueued = ["converting", "ready"];
export const kEnded = ["done", "stopped", "failed", "interrupted"];

// The states in which the station takes each action on a job, as the station names them
// (the station's tests read this table, written as JSON, and hold it to the station's own):
// the page offers an action only where it may be taken.
export const kActionStates = {
    "plot": ["ready"],
    "pause": ["plotting", "pen-change"],
    "resume": ["paused", "interrupted", "stopped"],
    "continue": ["pen-change"],
    "skip-pen": ["pen-change"],
    "stop-here": ["pen-change"],
    "restart": ["done", "stopped", "interrupted", "failed"],
    "as-written": ["ready", "done", "stopped", "failed"],
    "pen-map": ["ready", "done", "stopped", "failed"],
    "stop": ["plotting", "pausing", "paused", "pen-change"],
    "delete": ["ready", "done", "stopped", "failed", "interrupted"]
};

// Whether the station takes the action ("plot", "delete", ...) on a job in the state.
export function allows(action, state) {
    return (kActionStates[action] ?? []).includes(state);
}

// The fields of a progress event that a job takes from it: the pen in hand among them, never
// the pen a pen change asks for (prompt_pen), which only the job's own events set.
const kProgressFields = ["sent", "drawn", "total", "pen", "remaining_seconds", "percent"];

// A job as the state keeps it: the pen a pen change asks for is the job's own (prompt_pen),
// kept apart from the pen in hand that progress reports; where the station names none, it is
// the pen the job's answer names.
function kept(job) {
    if (job.state === "pen-change" && job.prompt_pen === undefined) job.prompt_pen = job.pen;
    return job;
}

export function createState() {
    return { plotters: [], jobs: new Map(), current: null, offline: false };
}

// The whole state as the station has it, after a (re)connection.
export function takeSnapshot(state, plotters, jobs) {
    state.plotters = plotters;
    state.jobs = new Map(jobs.map((job) => [job.id, kept(job)]));
    if (!state.jobs.has(state.current)) state.current = null;
}

// One event of the stream. Returns what to draw again ("plotters", "all", "progress" or
// "nothing") and, where a job changed its state, the announcement for a screen reader.
export function takeEvent(state, type, data) {
    if (type === "plotter") {
        const at = state.plotters.findIndex((p) => p.name === data.name);
        if (at < 0) return { render: "nothing" };
        state.plotters[at] = data;
        return { render: "plotters" };
    }
    if (type === "job") {
        const before = state.jobs.get(data.id);
        if (data.deleted) {
            state.jobs.delete(data.id);
            if (state.current === data.id) state.current = null;
            return { render: "all" };
        }
        state.jobs.set(data.id, kept(data));
        const changed = !before || before.state !== data.state;
        return { render: "all", announce: changed ? { name: data.name, state: data.state } : null };
    }
    if (type === "progress") {
        const job = state.jobs.get(data.id);
        // A job that has ended, or is not known, takes no progress: a late event cannot move
        // back what its end has shown.
        if (!job || kEnded.includes(job.state)) return { render: "nothing" };
        for (const field of kProgressFields) {
            if (field in data) job[field] = data[field];
        }
        return { render: state.current === data.id ? "progress" : "nothing" };
    }
    return { render: "nothing" };
}

// The answer to an upload: the job is chosen. Its events may have come first: the newer
// state they brought is kept.
export function takeUploaded(state, job) {
    if (!state.jobs.has(job.id)) state.jobs.set(job.id, kept(job));
    state.current = job.id;
}

export function removeJob(state, id) {
    state.jobs.delete(id);
    if (state.current === id) state.current = null;
}

export function choose(state, id) {
    state.current = id;
}

export function setOffline(state, offline) {
    state.offline = offline;
}

export function currentJob(state) {
    return state.jobs.get(state.current) ?? null;
}

// A plotter's queue, in its order.
export function queueOf(state, plotter) {
    return [...state.jobs.values()]
        .filter((job) => job.plotter === plotter && kQueued.includes(job.state))
        .sort((a, b) => a.position - b.position);
}

// The jobs that have ended, the newest first.
export function history(state) {
    return [...state.jobs.values()]
        .filter((job) => kEnded.includes(job.state))
        .sort((a, b) => b.id - a.id);
}

// The pen change to ask for: the job, the pen to put in, its colour, and whether its lines
// may be left out; null where no job waits for a pen.
export function penChange(state) {
    const job = [...state.jobs.values()].find((j) => j.state === "pen-change");
    if (!job) return null;
    return { job, pen: job.prompt_pen ?? 0, colour: job.prompt_pen_colour ?? "", skippable: job.prompt_skippable === true };
}

// The share drawn, in percent: of the plotting time (as the sender measures it) where the
// station gives it, else of the bytes drawn; a done job is whole.
export function shareDrawn(job) {
    if (job.state === "done") return 100;
    if (typeof job.percent === "number") return job.percent;
    const total = Math.max(1, job.total ?? 0);
    return (100 * Math.min(job.drawn ?? 0, total)) / total;
}
