import { describe, expect, it } from 'vitest';
import { appFixture, emit, openPage, sharedBrowser } from './harness';

const web = sharedBrowser();

const pathOf = (url: string) => new URL(url).pathname;

describe('routes', () => {
  it.each([
    ['/', true, '/monitor'],
    ['/', false, '/setup'],
    ['/ledger', true, '/episodes/ledger'],
    ['/settings/model', true, '/settings/judge'],
    ['/episodes', false, '/setup'],
  ])('%s with the stored flag %s goes to %s', async (path, onboarded, want) => {
    const page = await openPage(web.browser, web.origin, path, appFixture({ vantle_config_get: { hold: true } }, onboarded));
    await page.waitForURL((u) => pathOf(u.href) === want);
    await page.context().close();
  });

  it('leaves Home for the wizard when the settings say set-up is not complete', async () => {
    const page = await openPage(
      web.browser,
      web.origin,
      '/monitor',
      appFixture({ vantle_config_get: { value: { setup_complete: false, intention: '' } } }, true),
    );
    await page.waitForURL((u) => pathOf(u.href) === '/setup');
    await page.context().close();
  });

  it('follows a navigate event only when it names a path', async () => {
    const page = await openPage(web.browser, web.origin, '/monitor', appFixture());
    await page.getByRole('heading', { name: 'Home' }).waitFor();
    await page.waitForFunction(() => (window as never as { __fake: { listening: (e: string) => number } }).__fake.listening('vantle://navigate') > 0);
    await emit(page, 'vantle://navigate', 'settings');
    await emit(page, 'vantle://navigate', 42);
    await page.waitForTimeout(100);
    expect(pathOf(page.url())).toBe('/monitor');
    await emit(page, 'vantle://navigate', '/settings');
    await page.waitForURL((u) => pathOf(u.href) === '/settings');
    await page.context().close();
  });
});

describe('intervention events', () => {
  it('add a row only for a verdict with its episode, rung 0 included', async () => {
    const page = await openPage(web.browser, web.origin, '/monitor', appFixture());
    await page.getByText('Nothing yet').waitFor();
    await page.waitForFunction(() => (window as never as { __fake: { listening: (e: string) => number } }).__fake.listening('monitor://intervention') > 0);
    const episode = { episode_id: 'e1', start_time: 1, end_time: 2, duration_ms: 1, frozen: false, app: 'Browser' };
    await emit(page, 'monitor://intervention', { episode, intervention: { rung: 2 } });
    await emit(page, 'monitor://intervention', { kind: 'release', episode, verdict: { action: 'cover', reason: 'x' }, intervention: { rung: 2 } });
    await emit(page, 'monitor://intervention', {
      episode: { ...episode, episode_id: 'e2' },
      verdict: { action: 'nudge', reason: 'Back to the coursework.' },
      intervention: { rung: 0 },
    });
    await page.getByText('Back to the coursework.').waitFor();
    expect(await page.locator('.home .rows li').count()).toBe(1);
    await page.context().close();
  });
});

describe('web preview', () => {
  it('shows the preview status and banner and keeps the header once onboarded', async () => {
    const context = await web.browser.newContext();
    await context.addInitScript(() => localStorage.setItem('selk.vantle.onboarded', 'true'));
    const page = await context.newPage();
    await page.goto(web.origin + '/');
    await page.waitForURL((u) => pathOf(u.href) === '/monitor');
    expect(await page.getByTestId('status-chip').textContent()).toBe('Preview');
    await page.getByTestId('preview-banner').waitFor();
    expect(await page.getByText('Details appear in the installed app.').count()).toBe(1);
    expect(await page.getByRole('button', { name: 'Pause…' }).count()).toBe(0);
    await context.close();
  });
});
