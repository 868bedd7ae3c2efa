import { describe, expect, it } from 'vitest';
import { appFixture, calls, emit, kSettings, openPage, sharedBrowser, type Answer, withFakeEngine } from './harness';

const web = sharedBrowser();

async function open(path: string, over: Record<string, Answer | Answer[]>) {
  const page = await openPage(web.browser, web.origin, 'about:blank', null);
  await withFakeEngine(page);
  const fixture = appFixture({
    vantle_config_get: { value: { ...kSettings, intention: 'Stay on my coursework.' } },
    engine_state: { value: { mode: 'self' } },
    ...over,
  });
  const { fakeBridge } = await import('./harness');
  await page.addInitScript(fakeBridge, fixture);
  await page.goto(web.origin + path);
  return page;
}

const line = (seq: number, payload: unknown, mark = '') =>
  JSON.stringify({ seq, prev_hash: '0'.repeat(64), hash: `${mark}${'ab'.repeat(32)}`.slice(0, 64), payload });

describe('Record', () => {
  it('fills from the app’s export and says when the chain was altered', async () => {
    const exported = [
      line(0, { kind: 'verdict', verdict: { action: 'cover', reason: 'Gambling site' }, episode_id: 'e1', rung: 2 }),
      line(1, { kind: 'episode', episode: { app: 'Browser', title: 'Cards', rung: 2 } }, 'altered'),
    ].join('\n');
    const page = await open('/episodes/ledger', { engine_export_ledger: { value: exported } });
    await page.getByTestId('record-check').filter({ hasText: 'Record altered (1 problem)' }).waitFor();
    // A table: each entry's sequence and kind, hash and summary in columns of their own.
    const cells = await page.getByTestId('ledger-rows').locator('tr').evaluateAll((rows) =>
      rows.map((r) => Array.from(r.children).map((c) => c.textContent)),
    );
    expect(cells).toEqual([
      ['#0 · verdict', 'abababababab…', 'cover · Gambling site'],
      ['#1 · episode', 'alteredababa…', 'Browser · Cards · rung 2'],
    ]);
    expect(await calls(page, 'engine_create')).toHaveLength(0);
    await page.getByRole('button', { name: 'Export record' }).click();
    expect(await page.getByTestId('export').textContent()).toBe(exported);
    await page.context().close();
  });

  it('creates the app’s engine only when it has none, and shows an empty export as "(empty)"', async () => {
    const page = await open('/episodes/ledger', {
      engine_state: { error: 'engine not created' },
      engine_create: { value: null },
      engine_export_ledger: { value: '' },
    });
    await page.getByTestId('record-check').filter({ hasText: 'Record intact' }).waitFor();
    await page.getByRole('button', { name: 'Export record' }).click();
    await page.getByTestId('export').filter({ hasText: '(empty)' }).waitFor();
    const created = await calls(page, 'engine_create');
    expect(created.length).toBeGreaterThanOrEqual(1);
    expect(created[0].args).toEqual({ pact: { intention: 'Stay on my coursework.', strictness: 'firm' } });
    await page.context().close();
  });

  it('reads the record again after a verdict arrives', async () => {
    const page = await open('/episodes/ledger', { engine_export_ledger: { value: '' } });
    await page.getByText('No ledger entries yet this session. They are written as episodes resolve.').waitFor();
    const before = (await calls(page, 'engine_export_ledger')).length;
    await emit(page, 'monitor://intervention', { episode: { episode_id: 'e1' }, verdict: { action: 'none' } });
    await page.waitForFunction(
      (n) => (window as never as { __fake: { calls: { command: string }[] } }).__fake.calls.filter((c) => c.command === 'engine_export_ledger').length > n,
      before,
    );
    await page.context().close();
  });
});

describe('Decisions', () => {
  it('totals the session and filters it', async () => {
    const page = await open('/episodes', {});
    await page.getByText('Nothing yet this session').waitFor();
    const ep = (id: string, duration: number) => ({ episode_id: id, start_time: 1, end_time: 2, duration_ms: duration, frozen: false, app: 'Browser' });
    await page.waitForFunction(() => (window as never as { __fake: { listening: (e: string) => number } }).__fake.listening('monitor://intervention') > 0);
    await emit(page, 'monitor://intervention', { episode: ep('a', 30_000), verdict: { action: 'nudge', reason: 'Off task' }, intervention: { rung: 1 } });
    await emit(page, 'monitor://intervention', { episode: ep('b', 95_000), verdict: { action: 'cover', reason: 'Blocked site' }, intervention: { rung: 2 } });
    await emit(page, 'monitor://intervention', { episode: ep('c', 5_000), verdict: { action: 'none' }, intervention: { rung: 0 } });
    await page.getByTestId('totals').filter({ hasText: '2 min 5 s' }).waitFor();
    expect(await page.getByTestId('totals').locator('dd').allTextContents()).toEqual(['3', '2 · 2 min 5 s', '0']);
    await page.getByRole('button', { name: 'Quiet' }).click();
    expect(await page.getByTestId('decision-rows').locator('li').count()).toBe(1);
    await page.getByRole('button', { name: 'Stepped in' }).click();
    expect(await page.getByTestId('decision-rows').locator('li .chip').allTextContents()).toEqual(['Covered', 'Reminder']);
    await page.context().close();
  });
});

describe('What Selk sees', () => {
  it('reads the active guidelines back', async () => {
    const page = await open('/visibility', {});
    await page.getByTestId('read-back').filter({ hasText: 'You asked Selk: Stay on my coursework.' }).waitFor();
    expect(await page.getByTestId('household').count()).toBe(0);
    await page.context().close();
  });
});
