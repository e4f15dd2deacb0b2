// The page's texts: both languages have every text, and every text the page names exists.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { test } from "node:test";

import { fill, strings } from "../../../station/web/strings.mjs";

const web = new URL("../../../station/web/", import.meta.url);

test("English and Japanese have the same texts, none empty", () => {
    assert.deepEqual(Object.keys(strings.ja).sort(), Object.keys(strings.en).sort());
    for (const [language, table] of Object.entries(strings)) {
        for (const [key, value] of Object.entries(table)) {
            assert.ok(value.trim().length > 0, `${language}.${key} is empty`);
        }
    }
});

test("the {names} of a text are the same in both languages", () => {
    const names = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    for (const key of Object.keys(strings.en)) {
        assert.deepEqual(names(strings.ja[key]), names(strings.en[key]), key);
    }
});

test("every text the page and its script name is in the tables", () => {
    const page = readFileSync(new URL("index.html", web), "utf8");
    // Every script of the page: the view is in more than one.
    const script = readdirSync(web)
        .filter((name) => name.endsWith(".mjs"))
        .map((name) => readFileSync(new URL(name, web), "utf8"))
        .join("\n");
    const named = [
        ...[...page.matchAll(/data-text="([^"]+)"/g)].map((m) => m[1]),
        ...[...script.matchAll(/(?:text|button)\("([A-Za-z_]+)"/g)].map((m) => m[1]),
    ];
    assert.ok(named.length > 40, "the texts were found");
    for (const key of named) {
        assert.ok(Object.hasOwn(strings.en, key), `no text "${key}"`);
    }
    for (const state of ["converting", "ready", "plotting", "pausing", "paused", "pen-change", "done", "stopped", "failed", "interrupted"]) {
        assert.ok(Object.hasOwn(strings.en, `state_${state}`), `no name for the state ${state}`);
    }
});

test("fill puts in the values it is given and leaves the others", () => {
    assert.equal(fill("{sent} of {total} bytes", { sent: 5, total: 9 }), "5 of 9 bytes");
    assert.equal(fill("pen {pen}", {}), "pen {pen}");
});
