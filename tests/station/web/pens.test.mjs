// Pens and colours as the page knows them: a plotter's pens over the preview's own, the pen
// map a job gives (none where it is the plotter's own), each pen's share of the drawing, and
// refused options worded in each language from what they take.
import assert from "node:assert/strict";
import { test } from "node:test";

import { optionFaults } from "../../../station/web/option_faults.mjs";
import { kMetafileColours, penMapOf, penOf, penRows, pensOption } from "../../../station/web/pens.mjs";
import { fill, strings } from "../../../station/web/strings.mjs";

const desk = {
    name: "desk",
    pens: [
        { pen: 1, colour: "#000000", name: "black" },
        { pen: 2, colour: "#006400", name: "darkgreen" },
        { pen: 3, colour: "#112233" },
    ],
    pen_map: "31345678",
};

test("a plotter's pens are its table's, the rest the preview's own", () => {
    assert.deepEqual(penOf(desk, 2), { colour: "#006400", name: "darkgreen" });
    assert.deepEqual(penOf(desk, 3), { colour: "#112233", name: undefined });
    assert.deepEqual(penOf(desk, 8), { colour: "#8b4513", name: "brown" });
    assert.deepEqual(penOf(null, 4), { colour: "#0000ff", name: "blue" });
    assert.equal(penOf(desk, 9).colour, "#808080");
    assert.equal(kMetafileColours.length, 8);
    assert.deepEqual(kMetafileColours[7], { number: 7, colour: "#ffffff", name: "white" });
});

test("the pens option is sent only where the choice is not the plotter's own", () => {
    assert.equal(penMapOf(desk), "31345678");
    assert.equal(penMapOf({ pen_map: "12x45678" }), "12345678", "a map that is no eight digits");
    assert.equal(pensOption("31345678", desk), "");
    assert.equal(pensOption("31345670", desk), "31345670");
    assert.equal(pensOption("12345678", null), "");
});

test("each pen's length, by pen, as a share of the longest", () => {
    const rows = penRows({ pen_down_m: { 2: 0.5, 1: 2, 7: 0 }, pen_down_without_pen_m: 0.25 });
    assert.deepEqual(rows, [
        { pen: 0, metres: 0.25, share: 0.125 },
        { pen: 1, metres: 2, share: 1 },
        { pen: 2, metres: 0.5, share: 0.25 },
    ]);
    assert.deepEqual(penRows({ pen_down_m: {} }), []);
});

function wording(language) {
    const table = strings[language];
    return (key, values) => fill(table[key], values);
}

test("every refused option is worded with what it takes, in English and Japanese", () => {
    const answer = {
        code: "option_refused",
        options: [
            { allowed: "millimetres", above: 0, at_most: 10, option: "pen-width", value: "11" },
            { allowed: "whole_number", from: -32768, to: 32767, option: "x-offset", value: "abc" },
            { allowed: "choices", choices: ["colours", "none"], option: "fill", value: "maybe" },
            { allowed: "no_such_option", option: "colour", value: "red" },
        ],
    };
    assert.deepEqual(optionFaults(answer, wording("en")), [
        { option: "pen-width", message: "“11” cannot be used: give a width in millimetres above 0 and at most 10." },
        { option: "x-offset", message: "“abc” cannot be used: give a whole number from -32768 to 32767." },
        { option: "fill", message: "“maybe” cannot be used: choose colours or none." },
        { option: "colour", message: "The station has no job option “colour”." },
    ]);
    assert.deepEqual(
        optionFaults(answer, wording("ja")).map((f) => f.message),
        [
            "「11」は使えません。0 より大きく 10 以下の幅をミリメートルで指定してください。",
            "「abc」は使えません。-32768 から 32767 までの整数で指定してください。",
            "「maybe」は使えません。「色」か「なし」から選んでください。",
            "ステーションに「colour」というジョブのオプションはありません。",
        ],
    );
    assert.deepEqual(optionFaults({ code: "option_refused" }, wording("en")), [], "an older station's answer");
});
