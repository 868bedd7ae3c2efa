import { useEffect, useState } from 'react';
import { Link } from 'react-router-dom';
import type { Api } from '../api';
import { errorText, insideApp } from '../bridge';
import { compileGuidelines } from '../engine';
import { shownError } from '../errors';
import { groupDigits } from '../format';
import { useGate, type Gate } from '../gate/useGate';
import { storedLocked } from '../gate/methods';
import { FramePreview } from '../home/Details';
import { selectAccess, selectConfig, useAccessStatusQuery, useConfigQuery, useConfigSet } from '../backend';
import { useAppDispatch, useAppSelector, useLive } from '../hooks';
import { usePlatform, type Platform } from '../platform';
import { setActivePact } from '../store';
import type { SettingsView } from '../types';
import { kImageOnlyModel, kLevelLabels, sharingLevel } from '../visibility/household';
import { composeGuidelines, kCounterFrom, kFirmness, kImageOnlyText, kMaxFreeText, kPresets, parseGuidelines } from './guidelines';
import { LockdownPanel } from './LockdownPanel';
import {
  applyLevel,
  kDefaultLockSecs,
  kDefaultQuietSecs,
  kExampleSchoolSite,
  kExampleSite,
  kLevels,
  kLockdownWarning,
  kNotASite,
  kSiteKinds,
  lockChoices,
  normaliseSite,
  quietChoices,
  readPolicy,
  toSnake,
  type Level,
  type Policy,
} from './protection';
import { kSections, sectionFor } from './sections';
import { useNotes, useSave, type Notes } from './useSave';
import { DeciderEditor } from '../decider/DeciderEditor';
import { AccessSection } from '../access/AccessSection';
import { AppAccess } from '../permissions/android';
import { batteryOnly, formFromSettings, formPatch, formProblem } from '../decider/form';

export function Settings({ api, section }: { api: Api; section?: string }) {
  const inApp = insideApp();
  const settings = useAppSelector(selectConfig);
  const access = useAppSelector(selectAccess);
  const live = useLive();
  const platform = usePlatform();
  const gate = useGate();
  // The page reads the settings and the access again when it opens: both may have changed since.
  const configRead = useConfigQuery(undefined, { skip: !inApp, refetchOnMountOrArgChange: true });
  useAccessStatusQuery(undefined, { skip: !inApp, refetchOnMountOrArgChange: true });
  const [watchdog, setWatchdog] = useState<Record<string, unknown> | null>(null);
  const [watchdogError, setWatchdogError] = useState<string | null>(null);
  const readError = configRead.isError ? shownError(errorText(configRead.error)) : watchdogError;

  useEffect(() => {
    if (!inApp || (platform !== 'windows' && platform !== 'macos')) return;
    api.watchdogStatus().then(
      (s) => live.current && (setWatchdog(s), setWatchdogError(null)),
      (e) => live.current && setWatchdogError(shownError(errorText(e))),
    );
  }, [api, inApp, live, platform]);

  const target = sectionFor(section);
  const arrived = settings !== null;
  useEffect(() => {
    if (!target) return;
    const timer = setTimeout(() => document.getElementById(`section-${target}`)?.scrollIntoView({ block: 'start' }), 80);
    return () => clearTimeout(timer);
  }, [target, arrived]);

  const managed = settings?.governance === 'cloud';
  const household = settings?.seat?.garden_name || 'your household';
  const hash = settings?.settings_hash ?? 'defaults';
  const notes = useNotes();
  const shared = { api, gate, settings, inApp, managed, household, platform, notes };

  return (
    <section className="settings">
      <h1>Settings</h1>
      <nav className="tabs" aria-label="Sections">
        {kSections.map((s) => (
          <Link key={s.id} className="tab" to={`/settings/${s.id}`}>
            {s.id === 'access' && managed ? 'Household' : s.label}
          </Link>
        ))}
      </nav>
      {!inApp && <p className="banner-note">A preview. Settings are saved only in the installed app; this page shows the defaults.</p>}
      {readError && <p className="error" role="alert">{readError}</p>}
      {access && !managed && storedLocked(access) && (
        <p className="muted">Tightening anything saves at once. Loosening anything asks for your gate first.</p>
      )}
      <GuidelinesSection key={`g-${hash}`} {...shared} />
      <ProtectionSection key={`p-${hash}`} {...shared} watchdog={watchdog} onWatchdog={setWatchdog} />
      <DeciderSection key={`d-${hash}`} {...shared} />
      <AccessSection {...shared} />
      <PrivacySection key={`v-${hash}`} {...shared} />
      {gate.dialog}
    </section>
  );
}

