// What the page's address says to show, read from its hash alone:
// #program shows a lesson; #program/file-id also opens one of its files;
// #program/file-id/L32 also highlights that line and brings it into view;
// #program/edit=DATA opens the program with the edits the data holds;
// #program/step=EVENT opens the step view at the step the event names
// (step/events.js), as a lesson's links to its steps do. A hash that names
// no program shows the first.

// The address's hash as text; one that is not valid percent-encoding is
// taken as it stands (it then names no lesson, and the first is shown).
export function address(hash) {
  try {
    return decodeURIComponent(hash);
  } catch {
    return hash;
  }
}

// The lines an address's last part names: L32, L28-31 (a range, of at most
// 1000 lines), L14,16 (two lines).
export function lineNumbers(part) {
  const match = /^L(\d+)(?:([-,])(\d+))?$/.exec(part || "");
  if (!match) return [];
  const first = Number(match[1]);
  const last = match[3] ? Number(match[3]) : first;
  if (match[2] === ",") return [first, last];
  const numbers = [];
  for (let number = first; number <= last && number < first + 1000; number++)
    numbers.push(number);
  return numbers;
}

// The route of `hash` (location.hash, its "#" included) on a page of
// `programs`, in page order: {program, shared} for an edit=DATA link,
// {program, step} for a step=EVENT one, else {program, file, lines}, where
// `file` is the id of the element to open, or null, and `lines` the line
// numbers to highlight in it.
export function parseRoute(hash, programs) {
  const whole = address(hash.slice(1));
  const [name, file, lines] = whole.split("/");
  const known = programs.includes(name);
  const program = known ? name : programs[0];
  if (known && file?.startsWith("edit="))
    return { program, shared: file.slice("edit=".length) };
  if (known && file?.startsWith("step="))
    return { program, step: whole.slice(`${name}/step=`.length) };
  return { program, file: file || null, lines: lineNumbers(lines) };
}
