// The edits' store: what storage keeps comes back, an edit equal to its base
// is no edit, and storage that is off or full loses nothing while the page
// is open.
import { test } from "node:test";
import assert from "node:assert/strict";
import { EditStore } from "../../web/src/edit/store.js";

const KEY = "edits.";
const base = { "a.cpp": "int a;\n", "b.h": "int b;\n" };
const edited = { ...base, "a.cpp": "int a = 1;\n" };

// A Storage of a Map; `full` makes it refuse what is written.
class FakeStorage {
  constructor() {
    this.items = new Map();
    this.full = false;
  }
  getItem(key) {
    return this.items.has(key) ? this.items.get(key) : null;
  }
  setItem(key, value) {
    if (this.full) throw new DOMException("full", "QuotaExceededError");
    this.items.set(key, String(value));
  }
  removeItem(key) {
    this.items.delete(key);
  }
}

test("an edit kept, read back, dropped when equal to its base, and reset", () => {
  const storage = new FakeStorage();
  const store = new EditStore(KEY, () => storage);
  assert.equal(store.saved("p"), null);
  assert.equal(store.save("p", base, edited), true);
  assert.deepEqual(JSON.parse(storage.getItem("edits.p")), {
    base,
    files: edited,
  });
  assert.deepEqual(new EditStore(KEY, () => storage).saved("p"), {
    base,
    files: edited,
  });
  assert.equal(store.savedElsewhere("p"), false);
  assert.equal(store.save("p", base, { ...base }), true);
  assert.equal(storage.getItem("edits.p"), null);
  store.save("p", base, edited);
  store.reset("p");
  assert.equal(store.saved("p"), null);
  assert.equal(storage.items.size, 0);
});

test("what storage holds that is no edit reads as none", () => {
  const storage = new FakeStorage();
  const store = new EditStore(KEY, () => storage);
  for (const text of [
    "not JSON",
    "null",
    "{}",
    JSON.stringify({ base, files: { "a.cpp": 1 } }),
    JSON.stringify({ base: null, files: edited }),
    JSON.stringify({ base, files: "text" }),
  ]) {
    storage.items.set("edits.p", text);
    assert.equal(store.saved("p"), null, text);
  }
});

test("another tab's save is seen, and taken as seen", () => {
  const storage = new FakeStorage();
  const store = new EditStore(KEY, () => storage);
  store.see("p");
  assert.equal(store.savedElsewhere("p"), false);
  new EditStore(KEY, () => storage).save("p", base, edited);
  assert.equal(store.savedElsewhere("p"), true);
  store.see("p");
  assert.equal(store.savedElsewhere("p"), false);
});

test("storage off or full: the edit lasts in the page, storage untouched", () => {
  const cases = [
    [
      "off",
      () => {
        throw new DOMException("denied", "SecurityError");
      },
    ],
    [
      "full",
      (storage) => {
        storage.full = true;
        return storage;
      },
    ],
  ];
  for (const [what, refuse] of cases) {
    const storage = new FakeStorage();
    const kept = { base, files: { ...base, "a.cpp": "kept\n" } };
    storage.items.set("edits.p", JSON.stringify(kept));
    let refusing = false;
    const store = new EditStore(KEY, () =>
      refusing ? refuse(storage) : storage,
    );
    store.see("p");
    refusing = true;
    const files = { ...edited };
    assert.equal(store.save("p", base, files), false, what);
    files["a.cpp"] = "changed after the save\n";
    assert.deepEqual(store.saved("p"), { base, files: edited }, what);
    assert.deepEqual(JSON.parse(storage.items.get("edits.p")), kept, what);
    // An edit back to the lesson's code is no edit, in the page too (a
    // full storage still lets it go); so is a reset that storage refuses.
    assert.equal(store.save("p", base, { ...base }), what === "full", what);
    assert.equal(store.saved("p"), null, what);
    store.save("p", base, edited);
    store.reset("p");
    assert.equal(store.saved("p"), null, what);
    // Storage that takes edits again takes over from the page.
    refusing = false;
    storage.full = false;
    assert.equal(store.save("p", base, edited), true, what);
    assert.deepEqual(store.saved("p"), { base, files: edited }, what);
  }
});
