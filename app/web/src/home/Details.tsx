import { useEffect, useState } from 'react';
import type { Api } from '../api';
import { errorText } from '../bridge';
import { shownError } from '../errors';
import { formatAgo, formatTimeOfDay, groupDigits } from '../format';
import { useLive } from '../hooks';
import type { MonitorStatus, SettingsView } from '../types';
import { adaptiveModel } from '../visibility/household';
import { routeText } from './status';

export const kFramePollMs = 2000;
export const kJudgeLogPollMs = 3000;

interface Props {
  api: Api;
  monitor: MonitorStatus | null;
  vantle: SettingsView | null;
  now: number;
  onError: (text: string | null) => void;
  android?: AndroidStatus | null;
}

// What `android_status` reports of the phone, as far as Home's facts read it.
export interface AndroidStatus {
  tier?: string | null;
  device_owner?: boolean;
  vpn_running?: boolean;
  service_running?: boolean;
}

type Fact = [label: string, value: string];

// The facts of the last checks, as support reads them.
export function detailFacts(
  monitor: MonitorStatus | null,
  vantle: SettingsView | null,
  now: number,
  android: AndroidStatus | null = null,
): Fact[] {
  const facts: Fact[] = [];
  const judge = monitor?.judge;
  const provider = vantle?.decider?.provider;
  const last =
    typeof judge?.at_ms === 'number'
      ? [formatAgo(now - judge.at_ms), judge.route ? routeText(judge.route, judge.by) : null].filter(Boolean).join(' · ')
      : '—';
  facts.push(['Last check', last]);
  if (provider === 'local') {
    if (adaptiveModel(vantle) && typeof monitor?.nuvel_checks === 'number') {
      facts.push(['Text checks this session', groupDigits(monitor.nuvel_checks)]);
    }
    if (typeof monitor?.image_checks === 'number') facts.push(['Image checks this session', groupDigits(monitor.image_checks)]);
    if (typeof monitor?.last_nuvel_ms === 'number') facts.push(['Last text check', `${monitor.last_nuvel_ms} ms`]);
    if (typeof monitor?.last_local_ms === 'number') facts.push(['Last image check', `${monitor.last_local_ms} ms`]);
  } else if (judge?.by) {
    const by = judge.by === 'llm' ? `Backup (${monitor?.llm?.id || 'LLM'})` : judge.by === 'decider' ? 'Decision model' : judge.by;
    facts.push(['Answered by', by]);
  }
  if (judge?.error) facts.push(['Last error', judge.code ? `${judge.code}: ${judge.error}` : judge.error]);
  else if (judge?.code) facts.push(['Last error', judge.code]);
  const decider =
    provider === 'local' ? 'On this device' : provider === 'selk' ? 'Selk Cloud' : monitor?.decider?.id || provider || '—';
  facts.push(['Decision model', decider]);
  facts.push(['Checks', provider === 'local' && vantle?.battery_saver ? 'Adaptive · Save battery' : 'Automatic']);
  facts.push(['Screens seen this run', groupDigits(monitor?.frames_attached ?? 0)]);
  if (typeof monitor?.displays === 'number') facts.push(['Displays', groupDigits(monitor.displays)]);
  // No Windows record reports secure input yet; the fact shows it when a back end does.
  const typing = monitor?.capture_keystrokes
    ? monitor.secure_input_active
      ? 'recorded (paused in a password field)'
      : 'recorded'
    : 'not recorded';
  facts.push(['Typing', typing]);
  if (monitor?.enforcement_tier) facts.push(['Enforcement', String(monitor.enforcement_tier)]);
  if (android) {
    facts.push(['Android tier', android.tier || '—']);
    facts.push(['Device owner', android.device_owner === true ? 'Yes' : 'No']);
    facts.push(['Site filter', android.vpn_running === true ? 'Running' : 'Paused']);
    facts.push(['Vantle service', android.service_running === true ? 'Running' : 'Stopped']);
  }
  return facts;
}

