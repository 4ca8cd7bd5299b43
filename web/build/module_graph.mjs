// What the page's modules refer to, read from their text, and from that what
// the site ships: the files page.html loads and the service worker are the
// entries, and every other module or style of src/ ships because an entry,
// or a module that ships, refers to it by a literal relative specifier:
//
//   import … from "./a.js";   export … from "./a.js";   import "./a.js";
//   import("./a.js");         new URL("a.js", import.meta.url)
//
// and, in a style sheet, @import and url(). A specifier built at run time (a
// template string) is data the module fetches, not one of its modules, and
// is not followed. A target that is not a file of src/ (a JSON file, the
// compiler's package, the editor's bundle) is one that another step of the
// build puts in the site: the follower expects it there and copies nothing,
// and the site's check (checkSite) then finds it there or names it.
//
// Node's own modules only: the checks that read the modules run with no
// package installed.

import { existsSync, readFileSync, statSync } from "node:fs";
import path from "node:path";

// The service worker, written at the site's root by build_offline.mjs from
// its template at the same place in src/, so it is an entry of the site
// that the site build does not copy.
export const SERVICE_WORKER = "service_worker.js";

// The modules that esbuild bundles (build_editor.mjs): `entry` in src/,
// written to `site`. What only a bundle's entry imports ships inside the
// bundle, so the follower stops at a bundle.
export const BUNDLES = [
  { entry: "edit/editor.js", site: "edit/editor/editor.js" },
];

// The template the site's index.html is written from (build_site.mjs).
export const PAGE = "page.html";

// Words after which a "/" begins a regular expression, not a division.
const BEFORE_REGEX = new Set(
  "return typeof instanceof in of new delete void throw case do else yield await".split(
    " ",
  ),
);

// The tokens of a module's text: names, strings (the text between the
// quotes), template strings, numbers and punctuation, each with its line;
// comments and regular expressions are read past and dropped.
export function tokens(text) {
  const out = [];
  // For each "{" open, whether it opened a template's "${".
  const braces = [];
  let line = 1;
  let i = 0;
  const push = (type, value, at) => out.push({ type, value, line: at });
  const last = () => out[out.length - 1];
  const regexAllowed = () => {
    const previous = last();
    if (!previous) return true;
    if (previous.type === "name") return BEFORE_REGEX.has(previous.value);
    if (previous.type === "punct") return !/^[)\]}]$/.test(previous.value);
    return false;
  };
  // The rest of a template from `i` (just past its "`" or its "}"), up to its
  // closing "`" or its next "${".
  const templatePart = () => {
    const start = line;
    let value = "";
    while (i < text.length) {
      const c = text[i];
      if (c === "\\") {
        if (text[i + 1] === "\n") line++;
        value += text.slice(i, i + 2);
        i += 2;
        continue;
      }
      if (c === "`") {
        i++;
        push("template", value, start);
        return;
      }
      if (c === "$" && text[i + 1] === "{") {
        i += 2;
        braces.push(true);
        push("template", value, start);
        return;
      }
      if (c === "\n") line++;
      value += c;
      i++;
    }
    push("template", value, start);
  };
  while (i < text.length) {
    const c = text[i];
    if (c === "\n") {
      line++;
      i++;
    } else if (/\s/.test(c)) {
      i++;
    } else if (c === "/" && text[i + 1] === "/") {
      while (i < text.length && text[i] !== "\n") i++;
    } else if (c === "/" && text[i + 1] === "*") {
      const end = text.indexOf("*/", i + 2);
      const stop = end < 0 ? text.length : end + 2;
      for (; i < stop; i++) if (text[i] === "\n") line++;
    } else if (c === "/" && regexAllowed()) {
      let inClass = false;
      i++;
      while (i < text.length && text[i] !== "\n") {
        if (text[i] === "\\") i++;
        else if (text[i] === "[") inClass = true;
        else if (text[i] === "]") inClass = false;
        else if (text[i] === "/" && !inClass) break;
        i++;
      }
      i++;
      while (i < text.length && /\w/.test(text[i])) i++;
      push("regex", "", line);
    } else if (c === '"' || c === "'") {
      let value = "";
      i++;
      while (i < text.length && text[i] !== c && text[i] !== "\n") {
        if (text[i] === "\\") {
          if (text[i + 1] === "\n") line++;
          value += text[i];
          i++;
        }
        value += text[i];
        i++;
      }
      i++;
      push("string", value, line);
    } else if (c === "`") {
      i++;
      templatePart();
    } else if (/[\p{L}_$]/u.test(c)) {
      const start = i;
      while (i < text.length && /[\p{L}\p{N}_$]/u.test(text[i])) i++;
      push("name", text.slice(start, i), line);
    } else if (/\d/.test(c)) {
      while (i < text.length && /[\w.]/.test(text[i])) i++;
      push("number", "", line);
    } else if (c === "{") {
      braces.push(false);
      push("punct", c, line);
      i++;
    } else if (c === "}") {
      i++;
      if (braces.pop()) templatePart();
      else push("punct", c, line);
    } else if (text.startsWith("...", i)) {
      push("punct", "...", line);
      i += 3;
    } else {
      push("punct", c, line);
      i++;
    }
  }
  return out;
}

