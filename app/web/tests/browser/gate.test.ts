import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { answer, appFixture, calls, kMonitor, openPage, sharedBrowser, type Answer } from './harness';

const web = sharedBrowser();

const password = { settings: { password_enabled: true }, has_password: true };
// Stored as open (an unlock that has since run out): the request is sent and refused.
const staleOpen = { governance: 'self', protected: true, unlocked: true, unlocked_until_ms: null, ...password };
const closed = { governance: 'self', protected: true, unlocked: false, ...password };
const open = { ...closed, unlocked: true, unlocked_until_ms: null };
const refused: Answer = { error: 'locked: settings are locked' };

async function askPause(page: Page) {
  await page.getByRole('button', { name: 'Pause…' }).click();
  await page.getByRole('button', { name: '15 minutes' }).click();
}

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Unlock settings' });

describe('gate runner', () => {
  it('opens on a locked refusal, shows a wrong password, resends once after the right one', async () => {
    const page = await openPage(
      web.browser,
      web.origin,
      '/monitor',
      appFixture({
        access_status: { value: staleOpen },
        monitor_pause: [refused, { value: null }],
        access_unlock: [{ error: 'locked: that password is not right' }, { value: open }],
      }),
    );
    await askPause(page);
    await dialog(page).getByText('Pausing Selk for 15 minutes').waitFor();
    await dialog(page).getByText('Unlock to continue').waitFor();
    const field = dialog(page).getByLabel('Master password');
    await field.fill('wrong');
    await dialog(page).getByRole('button', { name: 'Unlock' }).click();
    await dialog(page).getByRole('alert').filter({ hasText: 'that password is not right' }).waitFor();
    expect(await dialog(page).getByRole('alert').textContent()).toBe('that password is not right');
    await field.fill('right');
    await dialog(page).getByRole('button', { name: 'Unlock' }).click();
    await dialog(page).waitFor({ state: 'detached' });
    await page.waitForFunction(() => (window as never as { __fake: { calls: { command: string }[] } }).__fake.calls.filter((c) => c.command === 'monitor_pause').length === 2);
    expect((await calls(page, 'monitor_pause')).map((c) => c.args)).toEqual([{ minutes: 15 }, { minutes: 15 }]);
    expect((await calls(page, 'access_unlock')).map((c) => c.args)).toEqual([
      { method: 'password', secret: 'wrong' },
      { method: 'password', secret: 'right' },
    ]);
    expect(await page.getByRole('alert').count()).toBe(0);
    await page.context().close();
  });

  it('is silent when cancelled and sends nothing more', async () => {
    const page = await openPage(web.browser, web.origin, '/monitor', appFixture({ access_status: { value: staleOpen }, monitor_pause: refused }));
    await askPause(page);
    await dialog(page).getByRole('button', { name: 'Cancel' }).click();
    await dialog(page).waitFor({ state: 'detached' });
    await page.waitForTimeout(100);
    expect(await page.getByRole('alert').count()).toBe(0);
    expect(await calls(page, 'monitor_pause')).toHaveLength(1);
    expect(await calls(page, 'access_unlock')).toHaveLength(0);
    await page.context().close();
  });

  it('opens at once, without sending, when the stored status says locked', async () => {
    const page = await openPage(web.browser, web.origin, '/monitor', appFixture({ access_status: { value: closed }, monitor_pause: { value: null } }));
    await page.waitForFunction(() => (window as never as { __fake: { calls: { command: string }[] } }).__fake.calls.some((c) => c.command === 'access_status'));
    await askPause(page);
    await dialog(page).waitFor();
    expect(await calls(page, 'monitor_pause')).toHaveLength(0);
    await page.context().close();
  });

  it('keeps "Unlock" and Enter off until the sentence guide is done', async () => {
    const sentence = {
      governance: 'self',
      protected: true,
      unlocked: false,
      settings: { sentence_enabled: true },
      has_sentence: true,
      sentence_words: ['I', 'am,', 'choosing', 'THIS'],
    };
    const page = await openPage(
      web.browser,
      web.origin,
      '/monitor',
      appFixture({ access_status: { value: sentence }, access_unlock: { value: { ...sentence, unlocked: true } }, monitor_pause: { value: null } }),
    );
    await page.waitForFunction(() => (window as never as { __fake: { calls: { command: string }[] } }).__fake.calls.some((c) => c.command === 'access_status'));
    await askPause(page);
    const box = dialog(page).getByLabel('Say your sentence as you type it');
    const unlock = dialog(page).getByRole('button', { name: 'Unlock' });
    await box.fill('i am chosing ');
    expect(await dialog(page).getByTestId('sentence-guide').textContent()).toBe('I am, choosing +1 more fix the word that doesn’t match');
    await box.fill('i am cho');
    expect(await unlock.isDisabled()).toBe(true);
    await box.press('Enter');
    expect(await calls(page, 'access_unlock')).toHaveLength(0);
    await box.fill('i am choosing this');
    expect(await dialog(page).getByTestId('sentence-guide').textContent()).toBe('I am, choosing THIS ✓ Press Enter to unlock');
    expect(await unlock.isDisabled()).toBe(false);
    await box.press('Enter');
    await dialog(page).waitFor({ state: 'detached' });
    expect((await calls(page, 'access_unlock')).map((c) => c.args)).toEqual([{ method: 'sentence', secret: 'i am choosing this' }]);
    expect(await calls(page, 'monitor_pause')).toHaveLength(1);
    await page.context().close();
  });

  it('shows only "Cancel" on the timed panel with no window coming', async () => {
    const timed = { governance: 'self', protected: true, unlocked: false, settings: {}, delayed: { enabled: false }, scheduled: { enabled: true, open: false, next_start_ms: null } };
    const page = await openPage(web.browser, web.origin, '/monitor', appFixture({ access_status: { value: timed } }));
    await page.waitForFunction(() => (window as never as { __fake: { calls: { command: string }[] } }).__fake.calls.some((c) => c.command === 'access_status'));
    await askPause(page);
    await dialog(page).getByText('No scheduled window is coming up.').waitFor();
    expect(await dialog(page).getByRole('button').allTextContents()).toEqual(['✕', 'Cancel']);
    await page.context().close();
  });
});

