// An SVG job's colours as the page sends them back: each chooser's colour with its pen, in
// the order shown, as the station's pen map; and the words for them in both languages.
import assert from "node:assert/strict";
import { test } from "node:test";

import { fill, strings } from "../../../station/web/strings.mjs";
import { penMapValue } from "../../../station/web/svg_colours.mjs";

test("the choosers give the station's pen map", () => {
    const chooser = (colour, value) => ({ dataset: { colour }, value });
    assert.equal(penMapValue([chooser("#c00000", "2"), chooser("#ffffff", "0"), chooser("#0000ff", "7")]),
        "#c00000=2,#ffffff=0,#0000ff=7");
    assert.equal(penMapValue([]), "");
});

test("a drawing's colour and its length are worded in both languages", () => {
    assert.equal(fill(strings.en.svgColour, { colour: "#c00000", metres: "0.10" }), "#c00000, 0.10 m");
    assert.equal(fill(strings.ja.svgColour, { colour: "#c00000", metres: "0.10" }), "#c00000、0.10 m");
    for (const key of ["svgColours", "convertWithPens", "problem_svg_unreadable", "refusal_svg_too_large"]) {
        assert.ok(strings.en[key] && strings.ja[key], key);
    }
});
