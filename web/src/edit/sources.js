// A lesson's own text of its files, as the site serves them (source/, at
// the site's root): the one fetch of it, for the editor, Run my version and
// Step through alike.

// {path: text} of each of `files` (paths as in the project), in their
// order; rejects with the first file the site does not give.
export async function fetchSources(files) {
  const texts = await Promise.all(
    files.map(async (file) => {
      const response = await fetch(
        new URL(`../source/${file}`, import.meta.url),
      );
      if (!response.ok)
        throw new Error(`source/${file}: HTTP ${response.status}`);
      return response.text();
    }),
  );
  return Object.fromEntries(files.map((file, at) => [file, texts[at]]));
}
