import { useCallback, useEffect, useState } from 'react';
import type { Api } from '../api';
import { errorText } from '../bridge';
import { isCancelled, shownError } from '../errors';
import type { Gate } from '../gate/useGate';
import { useLive } from '../hooks';
import type { Platform } from '../platform';
import type { Level } from './protection';

interface LockdownStatus {
  available?: boolean;
  on?: boolean;
  ready?: boolean;
  reason?: string | null;
  needs_password?: boolean;
}

interface Props {
  api: Api;
  gate: Gate;
  chosen: Level;
  managed: boolean;
  household: string;
  platform: Platform | null;
}

// Moving administrator rights to Selk's hidden account and back, through the guardian.
export function LockdownPanel({ api, gate, chosen, managed, household, platform }: Props) {
  const [status, setStatus] = useState<LockdownStatus | null>(null);
  const [sheet, setSheet] = useState<'on' | 'off' | null>(null);
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const live = useLive();

  const [readError, setReadError] = useState<string | null>(null);
  const read = useCallback(
    () =>
      api.lockdownStatus().then(
        (s) => live.current && (setStatus(s as LockdownStatus), setReadError(null)),
        (e) => live.current && setReadError(shownError(errorText(e))),
      ),
    [api, live],
  );
  useEffect(() => {
    read();
  }, [read]);

  // Kept while it has news, so "Lockdown is off." is still read after the panel's reason to show goes.
  if (!status?.available || !(status.on || chosen === 'lockdown' || message)) {
    // Choosing Lockdown is where an unreadable status matters.
    return readError && chosen === 'lockdown' ? <p className="error-text">{readError}</p> : null;
  }
  const needsPassword = status.needs_password === true;
  const blocked = needsPassword && password === '';

  const act = async (turnOn: boolean) => {
    setBusy(true);
    setError(null);
    setMessage(null);
    try {
      const secret = needsPassword ? password : '';
      if (turnOn) await api.lockdownApply(secret);
      else await gate.run(() => api.lockdownOff(secret), 'Turning Lockdown off');
      if (!live.current) return;
      setSheet(null);
      setPassword('');
      setMessage(
        turnOn
          ? 'Lockdown is on. Sign out and back in for your account’s new role to take effect everywhere.'
          : 'Lockdown is off. Your account is an administrator again.',
      );
      read();
    } catch (e) {
      const text = errorText(e);
      if (live.current && !isCancelled(text)) setError(shownError(text));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const passwordField = needsPassword && (
    <label className="field">
      <span>Your login password</span>
      <input type="password" value={password} onChange={(e) => setPassword(e.target.value)} />
      <span className="hint">Used once to move the Mac’s ownership, then forgotten. Selk never stores it.</span>
    </label>
  );

  return (
    <div className="card" data-testid="lockdown-panel">
      {status.on ? (
        <>
          <p>Lockdown is on. Your account is a standard user; a hidden Selk account holds administrator rights, and its password changes at every startup.</p>
          {managed ? (
            <p className="muted">Only {household} can turn Lockdown off.</p>
          ) : (
            <>
              <p className="muted">Turning it off gives your account administrator rights back. It goes through your gate.</p>
              <button type="button" onClick={() => setSheet('off')}>
                Turn off…
              </button>
            </>
          )}
        </>
      ) : (
        <>
          <h3>Finish turning on Lockdown</h3>
          <ul>
            <li>Your account stops being an administrator. A hidden Selk account takes that role, and only Selk’s guardian knows its password.</li>
            {platform === 'windows' && <li>If this PC’s disk is encrypted with BitLocker, Selk replaces the recovery key with one your household keeps.</li>}
            <li>Installing software that needs an administrator, or loosening Selk, goes through your gate.</li>
          </ul>
          {!status.ready && <p className="muted">Lockdown can’t be turned on yet: {status.reason ?? ''}</p>}
          <button type="button" disabled={!status.ready} onClick={() => setSheet('on')}>
            Turn on Lockdown…
          </button>
        </>
      )}
      {message && <p role="status">{message}</p>}
      {error && !sheet && <p className="error" role="alert">{error}</p>}
      {sheet && (
        <div className="scrim">
          <div role="dialog" aria-modal="true" aria-label={sheet === 'on' ? 'Turn on Lockdown?' : 'Turn off Lockdown?'} className="dialog">
            <h2>{sheet === 'on' ? 'Turn on Lockdown?' : 'Turn off Lockdown?'}</h2>
            <p>
              {sheet === 'on'
                ? `Your account becomes a standard user. ${managed ? `Only ${household} can undo it.` : 'Undoing it later goes through your gate.'}`
                : 'Your account becomes an administrator again and Selk’s hidden account is removed. This goes through your gate.'}
            </p>
            {passwordField}
            {error && <p className="error" role="alert">{error}</p>}
            <div className="actions">
              <button type="button" onClick={() => setSheet(null)}>
                {sheet === 'on' ? 'Not now' : 'Keep Lockdown'}
              </button>
              <button type="button" className="primary" disabled={busy || blocked} onClick={() => void act(sheet === 'on')}>
                {sheet === 'on' ? 'Turn on Lockdown' : 'Turn off Lockdown'}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
