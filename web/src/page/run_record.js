// The last run's output as text, for a printed lesson: what the program
// wrote to standard output and standard error, in the order it wrote it,
// under the program's name, and how the run ended. The terminal's screen
// prints as a box of cells at best; this prints as the report itself. Only
// print shows it (print.css), and only once a run has written something or
// ended: before any run, or after another lesson is shown, it stays hidden.

export class RunRecord {
  constructor(element) {
    this.element = element;
    this.heading = element.querySelector("h2");
    this.text = element.querySelector("pre");
    this.note = element.querySelector("p");
    this.decoders = null;
    this.clear();
  }

  start(program) {
    this.clear();
    this.heading.textContent = `Output of the last run of ${program}`;
    this.decoders = { 1: new TextDecoder(), 2: new TextDecoder() };
  }

  // Bytes a stream got; a character cut between two writes is decoded whole
  // once its last byte comes.
  write(fd, bytes) {
    if (!this.decoders) return;
    this.add(fd, this.decoders[fd].decode(bytes, { stream: true }));
  }

  // How the run ended, in the terminal's words.
  end(note) {
    if (!this.decoders) return;
    for (const fd of [1, 2]) this.add(fd, this.decoders[fd].decode());
    this.decoders = null;
    this.note.textContent = note;
    this.element.hidden = false;
  }

  clear() {
    this.decoders = null;
    this.element.hidden = true;
    this.heading.textContent = "";
    this.text.textContent = "";
    this.note.textContent = "";
  }

  // Standard error in a span of its own, so print can set it apart. Each
  // piece is a text node of its own: adding to the last would copy all the
  // output so far, every time, which a program that writes without end
  // makes ever slower.
  add(fd, text) {
    if (!text) return;
    const last = this.text.lastChild;
    if (fd === 2 && last?.className === "stderr") last.append(text);
    else if (fd === 1) this.text.append(text);
    else {
      const span = document.createElement("span");
      span.className = "stderr";
      span.textContent = text;
      this.text.append(span);
    }
    this.element.hidden = false;
  }
}
