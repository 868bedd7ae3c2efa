import { describe, expect, it } from 'vitest';
import { distinctRows } from '../../src/activity/rules';
import { detailFacts, type AndroidStatus } from '../../src/home/Details';
import { doingLine } from '../../src/home/status';
import { defaultDeviceName } from '../../src/setup/wizard';
import type { EpisodeRow } from '../../src/store';
import type { MonitorStatus } from '../../src/types';

const now = 1_700_000_000_000;

describe("Home's doing line", () => {
  const judged = (agoMs: number): MonitorStatus => ({ running: true, judge: { answered: true, at_ms: now - agoMs, route: 'act:none', by: 'decider' } });
  it.each([
    ['the decision model answered last', { ...judged(20_000), last_signal_age_ms: 90_000 }, null, 'Last checked 20 s ago'],
    ['the rules checked since the model answered', { ...judged(120_000), last_signal_age_ms: 1_000 }, null, 'Last checked just now'],
    ['a signal heard since', judged(120_000), { at: now - 10_000, app: 'Notes', title: 'Draft' }, 'Last checked 10 s ago · Notes — Draft'],
    ['nothing judged yet', { running: true, judge: { answered: false, at_ms: 0 } }, null, 'Waiting for the first check'],
  ] as const)('%s', (_name, monitor, signal, start) => {
    expect(doingLine(monitor as MonitorStatus, signal, now).startsWith(start)).toBe(true);
  });
});

describe('the episode rows a list shows', () => {
  const row = (id: string, over: Partial<EpisodeRow> = {}): EpisodeRow => ({
    episodeId: id,
    startTime: 1,
    endTime: 2,
    durationMs: 0,
    action: 'cover',
    rung: 2,
    frozen: false,
    reason: 'On the block list',
    aiInvoked: false,
    aiTier: null,
    app: 'Firefox',
    ...over,
  });
  it.each([
    ['one episode told twice alike, shown once as its latest', [row('a'), row('a', { endTime: 9 })], [['a', 9]]],
    ['the same episode climbing keeps both', [row('a'), row('a', { rung: 3, action: 'lock' })], [['a', 2], ['a', 2]]],
    ['two episodes alike keep both', [row('a'), row('b')], [['a', 2], ['b', 2]]],
    ['a repeat after another episode keeps both', [row('a'), row('b'), row('a')], [['a', 2], ['b', 2], ['a', 2]]],
  ] as const)('%s', (_name, rows, want) => {
    expect(distinctRows(rows).map((r) => [r.episodeId, r.endTime])).toEqual(want);
  });
});

describe("Home's facts on Android", () => {
  const facts = (android: AndroidStatus | null) => Object.fromEntries(detailFacts({ running: true }, null, now, android));
  it.each([
    [{ tier: 'owner', device_owner: true, vpn_running: true, service_running: true }, ['owner', 'Yes', 'Running', 'Running']],
    [{ device_owner: false, vpn_running: false, service_running: false }, ['—', 'No', 'Paused', 'Stopped']],
    [{}, ['—', 'No', 'Paused', 'Stopped']],
  ])('%j', (android, want) => {
    const f = facts(android);
    expect([f['Android tier'], f['Device owner'], f['Site filter'], f['Vantle service']]).toEqual(want);
  });
  it('are not there elsewhere', () => {
    expect(Object.keys(facts(null))).not.toContain('Android tier');
  });
});

describe('the default device name', () => {
  it.each([
    ['windows', '', 'My PC'],
    ['macos', '', 'My Mac'],
    ['ios', '', 'My phone'],
    ['android', 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120 Mobile Safari/537.36', 'My Android'],
    ['android', 'Mozilla/5.0 (Linux; Android 12; BRAVIA 4K VH2 Build/STT1.211025.001.Z4; wv) Android TV', 'My TV'],
    ['android', 'Mozilla/5.0 (Linux; Android 12; Chromecast HD Build/STTE.230319.008; wv) Google TV', 'My TV'],
  ] as const)('%s (%s) is %s', (platform, agent, want) => {
    expect(defaultDeviceName(platform, agent)).toBe(want);
  });
});
