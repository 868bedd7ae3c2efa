import type { EpisodeRow } from '../store';

// A row where Selk did something the person noticed.
export function steppedIn(row: EpisodeRow): boolean {
  return (row.rung ?? 0) >= 1 || row.action === 'nudge' || row.action === 'cover' || row.action === 'lock';
}

// The rung a row is shown with: a step-in at least a reminder, a quiet row as noted.
export function shownRung(row: EpisodeRow): number {
  return steppedIn(row) ? Math.max(1, row.rung ?? 0) : 0;
}

// A duration as "45 s", "1 min 30 s", "1 h" or "1 h 1 min".
export function durationText(ms: number): string {
  const total = Math.max(0, Math.round(ms / 1000));
  if (total < 60) return `${total} s`;
  if (total < 3600) {
    const m = Math.floor(total / 60);
    const s = total % 60;
    return s > 0 ? `${m} min ${s} s` : `${m} min`;
  }
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  return m > 0 ? `${h} h ${m} min` : `${h} h`;
}

export interface Totals {
  checks: number;
  steppedIn: number;
  steppedInMs: number;
  locks: number;
}

export function totals(rows: readonly EpisodeRow[]): Totals {
  const stepped = rows.filter(steppedIn);
  return {
    checks: rows.length,
    steppedIn: stepped.length,
    steppedInMs: stepped.reduce((sum, r) => sum + Math.max(0, r.durationMs ?? 0), 0),
    locks: rows.filter((r) => (r.rung ?? 0) >= 3).length,
  };
}

export type Filter = 'all' | 'stepped' | 'quiet';

export function filterRows(rows: readonly EpisodeRow[], filter: Filter): EpisodeRow[] {
  const kept = distinctRows(rows).filter((r) => filter === 'all' || (filter === 'stepped') === steppedIn(r));
  return kept.reverse();
}

// The rows as a list shows them: a row that only repeats the one before it (the same episode, told
// the same way at a later check) is shown once, as its latest copy.
export function distinctRows(rows: readonly EpisodeRow[]): EpisodeRow[] {
  const out: EpisodeRow[] = [];
  for (const r of rows) {
    const last = out[out.length - 1];
    if (last && sameTelling(last, r)) out[out.length - 1] = r;
    else out.push(r);
  }
  return out;
}

function sameTelling(a: EpisodeRow, b: EpisodeRow): boolean {
  return (
    a.episodeId === b.episodeId &&
    a.episodeId !== '' &&
    a.action === b.action &&
    (a.rung ?? 0) === (b.rung ?? 0) &&
    a.reason === b.reason &&
    a.app === b.app &&
    a.title === b.title
  );
}
