import type { AccessStatus } from '../types';

export type Method = 'password' | 'sentence' | 'timed';

export const kMethodLabels: Record<Method, string> = { password: 'Password', sentence: 'Sentence', timed: 'Timed' };

export function availableMethods(access: AccessStatus | null): Method[] {
  if (!access) return [];
  const methods: Method[] = [];
  if (access.settings?.password_enabled && access.has_password) methods.push('password');
  if (access.settings?.sentence_enabled && access.has_sentence) methods.push('sentence');
  if (access.delayed?.enabled || access.scheduled?.enabled) methods.push('timed');
  return methods;
}

// The stored status already says a loosening would be refused, so the dialog opens before the
// request is sent.
export function storedLocked(access: AccessStatus | null): boolean {
  return !!access && access.governance === 'self' && access.protected === true && access.unlocked !== true;
}
