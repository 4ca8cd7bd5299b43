// One run of a tool of @yowasp/clang (clang, wasm-ld) on a tree of files, as
// the site builder runs it in node and the compiler's Worker runs it in the
// page: given the package's runLLVM, the arguments and the files, it gives
// back the files the tool left, everything it wrote to standard output and
// error as one text (clang's colours and all), and its exit status. A tool
// that fails throws an error that carries its exit code and its files; any
// other error is the package's own and is thrown on.
export async function runTool(runLLVM, args, files, options = {}) {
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
    if (error?.code === undefined) throw error;
    status = error.code;
    result = error.files ?? {};
  }
  const decoder = new TextDecoder();
  const text = chunks
    .map((chunk) => decoder.decode(chunk, { stream: true }))
    .join("");
  return { files: result, text: text + decoder.decode(), status };
}
