// The runtimes' source entry derived from a machine's apt sources, in both
// of apt's formats: the Debian archive's entry is the one taken (not the
// security archive's, another vendor's or a disabled one), with its URIs
// and key, for the suites asked for.

import assert from "node:assert/strict";
import { test } from "node:test";
import {
  debianArchive,
  readDeb822,
  readOneLine,
  sourceEntry,
} from "../../web/build/apt_sources.mjs";

const KEY = "/usr/share/keyrings/debian-archive-keyring.gpg";
const cases = [
  {
    name: "deb822: the release's entry, after security's and a comment",
    read: readDeb822,
    text: `Types: deb
# a snapshot: http://mirror.example/archive/debian-security/20250520T000000Z
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: ${KEY}

Types: deb
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: ${KEY}
`,
    uris: ["http://mirror.example/debian"],
    signedBy: KEY,
  },
  {
    name: "deb822: a disabled entry and another vendor's are passed over",
    read: readDeb822,
    text: `Types: deb
URIs: http://first.example/debian
Suites: bookworm
Components: main
Enabled: no
Signed-By: ${KEY}

Types: deb
URIs: http://vendor.example/repo
Suites: nodistro
Components: main
Signed-By: /usr/share/keyrings/vendor.gpg

types: deb deb-src
uris: http://second.example/debian http://third.example/debian
suites: trixie
components: main contrib
`,
    uris: ["http://second.example/debian", "http://third.example/debian"],
    signedBy: null,
  },
  {
    name: "one-line: signed-by among the options, after security's",
    read: readOneLine,
    text: `# the security archive
deb [arch=amd64 signed-by=${KEY}] http://mirror.example/debian-security bookworm-security main
deb [arch=amd64 signed-by=${KEY}] http://mirror.example/debian bookworm main contrib # the release
`,
    uris: ["http://mirror.example/debian"],
    signedBy: KEY,
  },
  {
    name: "one-line: no options, trusted by the keyring folder",
    read: readOneLine,
    text: "deb http://mirror.example/debian bookworm main\n",
    uris: ["http://mirror.example/debian"],
    signedBy: null,
  },
  {
    name: "one-line: no release's entry",
    read: readOneLine,
    text: "deb http://mirror.example/debian-security bookworm-security main\n",
    uris: null,
  },
];

test("the Debian archive's entry in each format", () => {
  for (const { name, read, text, uris, signedBy } of cases) {
    const archive = debianArchive(read(text));
    if (uris === null) {
      assert.equal(archive, null, name);
      continue;
    }
    assert.deepEqual(archive.uris, uris, name);
    assert.equal(archive.signedBy, signedBy, name);
  }
});

test("the source entry names the archive's URIs, key and the suites", () => {
  const [archive] = readDeb822(cases[0].text).slice(1);
  assert.equal(
    sourceEntry(archive, ["sid", "trixie-backports"]),
    `Types: deb-src
URIs: http://mirror.example/debian
Suites: sid trixie-backports
Components: main
Signed-By: ${KEY}
`,
  );
  const unsigned = debianArchive(readOneLine(cases[3].text));
  assert.doesNotMatch(sourceEntry(unsigned, ["sid"]), /Signed-By/);
});

test("an inline key keeps its continuation lines", () => {
  const [entry] = readDeb822(`Types: deb
URIs: http://mirror.example/debian
Suites: bookworm
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBF
 -----END PGP PUBLIC KEY BLOCK-----
`);
  assert.match(
    sourceEntry(entry, ["sid"]),
    /\nSigned-By: \n -----BEGIN PGP PUBLIC KEY BLOCK-----\n \.\n mQINBF\n -----END PGP PUBLIC KEY BLOCK-----\n$/,
  );
});
