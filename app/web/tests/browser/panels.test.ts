import { describe, expect, it } from 'vitest';

import { answer, appFixture, calls, kMonitor, openPage, sharedBrowser, type Answer } from './harness';

const web = sharedBrowser();

// A monitor missing one permission, so Home offers the permissions sheet.
const missing = { ...kMonitor, permission_list: [{ id: 'x', label: 'Something', required: true, granted: false }] };

async function sheet(platform: string, over: Record<string, Answer>) {
  const page = await openPage(web.browser, web.origin, '/monitor', appFixture({ app_platform: { value: platform }, monitor_status: { value: missing }, ...over }));
  await page.getByRole('button', { name: 'Fix' }).click();
  return { page, panel: page.getByTestId('permission-panel') };
}

describe('permission panels by platform', () => {
  it('Mac: asks macOS until both are granted', async () => {
    const { page, panel } = await sheet('macos', { sensing_permissions: { value: { accessibility: true, screen: false } }, sensing_request_permissions: { value: null } });
    await panel.getByText('Choose Ask macOS, then allow Selk Vantle in Privacy & Security. Return here after each approval.').waitFor();
    await panel.getByRole('button', { name: 'Ask macOS' }).click();
    await expect.poll(async () => (await calls(page, 'sensing_request_permissions')).length).toBe(1);
    await answer(page, 'sensing_permissions', { value: { accessibility: true, screen: true } });
    await expect.poll(() => panel.getAttribute('data-ready'), { timeout: 5000 }).toBe('true');
    expect(await panel.getByRole('button', { name: 'Ask macOS' }).count()).toBe(0);
    await page.context().close();
  });

  it('Android: hides the device-owner row at Standard without ownership, and asks per row', async () => {
    const list = [
      { id: 'accessibility', label: 'a', detail: 'd', granted: false, required: true },
      { id: 'write_secure_settings', label: 'w', granted: false, required: false },
      { id: 'device_owner', label: 'Device owner', detail: 'Own it', granted: false, required: true },
    ];
    const { page, panel } = await sheet('android', { android_permissions: { value: list }, android_request_permission: { value: null } });
    await panel.getByText('Accessibility service').waitFor();
    expect(await panel.locator('[data-permission]').evaluateAll((els) => els.map((e) => e.getAttribute('data-permission')))).toEqual(['accessibility']);
    await panel.getByRole('button', { name: 'Open settings' }).click();
    await expect.poll(async () => (await calls(page, 'android_request_permission')).map((c) => c.args)).toEqual([{ id: 'accessibility' }]);
    await page.context().close();
  });

  it('iOS: checks the phone, then lists its rows; a failed read shows the answer', async () => {
    const { page, panel } = await sheet('ios', { ios_permissions: { error: 'not_implemented: ios_permissions is available on iOS only' } });
    await panel.getByText('ios_permissions is available on iOS only').waitFor();
    await answer(page, 'ios_permissions', { value: [{ id: 'screen_capture', detail: 'Needed to watch', granted: false, required: true }] });
    await panel.getByText('Watch the screen').waitFor({ timeout: 5000 });
    await panel.getByRole('button', { name: 'Start' }).waitFor();
    await page.context().close();
  });
});
