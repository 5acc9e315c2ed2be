// Test fixtures: an in-memory device storage, a settable clock and a real HTTP server on a
// loopback port whose answers each test decides.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { setzeBasis } from './api';
import { setzeAblage, type Ablage } from './speicher';
import { setzeUhr } from './uhr';

export function speicherImRam(): Map<string, string> {
  const m = new Map<string, string>();
  const a: Ablage = {
    getItem: (k) => m.get(k) ?? null,
    setItem: (k, v) => void m.set(k, v),
    removeItem: (k) => void m.delete(k),
    key: (i) => [...m.keys()][i] ?? null,
    get length() {
      return m.size;
    },
  };
  setzeAblage(a);
  return m;
}

export function uhr(start: number) {
  const u = { ms: start };
  setzeUhr(() => u.ms);
  return u;
}

export interface Anfrage {
  methode: string;
  pfad: string;
  body: any;
}

export type Antworter = (a: Anfrage, res: ServerResponse) => void | Promise<void>;

export async function server(antworter: Antworter) {
  const anfragen: Anfrage[] = [];
  const s = createServer(async (req: IncomingMessage, res: ServerResponse) => {
    let text = '';
    for await (const teil of req) text += teil;
    const a = { methode: req.method ?? '', pfad: req.url ?? '', body: text ? JSON.parse(text) : undefined };
    anfragen.push(a);
    await antworter(a, res);
  });
  await new Promise<void>((fertig) => s.listen(0, '127.0.0.1', fertig));
  const port = (s.address() as AddressInfo).port;
  setzeBasis(`http://127.0.0.1:${port}`);
  return {
    anfragen,
    port,
    schliessen: () =>
      new Promise<void>((fertig) => {
        s.closeAllConnections();
        s.close(() => fertig());
      }),
  };
}

export function json(res: ServerResponse, status: number, wert?: unknown): void {
  if (wert === undefined) {
    res.writeHead(status);
    res.end();
    return;
  }
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
  res.end(JSON.stringify(wert));
}

/** A loopback port with nothing listening. */
export async function toterPort(): Promise<number> {
  const s = createServer();
  await new Promise<void>((fertig) => s.listen(0, '127.0.0.1', fertig));
  const port = (s.address() as AddressInfo).port;
  await new Promise<void>((fertig) => s.close(() => fertig()));
  return port;
}
