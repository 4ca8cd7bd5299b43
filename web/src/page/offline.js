// The page's side of its service worker (service_worker.js): registers it,
// lets a newly installed build take over, and says in one sentence, in
// #offline-note, when the page works without the network. A browser
// without service workers (a page opened as a file, a private window that
// refuses them) keeps the page as it is, without the sentence.
//
// Its rule: a page never mixes two builds' files, and a new build never
// takes from a learner what the page holds. Once another build controls
// the page, the page loads again from it only while it is idle (the
// page's parts say so: no run under way, nothing in its terminal) and
// nothing is typed in it; until then it says, in #offline-note, in place
// of what it kept offline, that a new version is ready.

import { programWaits } from "../shared/capabilities.js";

const SENTENCES = {
  site: "Ready offline: every lesson and Run work without the network, and Run my version will too once it has loaded the compiler.",
  compiler:
    "Ready offline: every lesson, Run and Run my version work without the network.",
  newBuild: "A new version of the page is ready: reload to use it",
  reloadToRunMine: "Reload the page to use Run my version",
};
// How often a page that waits to load a new build asks whether it is idle.
const IDLE_POLL_MS = 500;

const note = document.getElementById("offline-note");
// Set once another build controls the page, which then no longer says
// what the service worker keeps: that is the new build's.
let newBuild = false;

function status(worker) {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = ({ data }) => resolve(data);
    worker.postMessage({ type: "status" }, [channel.port2]);
  });
}

function say(sentence) {
  note.textContent = sentence;
  note.hidden = false;
}

// Asks the worker that controls the page what it keeps, and says so.
async function showStatus() {
  const worker = navigator.serviceWorker.controller;
  if (!worker || !note || newBuild) return;
  const kept = await status(worker);
  if (!kept.site || newBuild) return;
  say(kept.compiler ? SENTENCES.compiler : SENTENCES.site);
  note.dataset.build = kept.build;
}

// Whether the learner may be typing where the page's parts do not see it:
// the keyboard's focus is in a field that takes text (the editor's, or the
// terminal's own, which a run about to begin may read).
function focusTakesText() {
  const focused = document.activeElement;
  return Boolean(
    focused &&
    (focused.isContentEditable ||
      focused.tagName === "TEXTAREA" ||
      focused.tagName === "INPUT"),
  );
}

// Another build took over from the one this page came from: loaded again
// now if the page is idle, else said, and loaded again once it is.
function tookOver(idle) {
  const ready = () => idle() && !focusTakesText();
  if (ready()) {
    location.reload();
    return;
  }
  newBuild = true;
  if (note) {
    say(SENTENCES.newBuild);
    note.setAttribute("role", "status");
  }
  const timer = setInterval(() => {
    if (!ready()) return;
    clearInterval(timer);
    location.reload();
  }, IDLE_POLL_MS);
}

// The service worker controls a page that was served without it, so
// without the headers of cross-origin isolation that it adds: where Run my
// version needs them (no JavaScript Promise Integration), loaded again the
// page has them.
function sayReloadToRunMine(cannotRunMine) {
  if (!navigator.serviceWorker.controller || globalThis.crossOriginIsolated)
    return;
  if (programWaits() === null) cannotRunMine(SENTENCES.reloadToRunMine);
}

// parts: idle(), whether the page holds nothing a load would lose (no run
// under way, nothing in its terminal, no line typed); cannotRunMine(
// sentence), which turns Run my version off and says why.
export async function keepOffline({ idle, cannotRunMine }) {
  if (!("serviceWorker" in navigator)) return;
  let controlled = Boolean(navigator.serviceWorker.controller);
  navigator.serviceWorker.addEventListener("controllerchange", () => {
    if (controlled) {
      tookOver(idle);
      return;
    }
    controlled = true;
    showStatus();
    sayReloadToRunMine(cannotRunMine);
  });
  // Run my version has loaded the compiler, which its Worker keeps.
  window.addEventListener("compiler-loaded", () => showStatus());
  let registration;
  try {
    registration = await navigator.serviceWorker.register("service_worker.js", {
      updateViaCache: "none",
    });
  } catch {
    return; // refused: the page works as before, only not offline
  }
  // A new build, installed while this page shows the one before it.
  const takeOver = (worker) => {
    if (worker && navigator.serviceWorker.controller)
      worker.postMessage({ type: "take over" });
  };
  takeOver(registration.waiting);
  registration.addEventListener("updatefound", () => {
    const worker = registration.installing;
    worker?.addEventListener("statechange", () => {
      if (worker.state === "installed") takeOver(worker);
    });
  });
  showStatus();
  sayReloadToRunMine(cannotRunMine);
}
