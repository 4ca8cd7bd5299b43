// The page's terminal: xterm's Terminal (loaded by page.html) in its box,
// as wide as the box and 24 rows high, with the keys a terminal window
// gives. Every key and text it takes goes to `onKeys(data)`, a paste as
// one piece.

export function openTerminal(box, { onKeys, followDiagnostic }) {
  const terminal = new Terminal({
    cols: 80,
    rows: 24,
    convertEol: true,
    screenReaderMode: true,
    cursorBlink: true,
    fontFamily: 'ui-monospace, "DejaVu Sans Mono", monospace',
    fontSize: 14,
    lineHeight: 1.2,
    scrollback: 2000,
    // The default red is 3.4:1 on the terminal's black; these are over 7:1.
    // The scrollbar's slider, a faint grey by default, is over 3:1.
    theme: {
      red: "#ff7b72",
      brightRed: "#ffa198",
      scrollbarSliderBackground: "#59636e",
      scrollbarSliderHoverBackground: "#7d8590",
      scrollbarSliderActiveBackground: "#9198a1",
    },
  });
  terminal.open(box);

  // The terminal is as wide as its box, however narrow the screen or large
  // the zoom: a program's long lines wrap instead of running out of sight.
  // Its height stays at 24 rows, so a change of width is all that refits it.
  const fit = new FitAddon.FitAddon();
  terminal.loadAddon(fit);
  function fitWidth() {
    const size = fit.proposeDimensions();
    if (size && size.cols > 0 && size.cols !== terminal.cols)
      terminal.resize(size.cols, terminal.rows);
  }
  fitWidth();
  new ResizeObserver(fitWidth).observe(box);

  // Tab leaves the terminal, as it leaves any other control, so the keyboard
  // never gets stuck inside it; the demos read no tab characters. Ctrl-C
  // with text selected copies it, as in any terminal window, rather than
  // stopping the program. F8 goes to the first of clang's messages
  // (`followDiagnostic()`, which says whether there was one), as it goes to
  // the next in the editor.
  terminal.attachCustomKeyEventHandler((event) => {
    if (event.key === "Tab") return false;
    if (event.key === "F8" && !event.ctrlKey && !event.altKey) {
      if (event.type === "keydown" && followDiagnostic())
        event.preventDefault();
      return false;
    }
    if (
      event.ctrlKey &&
      !event.altKey &&
      !event.metaKey &&
      event.code === "KeyC" &&
      terminal.hasSelection()
    ) {
      if (event.type === "keydown") {
        event.preventDefault();
        document.execCommand("copy");
      }
      return false;
    }
    return true;
  });

  // Text that comes without a key press (a phone's suggestions, dictation,
  // an emoji panel) arrives as an input event. xterm leaves such events
  // alone in screen-reader mode, which this page keeps on so that the
  // terminal's text can be read out; so they are taken here, unless a key
  // that xterm has taken itself came with them. A soft keyboard's keys say
  // no key of their own ("Unidentified", or "Process" while it composes).
  let keyDown = false;
  terminal.textarea.addEventListener(
    "keydown",
    (event) => {
      keyDown =
        event.key !== "Unidentified" &&
        event.key !== "Process" &&
        event.keyCode !== 229;
    },
    true,
  );
  terminal.textarea.addEventListener(
    "keyup",
    () => {
      keyDown = false;
    },
    true,
  );
  terminal.textarea.addEventListener("input", (event) => {
    if (
      keyDown ||
      event.inputType !== "insertText" ||
      !event.data ||
      event.isComposing
    )
      return;
    onKeys(event.data);
  });
  terminal.onData(onKeys);
  // A tap on the terminal focuses its text area, which opens the soft
  // keyboard.
  box.addEventListener("click", () => terminal.focus());
  return terminal;
}
