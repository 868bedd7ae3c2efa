export type SectionId = 'guidelines' | 'protection' | 'decider' | 'access' | 'privacy';

export const kSections: { id: SectionId; label: string }[] = [
  { id: 'guidelines', label: 'Guidelines' },
  { id: 'protection', label: 'Protection' },
  { id: 'decider', label: 'Decision model' },
  { id: 'access', label: 'Access' },
  { id: 'privacy', label: 'Privacy' },
];

const kAliases: Record<string, SectionId> = {
  directive: 'guidelines',
  judge: 'decider',
  model: 'decider',
  detection: 'protection',
  checks: 'protection',
  cloud: 'access',
  household: 'access',
  seat: 'access',
};

// The section a path word names, or null for a word that names none.
export function sectionFor(word: string | undefined): SectionId | null {
  if (!word) return null;
  if (kSections.some((s) => s.id === word)) return word as SectionId;
  return kAliases[word] ?? null;
}
