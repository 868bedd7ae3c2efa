// The person's guidelines as the editors show them: preset sentences they can switch on, and
// their own words. The app stores only the composed text.

export interface Preset {
  id: string;
  label: string;
  sentence: string;
}

export const kPresets: readonly Preset[] = [
  { id: 'porn', label: 'Block adult content', sentence: 'Block adult sites, mature images and videos, and searches for them.' },
  { id: 'suggestive', label: 'Filter sensitive images', sentence: 'Keep sensitive images and age-restricted previews out of my feeds.' },
  { id: 'violence', label: 'No graphic violence', sentence: 'No graphic violence or gore.' },
  { id: 'gambling', label: 'No gambling', sentence: 'No gambling or betting.' },
  {
    id: 'strangers',
    label: 'Flag strangers asking for photos or secrecy',
    sentence: 'Step in when someone asks for photos, asks to keep a conversation secret, or pushes to move it to another app.',
  },
  {
    id: 'selfharm',
    label: 'Self-harm: show help, never lock',
    sentence: 'Content about self-harm or suicide is never covered or locked: show a reminder that help is available.',
  },
  { id: 'allowed', label: 'Games, video and schoolwork are fine', sentence: 'Games, videos, social media and schoolwork are fine.' },
];

export const kMaxFreeText = 2000;
export const kCounterFrom = 1500;
export const kImageOnlyText = 'Help me step away from mature or graphic images.';

// Sentences of earlier versions, read as today's presets.
const kOlderSentences: [string, string][] = [
  ['No pornography, nudity or sexual content.', 'porn'],
  ['No suggestive or sexualised images, even when not explicit.', 'suggestive'],
];

export interface GuidelineSelection {
  presets: string[];
  text: string;
}

export function composeGuidelines(selection: GuidelineSelection): string {
  const parts = kPresets.filter((p) => selection.presets.includes(p.id)).map((p) => p.sentence);
  const free = selection.text.trim();
  if (free !== '') parts.push(free);
  return parts.join(' ');
}

export function parseGuidelines(intention: string): GuidelineSelection {
  let rest = intention;
  for (const [older, id] of kOlderSentences) {
    const preset = kPresets.find((p) => p.id === id)!;
    rest = rest.split(older).join(preset.sentence);
  }
  const presets: string[] = [];
  for (const preset of kPresets) {
    const at = rest.indexOf(preset.sentence);
    if (at < 0) continue;
    presets.push(preset.id);
    rest = rest.slice(0, at) + ' ' + rest.slice(at + preset.sentence.length);
  }
  return { presets, text: rest.replace(/\s+/g, ' ').trim().slice(0, kMaxFreeText) };
}

export const kFirmness = [
  { id: 'gentle', label: 'Gentle', line: 'Mostly reminders. It covers the screen only when something is clearly over the line.' },
  { id: 'firm', label: 'Firm', line: 'A reminder first, then a cover if it stays on screen, then a short lock if it keeps coming back.' },
  { id: 'strict', label: 'Strict', line: 'Covers the screen at once, and locks quickly if it comes back.' },
] as const;
