// The page's side of its service worker (service_worker.js): registers it,
// lets a newly installed build take over and then loads the page again from
// it, so a page never mixes two builds' files, and says in one sentence,
// in #offline-note, when the page works without the network. A browser
// without service workers (a page opened as a file, a private window that
// refuses them) keeps the page as it is, without the sentence.

const SENTENCES = {
  site: "Ready offline: every lesson and Run work without the network, and Run my version will too once it has loaded the compiler.",
  compiler:
    "Ready offline: every lesson, Run and Run my version work without the network.",
};

const note = document.getElementById("offline-note");

function status(worker) {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = ({ data }) => resolve(data);
    worker.postMessage({ type: "status" }, [channel.port2]);
  });
}

// Asks the worker that controls the page what it keeps, and says so.
async function showStatus() {
  const worker = navigator.serviceWorker.controller;
  if (!worker || !note) return;
  const kept = await status(worker);
  if (!kept.site) return;
  note.textContent = kept.compiler ? SENTENCES.compiler : SENTENCES.site;
  note.dataset.build = kept.build;
  note.hidden = false;
}

export async function keepOffline() {
  if (!("serviceWorker" in navigator)) return;
  let controlled = Boolean(navigator.serviceWorker.controller);
  navigator.serviceWorker.addEventListener("controllerchange", () => {
    // Another build took over from the one this page came from.
    if (controlled) location.reload();
    controlled = true;
    showStatus();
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
}
