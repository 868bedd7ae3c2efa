import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { answer, appFixture, calls, kMonitor, openPage, settle, sharedBrowser } from './harness';

const web = sharedBrowser();

const sent = (page: Page, command: string, n: number) =>
  page.waitForFunction(
    ([c, k]) => (window as never as { __fake: { calls: { command: string }[] } }).__fake.calls.filter((x) => x.command === c).length >= (k as number),
    [command, n] as const,
  );

describe('Home', () => {
  it('shows a running monitor as watching, with what it last did', async () => {
    const page = await openPage(web.browser, web.origin, '/monitor', appFixture(), { clock: true });
    await page.getByTestId('status-label').filter({ hasText: 'Watching' }).waitFor();
    expect(await page.getByTestId('status-sentence').textContent()).toBe('Selk steps in only when the screen breaks the guidelines.');
    expect(await page.getByTestId('protection-line').textContent()).toBe('Standard protection');
    expect(await page.getByTestId('doing-line').textContent()).toBe('Last checked 20 s ago · Nothing to do.');
    expect(await page.getByTestId('status-chip').textContent()).toBe('Watching');
    await page.context().close();
  });

  it('waits for the first check while the monitor has judged nothing', async () => {
    const empty = { answered: false, at_ms: 0, by: '', route: '', error: null, code: null };
    const page = await openPage(web.browser, web.origin, '/monitor', appFixture({ monitor_status: { value: { ...kMonitor, judge: empty } } }));
    await page.getByTestId('status-label').filter({ hasText: 'Watching' }).waitFor();
    expect(await page.getByTestId('doing-line').textContent()).toBe('Waiting for the first check.');
    await page.context().close();
  });

  it('starts a stopped monitor and reads its status again', async () => {
    const page = await openPage(
      web.browser,
      web.origin,
      '/monitor',
      appFixture({ monitor_status: { value: { ...kMonitor, running: false, paused: true } }, monitor_start: { value: kMonitor } }),
    );
    await page.getByTestId('status-label').filter({ hasText: 'Selk is not watching' }).waitFor();
    const before = (await calls(page, 'monitor_status')).length;
    await page.getByRole('button', { name: 'Start' }).click();
    await sent(page, 'monitor_start', 1);
    await sent(page, 'monitor_status', before + 1);
    await page.context().close();
  });

  it('keeps Start disabled while its start is under way', async () => {
    const page = await openPage(
      web.browser,
      web.origin,
      '/monitor',
      appFixture({ monitor_status: { value: { ...kMonitor, running: false } }, monitor_start: { defer: true } }),
    );
    const start = page.getByRole('button', { name: 'Start' });
    await start.click();
    await sent(page, 'monitor_start', 1);
    expect(await start.isDisabled()).toBe(true);
    await start.click({ force: true });
    expect((await calls(page, 'monitor_start')).length).toBe(1);
    await settle(page, 'monitor_start', { value: kMonitor });
    await page.waitForFunction(() => !(document.querySelector('.status-card button') as HTMLButtonElement | null)?.disabled);
    expect((await calls(page, 'monitor_start')).length).toBe(1);
    await page.context().close();
  });

  it('shows a start failure under the card without its refusal word', async () => {
    const page = await openPage(
      web.browser,
      web.origin,
      '/monitor',
      appFixture({ monitor_status: { value: { ...kMonitor, running: false } }, monitor_start: { error: 'managed: the household keeps Selk stopped' } }),
    );
    await page.getByRole('button', { name: 'Start' }).click();
    await page.getByRole('alert').filter({ hasText: 'the household keeps Selk stopped' }).waitFor();
    expect(await page.getByRole('alert').textContent()).toBe('the household keeps Selk stopped');
    await page.context().close();
  });

  it.each([
    [false, 'Only The Parks can pause Selk on this device.', null],
    [true, null, 'Pause for 15 minutes'],
  ])('on a household device with local pause %s', async (allowed, text, button) => {
    const access = { governance: 'cloud', cloud: { garden_name: 'The Parks', allow_local_pause: allowed } };
    const page = await openPage(web.browser, web.origin, '/monitor', appFixture({ access_status: { value: access }, monitor_pause: { value: null } }));
    await page.getByText('Managed by The Parks').waitFor();
    expect(await page.getByRole('button', { name: 'Pause…' }).count()).toBe(0);
    if (text) {
      await page.getByText(text).waitFor();
      expect(await page.getByRole('button', { name: /^Pause/ }).count()).toBe(0);
    }
    if (button) {
      await page.getByRole('button', { name: button }).click();
      await sent(page, 'monitor_pause', 1);
      expect((await calls(page, 'monitor_pause'))[0].args).toEqual({ minutes: 15 });
    }
    await page.context().close();
  });

  it('turns the frame preview on, polls the frame, and turns it off again', async () => {
    const page = await openPage(
      web.browser,
      web.origin,
      '/monitor',
      appFixture({
        monitor_preview_set: { value: null },
        monitor_current_frame: [{ value: { available: false } }, { value: { available: true, jpeg_b64: '/9j/4AAQ' } }],
      }),
      { clock: true },
    );
    await page.getByText('Details', { exact: true }).click();
    await page.getByRole('switch', { name: 'Show what Selk sees' }).check();
    await sent(page, 'monitor_current_frame', 1);
    await page.getByText('Nothing to show yet.').waitFor();
    await page.clock.runFor(2000);
    await sent(page, 'monitor_current_frame', 2);
    const image = page.getByAltText('The last screen checked');
    await image.waitFor();
    expect(await image.getAttribute('src')).toBe('data:image/jpeg;base64,/9j/4AAQ');
    await page.getByRole('switch', { name: 'Show what Selk sees' }).uncheck();
    await sent(page, 'monitor_preview_set', 2);
    expect((await calls(page, 'monitor_preview_set')).map((c) => c.args)).toEqual([{ enabled: true }, { enabled: false }]);
    expect(await image.count()).toBe(0);
    await page.context().close();
  });

  it('says why the frame preview could not be turned on or read', async () => {
    const page = await openPage(
      web.browser,
      web.origin,
      '/monitor',
      appFixture({
        monitor_preview_set: { error: 'the preview is off in this build' },
        monitor_current_frame: { error: 'no frame yet' },
      }),
      { clock: true },
    );
    await page.getByText('Details', { exact: true }).click();
    await page.getByRole('switch', { name: 'Show what Selk sees' }).check();
    await page.getByText('the preview is off in this build').waitFor();
    await page.getByRole('status').filter({ hasText: 'no frame yet' }).waitFor();
    await page.context().close();
  });

  it('sends each test step-in and reads the judge log', async () => {
    const entry = { seq: 4, at_ms: Date.parse('2026-03-02T09:59:00Z'), layer: 'decide', outcome: 'quiet', latency_ms: 41, app: 'Browser', title: 'News', trigger: 'focus changed', message: 'Looks fine', error: null };
    const page = await openPage(web.browser, web.origin, '/monitor', appFixture({ enforcement_test: { value: null }, enforcement_release: { value: null }, judge_log: { value: [entry] } }));
    await page.getByText('Details', { exact: true }).click();
    await page.getByText('Decision model · quiet').waitFor();
    await page.getByText('Browser — News · focus changed').waitFor();
    await page.getByText('“Looks fine”').waitFor();
    for (const name of ['A reminder', 'A cover', 'A short lock', 'Lift it']) await page.getByRole('button', { name, exact: true }).click();
    await sent(page, 'enforcement_release', 1);
    expect((await calls(page, 'enforcement_test')).map((c) => c.args)).toEqual([
      { rung: 1, reason: null },
      { rung: 2, reason: null },
      { rung: 3, reason: null },
    ]);
    expect((await calls(page, 'judge_log'))[0].args).toEqual({ since: 0, limit: 200 });
    await page.context().close();
  });
});

