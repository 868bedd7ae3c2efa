import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../api';
import { errorText } from '../bridge';
import { shownError } from '../errors';
import { useLive } from '../hooks';
import { kProductSite } from '../product';
import { appState, findApps, setAppState, type AppEntry, type AppLists, type AppState } from './apps';
import { deviceOwnerCommand } from './platformRows';

const kStates: AppState[] = ['blocked', 'allowed', 'protected'];

// The Android app list of the protection section; its edits are saved with the protection.
export function AppAccess({ lists, onChange }: { lists: AppLists; onChange: (next: AppLists) => void }) {
  const [apps, setApps] = useState<AppEntry[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [query, setQuery] = useState('');
  const live = useLive();
  const load = useCallback(() => {
    setFailed(false);
    setApps(null);
    api.androidApps().then(
      (a) => live.current && setApps(Array.isArray(a?.apps) ? a.apps : []),
      () => live.current && setFailed(true),
    );
  }, [live]);
  useEffect(load, [load]);
  if (failed) {
    return (
      <button type="button" onClick={load}>
        Couldn’t load app access. Try again
      </button>
    );
  }
  if (!apps) return <p className="muted">Reading apps…</p>;
  return (
    <details data-testid="app-access">
      <summary>App access · {apps.length} apps</summary>
      <p className="hint">
        Allowed apps are monitored. Blocked apps can’t open. Protected apps stay private and skip site filters. Blocking and preventing removal require Device Owner.
      </p>
      <p>New installs: {lists.holdNew ? 'Blocked' : 'Allowed'}</p>
      <label className="field">
        <span>Find an app</span>
        <input value={query} onChange={(e) => setQuery(e.target.value)} />
      </label>
      <ul className="rows">
        {findApps(apps, query).map((app) => {
          const state = appState(app, lists);
          return (
            <li key={app.id} className="row" data-app={app.id}>
              <span>{app.label}</span>
              {kStates.map((s) => (
                <button key={s} type="button" aria-pressed={state === s} className={state === s ? 'tab active' : 'tab'} onClick={() => onChange(setAppState(lists, app.id, s))}>
                  {s}
                </button>
              ))}
            </li>
          );
        })}
      </ul>
    </details>
  );
}

// Android's app-list sharing with the household.
export function AppSharing() {
  const [sharing, setSharing] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);
  const live = useLive();
  useEffect(() => {
    api.androidApps().then(
      (a) => live.current && setSharing(a?.sharing === true),
      (e) => live.current && setError(shownError(errorText(e))),
    );
  }, [live]);
  return (
    <div>
      <label className="switch">
        <input
          type="checkbox"
          role="switch"
          checked={sharing === true}
          disabled={sharing === null}
          onChange={(e) =>
            api.androidApps(e.target.checked).then(
              (a) => live.current && setSharing(a?.sharing === true),
              (err) => live.current && setError(shownError(errorText(err))),
            )
          }
        />
        <span>Share app list</span>
      </label>
      <p className="hint">Send app names, package names and pending approvals to this household. Turn off to clear the list on the next sync.</p>
      {error && <p className="error">{error}</p>}
    </div>
  );
}

interface GuideStep {
  id: string;
  title: string;
  text: string[];
  check?: string;
}

// The instruction paragraphs are product content; these are plain working instructions.
const kAccountPlaces =
  'Pixel: Settings → Passwords, passkeys & accounts. Samsung Galaxy: Settings → Accounts and backup → Manage accounts. Other Android phones: Settings → Accounts (or Users & accounts).';

const kSteps: GuideStep[] = [
  {
    id: 'prepare',
    title: 'Check your phone and backups',
    text: ['Device Owner can only be set on a phone that is not managed by an employer or school. Back up what matters and keep your sign-in and recovery codes at hand.'],
    check: 'This is my unmanaged phone. My backups, sign-in and recovery plan are ready.',
  },
  {
    id: 'connect',
    title: 'Connect a trusted computer',
    text: ['Turn on USB debugging in Developer options, connect the phone with a cable and allow the computer. Run “adb devices” on the computer.'],
    check: 'Vantle is installed and my computer lists only my phone as “device”.',
  },
  {
    id: 'remove',
    title: 'Temporarily remove device accounts',
    text: ['Android sets a Device Owner only while the phone has no accounts. Remove each account for now; you add them back in the last step.', kAccountPlaces],
    check: 'I checked the phone’s system account list again. It is empty.',
  },
  {
    id: 'assign',
    title: 'Assign Device Owner and verify',
    text: ['Run this command on the computer:'],
  },
  {
    id: 'restore',
    title: 'Add your accounts back',
    text: ['Sign in to your accounts again. Selk stays the device owner.', kAccountPlaces],
  },
];

