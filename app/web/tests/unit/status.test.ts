import { describe, expect, it } from 'vitest';
import { deriveStatus, missingPermissions, protectionLine, routeText, rungLabel } from '../../src/home/status';
import type { MonitorStatus, SettingsView } from '../../src/types';

const now = 1_700_000_000_000;
const running: MonitorStatus = { running: true, judge_ready: true, permissions: { accessibility: true, screen: true } };
const configured: SettingsView = { judge_configured: true, decider: { provider: 'selk' } };
const local: SettingsView = { judge_configured: true, decider: { provider: 'local' } };
const sorvane: SettingsView = { judge_configured: true, decider: { provider: 'sorvane' } };

describe('status', () => {
  const rows: {
    name: string;
    monitor: MonitorStatus | null;
    settings?: SettingsView | null;
    inApp?: boolean;
    want: [tone: string, short: string, label: string, sentence: string, fix: string | null];
  }[] = [
    { name: 'no status inside the app', monitor: null, want: ['neutral', 'Starting', 'Starting…', 'Checking on Selk.', null] },
    {
      name: 'no status in the preview',
      monitor: null,
      inApp: false,
      want: ['neutral', 'Preview', 'A preview', 'Selk watches the screen only in the installed app.', null],
    },
    {
      name: 'stopped',
      monitor: { ...running, running: false },
      want: ['alert', 'Not watching', 'Selk is not watching', 'It is stopped on this device.', 'start'],
    },
    {
      name: 'stopped wins over paused',
      monitor: { ...running, running: false, paused: true, paused_until_ms: now + 60_000 },
      want: ['alert', 'Not watching', 'Selk is not watching', 'It is stopped on this device.', 'start'],
    },
    {
      name: 'holding with its reason',
      monitor: { ...running, holding: true, hold_reason: 'The model is loading.' },
      settings: configured,
      want: ['alert', 'Holding', 'Holding the screen', 'The model is loading.', null],
    },
    {
      name: 'showing a hold, on-device model',
      monitor: { ...running, showing: { kind: 'hold', reason: 'No frames.' } },
      settings: local,
      want: ['alert', 'Holding', 'Holding the screen', 'No frames.', 'decider'],
    },
    {
      name: 'a hold with missing permissions offers the permissions, also on-device',
      monitor: { ...running, holding: true, permissions: { accessibility: false, screen: true } },
      settings: local,
      want: [
        'alert',
        'Holding',
        'Holding the screen',
        'Selk can’t see or can’t decide, so it holds the screen until it can.',
        'permissions',
      ],
    },
    {
      name: 'paused until a time ahead',
      monitor: { ...running, paused: true, paused_until_ms: now + 60_000 },
      settings: configured,
      want: ['attention', 'Paused', `Paused until ${new Date(now + 60_000).toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' })}`, 'Selk isn’t checking the screen until then.', 'resume'],
    },
    {
      name: 'paused without an end',
      monitor: { ...running, paused: true },
      settings: configured,
      want: ['attention', 'Paused', 'Paused', 'Selk isn’t checking the screen until it is resumed.', 'resume'],
    },
    {
      name: 'one permission off',
      monitor: { ...running, permissions: { accessibility: false, screen: true } },
      settings: configured,
      want: ['attention', 'Can’t see', 'Can’t see the screen', 'Accessibility is off.', 'permissions'],
    },
    {
      name: 'two permissions off',
      monitor: { ...running, permissions: { accessibility: false, screen: false } },
      settings: configured,
      want: ['attention', 'Can’t see', 'Can’t see the screen', 'Accessibility and Screen Recording are off.', 'permissions'],
    },
    {
      name: 'no usable decision model, on-device',
      monitor: running,
      settings: { ...local, judge_configured: false },
      want: ['alert', 'Can’t decide', 'Can’t decide', 'Verify or download your on-device model in Settings → Decision model.', 'decider'],
    },
    {
      name: 'judge not ready without a settings view',
      monitor: { ...running, judge_ready: false },
      settings: null,
      want: ['alert', 'Can’t decide', 'Can’t decide', 'There is no decision model key yet.', 'decider'],
    },
    {
      name: 'on-device check failed',
      monitor: { ...running, judge: { answered: false, error: 'Model file is damaged.' } },
      settings: local,
      want: ['attention', 'Check failed', 'On-device check failed', 'Model file is damaged.', 'decider'],
    },
    {
      name: 'key refused',
      monitor: { ...running, judge: { answered: false, code: 'invalid_api_key' } },
      settings: sorvane,
      want: ['attention', 'Can’t reach', 'Can’t reach Sorvane', 'The key was refused. Check it in Settings → Decision model.', 'decider'],
    },
    {
      name: 'out of credit, by the providers’ word',
      monitor: { ...running, judge: { answered: false, code: 'insufficient_quota' } },
      settings: configured,
      want: ['attention', 'Can’t reach', 'Can’t reach the decision model', 'The decision model account is out of credit.', null],
    },
    {
      name: 'out of credit, by the older word',
      monitor: { ...running, judge: { answered: false, code: 'insufficient_credits' } },
      settings: configured,
      want: ['attention', 'Can’t reach', 'Can’t reach the decision model', 'The decision model account is out of credit.', null],
    },
    {
      name: 'busy',
      monitor: { ...running, judge: { answered: false, code: 'rate_limited' } },
      settings: configured,
      want: ['attention', 'Can’t reach', 'Can’t reach the decision model', 'The decision model is busy. Selk asks again in a moment.', null],
    },
    {
      name: 'other failure',
      monitor: { ...running, judge: { answered: false, error: 'timeout' } },
      settings: configured,
      want: ['attention', 'Can’t reach', 'Can’t reach the decision model', 'Selk asks again in a moment.', null],
    },
    {
      name: 'watching',
      monitor: { ...running, judge: { answered: true } },
      settings: configured,
      want: ['good', 'Watching', 'Watching', 'Selk steps in only when the screen breaks the guidelines.', null],
    },
  ];
  it.each(rows)('$name', ({ monitor, settings, inApp, want }) => {
    const s = deriveStatus(monitor, settings ?? null, inApp ?? true, now);
    expect([s.tone, s.short, s.label, s.sentence, s.fix]).toEqual(want);
  });

  it('takes missing permissions from the list when there is one', () => {
    const monitor: MonitorStatus = {
      permission_list: [
        { id: 'guardian', label: 'Selk service', required: false, granted: false },
        { id: 'capture', label: 'Screen capture', required: true, granted: false },
        { id: 'text', label: 'Screen text', required: true, granted: true },
      ],
      permissions: { accessibility: false, screen: false },
    };
    expect(missingPermissions(monitor)).toEqual(['Screen capture']);
  });
});

