import { useState } from 'react';
import { NavLink } from 'react-router-dom';
import { insideApp } from '../bridge';
import { formatSpan } from '../format';
import { deriveStatus } from '../home/status';
import { selectAccess, selectConfig, selectMonitor, useAccessLockMutation } from '../backend';
import { errorText } from '../bridge';
import { shownError } from '../errors';
import { useAppSelector, useNow } from '../hooks';
import logo from '../assets/logo.png';

export function Header() {
  const access = useAppSelector(selectAccess);
  const monitor = useAppSelector(selectMonitor);
  const vantle = useAppSelector(selectConfig);
  const failure = useAppSelector((s) => s.ui.monitorFailure ?? s.ui.accessFailure);
  const [lock] = useAccessLockMutation();
  const [lockError, setLockError] = useState<string | null>(null);
  const now = useNow(1000);
  const status = deriveStatus(monitor, vantle, insideApp(), now);

  let governance: React.ReactNode = null;
  if (access?.governance === 'cloud') {
    const garden = access.cloud?.garden_name || 'your household';
    governance = (
      <span className="chip tone-info" title="Changes to Selk on this device are made in the Selk Portal.">
        Managed by {garden}
      </span>
    );
  } else if (access?.protected && access.unlocked && typeof access.unlocked_until_ms === 'number') {
    governance = (
      <span className="chip tone-attention" title="Changes are open until the countdown ends.">
        Unlocked · {formatSpan(access.unlocked_until_ms - now)}
        <button
          type="button"
          className="chip-button"
          onClick={() => {
            setLockError(null);
            lock()
              .unwrap()
              .catch((e) => setLockError(shownError(errorText(e))));
          }}
        >
          Lock now
        </button>
      </span>
    );
  }

  return (
    <header className="header">
      <div className="brand">
        <img src={logo} alt="" width={28} height={28} />
        <span>Selk</span>
      </div>
      <nav className="nav" aria-label="Main">
        <NavLink to="/monitor">Home</NavLink>
        <NavLink to="/episodes">Activity</NavLink>
        <NavLink to="/settings">Settings</NavLink>
      </nav>
      <div className="chips">
        {governance}
        <span className={`chip tone-${status.tone}`} title={status.sentence} data-testid="status-chip">
          {status.short}
        </span>
        {failure && (
          <span className="chip tone-attention" role="status" title={shownError(failure)} data-testid="status-stale">
            Not updated
          </span>
        )}
        {lockError && (
          <span className="error-text" role="alert">
            {lockError}
          </span>
        )}
      </div>
    </header>
  );
}
