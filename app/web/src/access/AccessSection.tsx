import { useEffect, useState } from 'react';
import type { Api } from '../api';
import { errorText } from '../bridge';
import { isCancelled, shownError } from '../errors';
import { formatAgo, formatMinutes, formatSpan } from '../format';
import type { Gate } from '../gate/useGate';
import {
  selectAccess,
  selectMonitor,
  useAccessSentenceSetMutation,
  useAccessSettingsSetMutation,
  useCloudStatusQuery,
  useCloudSyncNowMutation,
  useMonitorStartMutation,
  useMonitorStopMutation,
  usePasswordSetMutation,
  useSeatSetMutation,
} from '../backend';
import { useAppSelector, useLive, useNow } from '../hooks';
import { claimedSeat, convexClientFactory, kHouseholdBackend, type ClaimedSeat, type HouseholdClientFactory } from '../household';
import type { Platform } from '../platform';
import type { SettingsView } from '../types';
import { householdView, sharingInputs } from '../visibility/household';
import { LegalRow } from '../setup/LegalRow';
import { PairingCodeField } from './PairingCodeField';
import { AppSharing } from '../permissions/android';
import {
  accessSettingsFrom,
  addSchedule,
  clampField,
  kMaxDelayMins,
  kMaxSchedules,
  kMaxWindowMins,
  kWeekdays,
  passwordProblem,
  sentenceProblem,
  type AccessSettings,
  type Schedule,
} from './rules';

interface Props {
  api: Api;
  gate: Gate;
  settings: SettingsView | null;
  inApp: boolean;
  managed: boolean;
  household: string;
  platform: Platform | null;
  householdFactory?: HouseholdClientFactory;
}

const kSharingConsent =
  'I agree to household control and sharing. I reviewed the members, AI providers, exit plan and profile. Pairing shares device status and can share reasons, notes, typed content and intervention screenshots. My household may control pauses and removal.';

export function AccessSection(props: Props) {
  return (
    <div id="section-access" className="card">
      {props.managed ? <HouseholdView {...props} /> : <OwnAccess {...props} />}
    </div>
  );
}

function HouseholdView({ settings, inApp, household, platform }: Props) {
  const live = useLive();
  const now = useNow(5000);
  const cloudRead = useCloudStatusQuery(undefined, { skip: !inApp, refetchOnMountOrArgChange: true });
  const cloud = cloudRead.data ?? null;
  const [syncNow] = useCloudSyncNowMutation();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const readError = cloudRead.isError ? shownError(errorText(cloudRead.error)) : null;
  const lastSync = typeof cloud?.last_sync_ms === 'number' ? cloud.last_sync_ms : null;
  const version = typeof cloud?.policy_version === 'number' ? cloud.policy_version : null;
  const view = householdView(sharingInputs(settings));
  const localPause = settings?.cloud_policy?.allow_local_pause === true;
  return (
    <>
      <h2>Household</h2>
      <p className="muted">{household} looks after Selk on this device.</p>
      <p>
        <span className={`chip ${cloud?.revoked_at_ms ? 'tone-alert' : 'tone-good'}`} data-testid="household-badge">
          {cloud?.revoked_at_ms ? 'Removed' : 'Connected'}
        </span>{' '}
        {lastSync !== null ? `Last update ${formatAgo(now - lastSync)}` : 'Not updated yet'}
        {version !== null && ` · profile version ${version}`}
      </p>
      <button
        type="button"
        disabled={!inApp || busy}
        onClick={() => {
          setBusy(true);
          setError(null);
          // The sync marks the settings, the access and the household's status as stale.
          syncNow()
            .unwrap()
            .catch((e) => live.current && setError(shownError(errorText(e))))
            .finally(() => live.current && setBusy(false));
        }}
      >
        Check for updates
      </button>
      {platform === 'android' && inApp && <AppSharing />}
      {typeof cloud?.last_error === 'string' && cloud.last_error !== '' && <p className="error-text">{cloud.last_error}</p>}
      {(error ?? readError) && <p className="error" role="alert">{error ?? readError}</p>}
      <h3>{household} can see</h3>
      <ul>
        {view.shared.map((l) => (
          <li key={l}>{l}</li>
        ))}
      </ul>
      <h3>It never sees</h3>
      <ul>
        {view.never.map((l) => (
          <li key={l}>{l}</li>
        ))}
      </ul>
      <p>
        {localPause ? 'You can pause Selk for 15 minutes from Home. ' : `Only ${household} can pause or stop Selk on this device. `}
        To disconnect, someone in {household} removes this device in the Selk Portal.
      </p>
    </>
  );
}