interface SectionProps {
  api: Api;
  gate: Gate;
  settings: SettingsView | null;
  inApp: boolean;
  managed: boolean;
  household: string;
  platform: Platform | null;
  notes: Notes;
}

function SaveLine({ label, disabled, problem, save, onClick }: { label: string; disabled: boolean; problem: string | null; save: ReturnType<typeof useSave>; onClick: () => void }) {
  return (
    <div className="actions">
      {problem && <span className="error-text">{problem}</span>}
      {save.message && <span role="status">{save.message}</span>}
      <button type="button" className="primary" disabled={disabled || save.busy || problem !== null} onClick={onClick}>
        {label}
      </button>
    </div>
  );
}

function GuidelinesSection({ gate, settings, inApp, managed, household, notes }: SectionProps) {
  const dispatch = useAppDispatch();
  const configSet = useConfigSet();
  const [selection, setSelection] = useState(() => parseGuidelines(settings?.intention ?? ''));
  const [firmness, setFirmness] = useState<string>(settings?.strictness ?? 'firm');
  const save = useSave(gate, 'Changing the guidelines', notes, 'guidelines');
  const composed = composeGuidelines(selection);
  const imageOnly = settings?.decider?.provider === 'local' && settings.decider.model === kImageOnlyModel;
  const toggle = (id: string) =>
    setSelection((s) => ({ ...s, presets: s.presets.includes(id) ? s.presets.filter((p) => p !== id) : [...s.presets, id] }));

  const submit = () =>
    save.run(async () => {
      const view = await configSet({ intention: composed, strictness: firmness });
      // The guidelines are saved; a read-back that fails afterwards takes the place of "Saved.".
      compileGuidelines(view.intention ?? composed, view.strictness ?? firmness).then(
        (pact) => dispatch(setActivePact(pact)),
        (e) => notes.set('guidelines', shownError(errorText(e))),
      );
    });

  return (
    <div id="section-guidelines" className="card">
      <h2>Guidelines &amp; firmness</h2>
      <p className="muted">What Selk holds you to, and how firmly it steps in.</p>
      {managed && <p className="banner-note">Managed by {household}. Changes are made in the Selk Portal.</p>}
      <fieldset disabled={managed} className="plain">
        {imageOnly ? (
          <p>{kImageOnlyText} Choose Adaptive or your own key for written guidelines.</p>
        ) : (
          <>
            <div role="group" aria-label="Guidelines" className="toggles">
              {kPresets.map((p) => (
                <label key={p.id} className="switch">
                  <input type="checkbox" checked={selection.presets.includes(p.id)} onChange={() => toggle(p.id)} />
                  <span>{p.label}</span>
                </label>
              ))}
            </div>
            <label className="field">
              <span>In your own words (optional)</span>
              <textarea
                rows={3}
                maxLength={kMaxFreeText}
                placeholder="Anything else, in your own words. ‘No dating apps after 10 pm.’"
                value={selection.text}
                onChange={(e) => setSelection((s) => ({ ...s, text: e.target.value }))}
              />
            </label>
            {composed.length > kCounterFrom && (
              <p className="hint">
                {groupDigits(composed.length)} / {groupDigits(kMaxFreeText)} characters
              </p>
            )}
            {composed !== '' && (
              <div className="readback">
                <p className="hint">This is what Selk will read</p>
                <p>{composed}</p>
              </div>
            )}
          </>
        )}
        <div role="radiogroup" aria-label="How firm" className="choices">
          <p className="hint">How firm</p>
          {kFirmness.map((f) => (
            <label key={f.id} className="choice">
              <input type="radio" name="firmness" checked={firmness === f.id} onChange={() => setFirmness(f.id)} />
              <span>
                <strong>{f.label}</strong> <span className="muted">{f.line}</span>
              </span>
            </label>
          ))}
        </div>
      </fieldset>
      {!managed && (
        <SaveLine
          label="Save guidelines"
          disabled={!inApp}
          problem={!imageOnly && composed === '' ? 'Choose a guideline or write one.' : null}
          save={save}
          onClick={() => void submit()}
        />
      )}
    </div>
  );
}