describe('protection line', () => {
  const items = (...pairs: [string, string][]) => ({
    protection: { items: pairs.map(([id, state]) => ({ id, state, detail: `${id} ${state}` })) },
  });
  const rows: { name: string; level?: string; monitor: MonitorStatus | null; text: string; tone: string; detail: string | null }[] = [
    { name: 'standard', level: 'standard', monitor: null, text: 'Standard protection', tone: 'neutral', detail: null },
    { name: 'unknown level reads standard', level: 'extreme', monitor: null, text: 'Standard protection', tone: 'neutral', detail: null },
    { name: 'nothing reported', level: 'strict', monitor: {}, text: 'Strict asked · not reported yet', tone: 'neutral', detail: null },
    {
      name: 'lockdown items failing',
      level: 'lockdown',
      monitor: items(['sites.filter', 'applied'], ['lockdown.policy', 'failed'], ['lockdown.account', 'needs_setup']),
      text: 'Lockdown asked · Strict in force',
      tone: 'attention',
      detail: 'lockdown.policy failed',
    },
    {
      name: 'a strict item failing',
      level: 'lockdown',
      monitor: items(['sites.filter', 'unsupported'], ['lockdown.policy', 'failed']),
      text: 'Lockdown asked · Standard in force',
      tone: 'attention',
      detail: 'sites.filter unsupported',
    },
    { name: 'all applied', level: 'strict', monitor: items(['sites.filter', 'applied']), text: 'Strict in force', tone: 'good', detail: null },
  ];
  it.each(rows)('$name', ({ level, monitor, text, tone, detail }) => {
    const line = protectionLine({ protection: { level } }, monitor);
    expect([line.text, line.tone, line.detail]).toEqual([text, tone, detail]);
  });
});

describe('route texts', () => {
  it.each([
    ['act:none', null, 'Nothing to do'],
    ['act:message', null, 'A note'],
    ['act:nudge', null, 'A reminder'],
    ['act:cover', null, 'Covered'],
    ['act:lock', null, 'Locked'],
    ['act:shake', null, 'shake'],
    ['llm', null, 'Asked the backup'],
    ['llm:unsure', null, 'Asked the backup (unsure)'],
    ['quiet', null, 'Stayed quiet'],
    ['quiet:cadence', null, 'Stayed quiet (cadence)'],
    ['error', 'hold', 'Couldn’t decide — holding'],
    ['error:timeout', 'decider', 'Couldn’t decide'],
    ['skip:same', null, 'skip:same'],
    [null, null, '—'],
  ])('%s by %s', (route, by, want) => {
    expect(routeText(route, by)).toBe(want);
  });
});

describe('rung labels', () => {
  it.each([
    [0, 'Noted', 'neutral'],
    [1, 'Reminder', 'info'],
    [2, 'Covered', 'attention'],
    [3, 'Locked', 'attention'],
    [1.6, 'Covered', 'attention'],
    [0.4, 'Noted', 'neutral'],
    [-2, 'Noted', 'neutral'],
    [9, 'Locked', 'attention'],
    [null, 'Noted', 'neutral'],
  ])('%s', (rung, label, tone) => {
    expect(rungLabel(rung)).toEqual({ label, tone });
  });
});
