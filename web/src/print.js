// On paper every file and every answer of the lesson shown is open, since a
// shut <details> prints only its summary; what was shut is shut again after
// printing. A plain script, so a page opened as a file prints so too.
(() => {
  let opened = [];
  const open = () => {
    if (opened.length) return;
    opened = [
      ...document.querySelectorAll(
        "article.lesson:not([hidden]) details:not([open])",
      ),
    ];
    for (const details of opened) details.open = true;
  };
  const shut = () => {
    for (const details of opened) details.open = false;
    opened = [];
  };
  window.addEventListener("beforeprint", open);
  window.addEventListener("afterprint", shut);
  // A browser's print preview of the page's media, as in its developer tools.
  const print = window.matchMedia("print");
  print.addEventListener("change", () => (print.matches ? open() : shut()));
})();