function SiteList(props: {
  title: string;
  placeholder: string;
  empty?: string;
  entries: string[];
  onChange: (next: string[]) => void;
  normalise: (typed: string) => string | null;
  refusal: string;
}) {
  const [typed, setTyped] = useState('');
  const [refused, setRefused] = useState(false);
  const add = () => {
    const entry = props.normalise(typed);
    if (entry === null) {
      setRefused(true);
      return;
    }
    setRefused(false);
    setTyped('');
    if (!props.entries.includes(entry)) props.onChange([...props.entries, entry]);
  };
  return (
    <div className="site-list" aria-label={props.title} role="group">
      <h3>{props.title}</h3>
      {props.entries.length === 0 ? (
        <p className="muted">{props.empty ?? 'None yet.'}</p>
      ) : (
        <ul className="rows">
          {props.entries.map((entry) => (
            <li key={entry} className="row">
              <span>{entry}</span>
              <button type="button" aria-label={`Remove ${entry}`} onClick={() => props.onChange(props.entries.filter((e) => e !== entry))}>
                ✕
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="add-row">
        <input
          placeholder={props.placeholder}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              if (typed.trim() !== '') add();
            }
          }}
        />
        <button type="button" disabled={typed.trim() === ''} onClick={add}>
          Add
        </button>
      </div>
      {refused && <p className="error-text">{props.refusal}</p>}
    </div>
  );
}

function ProtectionSection({ api, gate, settings, inApp, managed, household, platform, notes, watchdog, onWatchdog }: SectionProps & { watchdog: Record<string, unknown> | null; onWatchdog: (w: Record<string, unknown>) => void }) {
  const configSet = useConfigSet();
  const stored = readPolicy(settings?.protection);
  const sites = (settings?.sites ?? {}) as Record<string, unknown>;
  const ladder = (settings?.ladder ?? {}) as Record<string, unknown>;
  const list = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : null);
  const [policy, setPolicy] = useState<Policy>(stored);
  const [categories, setCategories] = useState<string[]>(list(sites.block_categories) ?? ['adult']);
  const [blocked, setBlocked] = useState<string[]>(list(sites.block_domains) ?? []);
  const [allowed, setAllowed] = useState<string[]>(list(sites.allow_domains) ?? []);
  const storedLock = typeof ladder.lock_base_secs === 'number' ? ladder.lock_base_secs : undefined;
  const storedQuiet = typeof ladder.cooldown_secs === 'number' ? ladder.cooldown_secs : undefined;
  const [lock, setLock] = useState(storedLock ?? kDefaultLockSecs);
  const [quiet, setQuiet] = useState(storedQuiet ?? kDefaultQuietSecs);
  const [sheet, setSheet] = useState(false);
  const [understood, setUnderstood] = useState(false);
  const save = useSave(gate, 'Changing the protection', notes, 'protection');
  const computer = platform !== 'android' && platform !== 'ios';

  const choose = (level: Level) => {
    if (level === policy.level) return;
    if (level === 'lockdown') {
      setUnderstood(false);
      setSheet(true);
      return;
    }
    setPolicy((p) => ({ ...applyLevel(p, level), holdWhenBlind: p.holdWhenBlind || applyLevel(p, level).holdWhenBlind }));
  };

  const submit = () =>
    save.run(async () => {
      const edited: Policy = {
        ...policy,
        dns: { ...policy.dns, blockCategories: categories, blockDomains: blocked, allowDomains: allowed },
      };
      const nextSites: Record<string, unknown> = {
        enabled: typeof sites.enabled === 'boolean' ? sites.enabled : true,
        block_categories: categories,
        block_domains: blocked,
        allow_domains: allowed,
      };
      if (typeof sites.db_path === 'string') nextSites.db_path = sites.db_path;
      await configSet({
        protection: toSnake(edited),
        sites: nextSites,
        ladder: { lock_base_secs: lock, cooldown_secs: quiet },
      });
    });

  const current = kLevels.find((l) => l.id === policy.level)!;
  return (
    <div id="section-protection" className="card">
      <h2>Protection</h2>
      <p className="muted">How hard this device holds, and what is never allowed.</p>
      {managed && <p className="banner-note">Managed by {household}. Changes are made in the Selk Portal.</p>}
      <fieldset disabled={managed} className="plain">
        <div role="radiogroup" aria-label="Protection level" className="choices">
          <p className="hint">Protection level</p>
          {kLevels.map((l) => (
            <label key={l.id} className="choice">
              <input type="radio" name="level" checked={policy.level === l.id} onChange={() => choose(l.id)} />
              <span>
                <strong>{l.label}</strong> <span className="muted">{l.line}</span>
                {platform === 'windows' && <span className="hint"> {l.windows}</span>}
              </span>
            </label>
          ))}
        </div>
        <div role="group" aria-label="Kinds of site to cover">
          <h3>Kinds of site to cover</h3>
          <div className="toggles">
            {kSiteKinds.map((k) => (
              <label key={k.id} className="switch" title={k.hint}>
                <input
                  type="checkbox"
                  checked={categories.includes(k.id)}
                  onChange={() => setCategories((c) => (c.includes(k.id) ? c.filter((x) => x !== k.id) : [...c, k.id]))}
                />
                <span>{k.label}</span>
              </label>
            ))}
          </div>
        </div>
        <SiteList title="Always cover these sites" placeholder={kExampleSite} entries={blocked} onChange={setBlocked} normalise={normaliseSite} refusal={kNotASite} />
        <SiteList
          title="Never cover these sites"
          placeholder={kExampleSchoolSite}
          empty="None. Selk still looks at these pages; it just doesn’t cover them by rule."
          entries={allowed}
          onChange={setAllowed}
          normalise={normaliseSite}
          refusal={kNotASite}
        />
        {platform === 'android' && inApp && (
          <AppAccess lists={policy.apps} onChange={(apps) => setPolicy((p) => ({ ...p, apps: { ...p.apps, ...apps } }))} />
        )}
        {computer && (
          <SiteList
            title="Apps that are never allowed"
            placeholder="App name"
            empty="No apps blocked."
            entries={policy.apps.blocked}
            onChange={(apps) => setPolicy((p) => ({ ...p, apps: { ...p.apps, blocked: apps } }))}
            normalise={(t) => (t.trim() === '' ? null : t.trim())}
            refusal="Type the app’s name."
          />
        )}
        <label className="switch">
          <input type="checkbox" role="switch" checked={policy.holdWhenBlind} onChange={(e) => setPolicy((p) => ({ ...p, holdWhenBlind: e.target.checked }))} />
          <span>Hold the screen when Selk can’t see it</span>
        </label>
        <p className="hint">If a permission is turned off or the decision model can’t be reached, the screen stays covered until Selk can see again.</p>
        <details>
          <summary>Timing</summary>
          <p className="hint">Lock length and recovery time.</p>
          <label className="field">
            <span>Lock length</span>
            <select value={lock} onChange={(e) => setLock(Number(e.target.value))}>
              {lockChoices(storedLock).map((c) => (
                <option key={c.value} value={c.value}>
                  {c.label}
                </option>
              ))}
            </select>
            <span className="hint">The first lock. Each repeat holds twice as long, then settles back after a clean stretch.</span>
          </label>
          <label className="field">
            <span>Quiet time after a cover or lock</span>
            <select value={quiet} onChange={(e) => setQuiet(Number(e.target.value))}>
              {quietChoices(storedQuiet).map((c) => (
                <option key={c.value} value={c.value}>
                  {c.label}
                </option>
              ))}
            </select>
            <span className="hint">Once the screen is back, nothing is judged for this long, so there is time to close what caused it.</span>
          </label>
        </details>
      </fieldset>
      {inApp && (platform === 'windows' || platform === 'macos') && (
        <>
          {watchdog?.guardian === true && (
            <p className="muted">Selk’s guardian runs as a system service: it reopens Selk if it is quit and keeps these protections on while Selk restarts.</p>
          )}
          {platform === 'macos' && watchdog !== null && watchdog.guardian !== true && (
            <RelaunchSwitch api={api} gate={gate} watchdog={watchdog} onWatchdog={onWatchdog} />
          )}
          <LockdownPanel api={api} gate={gate} chosen={policy.level} managed={managed} household={household} platform={platform} />
        </>
      )}
      {!managed && <SaveLine label="Save protection" disabled={!inApp} problem={null} save={save} onClick={() => void submit()} />}
      {sheet && (
        <div className="scrim">
          <div role="dialog" aria-modal="true" aria-label="Lockdown is one-way from this device" className="dialog">
            <h2>Lockdown is one-way from this device</h2>
            <p>{kLockdownWarning}</p>
            {computer && <p>We’ll create a hidden Selk administrator and make you a standard user. You’ll need your password once.</p>}
            <label className="switch">
              <input type="checkbox" checked={understood} onChange={(e) => setUnderstood(e.target.checked)} />
              <span>I understand I won’t get administrator rights back without break glass.</span>
            </label>
            <div className="actions">
              <button type="button" onClick={() => setSheet(false)}>
                Keep {current.label}
              </button>
              <button
                type="button"
                className="primary"
                disabled={!understood}
                onClick={() => {
                  setSheet(false);
                  setPolicy((p) => ({ ...applyLevel(p, 'lockdown'), holdWhenBlind: true }));
                }}
              >
                Use Lockdown
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}

function PrivacySection({ api, gate, settings, inApp, managed, household }: SectionProps) {
  const configSet = useConfigSet();
  const [typing, setTyping] = useState(settings?.capture_keystrokes === true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useLive();
  const flip = async (next: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await gate.run(
        () => configSet({ capture_keystrokes: next }),
        next ? 'Including what is typed' : 'Leaving out what is typed',
      );
      if (!live.current) return;
      setTyping(next);
    } catch (e) {
      const text = errorText(e);
      if (live.current && text !== 'cancelled') setError(shownError(text));
    } finally {
      if (live.current) setBusy(false);
    }
  };
  const level = kLevelLabels[sharingLevel(settings?.data_collection)].replace(/^\+ /, '');
  return (
    <div id="section-privacy" className="card">
      <h2>Privacy</h2>
      <p className="muted">What Selk reads and what it keeps.</p>
      <label className="switch">
        <input type="checkbox" role="switch" checked={typing} disabled={managed || !inApp || busy} onChange={(e) => void flip(e.target.checked)} />
        <span>Include what is typed</span>
      </label>
      <p className="hint">The decision sees typed text alongside the screen, with local filtering that can miss sensitive details. Paused in password fields.</p>
      {error && <p className="error" role="alert">{error}</p>}
      <h3>Kept on this device</h3>
      <p>
        Each decision: when, where, the sentence Selk gave and how far it stepped in. AI checks may include screenshots. Household profiles may also save intervention images.
        {managed && ` ${household} receives: ${level}.`}
      </p>
      <p>
        <Link to="/visibility">Everything Selk reads</Link> · <Link to="/episodes/ledger">The record</Link>
      </p>
      {inApp && <FramePreview api={api} />}
    </div>
  );
}

function DeciderSection({ api, gate, settings, inApp, managed, household, platform, notes }: SectionProps) {
  const configSet = useConfigSet();
  const [form, setForm] = useState(() => formFromSettings(settings));
  const save = useSave(gate, 'Changing the decision model', notes, 'decider');
  const storedLocal = settings?.decider?.provider === 'local';
  const onlyBattery = batteryOnly(form, settings);
  const problem = onlyBattery ? null : formProblem(form);
  const submit = () =>
    save.run(async () => {
      const patch = onlyBattery ? { battery_saver: form.batterySaver } : formPatch(form, settings);
      await configSet(patch);
    });
  return (
    <div id="section-decider" className="card">
      <h2>Decision model</h2>
      <p className="muted">Selk checks new tabs first and skips repeated content automatically.</p>
      {managed && <p className="banner-note">Managed by {household}.</p>}
      <DeciderEditor api={api} form={form} onChange={setForm} inApp={inApp} platform={platform} disabled={managed && !storedLocal} />
      {!(managed && !storedLocal) && (
        <SaveLine label="Save decision model" disabled={!inApp} problem={problem} save={save} onClick={() => void submit()} />
      )}
    </div>
  );
}

// On a Mac without the guardian, a relaunch agent reopens Selk; removing it loosens Selk.
function RelaunchSwitch({ api, gate, watchdog, onWatchdog }: { api: Api; gate: Gate; watchdog: Record<string, unknown>; onWatchdog: (w: Record<string, unknown>) => void }) {
  const [error, setError] = useState<string | null>(null);
  const live = useLive();
  const flip = async (on: boolean) => {
    setError(null);
    try {
      const answer = on
        ? await api.watchdogInstall()
        : await gate.run(async () => {
            await api.watchdogUninstall();
            return api.watchdogStatus();
          }, 'Letting Selk stay closed when it is quit');
      if (live.current && answer && typeof answer === 'object') onWatchdog(answer as Record<string, unknown>);
    } catch (e) {
      const text = errorText(e);
      if (live.current && text !== 'cancelled') setError(shownError(text));
    }
  };
  return (
    <div>
      <label className="switch">
        <input type="checkbox" role="switch" checked={watchdog.running === true} onChange={(e) => void flip(e.target.checked)} />
        <span>Reopen Selk if it is quit</span>
      </label>
      <p className="hint">Turning this off goes through your gate.</p>
      {error && <p className="error" role="alert">{error}</p>}
    </div>
  );
}
