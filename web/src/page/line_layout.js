// Where a terminal puts a line's characters: how many cells each takes, and
// the row and column of each when the line is written from a place on a
// terminal of a given width. The rule it keeps is the terminal's own (xterm's
// widths, its wrapping at the last column), so that the line editor's
// cursor stands where the terminal shows the character; it reads no
// terminal, and runs anywhere.

// xterm's default widths (Unicode 6, after Markus Kuhn's wcwidth): the code
// points that take no cell of their own, and those that take two. A line laid
// out with other widths than the terminal's would put the cursor beside its
// character. Each range is written in hexadecimal, FIRST-LAST or one code
// point alone.
function ranges(text) {
  return text.split(" ").map((range) => {
    const [first, last = first] = range.split("-");
    return [parseInt(first, 16), parseInt(last, 16)];
  });
}
const COMBINING = ranges(
  "0300-036f 0483-0486 0488-0489 0591-05bd 05bf 05c1-05c2 05c4-05c5 05c7 " +
    "0600-0603 0610-0615 064b-065e 0670 06d6-06e4 06e7-06e8 06ea-06ed 070f " +
    "0711 0730-074a 07a6-07b0 07eb-07f3 0901-0902 093c 0941-0948 094d " +
    "0951-0954 0962-0963 0981 09bc 09c1-09c4 09cd 09e2-09e3 0a01-0a02 0a3c " +
    "0a41-0a42 0a47-0a48 0a4b-0a4d 0a70-0a71 0a81-0a82 0abc 0ac1-0ac5 " +
    "0ac7-0ac8 0acd 0ae2-0ae3 0b01 0b3c 0b3f 0b41-0b43 0b4d 0b56 0b82 0bc0 " +
    "0bcd 0c3e-0c40 0c46-0c48 0c4a-0c4d 0c55-0c56 0cbc 0cbf 0cc6 0ccc-0ccd " +
    "0ce2-0ce3 0d41-0d43 0d4d 0dca 0dd2-0dd4 0dd6 0e31 0e34-0e3a 0e47-0e4e " +
    "0eb1 0eb4-0eb9 0ebb-0ebc 0ec8-0ecd 0f18-0f19 0f35 0f37 0f39 0f71-0f7e " +
    "0f80-0f84 0f86-0f87 0f90-0f97 0f99-0fbc 0fc6 102d-1030 1032 1036-1037 " +
    "1039 1058-1059 1160-11ff 135f 1712-1714 1732-1734 1752-1753 1772-1773 " +
    "17b4-17b5 17b7-17bd 17c6 17c9-17d3 17dd 180b-180d 18a9 1920-1922 " +
    "1927-1928 1932 1939-193b 1a17-1a18 1b00-1b03 1b34 1b36-1b3a 1b3c 1b42 " +
    "1b6b-1b73 1dc0-1dca 1dfe-1dff 200b-200f 202a-202e 2060-2063 206a-206f " +
    "20d0-20ef 302a-302f 3099-309a a806 a80b a825-a826 fb1e fe00-fe0f " +
    "fe20-fe23 feff fff9-fffb 10a01-10a03 10a05-10a06 10a0c-10a0f " +
    "10a38-10a3a 10a3f 1d167-1d169 1d173-1d182 1d185-1d18b 1d1aa-1d1ad " +
    "1d242-1d244 e0001 e0020-e007f e0100-e01ef",
);
const WIDE = ranges(
  "1100-115f 2329-232a 2e80-303e 3040-a4cf ac00-d7a3 f900-faff fe10-fe19 " +
    "fe30-fe6f ff00-ff60 ffe0-ffe6 20000-2fffd 30000-3fffd",
);

function within(ranges, code) {
  let low = 0;
  let high = ranges.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (code > ranges[middle][1]) low = middle + 1;
    else if (code < ranges[middle][0]) high = middle - 1;
    else return true;
  }
  return false;
}

// The cells a code point takes: 0 for a combining mark (it joins the
// character before it), 2 for a wide character, else 1.
export function cellWidth(code) {
  if (within(COMBINING, code)) return 0;
  return within(WIDE, code) ? 2 : 1;
}

// Control characters and lone surrogates are never part of a line.
function printable(code) {
  return (
    code >= 0x20 &&
    !(code >= 0x7f && code < 0xa0) &&
    !(code >= 0xd800 && code < 0xe000)
  );
}

// A text as the cursor steps over it: each step is a code point that takes
// cells together with the combining marks after it.
export function characters(text) {
  const steps = [];
  for (const point of text) {
    const code = point.codePointAt(0);
    if (!printable(code)) continue;
    if (cellWidth(code) === 0 && steps.length) steps[steps.length - 1] += point;
    else steps.push(point);
  }
  return steps;
}

export function width(step) {
  return cellWidth(step.codePointAt(0));
}

// Where each step goes when written from `from` on a terminal `cols` wide,
// and where the terminal's cursor is after the last one (its column is
// `cols` when the next character would wrap). A character that does not fit
// the rest of a row goes to the start of the next, as the terminal puts it.
export function layout(steps, from, cols) {
  let { row, col } = from;
  const places = [];
  for (const step of steps) {
    const cells = width(step);
    if (col + cells > cols) {
      row++;
      col = 0;
    }
    places.push({ row, col });
    col += cells;
  }
  return { places, end: { row, col } };
}

// A place where the next character would wrap (its column is `cols`) as the
// terminal's cursor can stand on it: the start of the next row.
export function wrapPlace(place, cols) {
  return place.col < cols ? place : { row: place.row + 1, col: 0 };
}
