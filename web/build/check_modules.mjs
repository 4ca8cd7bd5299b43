// Two rules of web/'s modules, read from their text by module_graph.mjs's
// reader (no package needed):
//
// - No import circles among the modules of src/, build/ and node/. An edge
//   is any literal relative reference from one module to another: a static
//   import, an import() and a new URL(…, import.meta.url) that a Worker is
//   started from. A lazy or a Worker's edge counts, since a module reached
//   that way that imports its loader back cannot be loaded, nor tested in
//   node, without it: the module that page.js imports lazily and that
//   imports page.js runs in no place but the page, and a Worker's script
//   that imports its client evaluates the whole client in the Worker.
// - No DOM in src/shared/: its modules run in any thread and in node, so
//   they name none of the globals that only the page's window has (DOM_GLOBALS,
//   and the classic scripts' Terminal and FitAddon that page.html loads).
//
//   node check_modules.mjs [WEB]     (WEB: the web/ folder, this one's parent)

import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { references, tokens } from "./module_graph.mjs";

// The globals of a window that neither a Worker nor node has, with the
// globals that page.html's classic scripts (xterm) define. `navigator` is
// one: node (before 21) has none, and a Worker's has no serviceWorker
// container nor clipboard.
export const DOM_GLOBALS = new Set([
  "window",
  "document",
  "navigator",
  "location",
  "history",
  "localStorage",
  "sessionStorage",
  "customElements",
  "getComputedStyle",
  "getSelection",
  "matchMedia",
  "requestAnimationFrame",
  "cancelAnimationFrame",
  "alert",
  "confirm",
  "prompt",
  "screen",
  "DOMParser",
  "MutationObserver",
  "ResizeObserver",
  "IntersectionObserver",
  "Element",
  "Document",
  "Window",
  "Terminal",
  "FitAddon",
]);
const isDomGlobal = (name) =>
  DOM_GLOBALS.has(name) || /^(HTML|SVG)\w*Element$/.test(name);

// The module files under the folders `folders`, by their absolute paths.
export function moduleFiles(folders) {
  const walk = (folder) =>
    readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
      const file = path.join(folder, entry.name);
      if (entry.isDirectory())
        return entry.name === "node_modules" ? [] : walk(file);
      return /\.m?js$/.test(entry.name) ? [file] : [];
    });
  return folders.filter((folder) => existsSync(folder)).flatMap(walk).sort();
}

// Each module's edges to the others of `files`: a Map from a file to
// [{ to, kind, line }].
function edges(files) {
  const known = new Set(files);
  return new Map(
    files.map((file) => [
      file,
      references(readFileSync(file, "utf8")).flatMap(
        ({ specifier, kind, line }) => {
          if (kind !== "url" && !/^\.\.?\//.test(specifier)) return [];
          if (/^([a-z][a-z0-9+.-]*:|\/)/i.test(specifier)) return [];
          const to = path.resolve(path.dirname(file), specifier);
          return known.has(to) ? [{ to, kind, line }] : [];
        },
      ),
    ]),
  );
}

// The import circles among `files`: one for each set of modules that reach
// each other (Tarjan's strongly connected components), { members, steps }:
// the set, sorted, and the shortest circle from its first member back to
// it, [{ from, to, kind, line }].
export function importCircles(files) {
  const graph = edges(files);
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const components = [];
  let next = 0;
  const connect = (file) => {
    index.set(file, next);
    low.set(file, next);
    next++;
    stack.push(file);
    onStack.add(file);
    for (const { to } of graph.get(file)) {
      if (!index.has(to)) {
        connect(to);
        low.set(file, Math.min(low.get(file), low.get(to)));
      } else if (onStack.has(to))
        low.set(file, Math.min(low.get(file), index.get(to)));
    }
    if (low.get(file) !== index.get(file)) return;
    const component = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      component.push(member);
    } while (member !== file);
    components.push(component);
  };
  for (const file of files) if (!index.has(file)) connect(file);

  return components
    .filter(
      (component) =>
        component.length > 1 ||
        graph.get(component[0]).some(({ to }) => to === component[0]),
    )
    .map((component) => {
      // The shortest way round from the component's first module.
      const members = new Set(component);
      const start = [...component].sort()[0];
      const came = new Map();
      const queue = [start];
      while (queue.length) {
        const file = queue.shift();
        const step = graph
          .get(file)
          .find(({ to }) => to === start && members.has(to));
        if (step) {
          const steps = [{ from: file, ...step }];
          for (let at = file; at !== start; at = came.get(at).from)
            steps.unshift(came.get(at));
          return { steps, members: component.sort() };
        }
        for (const edge of graph.get(file))
          if (members.has(edge.to) && !came.has(edge.to) && edge.to !== start) {
            came.set(edge.to, { from: file, ...edge });
            queue.push(edge.to);
          }
      }
      throw new Error(`no circle through ${start}`);
    })
    .sort((a, b) => (a.steps[0].from < b.steps[0].from ? -1 : 1));
}

// Where the modules `files` name a global of the page's window:
// [{ file, name, line }]. A property (x.document) or an object's key
// ({ document: … }) is no such use.
export function domUses(files) {
  return files.flatMap((file) => {
    const t = tokens(readFileSync(file, "utf8"));
    return t.flatMap((token, i) => {
      if (token.type !== "name" || !isDomGlobal(token.value)) return [];
      const before = t[i - 1];
      if (before?.type === "punct" && before.value === ".") return [];
      const key =
        t[i + 1]?.type === "punct" &&
        t[i + 1].value === ":" &&
        before?.type === "punct" &&
        /^[{,]$/.test(before.value);
      return key ? [] : [{ file, name: token.value, line: token.line }];
    });
  });
}

// Both rules on the web/ folder `web`: what breaks them, as lines to print.
export function checkModules(web) {
  const name = (file) => path.relative(web, file).split(path.sep).join("/");
  const files = moduleFiles(
    ["src", "build", "node"].map((folder) => path.join(web, folder)),
  );
  const problems = importCircles(files).map(
    ({ steps, members }) =>
      "import circle: " +
      steps
        .map(({ from, kind, line }) => `${name(from)} line ${line} (${kind})`)
        .join(" -> ") +
      ` -> ${name(steps[0].from)}` +
      (members.length > steps.length
        ? `, one of those among ${members.map(name).join(", ")}`
        : ""),
  );
  const shared = path.join(web, "src", "shared") + path.sep;
  for (const use of domUses(files.filter((file) => file.startsWith(shared))))
    problems.push(
      `DOM in shared/: ${name(use.file)} line ${use.line} names ${use.name}`,
    );
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const web =
    process.argv[2] ??
    path.join(path.dirname(fileURLToPath(import.meta.url)), "..");
  const problems = checkModules(path.resolve(web));
  for (const problem of problems) console.error(`check_modules: ${problem}`);
  process.exit(problems.length ? 1 : 0);
}