const isName = (token, value) => token?.type === "name" && token.value === value;
const isPunct = (token, value) =>
  token?.type === "punct" && token.value === value;
// A string written as it is meant: a specifier with an escape in it is read
// as not literal.
const literal = (token) =>
  token?.type === "string" && !token.value.includes("\\") ? token.value : null;

// What a module's text refers to by literal specifiers, in order:
// [{ specifier, kind, line }], `kind` one of "import" (a static import or an
// export from), "dynamic" (import()) and "url" (new URL(…, import.meta.url),
// a Worker's script, a style sheet, a data file).
export function references(text) {
  const t = tokens(text);
  const found = [];
  const add = (token, kind) => {
    const specifier = literal(token);
    if (specifier !== null) found.push({ specifier, kind, line: token.line });
  };
  for (let i = 0; i < t.length; i++) {
    if (isPunct(t[i - 1], ".") || isPunct(t[i - 1], "...")) continue;
    if (isName(t[i], "import")) {
      if (isPunct(t[i + 1], ".")) continue;
      if (isPunct(t[i + 1], "(")) {
        if (isPunct(t[i + 3], ")") || isPunct(t[i + 3], ","))
          add(t[i + 2], "dynamic");
        continue;
      }
      // import "a"; import x from "a"; import { x } from "a"; …
      let j = i + 1;
      while (j < t.length && t[j].type !== "string" && !isPunct(t[j], ";"))
        j++;
      if (j === i + 1 || isName(t[j - 1], "from")) add(t[j], "import");
    } else if (
      isName(t[i], "export") &&
      (isPunct(t[i + 1], "{") || isPunct(t[i + 1], "*"))
    ) {
      let j = i + 1;
      if (isPunct(t[j], "{")) while (j < t.length && !isPunct(t[j], "}")) j++;
      else if (isName(t[j + 1], "as")) j += 2;
      if (isName(t[j + 1], "from")) add(t[j + 2], "import");
    } else if (
      isName(t[i], "new") &&
      isName(t[i + 1], "URL") &&
      isPunct(t[i + 2], "(") &&
      t[i + 3]?.type === "string" &&
      isPunct(t[i + 4], ",") &&
      isName(t[i + 5], "import") &&
      isPunct(t[i + 6], ".") &&
      isName(t[i + 7], "meta") &&
      isPunct(t[i + 8], ".") &&
      isName(t[i + 9], "url") &&
      isPunct(t[i + 10], ")")
    ) {
      add(t[i + 3], "url");
    }
  }
  return found;
}