function OwnAccess({ api, gate, inApp, platform, householdFactory = convexClientFactory }: Props) {
  const access = useAppSelector(selectAccess);
  const monitor = useAppSelector(selectMonitor);
  const [saveSettings] = useAccessSettingsSetMutation();
  const [monitorStart] = useMonitorStartMutation();
  const [monitorStop] = useMonitorStopMutation();
  const live = useLive();
  const now = useNow(1000);
  const locked = inApp && access?.protected === true && access.unlocked !== true;
  const storedSettings = JSON.stringify(access?.settings ?? null);
  const [edit, setEdit] = useState<AccessSettings>(() => accessSettingsFrom(access?.settings));
  const [saved, setSaved] = useState(false);
  const [footError, setFootError] = useState<string | null>(null);
  const [sectionError, setSectionError] = useState<string | null>(null);
  // Start stays pressed while its command is under way: a second press would only ask again.
  const [starting, setStarting] = useState(false);

  // The copy follows the stored settings; unsaved edits give way to a change behind them.
  useEffect(() => {
    setEdit(accessSettingsFrom(JSON.parse(storedSettings)));
  }, [storedSettings]);

  const change = (next: Partial<AccessSettings>) => {
    setSaved(false);
    setEdit((e) => ({ ...e, ...next }));
  };
  const setSchedule = (i: number, next: Partial<Schedule>) =>
    change({ schedules: edit.schedules.map((s, j) => (j === i ? { ...s, ...next } : s)) });
  const fail = (e: unknown, set: (t: string | null) => void) => {
    const text = errorText(e);
    if (live.current && !isCancelled(text)) set(shownError(text));
  };

  const session = typeof access?.session_ms === 'number' ? formatMinutes(Math.round(access.session_ms / 60000)) : formatMinutes(15);
  const delayed = access?.delayed ?? {};
  const scheduled = access?.scheduled ?? {};
  const d = platform === 'android' ? 'phone' : 'computer';
  const running = monitor?.running === true;
  const disabled = locked || !inApp;

  return (
    <>
      <h2>Access</h2>
      <p className="muted">What it takes to loosen Selk on this device.</p>
      {!inApp && <p className="muted">The gate is set up in the installed app.</p>}
      {locked && (
        <p className="banner-note">
          Changing how Selk is loosened goes through your gate.{' '}
          <button type="button" onClick={() => gate.run(async () => null, 'Changing how Selk is loosened').catch((e) => fail(e, setFootError))}>
            Unlock
          </button>
        </p>
      )}
      <fieldset disabled={disabled} className="plain">
        <p>
          Each method can be enabled independently; any one of them unlocks, and at least one always stays active. A successful unlock opens settings for {session}.
        </p>
        <PasswordMethod hasPassword={access?.has_password === true} enabled={edit.password_enabled} onToggle={(v) => change({ password_enabled: v })} />
        <SentenceMethod
          hasSentence={access?.has_sentence === true}
          hasWords={Array.isArray(access?.sentence_words) && access.sentence_words.length > 0}
          enabled={edit.sentence_enabled}
          onToggle={(v) => change({ sentence_enabled: v })}
          onError={setFootError}
        />
        <div className="method">
          <label className="switch">
            <input type="checkbox" role="switch" checked={edit.delayed_enabled} onChange={(e) => change({ delayed_enabled: e.target.checked })} />
            <strong>Delayed access</strong>
          </label>
          <p className="hint">Request access, wait, then unlock during a short window. A cooling-off period that a moment of weakness can't skip; a request can be cancelled but never shortened.</p>
          <p className="inline-fields">
            <label>
              Wait <input type="number" min={1} max={kMaxDelayMins} aria-label="Wait" value={edit.delay_mins} onChange={(e) => change({ delay_mins: clampField(e.target.value, kMaxDelayMins) })} /> min
            </label>
            <label>
              then open for{' '}
              <input type="number" min={1} max={kMaxWindowMins} aria-label="then open for" value={edit.window_mins} onChange={(e) => change({ window_mins: clampField(e.target.value, kMaxWindowMins) })} /> min
            </label>
          </p>
          {delayed.window_open && typeof delayed.expires_at_ms === 'number' ? (
            <p>A requested window is open now (closes in {formatSpan(delayed.expires_at_ms - now)}).</p>
          ) : typeof delayed.requested_at_ms === 'number' && typeof delayed.opens_at_ms === 'number' ? (
            <p>Access requested — opens in {formatSpan(delayed.opens_at_ms - now)}.</p>
          ) : null}
        </div>
        <div className="method">
          <label className="switch">
            <input type="checkbox" role="switch" checked={edit.scheduled_enabled} onChange={(e) => change({ scheduled_enabled: e.target.checked })} />
            <strong>Scheduled access</strong>
          </label>
          <p className="hint">Recurring windows (local time) when settings can be unlocked — e.g. Sunday 9:00 for 30 min. Up to 20; windows may span midnight.</p>
          <ul className="rows" data-testid="schedules">
            {edit.schedules.map((s, i) => (
              <li key={i} className="row">
                <select aria-label="Day" value={s.weekday} onChange={(e) => setSchedule(i, { weekday: Number(e.target.value) })}>
                  {kWeekdays.map((w, j) => (
                    <option key={w} value={j - 1}>
                      {w}
                    </option>
                  ))}
                </select>
                <input
                  type="time"
                  aria-label="Start"
                  value={`${String(s.hour).padStart(2, '0')}:${String(s.minute).padStart(2, '0')}`}
                  onChange={(e) => {
                    const [h, m] = e.target.value.split(':').map((x) => Number.parseInt(x, 10));
                    if (Number.isFinite(h) && Number.isFinite(m)) setSchedule(i, { hour: h, minute: m });
                  }}
                />
                <label>
                  for <input type="number" min={1} max={kMaxWindowMins} aria-label="Duration" value={s.duration_mins} onChange={(e) => setSchedule(i, { duration_mins: clampField(e.target.value, kMaxWindowMins) })} /> min
                </label>
                <button type="button" onClick={() => change({ schedules: edit.schedules.filter((_, j) => j !== i) })}>
                  Remove
                </button>
              </li>
            ))}
          </ul>
          <button type="button" disabled={edit.schedules.length >= kMaxSchedules} onClick={() => change({ schedules: addSchedule(edit.schedules) })}>
            Add window
          </button>
          {edit.scheduled_enabled && (
            <p>
              {scheduled.open && typeof scheduled.next_end_ms === 'number'
                ? `A scheduled window is open now (closes in ${formatSpan(scheduled.next_end_ms - now)}).`
                : typeof scheduled.next_start_ms === 'number'
                  ? `Next window opens in ${formatSpan(scheduled.next_start_ms - now)}.`
                  : 'No upcoming window.'}
            </p>
          )}
        </div>
        <div className="actions">
          {saved && <span role="status">Saved.</span>}
          <button
            type="button"
            className="primary"
            onClick={() => {
              setFootError(null);
              saveSettings({ ...edit })
                .unwrap()
                .then(
                  () => live.current && setSaved(true),
                  (e) => fail(e, setFootError),
                );
            }}
          >
            Save access methods
          </button>
        </div>
        {footError && <p className="error" role="alert">{footError}</p>}
      </fieldset>
      <Pairing gate={gate} inApp={inApp} factory={householdFactory} />
      <h3>{running ? 'Selk is watching' : 'Selk is stopped'}</h3>
      <p className="muted">{running ? 'Stopping it goes through your gate.' : 'Start it from Home, or here.'}</p>
      <button
        type="button"
        disabled={!inApp || starting}
        onClick={() => {
          setSectionError(null);
          if (!running) setStarting(true);
          // Either change reads the monitor's status again.
          const action = running ? gate.run(() => monitorStop().unwrap(), 'Stopping Selk') : monitorStart().unwrap();
          action
            .catch((e) => fail(e, setSectionError))
            .finally(() => live.current && setStarting(false));
        }}
      >
        {running ? 'Stop watching' : 'Start'}
      </button>
      {sectionError && <p className="error" role="alert">{sectionError}</p>}
      {(platform === 'android' || (inApp && (platform === 'windows' || platform === 'macos'))) && <Removal api={api} gate={gate} platform={platform} d={d} />}
      <LegalRow />
    </>
  );
}

