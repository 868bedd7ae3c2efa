import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { answer, appFixture, calls, fakeBridge, fakeHousehold, kMonitor, openPage, sharedBrowser, type Answer, withFakeEngine } from './harness';

const web = sharedBrowser();

const fresh = { setup_complete: false, intention: '', strictness: 'firm', governance: 'self', protection: null, decider: { provider: 'sorvane', configured: false }, has_password: false, has_sentence: false, access: {} };

async function open(over: Record<string, Answer | Answer[]> = {}, claim?: { value: unknown } | { error: string }) {
  const page = await openPage(web.browser, web.origin, 'about:blank', null);
  await withFakeEngine(page);
  const household = await fakeHousehold(page, { claim, policy: { policyVersion: 1 } });
  await page.addInitScript(
    fakeBridge,
    appFixture(
      {
        vantle_config_get: { value: fresh },
        vantle_config_set: { value: { ...fresh, intention: 'x' } },
        access_settings_set: { value: {} },
        cloud_sync_now: { value: {} },
        vantle_seat_set: { value: null },
        nuvel_available: { value: true },
        decide_test: { value: { ok: true, latency_ms: 40 } },
        engine_create: { value: null },
        engine_state: { error: 'engine not created' },
        monitor_start: { value: kMonitor },
        ...over,
      },
      false,
    ),
  );
  await page.goto(web.origin + '/setup');
  await page.locator('h1').first().waitFor();
  return { page, household };
}

const cont = (page: Page, name = 'Continue') => page.getByRole('button', { name, exact: true }).click();
const title = (page: Page, name: string) => page.getByRole('heading', { level: 1, name }).waitFor();

async function pairUp(page: Page) {
  await page.getByRole('radio', { name: /Selk Cloud · Recommended/ }).check();
  await page.getByLabel('Pairing code').fill('ab-12 cd34');
  await page.getByLabel(/^I’m an invited US adult/).check();
  await page.getByLabel(/^I agree to household control and sharing/).check();
}

