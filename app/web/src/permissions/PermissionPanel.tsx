import { useEffect, useState } from 'react';
import { api as defaultApi, type Api } from '../api';
import { selectConfig, useMonitorStatusQuery } from '../backend';
import { usePlatform } from '../platform';
import { errorText } from '../bridge';
import { shownError } from '../errors';
import { useAppSelector, useLive } from '../hooks';
import { androidRows, iosRows, macRows, type ActionRow } from './platformRows';
import { allReady, badge, windowsRows, type PermissionRow } from './rows';

export const kPermissionPollMs = 2000;

interface Props {
  api?: Api;
  onReady?: (ready: boolean) => void;
  // One row at a time, as a phone's set-up shows them.
  guided?: boolean;
}

// What the device still has to allow, for the platform the page runs on.
export function PermissionPanel({ api = defaultApi, onReady, guided = false }: Props) {
  const platform = usePlatform();
  if (platform === null) return <p className="muted">Checking this device…</p>;
  if (platform === 'web') {
    return <p className="muted">Permissions are asked for in the installed app. In this preview there is nothing to grant.</p>;
  }
  if (platform === 'windows') return <WindowsPanel api={api} onReady={onReady} />;
  if (platform === 'macos') return <MacPanel api={api} onReady={onReady} />;
  if (platform === 'android') return <AndroidPanel api={api} onReady={onReady} guided={guided} />;
  return <IosPanel api={api} onReady={onReady} />;
}

// Reads a panel's source at once and every 2,000 ms while it is shown.
function usePoll<T>(read: () => Promise<T>, onValue: (v: T) => void, onFail: (e: unknown) => void) {
  const live = useLive();
  useEffect(() => {
    let active = true;
    const tick = () => read().then((v) => active && live.current && onValue(v), (e) => active && live.current && onFail(e));
    tick();
    const timer = setInterval(tick, kPermissionPollMs);
    return () => {
      active = false;
      clearInterval(timer);
    };
    // The readers are made anew each render; the poll keeps the first ones.
  }, []);
}

function MacPanel({ api, onReady }: { api: Api; onReady?: (ready: boolean) => void }) {
  const [sensing, setSensing] = useState<{ accessibility?: boolean; screen?: boolean } | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The guardian's row comes from the monitor's status, polled as often as the sensing; while it
  // cannot be read the row shows as unknown.
  const monitor = useMonitorStatusQuery(undefined, { pollingInterval: kPermissionPollMs });
  const guardian = monitor.isError ? null : (monitor.data?.permission_list?.find((p) => p?.id === 'guardian') ?? null);
  const rows = sensing ? macRows(sensing, guardian) : null;
  usePoll(
    () => api.sensingPermissions(),
    (next) => {
      setSensing(next ?? {});
      setError(null);
      onReady?.(next?.accessibility === true && next?.screen === true);
    },
    (e) => {
      setError(shownError(errorText(e)));
      onReady?.(false);
    },
  );
  const both = rows !== null && rows[0].granted === true && rows[1].granted === true;
  return (
    <div className="permissions" data-testid="permission-panel" data-ready={both}>
      {rows && <PermissionList rows={rows} />}
      {rows && !both && (
        <>
          <p className="hint">Choose Ask macOS, then allow Selk Vantle in Privacy & Security. Return here after each approval.</p>
          <button type="button" onClick={() => api.requestSensingPermissions().catch((e) => setError(shownError(errorText(e))))}>
            Ask macOS
          </button>
        </>
      )}
      {error && <p className="error">{error}</p>}
    </div>
  );
}

