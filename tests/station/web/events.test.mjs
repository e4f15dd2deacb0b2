// The event stream's reconnection: events reach the page, a failure closes the stream and
// opens a new one after a wait that grows to a limit, a connection made starts the waits
// again and tells the page to fetch the state.
import assert from "node:assert/strict";
import { test } from "node:test";

import { EventFeed } from "../../../station/web/events.mjs";

// A stand-in for the browser's EventSource and timers, as the feed is given them.
function harness() {
    const sources = [];
    const timers = [];
    class FakeSource {
        constructor(url) {
            this.url = url;
            this.listeners = {};
            this.closed = false;
            sources.push(this);
        }
        addEventListener(type, listener) {
            (this.listeners[type] ??= []).push(listener);
        }
        close() {
            this.closed = true;
        }
        emit(type, data) {
            for (const listener of this.listeners[type] ?? []) listener({ data });
        }
    }
    const log = [];
    const feed = new EventFeed({
        url: "/api/events",
        EventSource: FakeSource,
        setTimeout: (run, wait) => {
            timers.push({ run, wait, cleared: false });
            return timers.length - 1;
        },
        clearTimeout: (id) => {
            timers[id].cleared = true;
        },
        onEvent: (type, data) => log.push([type, data]),
        onConnected: () => log.push(["connected"]),
        onDisconnected: () => log.push(["disconnected"]),
    });
    const fire = () => {
        const timer = timers.find((t) => !t.cleared && !t.fired);
        timer.fired = true;
        timer.run();
        return timer.wait;
    };
    return { feed, sources, timers, log, fire };
}

test("events reach the page with their data parsed; data that is no JSON is left out", () => {
    const { feed, sources, log } = harness();
    feed.start();
    assert.equal(sources.length, 1);
    assert.equal(sources[0].url, "/api/events");
    sources[0].emit("open");
    sources[0].emit("progress", '{"id":3,"sent":100}');
    sources[0].emit("job", "not json");
    sources[0].emit("plotter", '{"name":"desk"}');
    assert.deepEqual(log, [["connected"], ["progress", { id: 3, sent: 100 }], ["plotter", { name: "desk" }]]);
});

test("each failure waits longer before the next attempt, up to the limit", () => {
    const { feed, sources, timers, fire } = harness();
    feed.start();
    const waits = [];
    for (let attempt = 0; attempt < 6; ++attempt) {
        sources.at(-1).emit("error");
        assert.ok(sources.at(-1).closed, "the failed stream is closed");
        waits.push(fire());
    }
    assert.deepEqual(waits, [1000, 2000, 4000, 8000, 15000, 15000]);
    assert.equal(sources.length, 7, "one new stream for each attempt");
    assert.equal(timers.length, 6, "one attempt at a time");
});

test("a connection made starts the waits again and asks for the state", () => {
    const { feed, sources, log, fire } = harness();
    feed.start();
    sources[0].emit("error");
    fire();
    sources[1].emit("error");
    fire();
    sources[2].emit("open");
    sources[2].emit("error");
    assert.equal(fire(), 1000);
    assert.deepEqual(log, [["disconnected"], ["disconnected"], ["connected"], ["disconnected"]]);
});

test("a closed stream's late events and a second error are left out", () => {
    const { feed, sources, timers, log } = harness();
    feed.start();
    const first = sources[0];
    first.emit("error");
    first.emit("error");
    first.emit("job", '{"id":1}');
    assert.equal(timers.length, 1, "one attempt planned");
    assert.deepEqual(log, [["disconnected"]]);
});

test("stop closes the stream and plans no further attempt", () => {
    const { feed, sources, timers } = harness();
    feed.start();
    sources[0].emit("error");
    feed.stop();
    assert.ok(timers[0].cleared);
    sources[0].emit("error");
    assert.equal(timers.length, 1);
});
