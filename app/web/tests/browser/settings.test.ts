import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { answer, appFixture, calls, emit, kSettings, openPage, settle, sharedBrowser, type Answer } from './harness';

const web = sharedBrowser();

const stored = {
  ...kSettings,
  settings_hash: 'h1',
  intention: 'No gambling or betting. No phones after 9.',
  protection: { version: 3, level: 'strict', dns: { enabled: true, block_categories: ['adult'] }, hold_when_blind: true },
  sites: { enabled: true, block_categories: ['adult', 'gambling'], block_domains: ['cards.example'], allow_domains: [] },
  ladder: { lock_base_secs: 45, cooldown_secs: 5 },
};

const sent = (page: Page, command: string, n: number) =>
  page.waitForFunction(
    ([c, k]) => (window as never as { __fake: { calls: { command: string }[] } }).__fake.calls.filter((x) => x.command === c).length >= (k as number),
    [command, n] as const,
  );

async function open(over: Record<string, Answer | Answer[]> = {}, path = '/settings') {
  const page = await openPage(
    web.browser,
    web.origin,
    path,
    appFixture({ vantle_config_get: { value: stored }, vantle_config_set: { value: stored }, cloud_status: { value: {} }, watchdog_status: { value: { feature_compiled: true, running: true, guardian: true } }, lockdown_status: { value: { available: false } }, ...over }),
  );
  await page.getByRole('heading', { name: 'Settings' }).waitFor();
  return page;
}

