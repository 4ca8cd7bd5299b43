// The page's one way of making an element: `element("p", { class: "note",
// text: "…" }, child, …)`. "text" sets the text, "className" the class, any
// other key an attribute; a child that is null, undefined, false or "" is
// left out, so a part shown only sometimes can be written in place.

export function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === "text") node.textContent = value;
    else if (name === "className") node.className = value;
    else node.setAttribute(name, value);
  }
  for (const child of children) if (child) node.append(child);
  return node;
}
