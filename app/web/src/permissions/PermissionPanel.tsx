import { useEffect, useState } from 'react';
import { api as defaultApi, type Api } from '../api';
import { usePlatform } from '../platform';
import { useLive } from '../hooks';
import { allReady, badge, windowsRows, type PermissionRow } from './rows';

export const kPermissionPollMs = 2000;

interface Props {
  api?: Api;
  onReady?: (ready: boolean) => void;
}

// What the device still has to allow, for the platform the page runs on.
export function PermissionPanel({ api = defaultApi, onReady }: Props) {
  const platform = usePlatform();
  if (platform === null) return <p className="muted">Checking this device…</p>;
  if (platform === 'web') {
    return <p className="muted">Permissions are asked for in the installed app. In this preview there is nothing to grant.</p>;
  }
  if (platform === 'windows') return <WindowsPanel api={api} onReady={onReady} />;
  // The other platforms' panels are not part of this build.
  return <p className="muted">Checking this device…</p>;
}

function WindowsPanel({ api, onReady }: { api: Api; onReady?: (ready: boolean) => void }) {
  const [rows, setRows] = useState<PermissionRow[] | null>(null);
  const [failed, setFailed] = useState(false);
  const live = useLive();
  useEffect(() => {
    let active = true;
    const read = () =>
      api.monitorStatus().then(
        (status) => {
          if (!active || !live.current) return;
          const next = windowsRows(status?.permission_list);
          setRows(next);
          setFailed(false);
          onReady?.(allReady(next));
        },
        () => {
          if (!active || !live.current) return;
          setFailed(true);
          onReady?.(false);
        },
      );
    read();
    const timer = setInterval(read, kPermissionPollMs);
    return () => {
      active = false;
      clearInterval(timer);
    };
  }, [api, live, onReady]);
  return (
    <div className="permissions" data-testid="permission-panel" data-ready={!failed && rows !== null && allReady(rows)}>
      <p>Windows usually needs no extra permissions. Check the service status below.</p>
      {rows && <PermissionList rows={rows} />}
      {failed && <p className="error">Can’t confirm the Windows service status. Retrying automatically…</p>}
    </div>
  );
}

export function PermissionList({ rows }: { rows: readonly PermissionRow[] }) {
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
          </li>
        );
      })}
    </ul>
  );
}
