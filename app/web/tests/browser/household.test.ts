import { describe, expect, it } from 'vitest';

import { appFixture, calls, fakeBridge, fakeHousehold, kSettings, openPage, sharedBrowser, type Answer } from './harness';

const web = sharedBrowser();

const count = async (page: import('playwright-core').Page, command: string) => (await calls(page, command)).length;

describe('household policy subscription', () => {
  it('ignores the stored version, syncs once for a new one, not again for the same', async () => {
    const page = await openPage(web.browser, web.origin, 'about:blank', null);
    const household = await fakeHousehold(page, { policy: { policyVersion: 7 } });
    const paired = { ...kSettings, governance: 'cloud', seat: { paired: true, garden_name: 'The Parks' }, cloud_policy: { version: 7 } };
    const seat = { convex_url: 'https://household.selk.invalid', seat_id: 's1', device_token: 't1', garden_name: 'The Parks' };
    await page.addInitScript(fakeBridge, appFixture({ vantle_config_get: { value: paired }, vantle_seat_get: { value: seat }, cloud_sync_now: { value: {} } } as Record<string, Answer>));
    await page.goto(web.origin + '/monitor');
    await expect.poll(() => household.subscriptions.length, { timeout: 8000 }).toBe(1);
    expect(household.subscriptions[0]).toEqual({ udfPath: 'seats:getPolicy', args: { seatId: 's1', deviceToken: 't1' } });
    await page.waitForTimeout(200);
    expect(await count(page, 'cloud_sync_now')).toBe(0);
    household.pushPolicy(8);
    await expect.poll(() => count(page, 'cloud_sync_now')).toBe(1);
    household.pushPolicy(8);
    await page.waitForTimeout(200);
    expect(await count(page, 'cloud_sync_now')).toBe(1);
    await page.context().close();
  });
});
