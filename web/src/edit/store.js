// A learner's edits as the browser's storage keeps them, one entry per
// program under the key prefix given, each { base, files }: the lesson's
// text it was made against and the learner's text, each a { path: text } of
// every file. Storage may be turned off (reading it throws) or full
// (writing throws); what it refuses is held here for as long as the page is
// open.

// The files whose text differs from the text the edit was made against.
export function editedFiles(edit) {
  return Object.keys(edit.files).filter(
    (file) => edit.files[file] !== edit.base[file],
  );
}

function isTexts(value) {
  return (
    value !== null &&
    typeof value === "object" &&
    Object.values(value).every((text) => typeof text === "string")
  );
}

export class EditStore {
  // `storage` gives the Storage, and may throw where the browser refuses
  // it: it is called at each use, as the browser's localStorage is read.
  constructor(prefix, storage = () => localStorage) {
    this.prefix = prefix;
    this.storage = storage;
    // What storage refused: the edit, or null for the lesson's code.
    this.unkept = new Map();
    // The stored text of the edit as this store last wrote or read it:
    // when storage holds another, another tab has saved since.
    this.lastSeen = new Map();
  }

  // The stored edit, or null.
  stored(program) {
    let stored;
    try {
      stored = JSON.parse(this.storage().getItem(this.prefix + program));
    } catch {
      return null;
    }
    if (!stored || !isTexts(stored.base) || !isTexts(stored.files)) return null;
    return stored;
  }

  // The edit this page last kept: the one storage refused, else the stored.
  saved(program) {
    return this.unkept.has(program)
      ? this.unkept.get(program)
      : this.stored(program);
  }

  // The stored text as storage holds it now, null for none.
  storedText(program) {
    try {
      return this.storage().getItem(this.prefix + program);
    } catch {
      return null;
    }
  }

  // Takes what storage holds now as seen.
  see(program) {
    this.lastSeen.set(program, this.storedText(program));
  }

  savedElsewhere(program) {
    return (this.lastSeen.get(program) ?? null) !== this.storedText(program);
  }

  // Keeps `files` as the learner's version, made against `base`; a version
  // equal to its base is no edit and is dropped. False when storage refuses
  // it, which then lasts here.
  save(program, base, files) {
    const edit = { base, files };
    const edited = editedFiles(edit).length > 0;
    try {
      const text = edited ? JSON.stringify(edit) : null;
      if (text === null) this.storage().removeItem(this.prefix + program);
      else this.storage().setItem(this.prefix + program, text);
      this.lastSeen.set(program, text);
      this.unkept.delete(program);
      return true;
    } catch {
      this.unkept.set(program, edited ? { base, files: { ...files } } : null);
      return false;
    }
  }

  reset(program) {
    try {
      this.storage().removeItem(this.prefix + program);
      this.lastSeen.set(program, null);
      this.unkept.delete(program);
    } catch {
      this.unkept.set(program, null);
    }
  }
}