export function Details({ api, monitor, vantle, now, android = null }: Props) {
  const [open, setOpen] = useState(false);
  const stats = monitor?.ai?.stats;
  return (
    <details className="card details" onToggle={(e) => setOpen((e.target as HTMLDetailsElement).open)}>
      <summary>Details</summary>
      <p className="hint">For support and testing: how each check was answered, what Selk sees, the step-ins.</p>
      {open && (
        <>
          <dl className="facts">
            {detailFacts(monitor, vantle, now, android).map(([label, value]) => (
              <div key={label}>
                <dt>{label}</dt>
                <dd>{value}</dd>
              </div>
            ))}
          </dl>
          {stats && (stats.calls ?? 0) > 0 && <Usage api={api} stats={stats} />}
          <FramePreview api={api} />
          <StepIns api={api} />
          <JudgeLog api={api} />
        </>
      )}
    </details>
  );
}

function Usage({ api, stats }: { api: Api; stats: NonNullable<NonNullable<MonitorStatus['ai']>['stats']> }) {
  const calls = stats.calls ?? 0;
  const failed = stats.failures ?? 0;
  const [error, setError] = useState<string | null>(null);
  const live = useLive();
  return (
    <div>
      <h3>Backup usage this session</h3>
      <dl className="facts">
        <div>
          <dt>Requests</dt>
          <dd>{failed > 0 ? `${groupDigits(calls)} (${groupDigits(failed)} failed)` : groupDigits(calls)}</dd>
        </div>
        <div>
          <dt>Average answer</dt>
          <dd>{Math.round(stats.avg_latency_ms ?? 0)} ms</dd>
        </div>
        <div>
          <dt>Tokens in / out</dt>
          <dd>
            {groupDigits(stats.input_tokens ?? 0)} / {groupDigits(stats.output_tokens ?? 0)}
          </dd>
        </div>
        {typeof stats.cost_usd === 'number' && (stats.cost_calls ?? 0) !== 0 && (
          <div>
            <dt>Cost reported</dt>
            <dd>${stats.cost_usd.toFixed(4)}</dd>
          </div>
        )}
      </dl>
      <button
        type="button"
        onClick={() => {
          setError(null);
          api.aiStatsReset().catch((e) => live.current && setError(shownError(errorText(e))));
        }}
      >
        Start the totals over
      </button>
      {error && <p className="error-text">{error}</p>}
    </div>
  );
}

export function frameSource(frame: { available?: boolean; jpeg_b64?: string | null } | null): string | null {
  if (!frame?.available || typeof frame.jpeg_b64 !== 'string' || frame.jpeg_b64 === '') return null;
  return frame.jpeg_b64.startsWith('data:') ? frame.jpeg_b64 : `data:image/jpeg;base64,${frame.jpeg_b64}`;
}

export function FramePreview({ api }: { api: Api }) {
  const [on, setOn] = useState(false);
  const [image, setImage] = useState<string | null>(null);
  // The switch's own failure, and the last failed read of the frame (until one succeeds).
  const [error, setError] = useState<string | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const live = useLive();
  useEffect(() => {
    if (!on) return;
    let active = true;
    const failed = (set: (text: string) => void) => (e: unknown) => live.current && set(shownError(errorText(e)));
    const fetchFrame = () =>
      api.monitorCurrentFrame().then(
        (frame) => active && live.current && (setImage(frameSource(frame)), setReadError(null)),
        (e) => active && failed(setReadError)(e),
      );
    setError(null);
    api.monitorPreviewSet(true).catch(failed(setError));
    fetchFrame();
    const timer = setInterval(fetchFrame, kFramePollMs);
    return () => {
      active = false;
      clearInterval(timer);
      api.monitorPreviewSet(false).catch(failed(setError));
      setImage(null);
      setReadError(null);
    };
  }, [on, api, live]);
  return (
    <div>
      <label className="switch">
        <input type="checkbox" role="switch" checked={on} onChange={(e) => setOn(e.target.checked)} />
        <span>Show what Selk sees</span>
      </label>
      <p className="hint">The last screen the decision model looked at. Shown only here, only while this is on.</p>
      {on && (image ? <img className="frame" src={image} alt="The last screen checked" /> : <p className="muted">Nothing to show yet.</p>)}
      {error && <p className="error-text">{error}</p>}
      {on && readError && <p className="error-text" role="status">{readError}</p>}
    </div>
  );
}

