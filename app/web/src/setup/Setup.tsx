import { useCallback, useEffect, useReducer, useRef } from 'react';
import { useNavigate } from 'react-router-dom';
import type { Api } from '../api';
import { errorText, insideApp } from '../bridge';
import { DeciderEditor } from '../decider/DeciderEditor';
import { formPatch, formProblem, type DeciderForm } from '../decider/form';
import { compileGuidelines, createAppEngine, ensureAppEngine } from '../engine';
import { shownError } from '../errors';
import { deriveStatus } from '../home/status';
import {
  selectConfig,
  useAccessSentenceSetMutation,
  useAccessSettingsSetMutation,
  useCloudSyncNowMutation,
  useConfigSet,
  useMonitorStartMutation,
  useMonitorStatusQuery,
  usePasswordSetMutation,
  useReadConfig,
  useSeatSetMutation,
} from '../backend';
import { useAppDispatch, useAppSelector, useLive } from '../hooks';
import { claimedSeat, convexClientFactory, kHouseholdBackend, type ClaimedSeat, type HouseholdClientFactory } from '../household';
import { PermissionPanel } from '../permissions/PermissionPanel';
import { usePlatform } from '../platform';
import { PairingCodeField } from '../access/PairingCodeField';
import { composeGuidelines, kFirmness, kImageOnlyText, kPresets } from '../settings/guidelines';
import { applyLevel, kLevels, readPolicy, toSnake } from '../settings/protection';
import { completeOnboarding, setActivePact } from '../store';
import type { SettingsView } from '../types';
import { householdView, sharingInputs } from '../visibility/household';
import { LegalRow } from './LegalRow';
import { DeviceOwnerFold } from '../permissions/android';
import logo from '../assets/logo.png';
import banner from '../assets/banner.jpg';
import {
  accessSettingsFor,
  checkedText,
  defaultDeviceName,
  headings,
  kWaitMinutes,
  methodText,
  pairingFailure,
  stepProblem,
  stepsFor,
  type Choice,
  type Method,
  type Step,
} from './wizard';
import { initialWizard, wizardReducer, type WizardFields } from './wizardState';

const kTerms = 'I’m an invited US adult (18+) and agree to the beta terms and acceptable use policy.';
const kSharing =
  'I agree to household control and sharing. I reviewed the members, AI providers, exit plan and profile. Pairing shares device status and can share reasons, notes, typed content and intervention screenshots. My household may control pauses and removal.';
const kMonitoring = 'I consent to ongoing screen capture, AI processing and the controls and sharing I reviewed for this device.';

const kChoices: { id: Exclude<Choice, null>; title: string; line: string }[] = [
  { id: 'household', title: 'Selk Cloud · Recommended', line: 'Use a Portal code for yourself, a partner or family. $5 per device per month. On-device checks are also available.' },
  { id: 'local', title: 'Just me · On this device', line: 'Free · Download once for offline checks. No account or key needed.' },
  { id: 'self', title: 'Just me · My API key', line: 'Write custom guidelines. Selk is free. Your AI provider may charge for checks.' },
];

