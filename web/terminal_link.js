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
