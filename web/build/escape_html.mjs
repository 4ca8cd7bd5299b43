// Text made safe to stand in the site's HTML, as an element's content or an
// attribute's value in double quotes.
export function escapeHtml(text) {
  return text.replace(
    /[&<>"]/g,
    (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c],
  );
}