export function Setup({ api, householdFactory = convexClientFactory }: { api: Api; householdFactory?: HouseholdClientFactory }) {
  const inApp = insideApp();
  const platform = usePlatform();
  const dispatch = useAppDispatch();
  const navigate = useNavigate();
  const live = useLive();
  const computer = platform !== 'android' && platform !== 'ios';
  // An Android phone walks through the set-up one small screen at a time.
  const guided = platform === 'android';

  const [wizard, send] = useReducer(wizardReducer, inApp, initialWizard);
  const { choice, form, selection, firmness, level, method, sentence, password, code, deviceName } = wizard;
  const { termsAccepted: terms, sharingAccepted: sharing, monitoringAccepted: monitoring, ready } = wizard;
  const { household, view, step, error, busy, resumed } = wizard;
  const set = useCallback((fields: WizardFields) => send({ type: 'set', fields }), []);
  // The editors and the permission panel keep their callbacks between renders.
  const setForm = useCallback((next: DeciderForm) => set({ form: next }), [set]);
  const setReady = useCallback((next: boolean) => set({ ready: next }), [set]);
  const titleRef = useRef<HTMLHeadingElement>(null);
  const readConfig = useReadConfig();
  const configSet = useConfigSet();
  const [seatSet] = useSeatSetMutation();
  const [syncNow] = useCloudSyncNowMutation();
  const [accessSettingsSet] = useAccessSettingsSetMutation();
  const [passwordSet] = usePasswordSetMutation();
  const [sentenceSet] = useAccessSentenceSetMutation();
  const [monitorStart] = useMonitorStartMutation();

  const connected = household !== null;
  const householdOnDevice = view?.decider?.provider === 'local';
  const steps = stepsFor(choice, form.model, householdOnDevice, guided);
  const composed = composeGuidelines(selection);

  // Resume a half-finished set-up once, when the wizard opens.
  useEffect(() => {
    if (!inApp || platform === null) return;
    (async () => {
      const settings = await readConfig();
      if (!live.current) return;
      send({ type: 'resume', settings, guided });
    })().catch((e) => live.current && set({ error: shownError(errorText(e)) }));
    // The platform decides guided mode; the resume runs once it is known.
  }, [readConfig, inApp, live, platform === null]);

  const go = (next: Step) => {
    send({ type: 'go', step: next, inApp });
    window.scrollTo(0, 0);
    setTimeout(() => titleRef.current?.focus(), 0);
  };

  const pick = (next: Exclude<Choice, null>) => {
    send({ type: 'pick', choice: next, platform, userAgent: navigator.userAgent });
  };

  // The view after pairing, and what a failed first sync said (the app syncs again on its own).
  const pair = async (): Promise<{ fresh: SettingsView | null; syncError: string | null }> => {
    if (connected) return { fresh: view, syncError: null };
    const client = householdFactory(kHouseholdBackend);
    let seat: ClaimedSeat;
    try {
      const answer = await client.mutate('seats:claim', {
        pairingCode: code,
        deviceName: deviceName.trim() || defaultDeviceName(platform, navigator.userAgent),
      });
      seat = claimedSeat(answer, kHouseholdBackend);
    } catch (e) {
      throw pairingFailure(errorText(e));
    } finally {
      client.close();
    }
    await seatSet(seat).unwrap();
    send({ type: 'paired', household: seat.garden_name, view: null });
    const syncError = await syncNow()
      .unwrap()
      .then(
        () => null,
        (e: unknown) => shownError(errorText(e)),
      );
    const fresh = await readConfig();
    send({ type: 'paired', household: seat.garden_name, view: fresh });
    return { fresh, syncError };
  };

  const saveWhole = async () => {
    const current = await readConfig();
    const protection = toSnake(applyLevel(readPolicy(current.protection), level));
    const intention = choice === 'local' && form.model === 'swiftformer-xs-v1' ? kImageOnlyText : composed;
    const saved = await configSet({ intention, strictness: firmness, protection, ...formPatch(form, current) });
    set({ view: saved });
    // The methods before the secrets: once a secret is stored the gate takes a ticket for a shorter
    // wait than its default, and the set-up holds none.
    await accessSettingsSet({ ...accessSettingsFor(method) }).unwrap();
    if (method === 'password' && password !== '') await passwordSet({ current: null, next: password }).unwrap();
    if (method === 'sentence' && sentence.trim() !== '') await sentenceSet(sentence.trim()).unwrap();
  };

  const next = async () => {
    const problem = stepProblem({
      step,
      choice,
      computer,
      connected,
      termsAccepted: terms,
      sharingAccepted: sharing,
      code,
      composed,
      method,
      sentence,
      password,
      hasSentence: view?.has_sentence === true,
      hasPassword: view?.has_password === true,
      deciderProblem: formProblem(form),
      inApp,
      guided,
      monitoringAccepted: monitoring,
    });
    if (problem) {
      set({ error: problem });
      return;
    }
    set({ busy: true, error: null });
    try {
      if (step === 'terms' && (connected || resumed)) {
        go(connected && householdOnDevice ? 'decider' : 'review');
        return;
      }
      if (((step === 'who' && !guided) || step === 'pair') && choice === 'household' && inApp) {
        const { fresh, syncError } = await pair();
        if (!live.current) return;
        go(fresh?.decider?.provider === 'local' ? 'decider' : guided ? 'review' : 'permissions');
        if (syncError) set({ error: syncError });
        return;
      }
      if (step === 'decider' && inApp) {
        if (choice === 'household') await configSet(formPatch(form, view));
        else await saveWhole();
      }
      if (!live.current) return;
      const at = steps.indexOf(step);
      go(steps[at + 1] ?? 'done');
    } catch (e) {
      if (live.current) set({ error: shownError(errorText(e)) });
    } finally {
      if (live.current) set({ busy: false });
    }
  };

  const start = async () => {
    set({ busy: true, error: null });
    try {
      if (inApp) {
        const saved = await configSet({ setup_complete: true });
        const make = choice === 'household' ? ensureAppEngine : createAppEngine;
        const pact = await make(saved.intention ?? '', saved.strictness ?? firmness);
        dispatch(setActivePact(pact));
        await monitorStart().unwrap();
      } else {
        const pact = await compileGuidelines(composed.trim() === '' ? 'Block adult sites and mature content.' : composed, firmness).catch(() => null);
        if (pact) dispatch(setActivePact(pact));
      }
      if (!live.current) return;
      dispatch(completeOnboarding());
      go('done');
    } catch (e) {
      if (live.current) set({ error: shownError(errorText(e)) });
    } finally {
      if (live.current) set({ busy: false });
    }
  };

  const back = () => {
    if (guided && step === 'terms' && resumed) return go('who');
    if (guided && step === 'review' && connected && !householdOnDevice) return go('terms');
    const at = steps.indexOf(step);
    if (at > 0) go(steps[at - 1]);
  };

  const onDevice = form.provider === 'local';
  const head = headings(step, choice, onDevice, !inApp, guided);
  const at = steps.indexOf(step);
  const consented = !inApp || (!computer && !guided) || (terms && monitoring);
  const name = household || 'Your household';

  const termsBox = (
    <label className="switch">
      <input type="checkbox" checked={terms} onChange={(e) => set({ termsAccepted: e.target.checked })} />
      <span>{kTerms}</span>
    </label>
  );
  const sharingBox = (
    <label className="switch">
      <input type="checkbox" checked={sharing} onChange={(e) => set({ sharingAccepted: e.target.checked })} />
      <span>{kSharing}</span>
    </label>
  );
  const codeFields = (
    <>
    <PairingCodeField
      code={code}
      onChange={(next) => {
        send({ type: 'code', code: next });
      }}
    />
    <label className="field">
      <span>Name for this device</span>
      <input value={deviceName} onChange={(e) => set({ deviceName: e.target.value })} />
      <span className="hint">Choose a name your household will recognize.</span>
    </label>
    </>
  );
  const firmnessPicker = (
    <>
      <div role="radiogroup" aria-label="How firm" className="choices">
        {kFirmness.map((f) => (
          <label key={f.id} className="choice">
            <input type="radio" name="firmness" checked={firmness === f.id} onChange={() => set({ firmness: f.id })} />
            <span>
              <strong>{f.label}</strong> <span className="muted">{f.line}</span>
            </span>
          </label>
        ))}
      </div>
    </>
  );
  const gateChooser = (
    <>
      <h3>How will you change these settings?</h3>
      <p className="hint">This also applies when you pause or stop Selk.</p>
      <div role="radiogroup" aria-label="To loosen later" className="choices">
        {(
          [
            ['wait', `Wait ${kWaitMinutes} minutes`, 'Confirm your request after the wait. You can cancel anytime.'],
            ['sentence', 'Type a sentence', 'One you write now, typed word for word each time.'],
            ['password', 'A password someone else keeps', 'Ask someone you trust to type it here and keep it.'],
          ] as [Method, string, string][]
        ).map(([id, title, line]) => (
          <label key={id} className="choice">
            <input type="radio" name="method" checked={method === id} onChange={() => set({ method: id })} />
            <span>
              <strong>{title}</strong> <span className="muted">{line}</span>
            </span>
          </label>
        ))}
      </div>
      {method === 'sentence' && (
        <label className="field">
          <span>Your sentence</span>
          <input placeholder="I choose what I let into my day" value={sentence} onChange={(e) => set({ sentence: e.target.value })} />
          <span className="hint">{view?.has_sentence ? 'Leave blank to keep your saved sentence.' : 'Use at least four words. You’ll need to type them exactly.'}</span>
        </label>
      )}
      {method === 'password' && (
        <label className="field">
          <span>Password</span>
          <input type="password" value={password} onChange={(e) => set({ password: e.target.value })} />
          <span className="hint">{view?.has_password ? 'Leave blank to keep your saved password.' : 'Selk can’t show it again.'}</span>
        </label>
      )}
      <p className="hint">Schedules and a longer wait are in Settings → Access after setup.</p>
    </>
  );
  const reviewContent = (
    <>
      {inApp && choice !== 'household' && (
        <div className="card">
          <p>
            <strong>
              {kLevels.find((l) => l.id === level)?.label} protection · {kFirmness.find((f) => f.id === firmness)?.label.toLowerCase()} response
            </strong>
          </p>
          <p>{view?.intention ?? composed}</p>
          <p>To pause or stop, {methodText(method)}</p>
          <p className="muted">{checkedText(form.provider, form.model)}</p>
        </div>
      )}
      {inApp && choice === 'household' && (
        <div className="card">
          <h3>{name} can see</h3>
          <ul>
            {householdView(sharingInputs(view)).shared.map((l) => (
              <li key={l}>{l}</li>
            ))}
          </ul>
          <p className="muted">Confirm the latest profile with your administrator before starting. Settings may still be syncing.</p>
        </div>
      )}
      {inApp && (computer || guided) && (
        <>
          <LegalRow />
          {termsBox}
          <label className="switch">
            <input type="checkbox" checked={monitoring} onChange={(e) => set({ monitoringAccepted: e.target.checked })} />
            <span>{kMonitoring}</span>
          </label>
        </>
      )}
    </>
  );
  const panelContent = (
    <>
      {consented && (
        <>
          <PermissionPanel api={api} onReady={setReady} guided={guided} />
          {!ready && <p className="muted">Allow each permission marked Needed. Selk checks again automatically when you return.</p>}
        </>
      )}
    </>
  );

  let body: React.ReactNode = null;
  switch (step) {
    case 'who':
      body = (
        <>
          <div role="radiogroup" aria-label="Who is this for" className="choices">
            {kChoices.map((c) => (
              <label key={c.id} className="choice card">
                <input type="radio" name="who" checked={choice === c.id} onChange={() => pick(c.id)} />
                <span>
                  <strong>{c.title}</strong>
                  <br />
                  <span className="muted">{c.line}</span>
                </span>
              </label>
            ))}
          </div>
          {choice === 'household' &&
            (connected ? (
              <p>Connected to {household}. Its profile decides the guidelines, how firm Selk is and the protection level.</p>
            ) : (
              <>
                {!guided && codeFields}
                {computer && (
                  <>
                    {termsBox}
                    {sharingBox}
                  </>
                )}
              </>
            ))}
          {choice === 'local' && (
            <>
              <h3>Choose how Selk checks this device</h3>
              <DeciderEditor api={api} form={form} onChange={setForm} inApp={inApp} platform={platform} wizard pickerOnly />
            </>
          )}
          {guided && inApp && <DeviceOwnerFold />}
          {!inApp && <p className="muted">Setup preview only. Monitoring requires the installed app.</p>}
          {computer && <LegalRow />}
        </>
      );
      break;
    case 'guidelines':
      body = (
        <>
          <div role="group" aria-label="Guidelines" className="toggles">
            {kPresets.map((p) => (
              <label key={p.id} className="switch">
                <input
                  type="checkbox"
                  checked={selection.presets.includes(p.id)}
                  onChange={() =>
                    set({
                      selection: {
                        ...selection,
                        presets: selection.presets.includes(p.id) ? selection.presets.filter((x) => x !== p.id) : [...selection.presets, p.id],
                      },
                    })
                  }
                />
                <span>{p.label}</span>
              </label>
            ))}
          </div>
          <label className="field">
            <span>In your own words (optional)</span>
            <textarea rows={3} maxLength={2000} value={selection.text} onChange={(e) => set({ selection: { ...selection, text: e.target.value } })} />
          </label>
          {composed !== '' && (
            <div className="readback">
              <p className="hint">This is what Selk will read</p>
              <p>{composed}</p>
            </div>
          )}
        </>
      );
      break;
    case 'firmness':
      body = guided ? firmnessPicker : (
        <>
          {firmnessPicker}
          {gateChooser}
        </>
      );
      break;
    case 'gate':
      body = gateChooser;
      break;
    case 'protection':
      body = (
        <div role="radiogroup" aria-label="Protection level" className="choices">
          {kLevels.map((l) => (
            <label key={l.id} className="choice">
              <input type="radio" name="level" checked={level === l.id} onChange={() => set({ level: l.id })} />
              <span>
                <strong>{l.label}</strong> <span className="muted">{l.line}</span>
                {platform === 'windows' && <span className="hint"> {l.windows}</span>}
              </span>
            </label>
          ))}
        </div>
      );
      break;
    case 'decider':
      body = <DeciderEditor api={api} form={form} onChange={setForm} inApp={inApp} platform={platform} wizard />;
      break;
    case 'review':
      body = reviewContent;
      break;
    case 'permissions':
      body = guided ? panelContent : (
        <>
          {reviewContent}
          {panelContent}
        </>
      );
      break;
    case 'code':
      body = codeFields;
      break;
    case 'terms':
      body = (
        <>
          {termsBox}
          <LegalRow />
        </>
      );
      break;
    case 'pair':
      body = (
        <>
          {sharingBox}
          <h3>{name} can see</h3>
          <ul>
            {householdView(sharingInputs(view)).shared.map((l) => (
              <li key={l}>{l}</li>
            ))}
          </ul>
        </>
      );
      break;
    case 'mode':
      body = <DeciderEditor api={api} form={form} onChange={setForm} inApp={inApp} platform={platform} wizard pickerOnly />;
      break;
    case 'done':
      body = <DoneCard inApp={inApp} platform={platform} choice={choice} method={method} household={name} view={view} />;
      break;
  }

  // A connected household has nothing to go back to, except from the phone's review.
  const firstStep = step === 'who' || (connected && !(guided && step === 'review'));
  return (
    <section className="setup">
      <div className="card setup-card">
        {(step === 'who' || step === 'done') && <img className="status-banner" src={banner} alt="" />}
        <div className="brand dark">
          <img src={logo} alt="" width={28} height={28} />
          <span>Selk Vantle</span>
          {choice === null && <span className="chip tone-info">Private beta</span>}
        </div>
        {step !== 'who' && step !== 'done' && at >= 0 && (
          <p className="hint" data-testid="progress">
            {at + 1} of {steps.length}
          </p>
        )}
        {head.label && <p className="hint">{head.label}</p>}
        <h1 tabIndex={-1} ref={titleRef}>
          {head.title}
        </h1>
        {head.subtitle && <p className="muted">{head.subtitle}</p>}
        {body}
        {error && (
          <p className="error" role="alert">
            {error}
          </p>
        )}
        {step !== 'done' && (
          <div className="actions">
            {firstStep ? (
              <span className="muted">{choice === 'household' ? 'Household setup' : 'US adults · 18+'}</span>
            ) : (
              <button type="button" onClick={back}>
                Back
              </button>
            )}
            {step === 'permissions' ? (
              <button type="button" className="primary" disabled={busy || !consented || !ready} onClick={() => void start()}>
                {inApp ? 'Start Selk' : 'Finish preview'}
              </button>
            ) : (
              <button type="button" className="primary" disabled={busy} onClick={() => void next()}>
                {step === 'who' && guided
                  ? 'Choose an option to continue'
                  : (step === (guided ? 'pair' : 'who') && choice === 'household' && !connected)
                    ? 'Connect'
                    : step === 'decider'
                      ? 'Review setup'
                      : 'Continue'}
              </button>
            )}
          </div>
        )}
        {step === 'done' && (
          <div className="actions">
            <button type="button" className="primary" onClick={() => navigate('/monitor')}>
              Go to Home
            </button>
          </div>
        )}
      </div>
    </section>
  );
}

