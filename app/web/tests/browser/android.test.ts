import { describe, expect, it } from 'vitest';

import { appFixture, calls, kMonitor, kSettings, openPage, sharedBrowser } from './harness';

const web = sharedBrowser();

const apps = { apps: [{ id: 'com.cards', label: 'Cards', held: true }, { id: 'com.atlas', label: 'Atlas' }], sharing: false };

describe('Android', () => {
  it('edits app access and saves it with the protection', async () => {
    const settings = { ...kSettings, settings_hash: 'h', protection: { level: 'strict', apps: { hold_new: true, blocked: [], approved: [], protected: [] } } };
    const page = await openPage(
      web.browser,
      web.origin,
      '/settings/protection',
      appFixture({
        app_platform: { value: 'android' },
        vantle_config_get: { value: settings },
        vantle_config_set: { value: settings },
        android_apps: { value: apps },
        cloud_status: { value: {} },
        nuvel_available: { value: true },
      }),
    );
    const access = page.getByTestId('app-access');
    await access.getByText('App access · 2 apps').click();
    await access.getByText('New installs: Blocked').waitFor();
    const cards = access.locator('[data-app="com.cards"]');
    expect(await cards.getByRole('button', { name: 'blocked' }).getAttribute('aria-pressed')).toBe('true');
    await cards.getByRole('button', { name: 'allowed' }).click();
    await access.locator('[data-app="com.atlas"]').getByRole('button', { name: 'protected' }).click();
    await access.getByLabel('Find an app').fill('ATL');
    expect(await access.locator('[data-app]').count()).toBe(1);
    await page.getByRole('button', { name: 'Save protection' }).click();
    await expect.poll(async () => (await calls(page, 'vantle_config_set')).length).toBe(1);
    const patch = ((await calls(page, 'vantle_config_set'))[0].args as { patch: { protection: { apps: unknown } } }).patch;
    expect(patch.protection.apps).toEqual({ blocked: [], approved: ['com.cards'], protected: ['com.atlas'], hold_new: true });
    await page.context().close();
  });

  it('walks the device-owner guide from Home: the tick opens the next step, the command comes from provisioning', async () => {
    const page = await openPage(
      web.browser,
      web.origin,
      '/monitor',
      appFixture({
        app_platform: { value: 'android' },
        vantle_config_get: { value: { ...kSettings, protection: { level: 'strict' } } },
        monitor_status: { value: { ...kMonitor, protection: { items: [{ id: 'sites.filter', state: 'applied' }] } } },
        android_status: { value: { device_owner: false } },
        android_provisioning: { value: { adb: ['adb install x.apk', 'adb shell dpm set-device-owner com.selk.vantle/.Admin'] } },
      }),
    );
    await page.getByTestId('protection-line').filter({ hasText: 'Strict asked · Standard in force' }).waitFor();
    await page.getByRole('button', { name: 'How' }).click();
    const guide = page.getByTestId('device-owner-guide');
    await guide.getByText('Step 1 of 5').waitFor();
    const next = guide.getByRole('button', { name: 'Next step' });
    expect(await next.isDisabled()).toBe(true);
    await guide.getByLabel('This is my unmanaged phone. My backups, sign-in and recovery plan are ready.').check();
    await next.click();
    await guide.getByText('Step 2 of 5').waitFor();
    await guide.getByLabel('Vantle is installed and my computer lists only my phone as “device”.').check();
    await next.click();
    await guide.getByLabel('I checked the phone’s system account list again. It is empty.').check();
    await next.click();
    await guide.getByText('adb shell dpm set-device-owner com.selk.vantle/.Admin').waitFor();
    await guide.getByRole('button', { name: 'Restore accounts' }).click();
    await guide.getByText('Add your accounts back').waitFor();
    await guide.getByRole('button', { name: 'Restart guide' }).waitFor();
    await page.context().close();
  });
});
