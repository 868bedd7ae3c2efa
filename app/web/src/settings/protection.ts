// The protection policy as the settings page edits it, and the rules that move it between levels.

export type Level = 'standard' | 'strict' | 'lockdown';

export interface Policy {
  version: number;
  level: Level;
  dns: {
    enabled: boolean;
    blockCategories: string[];
    blockDomains: string[];
    allowDomains: string[];
    safeSearch: boolean;
    blockEncryptedDns: boolean;
  };
  browsers: { blockPrivate: boolean; safeSearch: boolean; disableBrowserDns: boolean; blockUnmanagedBrowsers: boolean };
  hardening: Record<(typeof kHardening)[number], boolean>;
  apps: { blocked: string[]; holdNew: boolean; approved: string[]; protected: string[] };
  holdWhenBlind: boolean;
  blindGraceSecs: number;
}

const kHardening = [
  'blockUninstall',
  'noSafeBoot',
  'noFactoryReset',
  'noDebugging',
  'noAddUser',
  'noUnknownSources',
  'noConfigVpn',
  'noConfigDateTime',
  'noUsbFileTransfer',
  'noTethering',
] as const;

const camel = (key: string) => key.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
const snake = (key: string) => key.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);

function rekey(value: unknown, name: (key: string) => string): unknown {
  if (Array.isArray(value)) return value.map((v) => rekey(v, name));
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [name(k), rekey(v, name)]));
  }
  return value;
}

export const toCamel = (value: unknown) => rekey(value, camel);
export const toSnake = (value: unknown) => rekey(value, snake);

export function levelPreset(level: Level): Policy {
  const strict = level !== 'standard';
  return {
    version: 0,
    level,
    dns: {
      enabled: strict,
      blockCategories: strict ? ['adult'] : [],
      blockDomains: [],
      allowDomains: [],
      safeSearch: strict,
      blockEncryptedDns: strict,
    },
    browsers: { blockPrivate: strict, safeSearch: strict, disableBrowserDns: strict, blockUnmanagedBrowsers: false },
    hardening: Object.fromEntries(kHardening.map((k) => [k, true])) as Policy['hardening'],
    apps: { blocked: [], holdNew: false, approved: [], protected: [] },
    holdWhenBlind: strict,
    blindGraceSecs: 18,
  };
}

const isLevel = (v: unknown): v is Level => v === 'standard' || v === 'strict' || v === 'lockdown';
const obj = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

// A stored policy (snake case) as the page edits it: each group over the standard preset's.
export function readPolicy(stored: unknown): Policy {
  const s = obj(toCamel(stored));
  const base = levelPreset('standard');
  return {
    version: typeof s.version === 'number' ? s.version : base.version,
    level: isLevel(s.level) ? s.level : base.level,
    dns: { ...base.dns, ...obj(s.dns) } as Policy['dns'],
    browsers: { ...base.browsers, ...obj(s.browsers) } as Policy['browsers'],
    hardening: { ...base.hardening, ...obj(s.hardening) } as Policy['hardening'],
    apps: { ...base.apps, ...obj(s.apps) } as Policy['apps'],
    holdWhenBlind: typeof s.holdWhenBlind === 'boolean' ? s.holdWhenBlind : base.holdWhenBlind,
    blindGraceSecs: typeof s.blindGraceSecs === 'number' ? s.blindGraceSecs : base.blindGraceSecs,
  };
}

const union = (a: readonly string[], b: readonly string[]) => [...new Set([...a, ...b])];

// Moves a policy to a level: the level's settings, the person's lists kept.
export function applyLevel(policy: Policy, level: Level): Policy {
  const preset = levelPreset(level);
  const categories = union(preset.dns.blockCategories, policy.dns.blockCategories ?? []);
  const blockDomains = [...(policy.dns.blockDomains ?? [])];
  const allowDomains = [...(policy.dns.allowDomains ?? [])];
  return {
    ...preset,
    version: policy.version,
    dns: {
      ...preset.dns,
      blockCategories: categories,
      blockDomains,
      allowDomains,
      enabled: preset.dns.enabled || categories.length > 0 || blockDomains.length > 0 || allowDomains.length > 0,
    },
    apps: {
      blocked: [...(policy.apps.blocked ?? [])],
      approved: [...(policy.apps.approved ?? [])],
      protected: [...(policy.apps.protected ?? [])],
      holdNew: preset.apps.holdNew || policy.apps.holdNew === true,
    },
  };
}

