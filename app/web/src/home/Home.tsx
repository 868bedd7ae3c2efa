import { useEffect, useState } from 'react';
import { Link, useNavigate } from 'react-router-dom';
import type { Api } from '../api';
import { errorText, insideApp, listenFor } from '../bridge';
import { isCancelled, shownError } from '../errors';
import { formatTimeOfDay } from '../format';
import { useGate } from '../gate/useGate';
import { distinctRows } from '../activity/rules';
import {
  selectAccess,
  selectConfig,
  selectMonitor,
  useMonitorPauseMutation,
  useMonitorResumeMutation,
  useMonitorStartMutation,
} from '../backend';
import { useAppSelector, useLive, useNow } from '../hooks';
import { PermissionPanel } from '../permissions/PermissionPanel';
import { DeviceOwnerGuide } from '../permissions/android';
import { usePlatform } from '../platform';
import type { EpisodeRow } from '../store';
import type { AccessStatus, SettingsView } from '../types';
import banner from '../assets/banner.jpg';
import { Details, type AndroidStatus } from './Details';
import { deriveStatus, doingLine, missingPermissions, protectionLine, rungLabel, type LastSignal } from './status';

export type { LastSignal } from './status';

// The rows worth showing as decisions: a step-in, or a verdict that asked for an action.
export function recentDecisions(rows: readonly EpisodeRow[]): EpisodeRow[] {
  return distinctRows(rows)
    .filter((r) => (r.rung ?? 0) >= 1 || (r.action !== null && r.action !== 'none'))
    .slice(-10)
    .reverse();
}

export function Home({ api }: { api: Api }) {
  const inApp = insideApp();
  const monitor = useAppSelector(selectMonitor);
  const vantle = useAppSelector(selectConfig);
  const access = useAppSelector(selectAccess);
  const rows = useAppSelector((s) => s.episodes.rows);
  const navigate = useNavigate();
  const live = useLive();
  const now = useNow(5000);
  const gate = useGate();
  const [error, setError] = useState<string | null>(null);
  const [sheet, setSheet] = useState<'pause' | 'permissions' | 'owner' | null>(null);
  const [signal, setSignal] = useState<LastSignal | null>(null);
  // A second press while the first start is under way would only ask the runtime again.
  const [starting, setStarting] = useState(false);
  const platform = usePlatform();
  const [androidStatus, setAndroidStatus] = useState<AndroidStatus | null>(null);
  const [androidFailure, setAndroidFailure] = useState<string | null>(null);
  const [monitorStart] = useMonitorStartMutation();
  const [monitorResume] = useMonitorResumeMutation();
  const [monitorPause] = useMonitorPauseMutation();

  useEffect(() => {
    if (platform !== 'android') return;
    const read = () =>
      api.androidStatus().then(
        (s) => live.current && (setAndroidStatus(s), setAndroidFailure(null)),
        (e) => live.current && setAndroidFailure(shownError(errorText(e))),
      );
    read();
    const timer = setInterval(read, 5000);
    return () => clearInterval(timer);
  }, [api, platform, live]);

  useEffect(
    () =>
      listenFor(
        'monitor://signal',
        (payload) => {
          const p = (payload ?? {}) as { app?: unknown; title?: unknown };
          setSignal({
            at: Date.now(),
            app: typeof p.app === 'string' ? p.app : null,
            title: typeof p.title === 'string' ? p.title : null,
          });
        },
        (e) => console.error('monitor signal subscription failed:', e),
      ),
    [],
  );

  const status = deriveStatus(monitor, vantle, inApp, now);
  const control = async (action: () => Promise<unknown>) => {
    setError(null);
    try {
      // The monitor's cache entry is read again by the change itself.
      await action();
    } catch (e) {
      const text = errorText(e);
      if (live.current && !isCancelled(text)) setError(shownError(text));
    }
  };

  const fixButton = () => {
    switch (status.fix) {
      case 'start':
        return (
          <button
            type="button"
            className="primary"
            disabled={starting}
            onClick={() => {
              setStarting(true);
              control(() => monitorStart().unwrap()).finally(() => live.current && setStarting(false));
            }}
          >
            Start
          </button>
        );
      case 'resume':
        return <button type="button" className="primary" onClick={() => control(() => monitorResume().unwrap())}>Resume now</button>;
      case 'permissions':
        return <button type="button" className="primary" onClick={() => setSheet('permissions')}>Fix</button>;
      case 'decider':
        return <button type="button" className="primary" onClick={() => navigate('/settings/decider')}>Fix</button>;
      default:
        return null;
    }
  };

  const protection = protectionLine(vantle, monitor, androidStatus?.device_owner === false);
  const running = inApp && monitor?.running === true && monitor.paused !== true;
  const missing = missingPermissions(monitor);

  return (
    <section className="home">
      <h1>Home</h1>
      {!inApp && (
        <p className="banner-note" data-testid="preview-banner">
          A preview. Selk watches the screen only in the installed app on a Mac, PC or Android phone.
        </p>
      )}
      <div className={`card status-card tone-border-${status.tone}`}>
        <img className="status-banner" src={banner} alt="" />
        <div className="status-body">
          <h2 data-testid="status-label">{status.label}</h2>
          <p data-testid="status-sentence">{status.sentence}</p>
          {fixButton()}
          {error && <p className="error" role="alert">{error}</p>}
        </div>
      </div>
      <p className={`protection tone-${protection.tone}`} data-testid="protection-line">
        {protection.text}
        {protection.detail && <span className="muted"> {protection.detail}</span>}
        {protection.deviceOwnerHint && (
          <button type="button" onClick={() => setSheet('owner')}>
            How
          </button>
        )}
      </p>
      {androidFailure && (
        <p className="error-text" role="status">
          {androidFailure}
        </p>
      )}
      {running && (
        <PauseControl
          onDirectPause={() => control(() => monitorPause(15).unwrap())}
          openSheet={() => setSheet('pause')}
          access={access}
          vantle={vantle}
        />
      )}
      {running && monitor?.holding !== true && missing.length === 0 && (
        <p className="doing" data-testid="doing-line">
          {doingLine(monitor, signal, now)}
        </p>
      )}
      <RecentDecisions rows={rows} />
      {inApp ? (
        <Details api={api} monitor={monitor} vantle={vantle} now={now} onError={setError} android={platform === 'android' ? androidStatus : null} />
      ) : (
        <p className="muted">Details appear in the installed app.</p>
      )}
      {sheet === 'pause' && (
        <div className="scrim">
          <div role="dialog" aria-modal="true" aria-label="Pause Selk" className="dialog">
            <h2>Pause Selk</h2>
            <p>Selk stops checking the screen for a while, then starts again by itself. Pausing goes through your gate.</p>
            <div className="actions column">
              {[15, 30, 60].map((m) => (
                <button
                  key={m}
                  type="button"
                  onClick={() => {
                    setSheet(null);
                    void control(() => gate.run(() => monitorPause(m).unwrap(), `Pausing Selk for ${m} minutes`));
                  }}
                >
                  {m} minutes
                </button>
              ))}
              <button type="button" onClick={() => setSheet(null)}>
                Cancel
              </button>
            </div>
          </div>
        </div>
      )}
      {(sheet === 'permissions' || sheet === 'owner') && (
        <div className="scrim">
          <div role="dialog" aria-modal="true" aria-label={sheet === 'owner' ? 'Make Selk the device owner' : 'Permissions'} className="dialog">
            <h2>{sheet === 'owner' ? 'Make Selk the device owner' : 'Permissions'}</h2>
            {sheet === 'owner' ? <DeviceOwnerGuide owner={androidStatus?.device_owner === true} /> : <PermissionPanel />}
            <div className="actions">
              <button type="button" className="primary" onClick={() => setSheet(null)}>
                Done
              </button>
            </div>
          </div>
        </div>
      )}
      {gate.dialog}
    </section>
  );
}


