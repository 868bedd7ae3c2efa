import type { MonitorStatus, SettingsView } from '../types';
import type { Tone } from '../tokens';
import { formatAgo, formatTimeOfDay } from '../format';

export type Fix = 'start' | 'resume' | 'permissions' | 'decider' | null;

export interface Status {
  tone: Tone;
  short: string;
  label: string;
  sentence: string;
  fix: Fix;
}

// The required permissions the device has not granted, by their labels.
export function missingPermissions(monitor: MonitorStatus | null): string[] {
  if (!monitor) return [];
  const list = monitor.permission_list;
  if (Array.isArray(list) && list.length > 0) {
    return list
      .filter((p) => p && p.required !== false && p.granted !== true)
      .map((p) => p.label ?? p.id ?? '');
  }
  const missing: string[] = [];
  if (monitor.permissions?.accessibility === false) missing.push('Accessibility');
  if (monitor.permissions?.screen === false) missing.push('Screen Recording');
  return missing;
}

const hasText = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

// What the person should know first about Selk on this device; the cases are checked in order and
// the first that holds wins.
export function deriveStatus(
  monitor: MonitorStatus | null,
  settings: SettingsView | null,
  inApp: boolean,
  now: number,
): Status {
  if (!monitor) {
    return inApp
      ? { tone: 'neutral', short: 'Starting', label: 'Starting…', sentence: 'Checking on Selk.', fix: null }
      : {
          tone: 'neutral',
          short: 'Preview',
          label: 'A preview',
          sentence: 'Selk watches the screen only in the installed app.',
          fix: null,
        };
  }
  const provider = settings?.decider?.provider;
  const missing = missingPermissions(monitor);
  if (monitor.running !== true) {
    return {
      tone: 'alert',
      short: 'Not watching',
      label: 'Selk is not watching',
      sentence: 'It is stopped on this device.',
      fix: 'start',
    };
  }
  if (monitor.holding === true || monitor.showing?.kind === 'hold') {
    const sentence = hasText(monitor.hold_reason)
      ? monitor.hold_reason
      : hasText(monitor.showing?.reason)
        ? monitor.showing.reason
        : 'Selk can’t see or can’t decide, so it holds the screen until it can.';
    const fix: Fix = missing.length > 0 ? 'permissions' : provider === 'local' ? 'decider' : null;
    return { tone: 'alert', short: 'Holding', label: 'Holding the screen', sentence, fix };
  }
  if (monitor.paused === true) {
    const until = typeof monitor.paused_until_ms === 'number' ? monitor.paused_until_ms : null;
    return {
      tone: 'attention',
      short: 'Paused',
      label: until !== null ? `Paused until ${formatTimeOfDay(until)}` : 'Paused',
      sentence:
        until !== null && until > now
          ? 'Selk isn’t checking the screen until then.'
          : 'Selk isn’t checking the screen until it is resumed.',
      fix: 'resume',
    };
  }
  if (missing.length > 0) {
    return {
      tone: 'attention',
      short: 'Can’t see',
      label: 'Can’t see the screen',
      sentence: `${missing.join(' and ')} ${missing.length === 1 ? 'is' : 'are'} off.`,
      fix: 'permissions',
    };
  }
  const cannotDecide = (settings !== null && settings.judge_configured !== true) || monitor.judge_ready === false;
  if (cannotDecide) {
    return {
      tone: 'alert',
      short: 'Can’t decide',
      label: 'Can’t decide',
      sentence:
        provider === 'local'
          ? 'Verify or download your on-device model in Settings → Decision model.'
          : 'There is no decision model key yet.',
      fix: 'decider',
    };
  }
  const judge = monitor.judge;
  if (judge && judge.answered === false && (hasText(judge.error) || hasText(judge.code))) {
    if (provider === 'local') {
      return {
        tone: 'attention',
        short: 'Check failed',
        label: 'On-device check failed',
        sentence: hasText(judge.error) ? judge.error : 'Verify the model in Settings → Decision model.',
        fix: 'decider',
      };
    }
    return {
      tone: 'attention',
      short: 'Can’t reach',
      label: `Can’t reach ${provider === 'sorvane' ? 'Sorvane' : 'the decision model'}`,
      sentence: unansweredSentence(judge.code),
      fix: judge.code === 'invalid_api_key' ? 'decider' : null,
    };
  }
  return {
    tone: 'good',
    short: 'Watching',
    label: 'Watching',
    sentence: 'Selk steps in only when the screen breaks the guidelines.',
    fix: null,
  };
}

function unansweredSentence(code: string | null | undefined): string {
  switch (code) {
    case 'invalid_api_key':
      return 'The key was refused. Check it in Settings → Decision model.';
    // The providers' own word is "insufficient_quota"; older back ends said "insufficient_credits".
    case 'insufficient_credits':
    case 'insufficient_quota':
      return 'The decision model account is out of credit.';
    case 'rate_limited':
      return 'The decision model is busy. Selk asks again in a moment.';
    default:
      return 'Selk asks again in a moment.';
  }
}

