// The colour tokens every screen's styles refer to, as CSS variables on the root element.

type Pair = readonly [light: string, dark: string];

export const kTokens: Record<string, Pair> = {
  bg: ['#F6F7F2', '#101513'],
  surface: ['#FFFFFF', '#171D1A'],
  surfaceAlt: ['#EFF3ED', '#1E2521'],
  border: ['#DFE5DC', '#29322D'],
  borderStrong: ['#B9C8BE', '#3A4540'],
  text: ['#143B33', '#E9EDEA'],
  textMuted: ['#52665F', '#A3ADA7'],
  textFaint: ['#65756F', '#96AFA3'],
  accent: ['#287961', '#79CEAC'],
  accentStrong: ['#17634F', '#A2E3C6'],
  accentSoft: ['#E4F3EB', '#18372E'],
  primary: ['#143B33', '#E3E8E4'],
  onPrimary: ['#FFFBEF', '#101513'],
  danger: ['#B93A3A', '#C95353'],
  onDanger: ['#FFFFFF', '#FFFFFF'],
  nav: ['#0B302A', '#0B0F0D'],
  navText: ['#FFFBEF', '#E9EDEA'],
  navMuted: ['#B5D2C5', '#8D9791'],
  navActive: ['rgba(255,255,255,0.12)', 'rgba(255,255,255,0.08)'],
  scrim: ['rgba(16, 21, 19, 0.5)', 'rgba(0, 0, 0, 0.6)'],
  focus: ['#287961', '#79CEAC'],
};

export type Tone = 'good' | 'attention' | 'alert' | 'info' | 'warm' | 'neutral';

// Each tone as [fg, bg] in the light set and in the dark set.
export const kTones: Record<Tone, { light: Pair; dark: Pair }> = {
  good: { light: ['#17634F', '#E4F3EB'], dark: ['#A2E3C6', '#18372E'] },
  attention: { light: ['#875A0E', '#FBF1DD'], dark: ['#E8B65C', '#33280F'] },
  alert: { light: ['#9B2C2C', '#FBE7E7'], dark: ['#F09A9A', '#3A1C1C'] },
  info: { light: ['#2B5772', '#E6F0F6'], dark: ['#9CC6E0', '#16283A'] },
  warm: { light: ['#6E5236', '#F3ECE3'], dark: ['#D9BC98', '#2E261C'] },
  neutral: { light: ['#52665F', '#EFF3ED'], dark: ['#A3ADA7', '#1E2521'] },
};

export const kTokensStyleId = 'selk-tokens';

export function kebab(name: string): string {
  return name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
}

function declarations(set: 0 | 1): string {
  const lines = Object.entries(kTokens).map(([name, pair]) => `  --selk-${kebab(name)}: ${pair[set]};`);
  for (const [tone, sets] of Object.entries(kTones)) {
    const [fg, bg] = set === 0 ? sets.light : sets.dark;
    lines.push(`  --selk-tone-${tone}-fg: ${fg};`, `  --selk-tone-${tone}-bg: ${bg};`);
  }
  return lines.join('\n');
}

// Light by default; dark when the system prefers it unless the page is pinned to light, and always
// when it is pinned to dark.
export function tokensCss(): string {
  const dark = declarations(1);
  return [
    `:root {\n${declarations(0)}\n}`,
    `@media (prefers-color-scheme: dark) {\n:root:not([data-theme="light"]) {\n${dark}\n}\n}`,
    `:root[data-theme="dark"] {\n${dark}\n}`,
  ].join('\n');
}

export function installTokens(doc: Document = document): void {
  if (doc.getElementById(kTokensStyleId)) return;
  const style = doc.createElement('style');
  style.id = kTokensStyleId;
  style.textContent = tokensCss();
  doc.head.appendChild(style);
}