// Guides a person through making Selk the device owner, one step at a time.
export function DeviceOwnerGuide({ owner, lastOnly = false }: { owner: boolean; lastOnly?: boolean }) {
  const [index, setIndex] = useState(owner || lastOnly ? kSteps.length - 1 : 0);
  const [ticked, setTicked] = useState<Record<string, boolean>>({});
  const [command, setCommand] = useState<string>(deviceOwnerCommand(null));
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useLive();
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), [index]);
  useEffect(() => {
    api.androidProvisioning().then(
      (a) => live.current && setCommand(deviceOwnerCommand(a)),
      (e) => live.current && setError(shownError(errorText(e))),
    );
  }, [live]);
  const step = owner || lastOnly ? kSteps[kSteps.length - 1] : kSteps[index];
  const last = index === kSteps.length - 1;
  const canGo = !step.check || ticked[step.id] === true;
  return (
    <div className="guide" data-testid="device-owner-guide">
      <p className={`chip ${owner ? 'tone-good' : 'tone-attention'}`}>{owner ? 'Selk is the device owner' : 'Device ownership not confirmed'}</p>
      {!owner && !lastOnly && (
        <>
          <p>
            Strict and Lockdown need Android’s Device Owner role. It lets Vantle restrict app installs, factory reset and removal. Standard works without this step or any account changes.
          </p>
          <p className="hint">On your computer, open {kProductSite}/install-android#device-owner</p>
          <p className="hint">Step {index + 1} of 5</p>
        </>
      )}
      <h3 tabIndex={-1} ref={heading}>
        {step.title}
      </h3>
      {step.text.map((t) => (
        <p key={t}>{t}</p>
      ))}
      {step.id === 'assign' && (
        <>
          <pre className="export">{command}</pre>
          <button
            type="button"
            onClick={() =>
              navigator.clipboard?.writeText(command).then(() => {
                setCopied(true);
                setTimeout(() => live.current && setCopied(false), 2000);
              }, (e) => live.current && setError(shownError(errorText(e))))
            }
          >
            {copied ? 'Copied' : 'Copy command'}
          </button>
          <p>When the command reports success, come back to this phone.</p>
          <p className="muted">Waiting for Android to confirm ownership…</p>
          <p className="hint">If the command says accounts are present, go back one step and check the account list again.</p>
        </>
      )}
      {(step.id === 'remove' || step.id === 'restore') && (
        <button
          type="button"
          onClick={() => api.androidRequestPermission('accounts').catch(() => live.current && setError('Open Settings on your phone and follow the steps above.'))}
        >
          Open account settings
        </button>
      )}
      {step.check && (
        <label className="switch">
          <input type="checkbox" checked={ticked[step.id] === true} onChange={(e) => setTicked((t) => ({ ...t, [step.id]: e.target.checked }))} />
          <span>{step.check}</span>
        </label>
      )}
      {error && <p className="error">{error}</p>}
      {!owner && !lastOnly && (
        <div className="actions">
          {index > 0 && (
            <button type="button" onClick={() => setIndex((i) => i - 1)}>
              Back
            </button>
          )}
          {!last && (
            <button type="button" onClick={() => setIndex(kSteps.length - 1)}>
              Restore accounts
            </button>
          )}
          {last ? (
            <button type="button" onClick={() => setIndex(0)}>
              Restart guide
            </button>
          ) : (
            <button type="button" className="primary" disabled={!canGo} onClick={() => setIndex((i) => i + 1)}>
              Next step
            </button>
          )}
        </div>
      )}
    </div>
  );
}

// The wizard's folded reminder on a phone: whether Selk owns the device, and how to add accounts back.
export function DeviceOwnerFold() {
  const [owner, setOwner] = useState<boolean | null>(null);
  const [open, setOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useLive();
  const read = useCallback(
    () =>
      api.androidStatus().then(
        (s) => live.current && (setOwner(s?.device_owner === true), setError(null)),
        (e) => live.current && setError(shownError(errorText(e))),
      ),
    [live],
  );
  useEffect(() => {
    if (!open) return;
    read();
    window.addEventListener('focus', read);
    return () => window.removeEventListener('focus', read);
  }, [open, read]);
  return (
    <details onToggle={(e) => setOpen((e.target as HTMLDetailsElement).open)} data-testid="device-owner-fold">
      <summary>Device Owner · Add accounts back</summary>
      {open && owner !== null && <DeviceOwnerGuide owner={owner} lastOnly />}
      {open && error && <p className="error">{error}</p>}
    </details>
  );
}