describe('header', () => {
  it('counts the unlocked time down and locks on request', async () => {
    const start = Date.parse('2026-03-02T10:00:00Z');
    const unlocked = { ...closed, unlocked: true, unlocked_until_ms: start + 125_000 };
    const page = await openPage(
      web.browser,
      web.origin,
      '/monitor',
      appFixture({ access_status: { value: unlocked }, access_lock: { value: closed } }),
      { clock: true },
    );
    const chip = page.locator('.chips .chip', { hasText: 'Unlocked' });
    await chip.waitFor();
    await chip.filter({ hasText: 'Unlocked · 2m 05s' }).waitFor();
    await page.clock.runFor(3000);
    await chip.filter({ hasText: 'Unlocked · 2m 02s' }).waitFor();
    await answer(page, 'access_status', { value: closed });
    await page.getByRole('button', { name: 'Lock now' }).click();
    await chip.waitFor({ state: 'detached' });
    expect(await calls(page, 'access_lock')).toHaveLength(1);
    await page.context().close();
  });

  it('says a failed status poll until one succeeds, the last status still shown', async () => {
    const page = await openPage(
      web.browser,
      web.origin,
      '/monitor',
      appFixture({ monitor_status: [{ value: kMonitor }, { error: 'the Vantle is not open yet' }] }),
      { clock: true },
    );
    const stale = page.getByTestId('status-stale');
    await page.getByTestId('status-chip').filter({ hasText: 'Watching' }).waitFor();
    await page.clock.runFor(2000);
    await stale.waitFor();
    expect(await stale.textContent()).toBe('Not updated');
    expect(await stale.getAttribute('title')).toBe('the Vantle is not open yet');
    expect(await page.getByTestId('status-chip').textContent()).toBe('Watching');
    await answer(page, 'monitor_status', { value: kMonitor });
    await page.clock.runFor(2000);
    await stale.waitFor({ state: 'detached' });
    await page.context().close();
  });

  it('shows why "Lock now" failed', async () => {
    const start = Date.parse('2026-03-02T10:00:00Z');
    const unlocked = { ...closed, unlocked: true, unlocked_until_ms: start + 125_000 };
    const page = await openPage(
      web.browser,
      web.origin,
      '/monitor',
      appFixture({ access_status: { value: unlocked }, access_lock: { error: 'the guardian did not answer' } }),
      { clock: true },
    );
    await page.getByRole('button', { name: 'Lock now' }).click();
    await page.getByRole('alert').filter({ hasText: 'the guardian did not answer' }).waitFor();
    await page.context().close();
  });

  it('names the household that manages the device', async () => {
    const page = await openPage(web.browser, web.origin, '/monitor', appFixture({ access_status: { value: { governance: 'cloud', cloud: { garden_name: 'The Parks' } } } }));
    const chip = page.getByText('Managed by The Parks');
    await chip.waitFor();
    expect(await chip.getAttribute('title')).toBe('Changes to Selk on this device are made in the Selk Portal.');
    await page.context().close();
  });
});
