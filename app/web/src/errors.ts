// Refusals from the back end carry a word before their sentence: "locked:" when the access gate is
// closed, "managed:" when a household governs the device. Callers ask these predicates, never compare
// the words by hand.
export function isLocked(error: string): boolean {
  return error.startsWith('locked:');
}

export function isManaged(error: string): boolean {
  return error.startsWith('managed:');
}

export const kCancelled = 'cancelled';

export function isCancelled(error: string): boolean {
  return error === kCancelled;
}

// What a person sees of an error: the refusal word and the blanks behind it removed.
export function shownError(error: string): string {
  return error.replace(/^(locked|managed):\s*/, '');
}