function DoneCard(props: {
  inApp: boolean;
  platform: ReturnType<typeof usePlatform>;
  choice: Choice;
  method: Method;
  household: string;
  view: SettingsView | null;
}) {
  const { inApp, platform, choice, method, household, view } = props;
  const read = useMonitorStatusQuery(undefined, { skip: !inApp, pollingInterval: 2000 });
  const status = read.data ?? null;
  const failed = read.isError;
  // Home's status reads the settings the app holds now; the start stored them after the wizard's
  // last copy, so a decider that cannot answer reads here as it does on Home.
  const settings = useAppSelector(selectConfig) ?? view;
  if (!inApp) return <p>Explore Home and Settings, or install Vantle from your beta invitation to start real checks.</p>;
  let card: React.ReactNode;
  if (!status || failed) {
    card = <p>Checking status… Open Home to see whether Selk is running.</p>;
  } else {
    const s = deriveStatus(status, settings, true, Date.now());
    if (s.tone === 'good' && status.judge?.answered === true) {
      card = (
        <p data-testid="first-check">
          <strong>First check received</strong> Selk is checking this device. Review decisions in Activity.
        </p>
      );
    } else if (s.tone === 'good') {
      card = (
        <p data-testid="first-check">
          <strong>Waiting for a screen check</strong> Switch to a test page. Home shows the latest check and any issues.
        </p>
      );
    } else {
      card = (
        <p data-testid="first-check">
          <strong>{s.label}</strong> {s.sentence}
        </p>
      );
    }
  }
  const where =
    platform === 'windows'
      ? 'You’ll find it in the system tray.'
      : platform === 'android'
        ? 'You’ll find it in your notifications.'
        : platform === 'ios'
          ? 'It runs in the Selk app, and iOS shows the recording indicator while it watches.'
          : 'You’ll find it in the menu bar.';
  const lists = choice === 'household' ? householdView(sharingInputs(view)) : null;
  return (
    <>
      <div className="card">{card}</div>
      <p>
        {where}
        {choice !== 'household' && ` To pause or stop, ${methodText(method)}`}
      </p>
      {lists && (
        <details open={platform !== 'android'}>
          <summary>What {household} can see</summary>
          <ul>
            {lists.shared.map((l) => (
              <li key={l}>{l}</li>
            ))}
          </ul>
          <ul>
            {lists.never.map((l) => (
              <li key={l}>{l}</li>
            ))}
          </ul>
        </details>
      )}
    </>
  );
}
