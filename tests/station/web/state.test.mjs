// The page's state: events in, state out. A job's events replace it, progress moves only
// what progress reports, a pen change keeps the pen it asks for whatever progress comes
// after it, and a late progress event does not move back a job that has ended.
import assert from "node:assert/strict";
import { test } from "node:test";

import * as State from "../../../station/web/state.mjs";

function job(id, state, more = {}) {
    return { id, name: `job${id}.zmf`, plotter: "desk", state, position: id, total: 1000, drawn: 0, pen: 0, ...more };
}

function withJobs(...jobs) {
    const state = State.createState();
    State.takeSnapshot(state, [{ name: "desk", state: "idle" }], jobs);
    return state;
}

test("a job's event replaces it and is announced when its state changed", () => {
    const state = withJobs(job(1, "ready"));
    let change = State.takeEvent(state, "job", job(1, "plotting"));
    assert.deepEqual(change, { render: "all", announce: { name: "job1.zmf", state: "plotting" } });
    assert.equal(state.jobs.get(1).state, "plotting");
    change = State.takeEvent(state, "job", job(1, "plotting", { position: 1 }));
    assert.equal(change.announce, null);
    change = State.takeEvent(state, "job", job(2, "converting"));
    assert.deepEqual(change.announce, { name: "job2.zmf", state: "converting" });
});

test("a deleted job leaves the state, and is no longer the chosen one", () => {
    const state = withJobs(job(1, "done"), job(2, "ready"));
    State.choose(state, 1);
    assert.equal(State.takeEvent(state, "job", { id: 1, deleted: true }).render, "all");
    assert.equal(state.jobs.has(1), false);
    assert.equal(State.currentJob(state), null);
});

test("progress moves the chosen job's figures and draws only its progress", () => {
    const state = withJobs(job(1, "plotting"), job(2, "ready"));
    State.choose(state, 1);
    const change = State.takeEvent(state, "progress", { id: 1, sent: 600, drawn: 500, total: 1000, pen: 2, remaining_seconds: 40, percent: 47.5 });
    assert.deepEqual(change, { render: "progress" });
    const plotting = state.jobs.get(1);
    assert.equal(plotting.drawn, 500);
    assert.equal(plotting.pen, 2);
    assert.equal(State.shareDrawn(plotting), 47.5);
    State.choose(state, 2);
    assert.equal(State.takeEvent(state, "progress", { id: 1, drawn: 600 }).render, "nothing");
    assert.equal(state.jobs.get(1).drawn, 600);
});

test("a late progress event does not change the pen a pen change asks for", () => {
    const state = withJobs(job(1, "plotting", { pen: 1 }));
    State.takeEvent(state, "job", job(1, "pen-change", { pen: 3, prompt_pen: 3, prompt_pen_colour: "blue" }));
    // The sender's last progress, sent before the hold, arrives after it, with the pen in hand.
    State.takeEvent(state, "progress", { id: 1, drawn: 700, pen: 1 });
    assert.deepEqual(State.penChange(state), { job: state.jobs.get(1), pen: 3, colour: "blue", skippable: false });
    assert.equal(state.jobs.get(1).pen, 1);
});

test("a pen change offers the skip only where the station says it may be made", () => {
    const state = withJobs(job(1, "plotting"));
    State.takeEvent(state, "job", job(1, "pen-change", { prompt_pen: 2, prompt_skippable: true }));
    assert.equal(State.penChange(state).skippable, true);
    State.takeEvent(state, "job", job(1, "pen-change", { prompt_pen: 3, prompt_skippable: false }));
    assert.equal(State.penChange(state).skippable, false);
    State.takeEvent(state, "job", job(1, "pen-change", { prompt_pen: 4, prompt_skippable: "yes" }));
    assert.equal(State.penChange(state).skippable, false, "only a true says so");
});

test("a pen change's event without a prompt pen of its own asks for the pen it names", () => {
    const state = withJobs(job(1, "plotting"));
    State.takeEvent(state, "job", job(1, "pen-change", { pen: 4 }));
    State.takeEvent(state, "progress", { id: 1, pen: 2 });
    assert.equal(State.penChange(state).pen, 4);
    State.takeEvent(state, "job", job(1, "plotting", { pen: 4 }));
    assert.equal(State.penChange(state), null);
});

test("a late progress event does not move back a job that has ended", () => {
    const state = withJobs(job(1, "plotting"));
    State.choose(state, 1);
    State.takeEvent(state, "job", job(1, "done", { drawn: 1000 }));
    assert.deepEqual(State.takeEvent(state, "progress", { id: 1, drawn: 900, percent: 90 }), { render: "nothing" });
    assert.equal(state.jobs.get(1).drawn, 1000);
    assert.equal(State.shareDrawn(state.jobs.get(1)), 100);
    assert.equal(State.takeEvent(state, "progress", { id: 9, drawn: 1 }).render, "nothing");
});

test("a plotter's event replaces a known plotter only", () => {
    const state = withJobs();
    assert.equal(State.takeEvent(state, "plotter", { name: "desk", state: "busy" }).render, "plotters");
    assert.equal(state.plotters[0].state, "busy");
    assert.equal(State.takeEvent(state, "plotter", { name: "wall", state: "idle" }).render, "nothing");
    assert.equal(state.plotters.length, 1);
});

test("an upload's answer does not undo a newer state its events brought", () => {
    const state = withJobs();
    State.takeEvent(state, "job", job(5, "ready"));
    State.takeUploaded(state, job(5, "converting"));
    assert.equal(state.jobs.get(5).state, "ready");
    assert.equal(state.current, 5);
});

test("queues in their order, the history newest first, and the share of bytes without a percent", () => {
    const state = withJobs(
        job(3, "ready", { position: 2 }),
        job(4, "converting", { position: 1 }),
        job(1, "done"),
        job(2, "failed"),
        job(5, "plotting", { drawn: 250 }),
        job(6, "ready", { plotter: "wall", position: 1 }),
    );
    assert.deepEqual(State.queueOf(state, "desk").map((j) => j.id), [4, 3]);
    assert.deepEqual(State.history(state).map((j) => j.id), [2, 1]);
    assert.equal(State.shareDrawn(state.jobs.get(5)), 25);
    assert.equal(State.shareDrawn(job(7, "ready", { total: 0, drawn: 0 })), 0);
});

test("a snapshot drops a chosen job that is gone", () => {
    const state = withJobs(job(1, "done"));
    State.choose(state, 1);
    State.takeSnapshot(state, [], [job(2, "ready")]);
    assert.equal(State.currentJob(state), null);
});

test("an action is offered only in the states the station takes it in", () => {
    assert.equal(State.allows("plot", "ready"), true);
    assert.equal(State.allows("plot", "interrupted"), false, "an interrupted plot is resumed, never drawn again over itself");
    assert.equal(State.allows("resume", "interrupted"), true);
    assert.equal(State.allows("delete", "plotting"), false);
    assert.equal(State.allows("delete", "converting"), false);
    assert.equal(State.allows("stop", "pen-change"), true);
    assert.equal(State.allows("no-such-action", "ready"), false);
    // Every state the table names is one of the station's.
    const states = new Set([...State.kRunning, ...State.kQueued, ...State.kEnded]);
    for (const [action, taken] of Object.entries(State.kActionStates)) {
        for (const state of taken) assert.ok(states.has(state), `${action}: ${state}`);
    }
});