interface PauseProps {
  access: AccessStatus | null;
  vantle: SettingsView | null;
  onDirectPause: () => void;
  openSheet: () => void;
}

function PauseControl({ access, vantle, onDirectPause, openSheet }: PauseProps) {
  if (access?.governance === 'cloud') {
    const household = access.cloud?.garden_name || vantle?.seat?.garden_name || 'your household';
    const allowed = access.cloud?.allow_local_pause ?? vantle?.cloud_policy?.allow_local_pause ?? false;
    return allowed ? (
      <button type="button" onClick={onDirectPause}>
        Pause for 15 minutes
      </button>
    ) : (
      <p className="muted">Only {household} can pause Selk on this device.</p>
    );
  }
  return (
    <button type="button" onClick={openSheet}>
      Pause…
    </button>
  );
}

function RecentDecisions({ rows }: { rows: readonly EpisodeRow[] }) {
  const shown = recentDecisions(rows);
  return (
    <div className="card">
      <div className="card-head">
        <h2>Recent decisions</h2>
        <Link to="/episodes">See all</Link>
      </div>
      {shown.length === 0 ? (
        <div className="empty">
          <p>Nothing yet</p>
          <p className="muted">When Selk steps in, it shows here with the reason it gave.</p>
        </div>
      ) : (
        <ul className="rows">
          {shown.map((r) => {
            const rung = rungLabel(r.rung);
            const at = r.endTime ?? r.startTime;
            return (
              <li key={r.episodeId} className="row">
                <span className="muted">
                  {at !== null ? formatTimeOfDay(at) : ''}
                  {r.app ? ` · ${r.app}` : ''}
                </span>
                <span className={`chip tone-${rung.tone}`}>{rung.label}</span>
                <span>{r.reason || 'No reason was given.'}</span>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