describe('setup wizard', () => {
  it.each([
    ['local', 'Keep checks on this device'],
    ['selk', 'Review and start'],
  ])('after pairing, a household on provider %s goes to "%s"', async (provider, next) => {
    const { page, household } = await open({}, { value: { seatId: 's1', deviceToken: 't1', gardenName: 'The Parks' } });
    await pairUp(page);
    expect(await page.getByLabel('Pairing code').inputValue()).toBe('AB12 CD34');
    await answer(page, 'vantle_config_get', {
      value: { ...fresh, governance: 'cloud', seat: { paired: true, garden_name: 'The Parks' }, decider: { provider, model: provider === 'local' ? 'nuvel-1.5-0.8b' : 'selk-1', relayed: provider !== 'local' } },
    });
    await cont(page, 'Connect');
    await title(page, next);
    expect(household.mutations).toEqual([{ udfPath: 'seats:claim', args: { pairingCode: 'AB12CD34', deviceName: 'My PC' } }]);
    expect((await calls(page, 'vantle_seat_set'))[0].args).toEqual({
      seat: { convex_url: 'https://household.selk.invalid', seat_id: 's1', device_token: 't1', garden_name: 'The Parks' },
    });
    await page.context().close();
  });

  it.each([
    ['Invalid pairing code', 'This code is invalid or expired. In the Portal, open Devices and get a new code for this device.'],
    ['The pairing code has expired', 'This code is invalid or expired. In the Portal, open Devices and get a new code for this device.'],
    ['Server error', 'Couldn’t connect to the Portal. Check your internet connection and try again.'],
  ])('a claim refused with "%s" reads "%s"', async (refusal, text) => {
    const { page } = await open({}, { error: refusal });
    await pairUp(page);
    await cont(page, 'Connect');
    await page.getByRole('alert').filter({ hasText: text }).waitFor();
    expect(await calls(page, 'vantle_seat_set')).toHaveLength(0);
    await page.context().close();
  });

  it('a claim answered without ids stores no seat', async () => {
    const { page } = await open({}, { value: { gardenName: 'The Parks' } });
    await pairUp(page);
    await cont(page, 'Connect');
    await page.getByRole('alert').filter({ hasText: 'Couldn’t connect to the Portal. Check your internet connection and try again.' }).waitFor();
    expect(await calls(page, 'vantle_seat_set')).toHaveLength(0);
    await page.context().close();
  });

  it('sets up a person of their own with the wait method, and starts', async () => {
    const { page } = await open();
    await page.getByRole('radio', { name: /Just me · My API key/ }).check();
    await cont(page);
    await title(page, 'Choose your guidelines');
    await cont(page);
    await title(page, 'How should Selk respond?');
    await cont(page);
    await title(page, 'Choose a protection level');
    await cont(page);
    await title(page, 'Connect your AI provider');
    await cont(page, 'Review setup');
    await page.getByText('Paste the decision model’s key to continue.').waitFor();
    await page.getByLabel('Sorvane key').fill('sv-123');
    await cont(page, 'Review setup');
    await title(page, 'Review and start');
    expect((await calls(page, 'access_settings_set'))[0].args).toEqual({
      settings: { password_enabled: false, sentence_enabled: false, delayed_enabled: true, delay_mins: 15, window_mins: 5, scheduled_enabled: false, schedules: [] },
    });
    const patch = ((await calls(page, 'vantle_config_set'))[0].args as { patch: Record<string, any> }).patch;
    expect(patch.intention).toBe(
      'Block adult sites, mature images and videos, and searches for them. Keep sensitive images and age-restricted previews out of my feeds.',
    );
    expect(patch.decider).toEqual({ provider: 'sorvane', model: 'sorvane-1.1-decision', endpoint: '', api_key: 'sv-123', send_screenshot: true });
    expect(patch.protection.level).toBe('standard');
    const start = page.getByRole('button', { name: 'Start Selk' });
    expect(await start.isDisabled()).toBe(true);
    await page.getByLabel(/^I’m an invited US adult/).check();
    await page.getByLabel(/^I consent to ongoing screen capture/).check();
    await page.getByTestId('permission-panel').waitFor();
    await page.waitForFunction(() => !(document.querySelector('button.primary') as HTMLButtonElement | null)?.disabled);
    await start.click();
    await title(page, 'Setup complete');
    expect((await calls(page, 'vantle_config_set'))[1].args).toEqual({ patch: { setup_complete: true } });
    expect(await calls(page, 'engine_create')).toHaveLength(1);
    expect(await calls(page, 'monitor_start')).toHaveLength(1);
    await page.getByText('You’ll find it in the system tray. To pause or stop, wait 15 minutes, then confirm.').waitFor();
    expect(await page.evaluate(() => localStorage.getItem('selk.vantle.onboarded'))).toBe('true');
    await page.context().close();
  });

  it('resumes at the review; Back to the response passes with a saved password and nothing typed; leaving clears the monitoring consent', async () => {
    const resumed = {
      ...fresh,
      intention: 'No gambling or betting.',
      decider: { provider: 'sorvane', model: 'sorvane-1.1-decision', configured: true, has_api_key: true },
      has_password: true,
      access: { password_enabled: true, delayed_enabled: false },
    };
    const { page } = await open({ vantle_config_get: { value: resumed } });
    await title(page, 'Review and start');
    await page.getByText('To pause or stop, enter the password held by your trusted person.').waitFor();
    await page.getByLabel(/^I consent to ongoing screen capture/).check();
    for (const step of ['Connect your AI provider', 'Choose a protection level', 'How should Selk respond?']) {
      await page.getByRole('button', { name: 'Back' }).click();
      await title(page, step);
    }
    expect(await page.getByRole('radio', { name: /^A password someone else keeps/ }).isChecked()).toBe(true);
    await page.getByText('Leave blank to keep your saved password.').waitFor();
    await cont(page);
    await title(page, 'Choose a protection level');
    await cont(page);
    await cont(page, 'Review setup');
    await title(page, 'Review and start');
    expect(await page.getByLabel(/^I consent to ongoing screen capture/).isChecked()).toBe(false);
    expect(await calls(page, 'vantle_password_set')).toHaveLength(0);
    await page.context().close();
  });

  it('without a guardian row shows the watchdog\'s service below the text, and ends on the status Home shows for the settings now held', async () => {
    const resumed = {
      ...fresh,
      intention: 'No gambling or betting.',
      decider: { provider: 'sorvane', model: 'sorvane-1.1-decision', configured: true, has_api_key: true },
      judge_configured: true,
      access: { delayed_enabled: true, delay_mins: 15 },
    };
    const waiting = { ...kMonitor, judge: { answered: false }, permission_list: [{ id: 'session', label: 'Desktop session', required: true, granted: true, detail: '' }] };
    const { page } = await open({
      vantle_config_get: { value: resumed },
      vantle_config_set: { value: { ...resumed, setup_complete: true, judge_configured: false } },
      monitor_status: { value: waiting },
      watchdog_status: { value: { feature_compiled: false, running: false } },
    });
    await title(page, 'Review and start');
    await page.getByLabel(/^I’m an invited US adult/).check();
    await page.getByLabel(/^I consent to ongoing screen capture/).check();
    const panel = page.getByTestId('permission-panel');
    await panel.getByText('Windows usually needs no extra permissions. Check the service status below.').waitFor();
    const service = panel.locator('[data-permission="guardian"]');
    await service.getByText('Selk service').waitFor();
    await service.getByText('No guardian service on this system.').waitFor();
    await service.getByText('Optional').waitFor();
    await page.waitForFunction(() => !(document.querySelector('button.primary') as HTMLButtonElement | null)?.disabled);
    await page.getByRole('button', { name: 'Start Selk' }).click();
    await title(page, 'Setup complete');
    await page.getByTestId('first-check').getByText('Can’t decide').waitFor();
    await page.getByTestId('first-check').getByText('There is no decision model key yet.').waitFor();
    await page.context().close();
  });

  it('asks for a choice, and for a four-word sentence', async () => {
    const { page } = await open();
    await cont(page);
    await page.getByRole('alert').filter({ hasText: 'Choose who this is for.' }).waitFor();
    await page.getByRole('radio', { name: /Just me · My API key/ }).check();
    await cont(page);
    await cont(page);
    await page.getByRole('radio', { name: /^Type a sentence/ }).check();
    await page.getByLabel('Your sentence').fill('only three words');
    await cont(page);
    await page.getByRole('alert').filter({ hasText: 'Write a sentence of at least four words.' }).waitFor();
    await page.context().close();
  });

  it('opens each legal document with its version, online copy and sections', async () => {
    const { page } = await open();
    for (const [button, title, slug, sections, close] of [
      ['Beta terms', 'Beta agreement and software license', 'terms', 11, 'button'],
      ['Acceptable use', 'Acceptable use policy', 'use', 5, 'Escape'],
    ] as const) {
      await page.getByRole('button', { name: button }).click();
      const dialog = page.getByRole('dialog', { name: title });
      await dialog.getByText('US private beta · 2026-12-14.3').waitFor();
      await dialog.getByText(`Online copy · https://selk.example/${slug}`).waitFor();
      expect(await dialog.locator('h3').count()).toBe(sections);
      if (close === 'button') await dialog.getByRole('button', { name: 'Close' }).click();
      else await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    }
    await page.context().close();
  });

  it('on this device with images only: the mode is picked first and the guidelines step is skipped', async () => {
    const { page } = await open();
    await page.getByRole('radio', { name: /Just me · On this device/ }).check();
    await page.getByText('Choose how Selk checks this device').waitFor();
    expect(await page.getByRole('button', { name: /^Download model/ }).count()).toBe(0);
    await page.getByRole('radio', { name: /^Images only/ }).check();
    await cont(page);
    await title(page, 'How should Selk respond?');
    expect(await page.getByTestId('progress').textContent()).toBe('2 of 5');
    await cont(page);
    await cont(page);
    await title(page, 'Keep checks on this device');
    await page.getByRole('button', { name: 'Download model · 13 MB' }).waitFor();
    await cont(page, 'Review setup');
    await page.getByRole('alert').filter({ hasText: 'Download or verify the on-device model to continue.' }).waitFor();
    await page.context().close();
  });

  it('on an Android phone pairs over several screens, and Back from the review goes to the agreement', async () => {
    const { page, household } = await open({ app_platform: { value: 'android' } }, { value: { seatId: 's1', deviceToken: 't1', gardenName: 'The Parks' } });
    await page.getByRole('radio', { name: /Selk Cloud · Recommended/ }).check();
    expect(await page.getByLabel('Pairing code').count()).toBe(0);
    await cont(page, 'Choose an option to continue');
    await title(page, 'Connect this device');
    await cont(page);
    await page.getByRole('alert').filter({ hasText: 'Type the 8-character code from the Portal.' }).waitFor();
    await page.getByLabel('Pairing code').fill('ab12cd34');
    await cont(page);
    await title(page, 'Join the private beta');
    await cont(page);
    await page.getByRole('alert').filter({ hasText: 'Accept the beta terms to continue.' }).waitFor();
    await page.getByLabel(/^I’m an invited US adult/).check();
    await cont(page);
    await title(page, 'Review household sharing');
    await page.getByLabel(/^I agree to household control and sharing/).check();
    await answer(page, 'vantle_config_get', { value: { ...fresh, governance: 'cloud', seat: { paired: true, garden_name: 'The Parks' }, decider: { provider: 'selk', relayed: true } } });
    await cont(page, 'Connect');
    await title(page, 'Before Selk starts');
    expect(household.mutations[0].args).toEqual({ pairingCode: 'AB12CD34', deviceName: 'My Android' });
    await page.getByRole('button', { name: 'Back' }).click();
    await title(page, 'Join the private beta');
    await cont(page);
    await title(page, 'Before Selk starts');
    expect(household.mutations).toHaveLength(1);
    await page.context().close();
  });

  it('on a phone, a resumed set-up goes to the agreement, and permissions come one at a time', async () => {
    const resumed = {
      ...fresh,
      intention: 'No gambling or betting.',
      decider: { provider: 'sorvane', model: 'sorvane-1.1-decision', configured: true, has_api_key: true },
      access: { delayed_enabled: true, delay_mins: 15 },
    };
    const rows = [
      { id: 'accessibility', label: 'a', granted: false, required: true },
      { id: 'battery', label: 'b', granted: false, required: false },
      { id: 'overlay', label: 'o', granted: true, required: true },
    ];
    const { page } = await open({ app_platform: { value: 'android' }, vantle_config_get: { value: resumed }, android_permissions: { value: rows }, android_status: { value: { device_owner: false } } });
    await title(page, 'Join the private beta');
    await page.getByLabel(/^I’m an invited US adult/).check();
    await cont(page);
    await title(page, 'Before Selk starts');
    await cont(page);
    await page.getByRole('alert').filter({ hasText: 'Review what Selk checks before continuing.' }).waitFor();
    await page.getByLabel(/^I consent to ongoing screen capture/).check();
    await cont(page);
    await title(page, 'Allow access on this device');
    await page.getByText('Permission 1 of 3').waitFor();
    expect(await page.getByRole('button', { name: 'Next permission' }).isDisabled()).toBe(true);
    await answer(page, 'android_permissions', { value: [{ ...rows[0], granted: true }, rows[1], rows[2]] });
    await expect.poll(() => page.getByRole('button', { name: 'Next permission' }).isDisabled(), { timeout: 5000 }).toBe(false);
    await page.getByRole('button', { name: 'Next permission' }).click();
    await page.getByText('Permission 2 of 3').waitFor();
    await page.getByRole('button', { name: 'Skip optional permission' }).click();
    await page.getByText('Permission 3 of 3').waitFor();
    await page.context().close();
  });

  it('on a phone, a resumed set-up goes back from the agreement to the first step, with the device-owner reminder', async () => {
    const resumed = {
      ...fresh,
      intention: 'No gambling or betting.',
      decider: { provider: 'sorvane', model: 'sorvane-1.1-decision', configured: true, has_api_key: true },
      access: { delayed_enabled: true, delay_mins: 15 },
    };
    const { page } = await open({ app_platform: { value: 'android' }, vantle_config_get: { value: resumed }, android_status: { value: { device_owner: false } } });
    await title(page, 'Join the private beta');
    await page.getByRole('button', { name: 'Back' }).click();
    await title(page, 'Set up Selk Vantle');
    await page.getByText('Device Owner · Add accounts back').click();
    await page.getByTestId('device-owner-fold').getByText('Device ownership not confirmed').waitFor();
    await page.context().close();
  });
});