export interface ProtectionLine {
  text: string;
  tone: Tone;
  detail: string | null;
  deviceOwnerHint: boolean;
}

const kLevelNames: Record<string, string> = { standard: 'Standard', strict: 'Strict', lockdown: 'Lockdown' };
const kNotInForce = new Set(['needs_setup', 'failed', 'unsupported']);

// How hard the device is protected: the level asked for against what the device reports in force.
// `androidNotOwner` is true only on an Android device that reports it is not the device owner.
export function protectionLine(
  settings: SettingsView | null,
  monitor: MonitorStatus | null,
  androidNotOwner = false,
): ProtectionLine {
  const asked = settings?.protection?.level;
  const level = asked === 'strict' || asked === 'lockdown' ? asked : 'standard';
  const name = kLevelNames[level];
  if (level === 'standard') return { text: `${name} protection`, tone: 'neutral', detail: null, deviceOwnerHint: false };
  if (androidNotOwner) {
    return {
      text: `${name} asked · Standard in force`,
      tone: 'attention',
      detail: `${name} needs Selk to be the device owner.`,
      deviceOwnerHint: true,
    };
  }
  const items = monitor?.protection?.items ?? [];
  if (!Array.isArray(items) || items.length === 0) {
    return { text: `${name} asked · not reported yet`, tone: 'neutral', detail: null, deviceOwnerHint: false };
  }
  const failing = items.filter((item) => item && kNotInForce.has(item.state ?? ''));
  if (failing.length > 0) {
    const onlyLockdown = failing.every((item) => (item.id ?? '').startsWith('lockdown.'));
    return {
      text: `${name} asked · ${onlyLockdown ? 'Strict' : 'Standard'} in force`,
      tone: 'attention',
      detail: failing[0].detail ?? null,
      deviceOwnerHint: false,
    };
  }
  return { text: `${name} in force`, tone: 'good', detail: null, deviceOwnerHint: false };
}

const kActDetails: Record<string, string> = {
  none: 'Nothing to do',
  message: 'A note',
  nudge: 'A reminder',
  cover: 'Covered',
  lock: 'Locked',
};

// What a check did, from its route ("word" or "word:detail") and who answered it.
export function routeText(route: string | null | undefined, by?: string | null): string {
  if (!route) return '—';
  const colon = route.indexOf(':');
  const word = colon < 0 ? route : route.slice(0, colon);
  const detail = colon < 0 ? '' : route.slice(colon + 1);
  switch (word) {
    case 'act':
      return kActDetails[detail] ?? (detail || route);
    case 'llm':
      return detail ? `Asked the backup (${detail})` : 'Asked the backup';
    case 'quiet':
      return detail ? `Stayed quiet (${detail})` : 'Stayed quiet';
    case 'error':
      return by === 'hold' ? 'Couldn’t decide — holding' : 'Couldn’t decide';
    default:
      return route;
  }
}

const kRungs: { label: string; tone: Tone }[] = [
  { label: 'Noted', tone: 'neutral' },
  { label: 'Reminder', tone: 'info' },
  { label: 'Covered', tone: 'attention' },
  { label: 'Locked', tone: 'attention' },
];

export function rungLabel(rung: number | null | undefined): { label: string; tone: Tone } {
  const n = Math.round(typeof rung === 'number' && Number.isFinite(rung) ? rung : 0);
  return kRungs[Math.min(3, Math.max(0, n))];
}

// The last signal the page heard of: when it arrived and its app and title.
export interface LastSignal {
  at: number;
  app: string | null;
  title: string | null;
}

// Home's line of what Selk is doing.
export function doingLine(monitor: MonitorStatus | null, signal: LastSignal | null, now: number): string {
  const judge = monitor?.judge;
  const parts: string[] = [];
  // The newest of the times known: the rules check at every signal while the decision model's last
  // answer may be minutes old. A monitor that has judged nothing yet reports the time 0.
  const times: number[] = [];
  if (typeof judge?.at_ms === 'number' && judge.at_ms > 0) times.push(judge.at_ms);
  if (typeof monitor?.last_signal_age_ms === 'number') times.push(now - monitor.last_signal_age_ms);
  if (signal) times.push(signal.at);
  const at = times.length > 0 ? Math.max(...times) : null;
  parts.push(at !== null ? `Last checked ${formatAgo(now - at)}` : 'Waiting for the first check');
  const where = [signal?.app, signal?.title].filter((p): p is string => !!p).join(' — ');
  if (where) parts.push(where);
  if (judge?.route) parts.push(routeText(judge.route, judge.by));
  return `${parts.join(' · ')}.`;
}
