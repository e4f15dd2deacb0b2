// Pens as the page names them: a chip of the pen's colour, from its plotter's pen table, beside
// its number and its colour in words ("Pen 2 (red)").
import { element } from "./dom.mjs";
import { penOf } from "./pens.mjs";

// A round chip of a colour; the colour is said in words beside it, so the chip is hidden
// from screen readers.
export function chip(colour) {
    const made = element("span", { className: "chip" });
    made.setAttribute("aria-hidden", "true");
    made.style.backgroundColor = colour;
    return made;
}

// A colour's name in the page's words where it has them ("colour_red"), else as the pen table
// gives it; empty where there is none.
export function colourWords(name, text, hasText) {
    if (!name) return "";
    return hasText(`colour_${name}`) ? text(`colour_${name}`) : name;
}

// The pen's name in words: "Pen 2 (red)", or "Pen 2" where its colour has no name.
export function penWords(plotter, pen, text, hasText) {
    const colour = colourWords(penOf(plotter, pen).name, text, hasText);
    return colour ? text("penWithColour", { pen, colour }) : text("penNumber", { pen });
}

// The pen's chip and its name, kept together on one line.
export function penLabel(plotter, pen, text, hasText) {
    return element("span", { className: "pen" }, [chip(penOf(plotter, pen).colour), penWords(plotter, pen, text, hasText)]);
}