function StepIns({ api }: { api: Api }) {
  const [error, setError] = useState<string | null>(null);
  const send = (action: () => Promise<unknown>) => {
    setError(null);
    action().catch((e) => setError(shownError(errorText(e))));
  };
  return (
    <div>
      <h3>Try each step-in</h3>
      <p className="hint">Each lifts on its own; nothing is recorded.</p>
      <div className="actions">
        <button type="button" onClick={() => send(() => api.enforcementTest(1))}>A reminder</button>
        <button type="button" onClick={() => send(() => api.enforcementTest(2))}>A cover</button>
        <button type="button" onClick={() => send(() => api.enforcementTest(3))}>A short lock</button>
        <button type="button" onClick={() => send(() => api.enforcementRelease())}>Lift it</button>
      </div>
      {error && <p className="error" role="alert">{error}</p>}
    </div>
  );
}

interface LogEntry {
  seq?: number;
  at_ms?: number;
  layer?: string;
  outcome?: string;
  latency_ms?: number | null;
  app?: string | null;
  title?: string | null;
  trigger?: string;
  message?: string;
  error?: string | null;
}

const kLayers: Record<string, string> = { decide: 'Decision model', ai: 'Backup', hold: 'Hold' };

function JudgeLog({ api }: { api: Api }) {
  const [entries, setEntries] = useState<LogEntry[]>([]);
  const [error, setError] = useState<string | null>(null);
  const live = useLive();
  const [reloads, setReloads] = useState(0);
  useEffect(() => {
    let active = true;
    const load = () =>
      api.judgeLog(0, 200).then(
        (list) => {
          if (!active || !live.current) return;
          setEntries(Array.isArray(list) ? (list as LogEntry[]) : []);
          setError(null);
        },
        (e) => active && live.current && setError(shownError(errorText(e))),
      );
    load();
    const timer = setInterval(load, kJudgeLogPollMs);
    return () => {
      active = false;
      clearInterval(timer);
    };
  }, [api, live, reloads]);
  const shown = entries.slice(-30).reverse();
  return (
    <div>
      <div className="card-head">
        <h3>Every check</h3>
        <button
          type="button"
          onClick={() =>
            api.judgeLogClear().then(
              () => setReloads((n) => n + 1),
              (e) => setError(shownError(errorText(e))),
            )
          }
        >
          Clear
        </button>
      </div>
      {shown.length === 0 ? (
        <p className="muted">No checks yet this session.</p>
      ) : (
        <ul className="rows log">
          {shown.map((e, i) => (
            <li key={e.seq ?? i} className="row column">
              <strong>
                {kLayers[e.layer ?? ''] ?? e.layer ?? ''} · {e.outcome ?? ''}
              </strong>
              <span className="muted">
                {typeof e.at_ms === 'number' ? formatTimeOfDay(e.at_ms) : ''}
                {typeof e.latency_ms === 'number' ? ` · ${e.latency_ms} ms` : ''}
              </span>
              <span>
                {[e.app, e.title].filter(Boolean).join(' — ') || '—'} · {e.trigger ?? ''}
              </span>
              {e.message && <span>“{e.message}”</span>}
              {e.error && <span className="error-text">{e.error}</span>}
            </li>
          ))}
        </ul>
      )}
      {error && <p className="error" role="alert">{error}</p>}
    </div>
  );
}