// What a style sheet refers to: its @import and url() targets.
export function styleReferences(text) {
  const found = [];
  const code = text.replace(/\/\*[^]*?\*\//g, (comment) =>
    comment.replace(/[^\n]/g, " "),
  );
  const pattern =
    /@import\s+(?:url\(\s*)?["']?([^"')\s;]+)|url\(\s*["']?([^"')\s]+)/g;
  for (const match of code.matchAll(pattern)) {
    const line = code.slice(0, match.index).split("\n").length;
    const specifier = match[1] ?? match[2];
    found.push({ specifier, kind: "url", line });
  }
  return found;
}

// The files a page's HTML loads: its scripts' src and its style sheets'
// href, in order.
export function pageReferences(html) {
  const found = [];
  for (const match of html.matchAll(/<(script|link)\b[^>]*>/gi)) {
    const tag = match[0];
    if (
      match[1].toLowerCase() === "link" &&
      !/\brel=["']?stylesheet\b/i.test(tag)
    )
      continue;
    const target = /\b(?:src|href)=["']?([^"'\s>]+)/i.exec(tag);
    if (!target) continue;
    const line = html.slice(0, match.index).split("\n").length;
    found.push({ specifier: target[1], kind: "page", line });
  }
  return found;
}

// What the file `name` (a path from the site's root) refers to, by the kind
// of file it is.
function referencesOf(name, text) {
  if (name.endsWith(".css")) return styleReferences(text);
  if (/\.(html?)$/.test(name)) return pageReferences(text);
  return references(text);
}

// The path from the site's root that `specifier`, in the file `from`, names;
// null for one that is no file of the site: a package's name, an address of
// its own, a folder, a data: URL.
export function resolve(from, { specifier, kind }) {
  if (/^([a-z][a-z0-9+.-]*:|\/|#)/i.test(specifier)) return null;
  if (kind !== "url" && kind !== "page" && !/^\.\.?\//.test(specifier))
    return null;
  const bare = specifier.replace(/[?#].*$/, "");
  if (bare === "" || bare.endsWith("/") || /(^|\/)\.\.?$/.test(bare))
    return null;
  return path.posix.normalize(path.posix.join(path.posix.dirname(from), bare));
}

const isFile = (file) => existsSync(file) && statSync(file).isFile();
const where = (from, reference) =>
  `${from} line ${reference.line} (${reference.kind})`;

// Walks the files reached from `entries` ([{ name, from }]): `visit(name,
// from)` says whether to read the file's own references (and may note it).
// A target outside the site's root is noted by `outside`.
function follow(entries, root, visit, outside) {
  const queue = [...entries];
  const seen = new Set();
  while (queue.length) {
    const { name, from } = queue.shift();
    if (seen.has(name)) continue;
    seen.add(name);
    if (!visit(name, from)) continue;
    const text = readFileSync(path.join(root, name), "utf8");
    for (const reference of referencesOf(name, text)) {
      const target = resolve(name, reference);
      if (target === null) continue;
      if (target.startsWith("../")) outside(target, where(name, reference));
      else queue.push({ name: target, from: where(name, reference) });
    }
  }
}

// What the site build does with src/ (SOURCE, a folder): `copied`, the
// files it copies as they are, sorted; `expected`, a Map from each file the
// page refers to that src/ does not hold (another step of the build puts
// it in the site) to where it is first referred to. A reference out of the
// site's root throws.
export function shipList(source) {
  const copied = [];
  const expected = new Map();
  const bundles = new Set(BUNDLES.map((bundle) => bundle.site));
  follow(
    [
      { name: PAGE, from: "the page's template" },
      { name: SERVICE_WORKER, from: "the service worker's template" },
    ],
    source,
    (name, from) => {
      if (bundles.has(name) || !isFile(path.join(source, name))) {
        expected.set(name, from);
        return false;
      }
      if (name !== PAGE && name !== SERVICE_WORKER) copied.push(name);
      return true;
    },
    (target, from) => {
      throw new Error(`${from} refers to ${target}, outside the site`);
    },
  );
  return { copied: copied.sort(), expected };
}

// The ship check: the files that the built site (SITE) lacks, though the
// page loads them, [{ name, from }], in the order they are reached. It reads
// the page (index.html), the service worker and each of the page's own
// modules and styles it reaches (those whose source is in src/, SOURCE,
// and the bundles), following what they refer to; a file of a package
// (the compiler's, xterm) is looked for, not read.
export function checkSite(site, source) {
  const missing = [];
  const own = new Set([SERVICE_WORKER, ...BUNDLES.map((b) => b.site)]);
  follow(
    [
      { name: "index.html", from: "the site" },
      { name: SERVICE_WORKER, from: "the site" },
    ],
    site,
    (name, from) => {
      if (!isFile(path.join(site, name))) {
        missing.push({ name, from });
        return false;
      }
      if (name === "index.html" || own.has(name)) return true;
      return /\.(m?js|css)$/.test(name) && isFile(path.join(source, name));
    },
    (name, from) => missing.push({ name, from }),
  );
  return missing;
}