describe('Settings', () => {
  it('fills the forms from the settings, with a stored lock length as its own choice', async () => {
    const page = await open();
    await page.getByLabel('No gambling').waitFor();
    expect(await page.getByLabel('No gambling').isChecked()).toBe(true);
    expect(await page.getByLabel('In your own words (optional)').inputValue()).toBe('No phones after 9.');
    await page.getByText('Timing').click();
    expect(await page.getByLabel('Lock length').inputValue()).toBe('45');
    expect(await page.getByLabel('Lock length').locator('option').allTextContents()).toEqual(['Short · 15 s', 'Medium · 30 s', '45 s', 'Long · 60 s', 'Extended · 120 s']);
    await page.getByText('Selk’s guardian runs as a system service: it reopens Selk if it is quit and keeps these protections on while Selk restarts.').waitFor();
    await page.context().close();
  });

  it('saves an unchanged protection whole: policy, sites and ladder', async () => {
    const page = await open();
    await page.getByLabel('Always cover these sites').waitFor().catch(() => {});
    await page.getByRole('button', { name: 'Save protection' }).click();
    await page.getByRole('status').filter({ hasText: 'Saved.' }).waitFor();
    const [call] = await calls(page, 'vantle_config_set');
    const patch = (call.args as { patch: Record<string, any> }).patch;
    expect(Object.keys(patch).sort()).toEqual(['ladder', 'protection', 'sites']);
    expect(patch.sites).toEqual({ enabled: true, block_categories: ['adult', 'gambling'], block_domains: ['cards.example'], allow_domains: [] });
    expect(patch.ladder).toEqual({ lock_base_secs: 45, cooldown_secs: 5 });
    expect(patch.protection.level).toBe('strict');
    expect(patch.protection.version).toBe(3);
    expect(patch.protection.hold_when_blind).toBe(true);
    expect(patch.protection.dns.block_categories).toEqual(['adult', 'gambling']);
    expect(patch.protection.dns.block_domains).toEqual(['cards.example']);
    expect(Object.keys(patch.protection).sort()).toEqual(['apps', 'blind_grace_secs', 'browsers', 'dns', 'hardening', 'hold_when_blind', 'level', 'version']);
    expect(patch.protection.hardening.no_safe_boot).toBe(true);
    await page.context().close();
  });

  it('opens the gate for a refused loosening, sends the save again after the unlock, then says "Saved."', async () => {
    const access = { governance: 'self', protected: true, unlocked: true, unlocked_until_ms: null, settings: { password_enabled: true }, has_password: true };
    const page = await open({
      access_status: { value: access },
      vantle_config_set: [{ error: 'locked: loosening needs the gate' }, { value: stored }],
      access_unlock: { value: { ...access, unlocked: true } },
    });
    await page.getByRole('radio', { name: /^Standard/ }).check();
    await page.getByRole('button', { name: 'Save protection' }).click();
    const dialog = page.getByRole('dialog', { name: 'Unlock settings' });
    await dialog.getByText('Changing the protection').waitFor();
    await dialog.getByLabel('Master password').fill('pw');
    await dialog.getByRole('button', { name: 'Unlock' }).click();
    await page.getByRole('status').filter({ hasText: 'Saved.' }).waitFor();
    const saves = await calls(page, 'vantle_config_set');
    expect(saves).toHaveLength(2);
    expect((saves[1].args as { patch: { protection: { level: string } } }).patch.protection.level).toBe('standard');
    await page.context().close();
  });

  it('asks before Lockdown, and "Use Lockdown" waits for the tick', async () => {
    const page = await open();
    await page.getByRole('radio', { name: /^Lockdown/ }).click();
    const sheet = page.getByRole('dialog', { name: 'Lockdown is one-way from this device' });
    const use = sheet.getByRole('button', { name: 'Use Lockdown' });
    expect(await use.isDisabled()).toBe(true);
    expect(await sheet.getByRole('button', { name: 'Keep Strict' }).count()).toBe(1);
    await sheet.getByLabel('I understand I won’t get administrator rights back without break glass.').check();
    await use.click();
    await sheet.waitFor({ state: 'detached' });
    expect(await page.getByRole('radio', { name: /^Lockdown/ }).isChecked()).toBe(true);
    await page.context().close();
  });

  it('turns Lockdown on with the guardian, and shows a failed step', async () => {
    const page = await open({
      lockdown_status: { value: { available: true, on: false, ready: true, reason: null, needs_password: false } },
      lockdown_apply: [{ error: 'step admin_transfer failed: the account could not be created' }, { value: { ok: true, steps: ['admin_transfer'] } }],
    });
    await page.getByRole('radio', { name: /^Lockdown/ }).click();
    await page.getByLabel('I understand I won’t get administrator rights back without break glass.').check();
    await page.getByRole('button', { name: 'Use Lockdown' }).click();
    const panel = page.getByTestId('lockdown-panel');
    await panel.getByRole('button', { name: 'Turn on Lockdown…' }).click();
    const confirm = page.getByRole('dialog', { name: 'Turn on Lockdown?' });
    await confirm.getByText('Your account becomes a standard user. Undoing it later goes through your gate.').waitFor();
    await confirm.getByRole('button', { name: 'Turn on Lockdown' }).click();
    await confirm.getByRole('alert').filter({ hasText: 'step admin_transfer failed: the account could not be created' }).waitFor();
    await answer(page, 'lockdown_status', { value: { available: true, on: true, ready: true } });
    await confirm.getByRole('button', { name: 'Turn on Lockdown' }).click();
    await panel.getByText('Lockdown is on. Sign out and back in for your account’s new role to take effect everywhere.').waitFor();
    expect((await calls(page, 'lockdown_apply')).map((c) => c.args)).toEqual([{ password: '' }, { password: '' }]);
    await panel.getByRole('button', { name: 'Turn off…' }).waitFor();
    await page.context().close();
  });

  it('turns Lockdown off through the gate', async () => {
    const page = await open({
      lockdown_status: { value: { available: true, on: true, ready: true } },
      lockdown_off: { value: { ok: true, steps: [] } },
    });
    const panel = page.getByTestId('lockdown-panel');
    await panel.getByRole('button', { name: 'Turn off…' }).click();
    await answer(page, 'lockdown_status', { value: { available: true, on: false, ready: true } });
    await page.getByRole('dialog', { name: 'Turn off Lockdown?' }).getByRole('button', { name: 'Turn off Lockdown' }).click();
    await panel.getByText('Lockdown is off. Your account is an administrator again.').waitFor();
    expect(await calls(page, 'lockdown_off')).toHaveLength(1);
    await page.context().close();
  });

  it('saves the guidelines and refuses an empty set', async () => {
    const page = await open();
    await page.getByLabel('No gambling').uncheck();
    await page.getByLabel('In your own words (optional)').fill('');
    await page.getByText('Choose a guideline or write one.').waitFor();
    expect(await page.getByRole('button', { name: 'Save guidelines' }).isDisabled()).toBe(true);
    await page.getByLabel('Block adult content').check();
    await page.getByRole('radio', { name: /^Gentle/ }).check();
    await page.getByRole('button', { name: 'Save guidelines' }).click();
    await sent(page, 'vantle_config_set', 1);
    expect((await calls(page, 'vantle_config_set'))[0].args).toEqual({
      patch: { intention: 'Block adult sites, mature images and videos, and searches for them.', strictness: 'gentle' },
    });
    await page.context().close();
  });

  it('adds sites in their bare form and refuses what is not one', async () => {
    const page = await open();
    const group = page.getByRole('group', { name: 'Never cover these sites' });
    await group.getByText('None. Selk still looks at these pages; it just doesn’t cover them by rule.').waitFor();
    const input = group.getByPlaceholder('school.example.org');
    await input.fill('https://www.School.Example.org/timetable');
    await input.press('Enter');
    await input.fill('*.school.example.org');
    await group.getByRole('button', { name: 'Add' }).click();
    await input.fill('localhost');
    await input.press('Enter');
    await group.getByText('That doesn’t look like a site. Try “example.com”.').waitFor();
    expect(await group.locator('li span').allTextContents()).toEqual(['school.example.org']);
    await page.context().close();
  });
});