describe('Windows permissions panel', () => {
  it('is ready with only an optional service row not granted, and says it retries when the read fails', async () => {
    const missing = { ...kMonitor, permission_list: [{ id: 'capture', label: 'Screen capture', required: true, granted: false, detail: 'Capture failed.' }] };
    const page = await openPage(web.browser, web.origin, '/monitor', appFixture({ monitor_status: { value: missing } }));
    await page.getByRole('button', { name: 'Fix' }).click();
    const panel = page.getByTestId('permission-panel');
    await panel.getByText('Windows usually needs no extra permissions. Check the service status below.').waitFor();
    await panel.getByText('Needed').waitFor();
    expect(await panel.getAttribute('data-ready')).toBe('false');
    await answer(page, 'monitor_status', {
      value: { ...kMonitor, permission_list: [{ id: 'guardian', label: 'Guardian', required: true, granted: false, detail: null }] },
    });
    await panel.getByText('Selk service').waitFor({ timeout: 5000 });
    await panel.getByText('Restarts Selk if it is closed and reports changes.').waitFor();
    await panel.getByText('Optional').waitFor();
    expect(await panel.getAttribute('data-ready')).toBe('true');
    await answer(page, 'monitor_status', { error: 'the Vantle is not open yet' });
    await panel.getByText('Can’t confirm the Windows service status. Retrying automatically…').waitFor({ timeout: 5000 });
    expect(await panel.getAttribute('data-ready')).toBe('false');
    await page.context().close();
  });
});