export const kLevels: { id: Level; label: string; line: string; windows: string }[] = [
  {
    id: 'standard',
    label: 'Standard',
    line: 'Selk watches and steps in, restarts itself if it is closed, and tells you if anything is changed.',
    windows: 'The Selk service relaunches Selk and protects its files. The person stays an administrator.',
  },
  {
    id: 'strict',
    label: 'Strict',
    line: 'Locks down browsers and private windows, guards Selk itself, and holds the screen if Selk can’t see it.',
    windows: 'Adds browser policies, no private windows, and Safe Mode protection.',
  },
  {
    id: 'lockdown',
    label: 'Lockdown',
    line: 'Takes administrator rights away from the person so nothing can be switched off from this device.',
    windows:
      'A hidden Selk administrator holds admin rights; the person becomes a standard user. BitLocker recovery is kept with the household.',
  },
];

export const kLockdownWarning =
  'Lockdown is one-way from this device. Getting administrator rights back goes through break glass: a code from the household, or alone a 24-hour wait confirmed twice. Choose it only if Strict has not been enough.';

export const kSiteKinds: { id: string; label: string; hint: string }[] = [
  { id: 'adult', label: 'Adult sites', hint: 'Block sites focused on mature content' },
  { id: 'gambling', label: 'Gambling', hint: 'Betting, casinos, lotteries' },
  { id: 'circumvention', label: 'Ways around the filter', hint: 'Proxies, VPNs, Tor' },
  { id: 'dating', label: 'Dating', hint: 'Dating and hookup services' },
  { id: 'violence', label: 'Gore and hate', hint: 'Shock and hate sites' },
  { id: 'drugs', label: 'Drugs', hint: 'Recreational drugs, unlicensed pharmacies' },
  { id: 'suggestive', label: 'Suggestive', hint: 'Revealing but not explicit' },
  { id: 'piracy', label: 'Piracy', hint: 'Pirated films and software' },
  { id: 'popup_ads', label: 'Pop-up ad networks', hint: 'The usual source of explicit ads' },
  { id: 'social', label: 'Social networks', hint: 'Instagram, TikTok, X…' },
  { id: 'video', label: 'Video streaming', hint: 'YouTube, Netflix, Twitch…' },
  { id: 'games', label: 'Online games', hint: 'Games and game stores' },
];

// Example sites for placeholders and the refusal text: reserved example names, never real sites.
export const kExampleSite = 'example.com';
export const kExampleSchoolSite = 'school.example.org';

export const kNotASite = `That doesn’t look like a site. Try “${kExampleSite}”.`;

// A typed site as the bare lower-case host, or null when it is not one.
export function normaliseSite(typed: string): string | null {
  let s = typed.trim().toLowerCase();
  s = s.replace(/^[a-z]+:\/\//, '');
  if (s.startsWith('*.')) s = s.slice(2);
  if (s.startsWith('www.')) s = s.slice(4);
  s = s.split(/[/?#:]/)[0];
  const labels = s.split('.');
  if (labels.length < 2 || !labels.every((l) => /^[a-z0-9-]+$/.test(l))) return null;
  return s;
}

export interface Choice {
  value: number;
  label: string;
}

function choices(base: [number, string | null][], stored: number | undefined): Choice[] {
  const list = base.map(([value, label]) => ({ value, label: label ? `${label} · ${value} s` : `${value} s` }));
  if (typeof stored === 'number' && !list.some((c) => c.value === stored)) {
    list.push({ value: stored, label: `${stored} s` });
    list.sort((a, b) => a.value - b.value);
  }
  return list;
}

export const kDefaultLockSecs = 30;
export const kDefaultQuietSecs = 5;

export function lockChoices(stored: number | undefined): Choice[] {
  return choices(
    [
      [15, 'Short'],
      [30, 'Medium'],
      [60, 'Long'],
      [120, 'Extended'],
    ],
    stored,
  );
}

export function quietChoices(stored: number | undefined): Choice[] {
  return choices(
    [
      [5, null],
      [15, null],
      [30, null],
      [60, null],
    ],
    stored,
  );
}
