import { describe, expect, it } from 'vitest';
import { androidRows, deviceOwnerCommand, iosRows, kDeviceOwnerCommand, macRows } from '../../src/permissions/platformRows';
import { allReady, badge, kNoServiceText, windowsRows } from '../../src/permissions/rows';

describe('permission rows', () => {
  it.each([
    [{ granted: true, required: true }, 'Granted', 'good'],
    [{ granted: false, required: true }, 'Needed', 'attention'],
    [{ granted: false, required: false }, 'Optional', 'neutral'],
    [{ granted: null, required: true }, 'Not reported', 'neutral'],
  ])('badge of %j', (over, text, tone) => {
    expect(badge({ id: 'x', label: 'X', detail: '', ...over })).toEqual({ text, tone });
  });

  it('puts the Windows service first, optional, and is ready with only it missing', () => {
    const rows = windowsRows([
      { id: 'capture', label: 'Screen capture', required: true, granted: true },
      { id: 'guardian', label: 'Guardian', required: true, granted: false },
    ]);
    expect(rows.map((r) => [r.id, r.label, r.required])).toEqual([
      ['guardian', 'Selk service', false],
      ['capture', 'Screen capture', true],
    ]);
    expect(rows[0].detail).toBe('Restarts Selk if it is closed and reports changes.');
    expect(allReady(rows)).toBe(true);
  });

  const session = { id: 'session', label: 'Desktop session', required: true, granted: true };
  const listedGuardian = { id: 'guardian', label: 'Guardian', required: false, granted: true };
  it.each([
    ['no guardian service', [session], { feature_compiled: false, running: false }, [['guardian', false, kNoServiceText], ['session', true, '']]],
    ['a linked guardian', [session], { feature_compiled: true, running: true, guardian: true }, [['guardian', true, 'Running. It restarts Selk if it is closed and reports changes.'], ['session', true, '']]],
    ['an unanswered watchdog', [session], null, [['session', true, '']]],
    ['a listed guardian before the watchdog', [listedGuardian], { running: false }, [['guardian', true, 'Running. It restarts Selk if it is closed and reports changes.']]],
  ])('a list without its own service row takes it from the watchdog: %s', (_name, list, watchdog, expected) => {
    const rows = windowsRows(list, watchdog);
    expect(rows.map((r) => [r.id, r.granted, r.detail])).toEqual(expected);
    expect(allReady(rows)).toBe(true);
  });

  it('adds the Mac guardian only when it is known', () => {
    expect(macRows({ accessibility: true, screen: false }, null).map((r) => r.label)).toEqual(['Accessibility', 'Screen Recording']);
    expect(macRows({}, { granted: false })[2].detail).toBe('Not running. Reinstall Selk.pkg to put it back.');
  });

  it.each([
    ['standard', false, false],
    ['standard', true, true],
    ['strict', false, true],
  ])('Android at level %s with ownership %s shows the device-owner row: %s', (level, owned, shown) => {
    const list = [
      { id: 'accessibility', label: 'a', granted: true, required: true },
      { id: 'vpn', label: 'VPN', granted: false, required: true },
      { id: 'device_owner', label: 'Device owner', granted: owned, required: true },
    ];
    const { rows, ready } = androidRows(list, level);
    expect(rows.some((r) => r.id === 'device_owner')).toBe(shown);
    expect(rows.some((r) => r.id === 'vpn')).toBe(false);
    expect(rows[0]).toMatchObject({ label: 'Accessibility service', action: 'Open settings' });
    expect(ready).toBe(false);
  });

  it('labels iOS rows by id', () => {
    const { rows, ready } = iosRows([{ id: 'screen_capture', detail: 'Needed to watch', granted: false }, { id: 'other', label: 'Other', granted: true }]);
    expect(rows.map((r) => [r.label, r.detail, r.action])).toEqual([
      ['Watch the screen', 'Needed to watch', 'Start'],
      ['Other', '', 'Allow'],
    ]);
    expect(ready).toBe(false);
  });

  it.each([
    [{ adb: ['adb install vantle.apk', 'adb shell dpm set-device-owner com.selk.vantle/.Receiver'] }, 'adb shell dpm set-device-owner com.selk.vantle/.Receiver'],
    [{ adb: ['adb shell rm -rf /', 'dpm set-device-owner x/y'] }, kDeviceOwnerCommand],
    [null, kDeviceOwnerCommand],
  ])('device-owner command from %j', (answer, want) => expect(deviceOwnerCommand(answer)).toBe(want));
});

describe('app access', async () => {
  const { appState, findApps, setAppState } = await import('../../src/permissions/apps');
  const lists = { blocked: ['b'], approved: ['h2'], protected: ['p', 'b'], holdNew: true };
  it.each([
    [{ id: 'b', label: 'B' }, 'blocked'],
    [{ id: 'p', label: 'P' }, 'protected'],
    [{ id: 'h1', label: 'H1', held: true }, 'blocked'],
    [{ id: 'h2', label: 'H2', held: true }, 'allowed'],
    [{ id: 'x', label: 'X' }, 'allowed'],
  ])('%j is %s', (app, state) => expect(appState(app, lists)).toBe(state));

  it('moves an app to exactly one list', () => {
    expect(setAppState(lists, 'b', 'allowed')).toEqual({ blocked: [], approved: ['h2', 'b'], protected: ['p'], holdNew: true });
  });

  it('finds by label or id, ignoring case, sorted by label', () => {
    const apps = [
      { id: 'com.zeta.chat', label: 'Zeta' },
      { id: 'org.alpha.video', label: 'alpha Video' },
      { id: 'net.beta', label: 'Beta' },
    ];
    expect(findApps(apps, 'VIDEO').map((a) => a.label)).toEqual(['alpha Video']);
    expect(findApps(apps, 'zeta.CHAT').map((a) => a.label)).toEqual(['Zeta']);
    expect(findApps(apps, '').map((a) => a.label)).toEqual(['alpha Video', 'Beta', 'Zeta']);
  });
});
