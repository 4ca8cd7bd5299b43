// A unified diff of two texts by lines, as `diff -u` writes one: hunks of
// the changed lines with up to three lines of context around them. The
// lines in common are a longest common subsequence, found by dynamic
// programming over the lines between the common start and end; the
// lessons' files are a few hundred lines, so the table stays small.

const CONTEXT = 3;

// The text's lines, each with its line end, so that a last line without
// one differs from the same line with one.
function lines(text) {
  return text.split(/(?<=\n)/).filter((line) => line !== "");
}

// The edit script from `a` to `b`: [" " | "-" | "+", line] in order.
function script(a, b) {
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const n = endA - start;
  const m = endB - start;
  // longest[i][j]: the longest common subsequence of a's and b's middle
  // parts from i and j on.
  const longest = Array.from({ length: n + 1 }, () => new Uint32Array(m + 1));
  for (let i = n - 1; i >= 0; i--)
    for (let j = m - 1; j >= 0; j--)
      longest[i][j] =
        a[start + i] === b[start + j]
          ? longest[i + 1][j + 1] + 1
          : Math.max(longest[i + 1][j], longest[i][j + 1]);
  const steps = a.slice(0, start).map((line) => [" ", line]);
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[start + i] === b[start + j]) {
      steps.push([" ", a[start + i]]);
      i++;
      j++;
    } else if (j < m && (i === n || longest[i][j + 1] > longest[i + 1][j])) {
      steps.push(["+", b[start + j]]);
      j++;
    } else {
      steps.push(["-", a[start + i]]);
      i++;
    }
  }
  for (const line of a.slice(endA)) steps.push([" ", line]);
  return steps;
}

function range(first, count) {
  if (count === 1) return `${first}`;
  return `${count === 0 ? first - 1 : first},${count}`;
}

// The hunks of a diff from `before` to `after`, each { header, lines },
// where lines are [kind, line] with kind " ", "-" or "+" and the line with
// its line end. None when the texts are equal.
export function hunks(before, after) {
  const steps = script(lines(before), lines(after));
  const changed = steps
    .map(([kind], index) => (kind === " " ? -1 : index))
    .filter((index) => index >= 0);
  const found = [];
  let k = 0;
  while (k < changed.length) {
    const from = Math.max(0, changed[k] - CONTEXT);
    let to = changed[k];
    // Changes with at most twice the context between them share a hunk.
    while (k < changed.length && changed[k] - to <= 2 * CONTEXT + 1) {
      to = changed[k];
      k++;
    }
    to = Math.min(steps.length - 1, to + CONTEXT);
    let lineA = 1;
    let lineB = 1;
    for (const [kind] of steps.slice(0, from)) {
      if (kind !== "+") lineA++;
      if (kind !== "-") lineB++;
    }
    const part = steps.slice(from, to + 1);
    const countA = part.filter(([kind]) => kind !== "+").length;
    const countB = part.filter(([kind]) => kind !== "-").length;
    found.push({
      header: `@@ -${range(lineA, countA)} +${range(lineB, countB)} @@`,
      lines: part,
    });
  }
  return found;
}

// The unified diff as text, headed by the two names.
export function unifiedDiff(before, after, nameBefore, nameAfter) {
  const found = hunks(before, after);
  if (!found.length) return "";
  return [
    `--- ${nameBefore}`,
    `+++ ${nameAfter}`,
    ...found.flatMap((hunk) => [
      hunk.header,
      ...hunk.lines.flatMap(([kind, line]) =>
        line.endsWith("\n")
          ? [kind + line.slice(0, -1)]
          : [kind + line, "\\ No newline at end of file"],
      ),
    ]),
  ].join("\n");
}