function AndroidPanel({ api, onReady, guided }: { api: Api; onReady?: (ready: boolean) => void; guided: boolean }) {
  const [at, setAt] = useState(0);
  const level = useAppSelector((s) => selectConfig(s)?.protection?.level ?? 'standard');
  const [list, setList] = useState<Record<string, unknown>[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  usePoll(
    () => api.androidPermissions(),
    (value) => {
      const rows = Array.isArray(value) ? value : [];
      setList(rows);
      setError(null);
      onReady?.(androidRows(rows, level).ready);
    },
    (e) => {
      setError(shownError(errorText(e)));
      onReady?.(false);
    },
  );
  const shown = list ? androidRows(list, level) : null;
  const request = (row: ActionRow) => api.androidRequestPermission(row.id).catch((e) => setError(shownError(errorText(e))));
  return (
    <div className="permissions" data-testid="permission-panel" data-ready={shown?.ready === true}>
      {shown && !guided && (
        <PermissionList rows={shown.rows} onAction={request} />
      )}
      {shown && guided && shown.rows.length > 0 && (
        <GuidedRows rows={shown.rows} at={Math.min(at, shown.rows.length - 1)} onMove={setAt} onAction={request} />
      )}
      {error && <p className="error">{error}</p>}
    </div>
  );
}

function GuidedRows({ rows, at, onMove, onAction }: { rows: ActionRow[]; at: number; onMove: (i: number) => void; onAction: (row: ActionRow) => void }) {
  const row = rows[at];
  const blocked = row.required && row.granted !== true;
  return (
    <>
      <p className="hint">
        Permission {at + 1} of {rows.length}
      </p>
      <PermissionList rows={[row]} onAction={onAction} />
      <div className="actions">
        {at > 0 && (
          <button type="button" onClick={() => onMove(at - 1)}>
            Previous
          </button>
        )}
        {at < rows.length - 1 &&
          (row.required ? (
            <button type="button" disabled={blocked} onClick={() => onMove(at + 1)}>
              Next permission
            </button>
          ) : (
            <button type="button" onClick={() => onMove(at + 1)}>
              Skip optional permission
            </button>
          ))}
      </div>
    </>
  );
}

function IosPanel({ api, onReady }: { api: Api; onReady?: (ready: boolean) => void }) {
  const [list, setList] = useState<Record<string, unknown>[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  usePoll(
    () => api.iosPermissions(),
    (value) => {
      const rows = Array.isArray(value) ? value : [];
      setList(rows);
      setError(null);
      onReady?.(iosRows(rows).ready);
    },
    (e) => {
      setError(shownError(errorText(e)));
      onReady?.(false);
    },
  );
  const shown = list ? iosRows(list) : null;
  return (
    <div className="permissions" data-testid="permission-panel" data-ready={shown?.ready === true}>
      {!shown && !error && <p className="muted">Checking this iPhone…</p>}
      {shown && (
        <PermissionList
          rows={shown.rows}
          onAction={(row) => api.iosRequestPermission(row.id).catch((e) => setError(shownError(errorText(e))))}
        />
      )}
      <p className="hint">
        iOS shows that the screen is being recorded, and you can stop it from Control Center. If you do, Selk shields your apps until you start it again.
      </p>
      {error && <p className="error">{error}</p>}
    </div>
  );
}

function WindowsPanel({ api, onReady }: { api: Api; onReady?: (ready: boolean) => void }) {
  const [rows, setRows] = useState<PermissionRow[] | null>(null);
  const read = useMonitorStatusQuery(undefined, { pollingInterval: kPermissionPollMs, refetchOnMountOrArgChange: true });
  const failed = read.isError;
  // Each answer of the poll (a new time stamp) rebuilds the rows; a failed one only marks them.
  const answeredAt = read.isError ? null : read.fulfilledTimeStamp;
  useEffect(() => {
    if (read.isError) {
      onReady?.(false);
      return;
    }
    if (answeredAt === undefined || answeredAt === null) return;
    let active = true;
    const list = read.data?.permission_list;
    const listed = Array.isArray(list) && list.some((p) => p?.id === 'guardian');
    (listed ? Promise.resolve(null) : api.watchdogStatus().catch(() => null)).then((watchdog) => {
      if (!active) return;
      const next = windowsRows(list, watchdog);
      setRows(next);
      onReady?.(allReady(next));
    });
    return () => {
      active = false;
    };
    // The answer's time stamp stands for its data.
  }, [api, answeredAt, read.isError, onReady]);
  return (
    <div className="permissions" data-testid="permission-panel" data-ready={!failed && rows !== null && allReady(rows)}>
      <p>Windows usually needs no extra permissions. Check the service status below.</p>
      {rows && <PermissionList rows={rows} />}
      {failed && <p className="error">Can’t confirm the Windows service status. Retrying automatically…</p>}
    </div>
  );
}

export function PermissionList({ rows, onAction }: { rows: readonly ActionRow[]; onAction?: (row: ActionRow) => void }) {
  return (
    <ul className="rows">
      {rows.map((row) => {
        const b = badge(row);
        return (
          <li key={row.id} className="row column" data-permission={row.id}>
            <div className="row-head">
              <strong>{row.label}</strong>
              <span className={`chip tone-${b.tone}`}>{b.text}</span>
            </div>
            {row.detail && <span className="muted">{row.detail}</span>}
            {onAction && row.action && row.granted !== true && (
              <button type="button" onClick={() => onAction(row)}>
                {row.action}
              </button>
            )}
          </li>
        );
      })}
    </ul>
  );
}
