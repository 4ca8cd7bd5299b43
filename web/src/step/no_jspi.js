// Where the engine has no JavaScript Promise Integration (node 20, some
// browsers), the WASI runner's WebAssembly.Suspending and promising are
// stood in for by plain calls: a program runs to its end without
// suspending, and an import that would have to wait fails plainly.
if (typeof WebAssembly.Suspending !== "function") {
  WebAssembly.Suspending = function (fn) {
    return (...args) => {
      const result = fn(...args);
      if (result && typeof result.then === "function")
        throw new Error("this engine cannot suspend a program that waits");
      return result;
    };
  };
  WebAssembly.promising =
    (fn) =>
    async (...args) =>
      fn(...args);
}
