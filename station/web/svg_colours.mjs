// An SVG job's colours as the page shows them: each colour the drawing uses, with its chip and
// the length drawn with it, and a chooser of the plotter's pens beside it, set to the pen the
// station chose (the nearest in colour) or the owner set; a button converts the drawing again
// with the colours so set, before it is plotted.
import { element } from "./dom.mjs";
import { chip, penWords } from "./pen_chips.mjs";
import { penOf } from "./pens.mjs";

// The pens a colour may go to: the plotter's eight, or none.
const kDrawingPens = [1, 2, 3, 4, 5, 6, 7, 8, 0];

// The choosers' colours and pens as the station takes them: "#c00000=2,#0000ff=0".
export function penMapValue(choices) {
    return choices.map((choice) => `${choice.dataset.colour}=${choice.value}`).join(",");
}

// The rows in place for the job's colours, and the button that sends the choices to convert
// (convert(map) is called with the map). words: { text, hasText, number }.
export function renderSvgColours(place, colours, plotter, words, convert) {
    const { text, hasText, number } = words;
    place.replaceChildren();
    if (!colours || colours.length === 0) return [];
    place.append(element("h3", { textContent: text("svgColours") }));
    const choices = [];
    for (const [index, found] of colours.entries()) {
        const id = `svg-colour-${index}`;
        const label = element("label", { htmlFor: id, className: "drawing-colour" }, [
            chip(found.colour),
            text("svgColour", { colour: found.colour, metres: number(found.m) }),
        ]);
        const choice = element("select", { id });
        choice.dataset.colour = found.colour;
        for (const pen of kDrawingPens) {
            choice.append(
                element("option", {
                    value: String(pen),
                    textContent: pen === 0 ? text("penNone") : penWords(plotter, pen, text, hasText),
                }),
            );
        }
        choice.value = String(found.pen);
        const shown = chip(found.pen === 0 ? "transparent" : penOf(plotter, found.pen).colour);
        choice.addEventListener("change", () => {
            const pen = Number(choice.value);
            shown.style.backgroundColor = pen === 0 ? "transparent" : penOf(plotter, pen).colour;
        });
        choices.push(choice);
        place.append(element("div", { className: "colour-pen" }, [label, element("span", { className: "choice" }, [choice, shown])]));
    }
    const again = element("button", { type: "button", id: "svg-convert", textContent: text("convertWithPens") });
    again.addEventListener("click", () => convert(penMapValue(choices)));
    place.append(again);
    return choices;
}
