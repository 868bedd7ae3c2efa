// The rules of the access editor: numbers that never fall below 1, the schedule list, and the
// checks on a new password or pass-sentence.

export interface Schedule {
  weekday: number;
  hour: number;
  minute: number;
  duration_mins: number;
}

export interface AccessSettings {
  password_enabled: boolean;
  sentence_enabled: boolean;
  delayed_enabled: boolean;
  delay_mins: number;
  window_mins: number;
  scheduled_enabled: boolean;
  schedules: Schedule[];
  [key: string]: unknown;
}

export const kMaxSchedules = 20;
export const kNewSchedule: Schedule = { weekday: -1, hour: 9, minute: 0, duration_mins: 30 };
export const kMaxDelayMins = 43_200;
export const kMaxWindowMins = 1_440;

// A typed number as a whole number from 1 to `max`; empty or invalid entries give 1.
export function clampField(typed: string | number, max: number): number {
  const n = typeof typed === 'number' ? typed : Number.parseInt(typed, 10);
  if (!Number.isFinite(n) || n < 1) return 1;
  return Math.min(max, Math.floor(n));
}

export function addSchedule(list: readonly Schedule[]): Schedule[] {
  return list.length >= kMaxSchedules ? [...list] : [...list, { ...kNewSchedule }];
}

export const kWeekdays = ['Every day', 'Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

export function weekdayLabel(weekday: number): string {
  return kWeekdays[weekday + 1] ?? 'Every day';
}

export function passwordProblem(password: string, confirm: string): string | null {
  if (password.length < 4) return 'At least 4 characters.';
  if (password !== confirm) return "Passwords don't match.";
  return null;
}

const words = (s: string) => s.trim().split(/\s+/).filter((w) => w !== '');

export function sentenceProblem(sentence: string, again: string): string | null {
  if (words(sentence).length < 4) return 'At least 4 words.';
  if (sentence.trim().toLowerCase() !== again.trim().toLowerCase()) return "The two sentences don't match.";
  return null;
}

// A pairing code as typed: letters and digits only, upper case, at most 8.
export function pairingCode(typed: string): string {
  return typed.replace(/[^A-Za-z0-9]/g, '').toUpperCase().slice(0, 8);
}

export function showPairingCode(code: string): string {
  return code.length > 4 ? `${code.slice(0, 4)} ${code.slice(4)}` : code;
}

export function accessSettingsFrom(raw: Record<string, unknown> | null | undefined): AccessSettings {
  const r = raw ?? {};
  const schedules = Array.isArray(r.schedules) ? (r.schedules as Schedule[]) : [];
  return {
    ...r,
    password_enabled: r.password_enabled === true,
    sentence_enabled: r.sentence_enabled === true,
    delayed_enabled: r.delayed_enabled === true,
    delay_mins: typeof r.delay_mins === 'number' ? r.delay_mins : 15,
    window_mins: typeof r.window_mins === 'number' ? r.window_mins : 5,
    scheduled_enabled: r.scheduled_enabled === true,
    schedules: schedules.map((s) => ({ ...s })),
  };
}
