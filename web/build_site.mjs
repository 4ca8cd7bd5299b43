// Builds the static site: one index.html that holds every lesson (its README
// section rendered, its sources highlighted), the page's script and styles,
// the npm packages it uses, and each demo's .js and .wasm.
//
//   node build_site.mjs MANIFEST NODE_MODULES SITE
//
// MANIFEST is the demos' manifest that CMake writes (demos.json in the build
// folder): the programs in page order, each with its lesson README, its
// source files in reading order and its built .js (the .wasm beside it).
// A README without the program's section fails the build: the page would
// show no lesson.

import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [manifestPath, modulesDir, siteDir] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: build_site.mjs MANIFEST NODE_MODULES SITE');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(path.resolve(modulesDir), 'noop.js'));
const { Marked } = require('marked');
const hljs = require('highlight.js/lib/core');
hljs.registerLanguage('cpp', require('highlight.js/lib/languages/cpp'));

const manifest = JSON.parse(readFileSync(manifestPath, 'utf8'));

function fail(message) {
  console.error(`build_site: ${message}`);
  process.exit(1);
}

function escapeHtml(text) {
  return text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}

function highlightCpp(code) {
  return hljs.highlight(code, { language: 'cpp', ignoreIllegals: true }).value;
}

// The program's section of a README: from the level-2 heading that begins
// with the program's name up to the next level-2 heading. Lines inside code
// fences are never headings.
function lessonSection(markdown, program) {
  const lines = markdown.split('\n');
  const heading = new RegExp(`^## ${program}(?![A-Za-z0-9_])`);
  let start = -1;
  let fence = null;
  for (let i = 0; i < lines.length; i++) {
    const fenceMark = /^\s*(```+|~~~+)/.exec(lines[i]);
    if (fenceMark) {
      if (fence === null) fence = fenceMark[1][0];
      else if (fenceMark[1][0] === fence) fence = null;
      continue;
    }
    if (fence !== null || !lines[i].startsWith('## ')) continue;
    if (start >= 0) return lines.slice(start, i).join('\n');
    if (heading.test(lines[i])) start = i;
  }
  return start >= 0 ? lines.slice(start).join('\n') : null;
}

// The README's word list: its "### Words" heading and what follows up to the
// next heading, when it stands before the first level-2 heading. Each lesson
// of that README links to it, so each shows it after its own heading.
function wordsList(markdown) {
  const lines = markdown.split('\n');
  let start = -1;
  let fence = null;
  for (let i = 0; i < lines.length; i++) {
    const fenceMark = /^\s*(```+|~~~+)/.exec(lines[i]);
    if (fenceMark) {
      if (fence === null) fence = fenceMark[1][0];
      else if (fenceMark[1][0] === fence) fence = null;
      continue;
    }
    if (fence !== null || !lines[i].startsWith('#')) continue;
    if (start >= 0) return lines.slice(start, i).join('\n');
    if (lines[i].startsWith('## ')) return null;
    if (lines[i] === '### Words') start = i;
  }
  return start >= 0 ? lines.slice(start).join('\n') : null;
}

