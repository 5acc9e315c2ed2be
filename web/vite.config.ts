/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { Resvg } from '@resvg/resvg-js';
import { defineConfig, type Plugin } from 'vite';
// @ts-ignore: plain JavaScript helper shared with the notices check
import { cppBibliotheken, hinweisText, npmPakete, projektWurzel } from './scripts/hinweise.mjs';

const THEMA = '#008080';

function png(svg: string, breite: number): Uint8Array {
  return new Resvg(svg, { fitTo: { mode: 'width', value: breite } }).render().asPng();
}

// The maskable icon keeps its picture inside the inner 80 % (the safe zone) on a full square.
function maskierbar(svg: string): string {
  const inhalt = svg.replace(/^[\s\S]*?<svg[^>]*>/, '').replace(/<\/svg>\s*$/, '');
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512"><rect width="512" height="512" fill="${THEMA}"/><g transform="translate(51.2 51.2) scale(0.8)">${inhalt}</g></svg>`;
}

// Icons from the one SVG and the notices of the components, written with every build.
function dateienErzeugen(): Plugin {
  return {
    name: 'tavo-dateien',
    apply: 'build',
    generateBundle(_, bundle) {
      const svg = readFileSync(new URL('./icon.svg', import.meta.url), 'utf8');
      const icons: [string, string, number][] = [
        ['icons/icon-32.png', svg, 32],
        ['icons/apple-touch-icon.png', maskierbar(svg), 180],
        ['icons/icon-192.png', svg, 192],
        ['icons/icon-512.png', svg, 512],
        ['icons/icon-maskable-512.png', maskierbar(svg), 512],
      ];
      for (const [name, quelle, breite] of icons) {
        this.emitFile({ type: 'asset', fileName: name, source: png(quelle, breite) });
      }
      const ids: string[] = [];
      for (const teil of Object.values(bundle)) if (teil.type === 'chunk') ids.push(...Object.keys(teil.modules));
      this.emitFile({
        type: 'asset',
        fileName: 'lizenzen.txt',
        source: hinweisText(npmPakete(ids), cppBibliotheken(projektWurzel)),
      });
    },
  };
}

export default defineConfig({
  plugins: [dateienErzeugen()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    target: 'es2020',
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
