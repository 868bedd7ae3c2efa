import { describe, expect, it, vi } from 'vitest';
import { decideRoute, navigateTarget } from '../../src/frame/routes';
import { availableMethods, storedLocked } from '../../src/gate/methods';
import type { HouseholdClient } from '../../src/household';
import { ledgerRow, rowFromInterventionEvent } from '../../src/rows';
import { PolicySubscription } from '../../src/subscription';
import { kebab, tokensCss } from '../../src/tokens';
import type { AccessStatus } from '../../src/types';

describe('routes', () => {
  it.each([
    ['/', true, { redirect: '/monitor' }],
    ['/', false, { redirect: '/setup' }],
    ['/nowhere', true, { redirect: '/monitor' }],
    ['/ledger', true, { redirect: '/episodes/ledger' }],
    ['/settings/model', true, { redirect: '/settings/judge' }],
    ['/setup', false, { screen: 'setup' }],
    ['/setup', true, { screen: 'setup' }],
    ['/monitor', false, { redirect: '/setup' }],
    ['/monitor', true, { screen: 'home' }],
    ['/episodes', true, { screen: 'activity' }],
    ['/episodes/ledger', true, { screen: 'record' }],
    ['/visibility', true, { screen: 'visibility' }],
    ['/settings', true, { screen: 'settings' }],
    ['/settings/access', true, { screen: 'settings', section: 'access' }],
    ['/settings/access/more', true, { redirect: '/monitor' }],
  ])('%s onboarded %s', (path, onboarded, want) => {
    expect(decideRoute(path, onboarded)).toEqual(want);
  });

  it.each([
    ['/settings', '/settings'],
    ['settings', null],
    [42, null],
    [null, null],
  ])('navigate event %j', (payload, want) => expect(navigateTarget(payload)).toBe(want));
});