function PasswordMethod({ hasPassword, enabled, onToggle }: { hasPassword: boolean; enabled: boolean; onToggle: (v: boolean) => void }) {
  const [passwordSet] = usePasswordSetMutation();
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [note, setNote] = useState<string | null>(null);
  const live = useLive();
  const send = (next: string, done: string) => {
    setNote(null);
    // The access status is read again by the change itself.
    passwordSet({ current: null, next }).unwrap().then(
      () => {
        if (!live.current) return;
        setPassword('');
        setConfirm('');
        setNote(done);
      },
      (e) => live.current && setNote(shownError(errorText(e))),
    );
  };
  return (
    <div className="method" role="group" aria-label="Master password">
      <label className="switch">
        <input type="checkbox" role="switch" checked={enabled} onChange={(e) => onToggle(e.target.checked)} />
        <strong>Master password</strong> <span className="muted">{hasPassword ? 'set' : 'not set'}</span>
      </label>
      <p className="hint">A password you type to unlock. Also the fallback the lockout guard turns on if nothing else is usable.</p>
      <label className="field">
        <span>{hasPassword ? 'New password' : 'Password'}</span>
        <input type="password" value={password} onChange={(e) => setPassword(e.target.value)} />
      </label>
      <label className="field">
        <span>Confirm</span>
        <input type="password" value={confirm} onChange={(e) => setConfirm(e.target.value)} />
      </label>
      <div className="actions">
        {note && <span role="status">{note}</span>}
        {hasPassword && (
          <button type="button" onClick={() => send('', 'Password removed.')}>
            Remove password
          </button>
        )}
        <button
          type="button"
          onClick={() => {
            const problem = passwordProblem(password, confirm);
            if (problem) setNote(problem);
            else send(password, 'Password saved.');
          }}
        >
          {hasPassword ? 'Change password' : 'Set password'}
        </button>
      </div>
    </div>
  );
}

