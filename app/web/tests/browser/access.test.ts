import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appFixture, calls, kMonitor, kSettings, openPage, settle, sharedBrowser, type Answer } from './harness';

const web = sharedBrowser();

const accessSettings = { password_enabled: true, sentence_enabled: false, delayed_enabled: true, delay_mins: 15, window_mins: 5, scheduled_enabled: true, schedules: [] as unknown[] };
const access = { governance: 'self', protected: false, unlocked: false, session_ms: 900_000, settings: accessSettings, has_password: true, has_sentence: false };

const sent = (page: Page, command: string, n: number) =>
  page.waitForFunction(
    ([c, k]) => (window as never as { __fake: { calls: { command: string }[] } }).__fake.calls.filter((x) => x.command === c).length >= (k as number),
    [command, n] as const,
  );

async function open(over: Record<string, Answer | Answer[]> = {}) {
  const page = await openPage(
    web.browser,
    web.origin,
    '/settings/access',
    appFixture({
      vantle_config_get: { value: { ...kSettings, settings_hash: 'h' } },
      access_status: { value: access },
      access_settings_set: { value: access },
      cloud_status: { value: {} },
      watchdog_status: { value: {} },
      lockdown_status: { value: { available: false } },
      nuvel_available: { value: true },
      ...over,
    }),
  );
  const section = page.locator('#section-access');
  await section.getByText('A successful unlock opens settings for 15 min.').waitFor();
  return { page, section };
}

const savedSettings = async (page: Page) => ((await calls(page, 'access_settings_set')).at(-1)!.args as { settings: Record<string, any> }).settings;

