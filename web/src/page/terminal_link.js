import { fileOf } from "../shared/diagnostics.js";

// The link that takes a reader on a narrow screen from the lesson to the
// terminal below it: shown until the terminal is in sight, it brings the
// terminal into view and focuses what comes next, the terminal while a run
// waits for a key or a line, else Run. The address stays as it is, since
// "#terminal" names no lesson.

export function linkToTerminal({
  link,
  section,
  box,
  runButton,
  terminal,
  waiting,
}) {
  link.addEventListener("click", (event) => {
    event.preventDefault();
    section.scrollIntoView({ block: "start" });
    if (waiting()) terminal.focus();
    else runButton.focus({ preventScroll: true });
  });
  new IntersectionObserver(
    ([entry]) => {
      link.hidden = entry.isIntersecting;
    },
    { threshold: 0.25 },
  ).observe(box);
}

// clang's `file:line:column:` places in the terminal are links for the
// mouse, which a keyboard cannot reach inside the terminal's canvas. So the
// last compile's messages about the program's own files are also buttons
// after the terminal, the next stop of Tab from it, each going to its place
// in the editor; F8 in the terminal goes to the first.
export class DiagnosticLinks {
  // `goTo(program, file, line, column)` opens the editor there.
  constructor(terminalBox, goTo) {
    this.goTo = goTo;
    this.element = document.createElement("nav");
    this.element.className = "diagnostic-links";
    this.element.setAttribute("aria-label", "clang's messages");
    this.element.hidden = true;
    const heading = document.createElement("p");
    heading.textContent = "Go to clang's messages in the editor:";
    this.list = document.createElement("ul");
    this.element.append(heading, this.list);
    terminalBox.after(this.element);
    this.places = [];
  }

  // `files` are the program's paths; a message names one of them or the
  // end of one (see shared/diagnostics.js).
  show(program, files, diagnostics) {
    this.places = diagnostics
      .filter((diagnostic) => fileOf(files, diagnostic.file))
      .map((diagnostic) => ({ program, ...diagnostic }));
    this.list.replaceChildren(
      ...this.places.map((place) => {
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = `${place.file}:${place.line}:${place.column}: ${place.severity}: ${place.message}`;
        button.addEventListener("click", () => this.follow(place));
        const item = document.createElement("li");
        item.append(button);
        return item;
      }),
    );
    this.element.hidden = this.places.length === 0;
  }

  clear() {
    this.show(null, [], []);
  }

  // Goes to a place, by default the first; false when there is none.
  follow(place = this.places[0]) {
    if (!place) return false;
    this.goTo(place.program, place.file, place.line, place.column);
    return true;
  }
}
