// The machine's apt sources read as entries, and the source entry that the
// runtimes' fetch derives from them: the Debian archive's own URIs and key,
// so that no host is written down here. Both of apt's formats are read: the
// deb822 stanzas of sources.list.d/*.sources and the one-line entries of
// sources.list (and sources.list.d/*.list).

// Each entry as {types, uris, suites, components, signedBy}; signedBy is
// null where the entry names no key (apt then trusts its keyring folder).
export function readDeb822(text) {
  const entries = [];
  for (const stanza of text.split(/\n[ \t]*\n/)) {
    const fields = {};
    let last = null;
    for (const line of stanza.split("\n")) {
      if (/^\s*#/.test(line) || !line.trim()) continue;
      // A continuation line (an inline key, say) belongs to the field above.
      if (/^\s/.test(line) && last) {
        fields[last] += `\n${line.trim()}`;
        continue;
      }
      const at = line.indexOf(":");
      if (at < 0) continue;
      last = line.slice(0, at).trim().toLowerCase();
      fields[last] = line.slice(at + 1).trim();
    }
    if (!fields.types || !fields.uris || !fields.suites) continue;
    if (/^(no|false|disabled)$/i.test(fields.enabled ?? "")) continue;
    const words = (name) => (fields[name] ?? "").split(/\s+/).filter(Boolean);
    entries.push({
      types: words("types"),
      uris: words("uris"),
      suites: words("suites"),
      components: words("components"),
      signedBy: fields["signed-by"] ?? null,
    });
  }
  return entries;
}

export function readOneLine(text) {
  const entries = [];
  for (const raw of text.split("\n")) {
    const line = raw.replace(/#.*/, "").trim();
    const match = line.match(/^(deb|deb-src)\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)(.*)$/);
    if (!match) continue;
    const [, type, options = "", uri, suite, rest] = match;
    const signed = options.match(/(?:^|\s)signed-by=(\S+)/);
    entries.push({
      types: [type],
      uris: [uri],
      suites: [suite],
      components: rest.split(/\s+/).filter(Boolean),
      signedBy: signed ? signed[1] : null,
    });
  }
  return entries;
}

// The Debian archive's entry: one of a release's own suite (a bare
// codename; security and updates are suites with a suffix), signed by
// Debian's archive keyring or by the machine's trusted keys.
export function debianArchive(entries) {
  return (
    entries.find(
      (entry) =>
        entry.suites.some((suite) => /^[a-z]+$/.test(suite)) &&
        (entry.signedBy === null || /debian-archive/.test(entry.signedBy)),
    ) ?? null
  );
}

// A deb822 source entry of that archive for the suites given.
export function sourceEntry(archive, suites) {
  const lines = [
    "Types: deb-src",
    `URIs: ${archive.uris.join(" ")}`,
    `Suites: ${suites.join(" ")}`,
    "Components: main",
  ];
  if (archive.signedBy !== null)
    lines.push(
      `Signed-By: ${archive.signedBy.split("\n").join("\n ")}`,
    );
  return lines.join("\n") + "\n";
}