describe('Access', () => {
  it('keeps Start disabled while its start is under way', async () => {
    const { page, section } = await open({ monitor_status: { value: { ...kMonitor, running: false } }, monitor_start: { defer: true } });
    const start = section.getByRole('button', { name: 'Start', exact: true });
    await start.click();
    await sent(page, 'monitor_start', 1);
    expect(await start.isDisabled()).toBe(true);
    await start.click({ force: true });
    expect((await calls(page, 'monitor_start')).length).toBe(1);
    await settle(page, 'monitor_start', { value: kMonitor });
    await sent(page, 'monitor_status', 1);
    await page.waitForFunction(() =>
      [...document.querySelectorAll('#section-access button')].some((b) => b.textContent === 'Start' && !(b as HTMLButtonElement).disabled),
    );
    await page.context().close();
  });

  it('saves an empty or zero wait as 1 minute', async () => {
    const { page, section } = await open();
    for (const typed of ['', '0']) {
      await section.getByLabel('Wait', { exact: true }).fill(typed);
      await section.getByRole('button', { name: 'Save access methods' }).click();
      await section.getByRole('status').filter({ hasText: 'Saved.' }).waitFor();
      expect((await savedSettings(page)).delay_mins).toBe(1);
    }
    await page.context().close();
  });

  it('holds at most 20 windows, and takes one at 23:30 for 60 min', async () => {
    const nineteen = Array.from({ length: 19 }, () => ({ weekday: 0, hour: 8, minute: 0, duration_mins: 30 }));
    const { page, section } = await open({ access_status: { value: { ...access, settings: { ...accessSettings, schedules: nineteen } } } });
    const add = section.getByRole('button', { name: 'Add window' });
    await add.click();
    expect(await add.isDisabled()).toBe(true);
    const last = section.getByTestId('schedules').locator('li').last();
    expect(await last.getByLabel('Day').inputValue()).toBe('-1');
    await last.getByLabel('Start').fill('23:30');
    await last.getByLabel('Duration').fill('60');
    await section.getByRole('button', { name: 'Save access methods' }).click();
    await section.getByRole('status').filter({ hasText: 'Saved.' }).waitFor();
    const schedules = (await savedSettings(page)).schedules;
    expect(schedules).toHaveLength(20);
    expect(schedules[19]).toEqual({ weekday: -1, hour: 23, minute: 30, duration_mins: 60 });
    await page.context().close();
  });

  it('checks a new password and a pass-sentence before sending them', async () => {
    const { page, section } = await open({
      vantle_password_set: { value: null },
      access_sentence_set: { value: { ...access, has_sentence: true, sentence_words: ['I', 'choose', 'my', 'path'] } },
    });
    const pw = section.getByRole('group', { name: 'Master password' });
    await pw.getByLabel('New password').fill('abc');
    await pw.getByLabel('Confirm').fill('abc');
    await pw.getByRole('button', { name: 'Change password' }).click();
    await pw.getByText('At least 4 characters.').waitFor();
    await pw.getByLabel('New password').fill('abcd');
    await pw.getByRole('button', { name: 'Change password' }).click();
    await pw.getByText("Passwords don't match.").waitFor();
    await pw.getByLabel('Confirm').fill('abcd');
    await pw.getByRole('button', { name: 'Change password' }).click();
    await pw.getByText('Password saved.').waitFor();
    expect((await calls(page, 'vantle_password_set'))[0].args).toEqual({ current: null, new: 'abcd' });
    const sentence = section.getByRole('group', { name: 'Pass-sentence' });
    await sentence.getByLabel('Sentence', { exact: true }).fill('I choose my path');
    await sentence.getByLabel('Type it again').fill('  i CHOOSE my path ');
    await sentence.getByRole('button', { name: 'Set sentence' }).click();
    await sentence.getByText('Pass-sentence saved and enabled.').waitFor();
    expect((await calls(page, 'access_sentence_set'))[0].args).toEqual({ sentence: 'I choose my path' });
    await page.context().close();
  });

  it('ties the sharing consent to the code it was given with', async () => {
    const { page, section } = await open();
    await section.getByText('Hand this device to a household').click();
    const code = section.getByLabel('Pairing code');
    await code.fill('ab-12 cd34');
    expect(await code.inputValue()).toBe('AB12 CD34');
    await code.fill('ab12cd34e');
    expect(await code.inputValue()).toBe('AB12 CD34');
    await section.getByLabel('Name for this device').fill('Study PC');
    await section.getByLabel(/^I agree to household control and sharing/).check();
    const connect = section.getByRole('button', { name: 'Connect' });
    expect(await connect.isDisabled()).toBe(false);
    await code.fill('ZZ12CD34');
    expect(await connect.isDisabled()).toBe(true);
    expect(await section.getByLabel(/^I agree to household control and sharing/).isChecked()).toBe(false);
    await page.context().close();
  });

  it('removes Selk through the gate and shows the next step, then keeps the button off', async () => {
    const { page, section } = await open({ vantle_uninstall: { value: { next: 'Selk’s uninstaller opens now. Follow it to finish.' } } });
    await section.getByRole('button', { name: 'Remove…' }).click();
    const sheet = page.getByRole('dialog', { name: 'Remove Selk from this computer?' });
    await sheet.getByText('To protect this computer again later, set Selk up from the start.').waitFor();
    await sheet.getByRole('button', { name: 'Remove Selk' }).click();
    await section.getByTestId('removal-note').filter({ hasText: 'Selk’s uninstaller opens now. Follow it to finish.' }).waitFor();
    expect(await section.getByRole('button', { name: 'Remove…' }).isDisabled()).toBe(true);
    await sent(page, 'vantle_uninstall', 1);
    await page.context().close();
  });

  it('stops watching through the gate', async () => {
    const { page, section } = await open({ monitor_stop: { value: null } });
    await section.getByRole('heading', { name: 'Selk is watching' }).waitFor();
    await section.getByRole('button', { name: 'Stop watching' }).click();
    await sent(page, 'monitor_stop', 1);
    await page.context().close();
  });
});

describe('Household', () => {
  it.each([
    [{ last_sync_ms: null, revoked_at_ms: Date.now() }, 'Removed'],
    [{ last_sync_ms: Date.now() - 120_000, policy_version: 7 }, 'Connected'],
  ])('shows the connection %j as %s', async (cloud, badge) => {
    const settings = { ...kSettings, settings_hash: 'h', governance: 'cloud', seat: { paired: true, garden_name: 'The Parks' }, cloud_policy: { allow_local_pause: false } };
    const page = await openPage(
      web.browser,
      web.origin,
      '/settings/household',
      appFixture({
        vantle_config_get: { value: settings },
        access_status: { value: { governance: 'cloud', cloud: { garden_name: 'The Parks' } } },
        cloud_status: { value: cloud },
        watchdog_status: { value: {} },
        lockdown_status: { value: { available: false } },
        nuvel_available: { value: true },
      }),
    );
    const section = page.locator('#section-access');
    await section.getByText('The Parks looks after Selk on this device.').waitFor();
    await section.getByTestId('household-badge').filter({ hasText: badge }).waitFor();
    if (badge === 'Connected') await section.getByText('Last update 2 min ago · profile version 7').waitFor();
    await section.getByText('Only The Parks can pause or stop Selk on this device. To disconnect, someone in The Parks removes this device in the Selk Portal.').waitFor();
    await page.context().close();
  });
});