describe('Decision model', () => {
  const localSettings = { ...stored, settings_hash: 'h2', battery_saver: false, decider: { provider: 'local', model: 'nuvel-1.5-0.8b', configured: true } };

  it('downloads with progress from the events, then verifies; a failed verification says why', async () => {
    const page = await open({
      vantle_config_get: { value: localSettings },
      nuvel_available: { value: true },
      install_local_model: { defer: true },
      decide_test: { value: { ok: false, error: 'The model files do not match.' } },
    });
    const section = page.locator('#section-decider');
    await section.getByRole('button', { name: 'Download model · 2.36 GB' }).click();
    await page.waitForFunction(() => (window as never as { __fake: { listening: (e: string) => number } }).__fake.listening('local-model://progress') > 0);
    await emit(page, 'local-model://progress', { model: 'nuvel-1.5-2b', done: 9, total: 10 });
    await emit(page, 'local-model://progress', { model: 'nuvel-1.5-0.8b', done: 1_180_000_000, total: 2_360_000_000 });
    await section.getByText('50% of 2.36 GB').waitFor();
    await emit(page, 'local-model://progress', { model: 'nuvel-1.5-0.8b', done: 2_360_000_000, total: 2_360_000_000 });
    await section.getByText('Verifying files and running a sample check…').waitFor();
    await settle(page, 'install_local_model', { value: null });
    await section.getByText('Verified and ready. The model passed a sample check.').waitFor();
    expect((await calls(page, 'install_local_model'))[0].args).toEqual({ model: 'nuvel-1.5-0.8b' });
    await section.getByRole('button', { name: 'Verify installed copy' }).click();
    await section.getByRole('status').filter({ hasText: 'The model files do not match.' }).waitFor();
    expect((await calls(page, 'decide_test'))[0].args).toEqual({
      config: { provider: 'local', model: 'nuvel-1.5-0.8b', endpoint: '', api_key: '', send_screenshot: true },
    });
    expect(await section.getByText('Download or verify the on-device model to continue.').count()).toBe(1);
    await page.context().close();
  });

  it('a download under way can be cancelled, and says so', async () => {
    const page = await open({
      vantle_config_get: { value: localSettings },
      nuvel_available: { value: true },
      install_local_model: { defer: true },
      cancel_local_model_install: { value: null },
    });
    const section = page.locator('#section-decider');
    await section.getByRole('button', { name: 'Download model · 2.36 GB' }).click();
    await page.waitForFunction(() => (window as never as { __fake: { listening: (e: string) => number } }).__fake.listening('local-model://progress') > 0);
    await emit(page, 'local-model://progress', { model: 'nuvel-1.5-0.8b', done: 236_000_000, total: 2_360_000_000 });
    await section.getByRole('button', { name: 'Cancel download' }).click();
    await page.waitForFunction(() => (window as never as { __fake: { calls: { command: string }[] } }).__fake.calls.some((c) => c.command === 'cancel_local_model_install'));
    await settle(page, 'install_local_model', { error: 'The download was cancelled.' });
    await section.getByRole('status').filter({ hasText: 'The download was cancelled.' }).waitFor();
    expect(await section.getByRole('button', { name: 'Cancel download' }).count()).toBe(0);
    await page.context().close();
  });

  it('saves only the battery choice when nothing else changed on the stored model', async () => {
    const page = await open({ vantle_config_get: { value: localSettings }, nuvel_available: { value: true } });
    const section = page.locator('#section-decider');
    await section.getByRole('switch', { name: 'Save battery' }).check();
    await section.getByRole('button', { name: 'Save decision model' }).click();
    await section.getByRole('status').filter({ hasText: 'Saved.' }).waitFor();
    expect((await calls(page, 'vantle_config_set'))[0].args).toEqual({ patch: { battery_saver: true } });
    await page.context().close();
  });

  it('forgets the saved key on choosing "Custom", so "Test" waits for a key', async () => {
    const remote = { ...stored, settings_hash: 'h3', decider: { provider: 'sorvane', model: 'sorvane-1.1-decision', has_api_key: true, send_screenshot: true } };
    const page = await open({ vantle_config_get: { value: remote }, decide_test: { value: { ok: true, latency_ms: 41 } } });
    const section = page.locator('#section-decider');
    const test = section.getByRole('button', { name: 'Test' });
    await section.getByText('A key is saved on this device. Paste a new one to replace it.').waitFor();
    await test.click();
    await section.getByTestId('test-result').filter({ hasText: 'Working. Sorvane answered in 41 ms.' }).waitFor();
    await section.getByText('Use a different decision endpoint').click();
    await section.getByRole('radio', { name: /^Custom/ }).check();
    expect(await test.isDisabled()).toBe(true);
    await section.getByText('A custom decision model needs its address.').waitFor();
    await section.getByLabel('Custom key').fill('ck-1');
    expect(await test.isDisabled()).toBe(false);
    await page.context().close();
  });

  it('on a Mac without the guardian, lets Selk stay closed only through the gate', async () => {
    const locked = { governance: 'self', protected: true, unlocked: false, settings: { password_enabled: true }, has_password: true };
    const page = await open({
      app_platform: { value: 'macos' },
      access_status: { value: locked },
      watchdog_status: { value: { feature_compiled: true, running: true } },
      watchdog_uninstall: { value: null },
      access_unlock: { value: { ...locked, unlocked: true } },
    });
    const relaunch = page.getByRole('switch', { name: 'Reopen Selk if it is quit' });
    await relaunch.waitFor();
    await answer(page, 'watchdog_status', { value: { feature_compiled: true, running: false } });
    await relaunch.click();
    const dialog = page.getByRole('dialog', { name: 'Unlock settings' });
    await dialog.getByText('Letting Selk stay closed when it is quit').waitFor();
    expect(await calls(page, 'watchdog_uninstall')).toHaveLength(0);
    await dialog.getByLabel('Master password').fill('pw');
    await dialog.getByRole('button', { name: 'Unlock' }).click();
    await expect.poll(() => relaunch.isChecked()).toBe(false);
    expect(await calls(page, 'watchdog_uninstall')).toHaveLength(1);
    await page.context().close();
  });
});