describe('design tokens', () => {
  const css = tokensCss();
  it('names variables in kebab case, both tone halves for every tone', () => {
    expect(kebab('surfaceAlt')).toBe('surface-alt');
    expect(css).toContain('--selk-surface-alt: #EFF3ED;');
    expect(css).toContain('--selk-nav-active: rgba(255,255,255,0.12);');
    for (const tone of ['good', 'attention', 'alert', 'info', 'warm', 'neutral']) {
      expect(css).toContain(`--selk-tone-${tone}-fg:`);
      expect(css).toContain(`--selk-tone-${tone}-bg:`);
    }
  });
  it('applies the dark set on system preference unless pinned light, and always when pinned dark', () => {
    expect(css).toMatch(/@media \(prefers-color-scheme: dark\) \{\n:root:not\(\[data-theme="light"\]\) \{[^}]*--selk-bg: #101513;/);
    expect(css).toMatch(/:root\[data-theme="dark"\] \{[^}]*--selk-bg: #101513;/);
    expect(css).toMatch(/^:root \{[^}]*--selk-bg: #F6F7F2;[^}]*--selk-tone-alert-fg: #9B2C2C;/);
  });
});

describe('rows', () => {
  const episode = { episode_id: 'e1', start_time: 10, end_time: 20, duration_ms: 10, frozen: false, app: 'Browser' };
  const verdict = { action: 'nudge', reason: 'Off the guidelines', ai_invoked: true, ai_tier: 'llm' };
  it.each([
    ['no verdict', { episode, intervention: { rung: 1 } }, null],
    ['another kind', { kind: 'release', episode, verdict }, null],
    ['no episode', { verdict }, null],
    ['not an object', 'verdict', null],
  ])('an intervention event with %s gives no row', (_name, payload, want) => {
    expect(rowFromInterventionEvent(payload)).toBe(want);
  });
  it('builds a row from a verdict event, rung 0 included; app and title only when present', () => {
    expect(rowFromInterventionEvent({ kind: 'verdict', episode, verdict, intervention: { rung: 0 } })).toEqual({
      episodeId: 'e1',
      startTime: 10,
      endTime: 20,
      durationMs: 10,
      action: 'nudge',
      rung: 0,
      frozen: false,
      reason: 'Off the guidelines',
      aiInvoked: true,
      aiTier: 'llm',
      app: 'Browser',
    });
  });
  it.each([
    [{ verdict: { action: 'cover', reason: 'Gambling' } }, 'verdict', 'cover · Gambling'],
    [{ episode: { app: 'Browser', title: 'News', rung: 2 } }, 'episode', 'Browser · News · rung 2'],
    [{ episode: { rung: 1 } }, 'episode', 'unknown · rung 1'],
    [{ other: 1 }, 'episode', 'entry'],
  ])('ledger entry %j', (payload, kind, summary) => {
    const row = ledgerRow({ seq: 3, prev_hash: 'a'.repeat(64), hash: 'b'.repeat(64), payload });
    expect(row).toEqual({ seq: 3, prevHash: 'a'.repeat(64), hash: 'b'.repeat(64), kind, summary });
  });
});

describe('unlock methods', () => {
  const access = (over: Partial<AccessStatus>): AccessStatus => ({
    governance: 'self',
    protected: true,
    unlocked: false,
    settings: { password_enabled: true, sentence_enabled: true },
    has_password: true,
    has_sentence: true,
    delayed: { enabled: true },
    ...over,
  });
  it.each([
    ['all three, in order', access({}), ['password', 'sentence', 'timed']],
    ['password enabled but none stored', access({ has_password: false }), ['sentence', 'timed']],
    ['scheduled only', access({ settings: {}, delayed: { enabled: false }, scheduled: { enabled: true } }), ['timed']],
    ['nothing', access({ settings: {}, delayed: null }), []],
  ])('%s', (_name, status, want) => expect(availableMethods(status)).toEqual(want));

  it.each([
    ['closed', access({}), true],
    ['unlocked', access({ unlocked: true }), false],
    ['not protected', access({ protected: false }), false],
    ['household', access({ governance: 'cloud' }), false],
    ['unknown', null, false],
  ])('stored status %s says locked: %s', (_name, status, want) => expect(storedLocked(status)).toBe(want));
});

describe('household policy subscription', () => {
  function setup(view = { seat: { paired: true }, cloud_policy: { version: 7 } }) {
    let push: (value: unknown) => void = () => {};
    const client: HouseholdClient = {
      watch: vi.fn((_q, _a, onValue) => {
        push = onValue;
        return vi.fn();
      }),
      mutate: vi.fn(),
      close: vi.fn(),
    };
    const api = {
      seatGet: vi.fn(async () => ({ convex_url: 'https://h.example', seat_id: 's1', device_token: 't1', garden_name: 'G' })),
      cloudSyncNow: vi.fn(async () => ({})),
    };
    const factory = vi.fn(() => client);
    const sub = new PolicySubscription(api, factory, () => {});
    return { sub, api, client, factory, view, push: (v: unknown) => push(v) };
  }

  it('ignores the first update at the stored version, syncs on a new one, not again for the same', async () => {
    const t = setup();
    await t.sub.restart(t.view);
    expect(t.factory).toHaveBeenCalledWith('https://h.example');
    expect(t.client.watch).toHaveBeenCalledWith('seats:getPolicy', { seatId: 's1', deviceToken: 't1' }, expect.any(Function), expect.any(Function));
    t.push({ policyVersion: 7 });
    expect(t.api.cloudSyncNow).not.toHaveBeenCalled();
    t.push({ policyVersion: 8 });
    expect(t.api.cloudSyncNow).toHaveBeenCalledTimes(1);
    t.push({ policyVersion: 8 });
    t.push({ policyVersion: 'nine' });
    expect(t.api.cloudSyncNow).toHaveBeenCalledTimes(1);
  });

  it('syncs on a first update that differs from the stored version', async () => {
    const t = setup();
    await t.sub.restart(t.view);
    t.push({ policyVersion: 9 });
    expect(t.api.cloudSyncNow).toHaveBeenCalledTimes(1);
  });

  it('opens nothing for an unpaired view or a seat without a token, and closes the client on restart', async () => {
    const t = setup();
    await t.sub.restart({ seat: { paired: false }, cloud_policy: null } as never);
    expect(t.api.seatGet).not.toHaveBeenCalled();
    t.api.seatGet.mockResolvedValueOnce({ convex_url: 'https://h.example', seat_id: 's1', device_token: ' ', garden_name: 'G' });
    await t.sub.restart(t.view);
    expect(t.factory).not.toHaveBeenCalled();
    await t.sub.restart(t.view);
    await t.sub.restart(t.view);
    expect(t.client.close).toHaveBeenCalledTimes(1);
  });
});
