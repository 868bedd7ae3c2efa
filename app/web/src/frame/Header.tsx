import { NavLink } from 'react-router-dom';
import type { Api } from '../api';
import { insideApp } from '../bridge';
import { formatSpan } from '../format';
import { deriveStatus } from '../home/status';
import { useAppDispatch, useAppSelector, useNow } from '../hooks';
import { accessLoaded } from '../store';
import logo from '../assets/logo.png';

export function Header({ api }: { api: Api }) {
  const { access, monitor, vantle } = useAppSelector((s) => s.ui);
  const dispatch = useAppDispatch();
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
          onClick={() => api.accessLock().then((s) => dispatch(accessLoaded(s)), () => {})}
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
      </div>
    </header>
  );
}
