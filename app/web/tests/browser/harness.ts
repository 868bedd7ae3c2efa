import { createServer, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import type { AddressInfo } from 'node:net';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

// The built page served from 127.0.0.1 as the app serves it: assets by path, every other path the
// page itself (its router decides).
export const kDist = process.env.SELK_WEB_DIST ?? join(import.meta.dirname ?? '.', '../../dist');

const kTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.wasm': 'application/wasm',
};

export async function serveDist(): Promise<{ server: Server; origin: string }> {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent((req.url ?? '/').split('?')[0]));
    const file = path.startsWith('/assets/') ? path : '/index.html';
    try {
      const body = await readFile(join(kDist, file));
      res.writeHead(200, { 'content-type': kTypes[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return { server, origin: `http://127.0.0.1:${port}` };
}

export async function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.SELK_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
}

// One browser and one server of the built page for a whole test file: started before its first test,
// closed after its last. Read `browser` and `origin` inside tests, not at the file's top level.
export function sharedBrowser(): { readonly browser: Browser; readonly origin: string } {
  let browser: Browser | undefined;
  let server: Server | undefined;
  let origin = '';
  beforeAll(async () => {
    ({ server, origin } = await serveDist());
    browser = await launch();
  });
  afterAll(async () => {
    await browser?.close();
    server?.close();
  });
  return {
    get browser() {
      if (!browser) throw new Error('the shared browser is not started yet');
      return browser;
    },
    get origin() {
      return origin;
    },
  };
}

export type Answer = { value: unknown } | { error: string } | { hold: true } | { defer: true };

export interface Fixture {
  answers: Record<string, Answer | Answer[]>;
  onboarded?: boolean | null;
}

// Injected before the page's scripts: a bridge that records every command, answers from the
// fixture (a list is used in turn, its last entry kept) and emits events when the test asks.
export function fakeBridge(fixture: Fixture) {
  const w = window as unknown as Record<string, unknown>;
  if (fixture.onboarded !== undefined && fixture.onboarded !== null && !sessionStorage.getItem('selk.test.seeded')) {
    localStorage.setItem('selk.vantle.onboarded', String(fixture.onboarded));
    sessionStorage.setItem('selk.test.seeded', '1');
  }
  const answers: Record<string, unknown> = { ...fixture.answers };
  const calls: { command: string; args: unknown }[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const deferred: Record<string, { resolve: (v: unknown) => void; reject: (e: unknown) => void }[]> = {};
  w.__fake = {
    calls,
    answers,
    // Answers the oldest deferred call of a command.
    settle(command: string, a: { value?: unknown; error?: string }) {
      const waiting = deferred[command]?.shift();
      if (!waiting) return false;
      if (a.error !== undefined) waiting.reject(a.error);
      else waiting.resolve(a.value ?? null);
      return true;
    },
    emit(event: string, payload: unknown) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    listening(event: string) {
      return listeners.get(event)?.size ?? 0;
    },
  };
  w.selkBridge = {
    invoke(command: string, args: unknown) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      let answer = answers[command] as unknown;
      if (Array.isArray(answer)) answer = answer.length > 1 ? answer.shift() : answer[0];
      const a = answer as { value?: unknown; error?: string; hold?: boolean; defer?: boolean } | undefined;
      if (!a) return Promise.reject(`no fixture for ${command}`);
      if (a.hold) return new Promise(() => {});
      if (a.defer) return new Promise((resolve, reject) => (deferred[command] ??= []).push({ resolve, reject }));
      if (a.error !== undefined) return Promise.reject(a.error);
      return Promise.resolve(JSON.parse(JSON.stringify(a.value ?? null)));
    },
    listen(event: string, handler: (payload: unknown) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
  };
}

export async function openPage(browser: Browser, origin: string, path: string, fixture: Fixture | null, opts: { clock?: boolean } = {}) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
  // Well under the test's own limit, so that a failure names the locator it waited for.
  context.setDefaultTimeout(15000);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  // A paused clock: timers run only when the test moves the time on.
  if (opts.clock) {
    await page.clock.install({ time: new Date('2026-03-02T09:59:59Z') });
    await page.clock.pauseAt(new Date('2026-03-02T10:00:00Z'));
  }
  if (fixture) await page.addInitScript(fakeBridge, fixture);
  if (path !== 'about:blank') await page.goto(origin + path);
  return page;
}

export async function calls(page: Page, command?: string): Promise<{ command: string; args: unknown }[]> {
  const all = await page.evaluate(() => (window as unknown as { __fake: { calls: { command: string; args: unknown }[] } }).__fake.calls);
  return command ? all.filter((c) => c.command === command) : all;
}

export async function answer(page: Page, command: string, a: Answer | Answer[]) {
  await page.evaluate(([c, v]) => {
    (window as unknown as { __fake: { answers: Record<string, unknown> } }).__fake.answers[c as string] = v;
  }, [command, a] as const);
}

export async function settle(page: Page, command: string, a: { value?: unknown; error?: string }) {
  const done = await page.evaluate(
    ([c, v]) => (window as unknown as { __fake: { settle: (c: unknown, v: unknown) => boolean } }).__fake.settle(c, v),
    [command, a] as const,
  );
  if (!done) throw new Error(`no deferred ${command} to settle`);
}

export async function emit(page: Page, event: string, payload: unknown) {
  await page.evaluate(([e, p]) => (window as unknown as { __fake: { emit: (e: unknown, p: unknown) => void } }).__fake.emit(e, p), [event, payload] as const);
}

// A back end that is running and watching, with a settings view of a finished set-up.
export const kSettings = {
  setup_complete: true,
  intention: '',
  strictness: 'firm',
  decider: { provider: 'selk', model: 'selk-1' },
  judge_configured: true,
  protection: { level: 'standard' },
  seat: null,
  cloud_policy: null,
  governance: 'self',
};

export const kMonitor = {
  running: true,
  paused: false,
  holding: false,
  judge_ready: true,
  judge: { answered: true, at_ms: Date.parse('2026-03-02T09:59:40Z'), route: 'act:none', by: 'decider' },
  permission_list: [{ id: 'guardian', label: 'Guardian', required: false, granted: true, detail: null }],
  frames_attached: 1234,
  displays: 2,
  capture_keystrokes: false,
};

export const kOpenAccess = { governance: 'self', protected: false, unlocked: false, settings: {}, delayed: { enabled: false }, scheduled: { enabled: false } };

export function appFixture(over: Partial<Record<string, Answer | Answer[]>> = {}, onboarded: boolean | null = true): Fixture {
  return {
    onboarded,
    answers: {
      vantle_config_get: { value: kSettings },
      access_status: { value: kOpenAccess },
      monitor_status: { value: kMonitor },
      app_platform: { value: 'windows' },
      judge_log: { value: [] },
      ...over,
    } as Record<string, Answer | Answer[]>,
  };
}

// A household backend on the page's WebSocket: speaks just enough of its client's sync protocol
// to answer the pairing mutation and to push policy versions to a live subscription.
export interface FakeHousehold {
  mutations: { udfPath: string; args: unknown }[];
  subscriptions: { udfPath: string; args: unknown }[];
  pushPolicy(version: unknown): void;
  connected(): boolean;
}

const u64 = (n: number) => {
  const b = Buffer.alloc(8);
  b.writeBigUInt64LE(BigInt(n));
  return b.toString('base64');
};

export async function fakeHousehold(
  page: Page,
  answers: { claim?: { value: unknown } | { error: string }; policy?: unknown } = {},
): Promise<FakeHousehold> {
  const state = {
    mutations: [] as { udfPath: string; args: unknown }[],
    subscriptions: [] as { udfPath: string; args: unknown }[],
    queries: new Map<number, string>(),
    querySet: 0,
    ts: 0,
    socket: null as null | { send: (text: string) => void },
  };
  const transition = (querySet: number, modifications: unknown[]) => {
    const message = {
      type: 'Transition',
      startVersion: { querySet: state.querySet, identity: 0, ts: u64(state.ts) },
      endVersion: { querySet, identity: 0, ts: u64(state.ts + 1) },
      modifications,
    };
    state.querySet = querySet;
    state.ts += 1;
    state.socket?.send(JSON.stringify(message));
  };
  await page.routeWebSocket(/\/api\/[^/]+\/sync$/, (ws) => {
    state.socket = ws;
    ws.onMessage((text) => {
      const message = JSON.parse(String(text));
      if (message.type === 'ModifyQuerySet') {
        const updates: unknown[] = [];
        for (const m of message.modifications) {
          if (m.type !== 'Add') continue;
          state.queries.set(m.queryId, m.udfPath);
          state.subscriptions.push({ udfPath: m.udfPath, args: m.args[0] });
          updates.push({ type: 'QueryUpdated', queryId: m.queryId, value: answers.policy ?? null, logLines: [], journal: null });
        }
        transition(message.newVersion, updates);
      } else if (message.type === 'Mutation') {
        state.mutations.push({ udfPath: message.udfPath, args: message.args[0] });
        const claim = answers.claim ?? { error: 'no claim answer' };
        if ('error' in claim) {
          ws.send(JSON.stringify({ type: 'MutationResponse', requestId: message.requestId, success: false, result: claim.error, logLines: [] }));
        } else {
          ws.send(JSON.stringify({ type: 'MutationResponse', requestId: message.requestId, success: true, result: claim.value, ts: u64(state.ts + 1), logLines: [] }));
          transition(state.querySet, []);
        }
      }
    });
  });
  return {
    mutations: state.mutations,
    subscriptions: state.subscriptions,
    connected: () => state.socket !== null,
    pushPolicy(version) {
      const updates = [...state.queries.entries()]
        .filter(([, path]) => path === 'seats:getPolicy')
        .map(([queryId]) => ({ type: 'QueryUpdated', queryId, value: { policyVersion: version }, logLines: [], journal: null }));
      transition(state.querySet, updates);
    },
  };
}

// Stands in for the engine's WebAssembly build: compiles to a small pact, reads it back, and finds
// one chain problem for each line marked "altered".
const kFakeEngine = `export default async function () {
  return {
    compile_pact(text) {
      const g = JSON.parse(text);
      if (!g.intention.trim()) throw new Error('intention must not be empty');
      return JSON.stringify({ intention: g.intention, strictness: g.strictness });
    },
    describe_pact(text) { return 'You asked Selk: ' + JSON.parse(text).intention; },
    create_engine() { return { export_ledger() { return ''; }, release() {} }; },
    verify_ledger(lines) {
      return JSON.stringify(lines.split('\\n').filter((l) => l.includes('altered')).map((_, i) => ({ index: i })));
    },
  };
}`;

export async function withFakeEngine(page: Page) {
  await page.route('**/assets/selk-engine.js', (route) =>
    route.fulfill({ status: 200, contentType: 'text/javascript', body: kFakeEngine }),
  );
}