// Markdown to HTML. C++ blocks are highlighted, other blocks (program output,
// diagrams) are shown as they are. A relative link to one of the program's
// files goes to that file on the page; other relative links would lead
// nowhere on a static host, so they become plain text.
function renderLesson(markdown, program, fileIds) {
  const marked = new Marked({
    gfm: true,
    renderer: {
      code({ text, lang }) {
        const language = (lang || '').trim().split(/\s/)[0];
        const body = ['cpp', 'c++', 'cxx'].includes(language) ? highlightCpp(text) : escapeHtml(text);
        const cls = language ? ` class="hljs language-${escapeHtml(language)}"` : '';
        const block = `<pre><code${cls}>${body}\n</code></pre>\n`;
        // A diagram is shown as its text: a renderer would outweigh the site.
        return language === 'mermaid'
          ? `<figure class="diagram"><figcaption>Class diagram, in Mermaid notation</figcaption>${block}</figure>\n`
          : block;
      },
      link({ href, tokens }) {
        const text = this.parser.parseInline(tokens);
        if (/^([a-z]+:|#)/i.test(href)) return `<a href="${escapeHtml(href)}">${text}</a>`;
        const id = fileIds.get(path.basename(href));
        return id ? `<a href="#${program}/${escapeHtml(id)}">${text}</a>` : text;
      },
    },
  });
  return marked.parse(markdown);
}

function fileId(program, name) {
  return `${program}-${name}`.replace(/[^A-Za-z0-9_-]/g, '_');
}

rmSync(siteDir, { recursive: true, force: true });
mkdirSync(path.join(siteDir, 'demos'), { recursive: true });
mkdirSync(path.join(siteDir, 'xterm'), { recursive: true });

const readmes = new Map();
const nav = [];
const articles = [];
for (const entry of manifest.programs) {
  const program = entry.name;
  const readme = path.resolve(manifest.source_dir, entry.readme);
  const files = entry.files.map((name) => ({ path: path.resolve(manifest.source_dir, name), name }));
  const js = entry.executable;
  const wasm = js.replace(/\.js$/, '.wasm');
  let text = readmes.get(readme);
  if (text === undefined) {
    try {
      text = readFileSync(readme, 'utf8');
    } catch (error) {
      fail(`${program}: cannot read its lesson text ${readme}: ${error.message}`);
    }
    readmes.set(readme, text);
  }
  const section = lessonSection(text, program);
  if (section === null) fail(`${program}: ${readme} has no section "## ${program}: ..."`);
  const title = section.split('\n')[0].replace(/^## [^:]*:?\s*/, '');
  const words = wordsList(text);
  const [heading, ...body] = section.split('\n');
  const lessonText = words === null ? section : [heading, '', words, '', ...body].join('\n');

  const fileIds = new Map(files.map((file) => [path.basename(file.path), fileId(program, path.basename(file.path))]));
  const sources = files.map((file, index) => {
    const code = readFileSync(file.path, 'utf8');
    const id = fileIds.get(path.basename(file.path));
    return `<details class="source" id="${id}"${index === 0 ? ' open' : ''}>` +
      `<summary>${escapeHtml(file.name)}</summary>` +
      `<pre tabindex="0" aria-label="${escapeHtml(file.name)}"><code class="hljs language-cpp">${highlightCpp(code)}</code></pre></details>`;
  });

  nav.push(`<li><a href="#${program}" data-program="${program}"><code>${program}</code>` +
    `<span class="technique">${escapeHtml(title)}</span></a></li>`);
  articles.push(`<article class="lesson" id="lesson-${program}" data-program="${program}" hidden>\n` +
    `<div class="lesson-text">${renderLesson(lessonText, program, fileIds)}</div>\n` +
    `<section class="sources" aria-label="Source files of ${program}"><h3>Source files</h3>\n${sources.join('\n')}</section>\n` +
    `</article>`);

  copyFileSync(js, path.join(siteDir, 'demos', `${program}.js`));
  copyFileSync(wasm, path.join(siteDir, 'demos', `${program}.wasm`));
}

const template = readFileSync(path.join(here, 'page.html'), 'utf8');
const page = template
  .replace('<!-- programs -->', nav.join('\n'))
  .replace('<!-- lessons -->', articles.join('\n'));
writeFileSync(path.join(siteDir, 'index.html'), page);

copyFileSync(path.join(here, 'page.js'), path.join(siteDir, 'page.js'));
copyFileSync(path.join(here, 'page.css'), path.join(siteDir, 'page.css'));
const modules = path.resolve(modulesDir);
copyFileSync(path.join(modules, '@xterm/xterm/lib/xterm.js'), path.join(siteDir, 'xterm/xterm.js'));
copyFileSync(path.join(modules, '@xterm/xterm/css/xterm.css'), path.join(siteDir, 'xterm/xterm.css'));
copyFileSync(path.join(modules, '@xterm/addon-fit/lib/addon-fit.js'), path.join(siteDir, 'xterm/addon-fit.js'));
copyFileSync(path.join(modules, 'highlight.js/styles/github.min.css'), path.join(siteDir, 'highlight.css'));
