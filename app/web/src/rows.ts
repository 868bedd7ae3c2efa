import type { EpisodeRow, LedgerRow } from './store';

type Json = Record<string, unknown>;

const obj = (v: unknown): Json | null => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Json) : null);
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const str = (v: unknown): string | null => (typeof v === 'string' ? v : null);

// One row of the activity list from an episode, the verdict on it and the intervention it led to.
export function episodeRow(episode: Json, verdict: Json, intervention: Json | null): EpisodeRow {
  const row: EpisodeRow = {
    episodeId: String(episode.episode_id ?? ''),
    startTime: num(episode.start_time),
    endTime: num(episode.end_time),
    durationMs: num(episode.duration_ms),
    action: str(verdict.action),
    rung: num(intervention?.rung),
    frozen: episode.frozen === true,
    reason: str(verdict.reason),
    aiInvoked: verdict.ai_invoked === true,
    aiTier: str(verdict.ai_tier),
  };
  const app = str(episode.app);
  const title = str(episode.title);
  if (app !== null) row.app = app;
  if (title !== null) row.title = title;
  return row;
}

// An intervention event gives a row only when it is a verdict's (no kind, or kind "verdict") and
// carries both the episode and the verdict.
export function rowFromInterventionEvent(payload: unknown): EpisodeRow | null {
  const p = obj(payload);
  if (!p) return null;
  if (p.kind !== undefined && p.kind !== null && p.kind !== 'verdict') return null;
  const episode = obj(p.episode);
  const verdict = obj(p.verdict);
  if (!episode || !verdict) return null;
  return episodeRow(episode, verdict, obj(p.intervention));
}

// One line of the record: what kind of entry it is and a one-line summary of it.
export function ledgerRow(entry: Json): LedgerRow {
  const payload = obj(entry.payload) ?? {};
  const base = {
    seq: num(entry.seq) ?? 0,
    hash: String(entry.hash ?? ''),
    prevHash: String(entry.prev_hash ?? entry.prevHash ?? ''),
  };
  const verdict = obj(payload.verdict);
  if (verdict) {
    const parts = [verdict.action, verdict.reason].filter((p) => typeof p === 'string' && p !== '');
    return { ...base, kind: 'verdict', summary: parts.join(' · ') };
  }
  const episode = obj(payload.episode);
  if (episode) {
    const parts = [str(episode.app) ?? 'unknown'];
    const title = str(episode.title);
    if (title) parts.push(title);
    const rung = num(episode.rung) ?? num(obj(payload.intervention)?.rung);
    parts.push(`rung ${rung ?? 0}`);
    return { ...base, kind: 'episode', summary: parts.join(' · ') };
  }
  return { ...base, kind: 'episode', summary: 'entry' };
}
