// One run of a tool of @yowasp/clang (clang, wasm-ld) on a tree of files, as
// the site builder runs it in node and the compiler's Worker runs it in the
// page: given the package's runLLVM, the arguments and the files, it gives
// back the files the tool left, everything it wrote to standard output and
// error as one text (clang's colours and all), and its exit status. A tool
// that fails throws an error that carries its exit code and its files.
// A tool that traps (WebAssembly.RuntimeError) is run once more, on an
// instance of its own, and onTrap(error) is called: WebKit has been seen to
// trap in clang once in some hundreds of compiles that pass before and
// after. A second trap is thrown, its message ending with the last lines the
// tool wrote. Any other error is the package's own and is thrown on.
export async function runTool(runLLVM, args, files, options = {}) {
  const { onTrap = null, ...rest } = options;
  try {
    return await runOnce(runLLVM, args, files, rest);
  } catch (error) {
    if (!(error instanceof WebAssembly.RuntimeError)) throw error;
    onTrap?.(error);
  }
  try {
    return await runOnce(runLLVM, args, files, rest);
  } catch (error) {
    const said = error.output?.trim().split("\n").slice(-3).join(" ");
    if (error instanceof WebAssembly.RuntimeError && said)
      error.message += `; ${args[0]} wrote: ${said}`;
    throw error;
  }
}

async function runOnce(runLLVM, args, files, options) {
  const chunks = [];
  const collect = (bytes) => {
    if (bytes) chunks.push(new Uint8Array(bytes));
  };
  let status = 0;
  let result;
  try {
    result = await runLLVM(args, files, {
      ...options,
      stdout: collect,
      stderr: collect,
      decodeASCII: false,
    });
  } catch (error) {
    if (error?.code === undefined) {
      if (error instanceof Error) error.output = decode(chunks);
      throw error;
    }
    status = error.code;
    result = error.files ?? {};
  }
  return { files: result, text: decode(chunks), status };
}

function decode(chunks) {
  const decoder = new TextDecoder();
  const text = chunks
    .map((chunk) => decoder.decode(chunk, { stream: true }))
    .join("");
  return text + decoder.decode();
}