function SentenceMethod(props: {
  hasSentence: boolean;
  hasWords: boolean;
  enabled: boolean;
  onToggle: (v: boolean) => void;
  onError: (t: string | null) => void;
}) {
  const { hasSentence, hasWords, enabled, onToggle, onError } = props;
  const [sentenceSet] = useAccessSentenceSetMutation();
  const [sentence, setSentence] = useState('');
  const [again, setAgain] = useState('');
  const [note, setNote] = useState<string | null>(null);
  const live = useLive();
  const send = (next: string, done: string) => {
    setNote(null);
    onError(null);
    sentenceSet(next).unwrap().then(
      () => {
        if (!live.current) return;
        setSentence('');
        setAgain('');
        setNote(done);
      },
      (e) => {
        if (!live.current) return;
        setNote('Could not save.');
        onError(shownError(errorText(e)));
      },
    );
  };
  return (
    <div className="method" role="group" aria-label="Pass-sentence">
      <label className="switch">
        <input type="checkbox" role="switch" checked={enabled} disabled={!hasSentence} onChange={(e) => onToggle(e.target.checked)} />
        <strong>Pass-sentence</strong> <span className="muted">{hasSentence ? 'set' : 'not set'}</span>
      </label>
      {hasSentence && !hasWords && <p className="hint">Save your sentence again to turn on word-by-word guidance when unlocking.</p>}
      <p className="hint">
        A sentence in your own words that you say as you type it to unlock — a moment to ground yourself, not a secret. The unlock screen shows the next word as you go. Four words minimum; capitalisation and punctuation don't matter when you retype it.
      </p>
      <label className="field">
        <span>Sentence</span>
        <input placeholder="I am choosing the life I actually want to live" value={sentence} onChange={(e) => setSentence(e.target.value)} />
      </label>
      <label className="field">
        <span>Type it again</span>
        <input value={again} onChange={(e) => setAgain(e.target.value)} />
      </label>
      <div className="actions">
        {note && <span role="status">{note}</span>}
        {hasSentence && (
          <button type="button" onClick={() => send('', 'Pass-sentence removed.')}>
            Remove sentence
          </button>
        )}
        <button
          type="button"
          onClick={() => {
            const problem = sentenceProblem(sentence, again);
            if (problem) setNote(problem);
            else send(sentence.trim(), 'Pass-sentence saved and enabled.');
          }}
        >
          {hasSentence ? 'Change sentence' : 'Set sentence'}
        </button>
      </div>
    </div>
  );
}

