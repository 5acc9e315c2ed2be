// Builds the notices of the open-source components that end up in the program: the npm
// packages inside the script bundle and the C++ libraries the server links. The C++ list is
// read from the build files (the DEPS of every module), each library is traced to its Debian
// package, and that package's copyright file supplies the licence text.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';

function lauf(befehl, args) {
  try {
    return execFileSync(befehl, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch (e) {
    // dpkg -S exits non-zero when one of several files is unknown; the rest is still good.
    return typeof e?.stdout === 'string' ? e.stdout.trim() : '';
  }
}

function lizenzDatei(ordner) {
  for (const name of readdirSync(ordner)) {
    if (/^(licen[cs]e|copying|notice)(\.|$)/i.test(name)) return readFileSync(join(ordner, name), 'utf8').trim();
  }
  return '';
}

/** npm packages of the module ids that went into the bundle. */
export function npmPakete(modulIds) {
  const ordner = new Map();
  for (const id of modulIds) {
    const m = /^(.*\/node_modules\/)((?:@[^/]+\/)?[^/]+)\//.exec(id.replace(/\\/g, '/'));
    if (m) ordner.set(m[2], m[1] + m[2]);
  }
  return [...ordner.entries()].sort(([a], [b]) => a.localeCompare(b)).map(([name, pfad]) => {
    const pkg = JSON.parse(readFileSync(join(pfad, 'package.json'), 'utf8'));
    return { name, version: pkg.version, lizenz: pkg.license ?? '', text: lizenzDatei(pfad) };
  });
}

/** The external libraries named as DEPS of the modules under src/. */
export function cppBibliotheken(wurzel) {
  const dateien = [join(wurzel, 'CMakeLists.txt')];
  const src = join(wurzel, 'src');
  if (existsSync(src)) {
    for (const d of readdirSync(src)) {
      const f = join(src, d, 'CMakeLists.txt');
      if (existsSync(f)) dateien.push(f);
    }
  }
  const text = dateien.map((f) => readFileSync(f, 'utf8')).join('\n');
  const pkgModule = new Map();
  for (const m of text.matchAll(/pkg_check_modules\((\w+)[^)]*IMPORTED_TARGET\s+([\w.+-]+)/g)) pkgModule.set(m[1], m[2]);
  const bibliotheken = new Map();
  for (const m of text.matchAll(/find_library\((\w+)\s+([\w.+-]+)/g)) bibliotheken.set(m[1], m[2]);
  const ziele = new Set();
  for (const m of text.matchAll(/tavo_modul\(\w+([^)]*)\)/g)) {
    const deps = / DEPS\s+([^)]*?)(?:\s+TESTDEPS|$)/s.exec(m[1]);
    if (!deps) continue;
    for (const t of deps[1].split(/\s+/)) if (t && !t.startsWith('tavo_') && !t.startsWith('Threads')) ziele.add(t);
  }
  const dateienJeZiel = [];
  for (const z of ziele) {
    let datei = '';
    if (z.startsWith('PkgConfig::')) datei = pcDatei(pkgModule.get(z.slice(11)));
    else if (z.startsWith('${')) datei = bibliothekDatei(bibliotheken.get(z.slice(2, -1)));
    else {
      const ns = z.split('::')[0].toLowerCase();
      datei = pcDatei(ns) || pcDatei('lib' + ns) || pcDatei(ns === 'openssl' ? 'libssl' : '');
    }
    dateienJeZiel.push({ ziel: z, datei });
  }
  // One dpkg call for all files: each call costs most of a second.
  const paketVon = new Map();
  const gesucht = dateienJeZiel.map((x) => x.datei).filter(Boolean);
  if (gesucht.length) {
    for (const zeile of lauf('dpkg', ['-S', ...gesucht]).split('\n')) {
      const m = /^([^:,\s]+)(?::[^:]+)?: (.+)$/.exec(zeile);
      if (m) paketVon.set(m[2], m[1]);
    }
  }
  const pakete = new Map();
  for (const { ziel, datei } of dateienJeZiel) {
    const paket = paketVon.get(datei) ?? '';
    const schluessel = paket || ziel;
    if (pakete.has(schluessel)) continue;
    const version = paket ? lauf('dpkg-query', ['-W', '-f=${Version}', paket]) : '';
    const copyright = paket ? join('/usr/share/doc', paket, 'copyright') : '';
    const text = copyright && existsSync(copyright) ? readFileSync(copyright, 'utf8').trim() : '';
    pakete.set(schluessel, { name: paket || ziel, version, lizenz: '', text });
  }
  return [...pakete.values()].sort((a, b) => a.name.localeCompare(b.name));
}

function pcDatei(modul) {
  if (!modul) return '';
  const ordner = lauf('pkg-config', ['--variable=pcfiledir', modul]);
  return ordner && existsSync(join(ordner, modul + '.pc')) ? join(ordner, modul + '.pc') : '';
}

function bibliothekDatei(name) {
  if (!name) return '';
  for (const ordner of ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib', '/usr/local/lib']) {
    for (const endung of ['.so', '.a']) {
      const f = join(ordner, 'lib' + name + endung);
      if (existsSync(f)) return f;
    }
  }
  return '';
}

export function hinweisText(npm, cpp) {
  const teil = (titel, liste) =>
    [`== ${titel} ==`, ''].concat(
      liste.map((p) =>
        [`--- ${p.name}${p.version ? ' ' + p.version : ''}${p.lizenz ? ' (' + p.lizenz + ')' : ''}`, '', p.text || '(Lizenztext liegt dem Paket bei.)', ''].join('\n'),
      ),
    );
  return [
    'Taktora – Hinweise zu Open-Source-Komponenten',
    '',
    'Taktora enthält die folgenden Komponenten Dritter. Wir danken ihren Autorinnen und Autoren.',
    '',
    ...teil('Web-App (npm-Pakete im Skript)', npm),
    ...teil('Server (eingebundene C++-Bibliotheken)', cpp),
  ].join('\n');
}

export const projektWurzel = dirname(dirname(dirname(new URL(import.meta.url).pathname)));
