// Making the page's elements: a tag with its properties and children. Colours and sizes are
// set through the element's style object, which the page's content security policy allows
// where a style attribute in markup would not be.
export function element(tag, properties = {}, children = []) {
    const made = document.createElement(tag);
    Object.assign(made, properties);
    for (const child of children) {
        made.append(child);
    }
    return made;
}