function Pairing({ gate, inApp, factory }: { gate: Gate; inApp: boolean; factory: HouseholdClientFactory }) {
  const live = useLive();
  const [seatSet] = useSeatSetMutation();
  const [syncNow] = useCloudSyncNowMutation();
  const [code, setCode] = useState('');
  const [name, setName] = useState('');
  const [consentFor, setConsentFor] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const consented = consentFor !== null && consentFor === code;
  const ready = inApp && consented && code.length === 8 && name.trim() !== '';
  const connect = async () => {
    setError(null);
    try {
      const synced = await gate.run(async () => {
        const client = factory(kHouseholdBackend);
        let seat: ClaimedSeat;
        try {
          seat = claimedSeat(await client.mutate('seats:claim', { pairingCode: code, deviceName: name.trim() }), kHouseholdBackend);
        } finally {
          client.close();
        }
        // The seat marks the settings and the access as stale; a failed first sync is said once the
        // device is handed over, and the app syncs again on its own.
        await seatSet(seat).unwrap();
        return syncNow()
          .unwrap()
          .then(
            () => null,
            (e: unknown) => shownError(errorText(e)),
          );
      }, 'Handing Selk on this device to a household');
      if (!live.current) return;
      setConsentFor(null);
      setCode('');
      setError(synced);
    } catch (e) {
      const text = errorText(e);
      if (live.current && !isCancelled(text)) setError(shownError(text));
    }
  };
  return (
    <details className="pairing">
      <summary>Hand this device to a household</summary>
      <p className="hint">An adult you trust sets the rules from the Selk Portal. Uses your gate.</p>
      <PairingCodeField
        code={code}
        onChange={(next) => {
          if (next !== code) setConsentFor(null);
          setCode(next);
        }}
      />
      <label className="field">
        <span>Name for this device</span>
        <input value={name} onChange={(e) => setName(e.target.value)} />
        <span className="hint">The household sees this name.</span>
      </label>
      <label className="switch">
        <input type="checkbox" checked={consented} onChange={(e) => setConsentFor(e.target.checked ? code : null)} />
        <span>{kSharingConsent}</span>
      </label>
      <div className="actions">
        <button type="button" className="primary" disabled={!ready} onClick={() => void connect()}>
          Connect
        </button>
      </div>
      {error && <p className="error" role="alert">{error}</p>}
    </details>
  );
}

function Removal({ api, gate, platform, d }: { api: Api; gate: Gate; platform: Platform | null; d: string }) {
  const [sheet, setSheet] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const live = useLive();
  const android = platform === 'android';
  const remove = async () => {
    setSheet(false);
    setError(null);
    try {
      if (android) {
        await gate.run(() => api.androidGiveControlBack(), `Removing Selk from this ${d}`);
        if (live.current) setNote('Selk no longer manages this phone. You can uninstall it from Android’s settings.');
      } else {
        const answer = (await gate.run(() => api.uninstall(), `Removing Selk from this ${d}`)) as { next?: string } | null;
        if (live.current) setNote(typeof answer?.next === 'string' ? answer.next : '');
      }
    } catch (e) {
      const text = errorText(e);
      if (live.current && !isCancelled(text)) setError(shownError(text));
    }
  };
  return (
    <div className="removal">
      <h3>Remove Selk from this {d}</h3>
      <p className="muted">
        {android
          ? 'Lifts every restriction and gives up device ownership, so Selk can be uninstalled.'
          : 'Lifts every protection and removes the guardian, so Selk can be uninstalled.'}
      </p>
      <button type="button" disabled={note !== null} onClick={() => setSheet(true)}>
        Remove…
      </button>
      {note !== null && <p role="status" data-testid="removal-note">{note}</p>}
      {error && <p className="error" role="alert">{error}</p>}
      {sheet && (
        <div className="scrim">
          <div role="dialog" aria-modal="true" aria-label={`Remove Selk from this ${d}?`} className="dialog">
            <h2>Remove Selk from this {d}?</h2>
            <p>
              {android
                ? 'Selk stops watching, lifts every restriction it set and stops being this phone’s device owner. This goes through your gate.'
                : 'Selk stops watching, lifts every protection it set and removes its guardian service. This goes through your gate.'}
            </p>
            <p>To protect this {d} again later, set Selk up from the start.</p>
            <div className="actions">
              <button type="button" onClick={() => setSheet(false)}>
                Keep Selk
              </button>
              <button type="button" className="primary" onClick={() => void remove()}>
                Remove Selk
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
