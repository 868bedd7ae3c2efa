import { formFromSettings, localDefaults, type DeciderForm } from '../decider/form';
import type { Platform } from '../platform';
import { parseGuidelines, type GuidelineSelection } from '../settings/guidelines';
import { readPolicy, type Level } from '../settings/protection';
import type { SettingsView } from '../types';
import { defaultDeviceName, storedMethod, type Choice, type Method, type Step } from './wizard';

// Everything the set-up screen holds between its steps.
export interface WizardState {
  choice: Choice;
  form: DeciderForm;
  selection: GuidelineSelection;
  firmness: string;
  level: Level;
  method: Method;
  sentence: string;
  password: string;
  code: string;
  deviceName: string;
  termsAccepted: boolean;
  sharingAccepted: boolean;
  monitoringAccepted: boolean;
  // The permission panel's answer: everything needed is allowed.
  ready: boolean;
  // The household's name once paired (possibly empty), null before.
  household: string | null;
  view: SettingsView | null;
  step: Step;
  error: string | null;
  busy: boolean;
  resumed: boolean;
}

// The fields a control sets as they are, with nothing else following.
type Plain = Pick<
  WizardState,
  | 'form'
  | 'selection'
  | 'firmness'
  | 'level'
  | 'method'
  | 'sentence'
  | 'password'
  | 'deviceName'
  | 'termsAccepted'
  | 'sharingAccepted'
  | 'monitoringAccepted'
  | 'ready'
  | 'view'
  | 'error'
  | 'busy'
>;

export type WizardFields = Partial<Plain>;

export type WizardAction =
  | { type: 'set'; fields: WizardFields }
  | { type: 'pick'; choice: Exclude<Choice, null>; platform: Platform | null; userAgent: string }
  | { type: 'code'; code: string }
  | { type: 'go'; step: Step; inApp: boolean }
  | { type: 'resume'; settings: SettingsView; guided: boolean }
  // The seat is stored (view null) or the settings after it are read (the checks follow them).
  | { type: 'paired'; household: string; view: SettingsView | null };

export function initialWizard(inApp: boolean): WizardState {
  return {
    choice: null,
    form: formFromSettings(null),
    selection: { presets: ['porn', 'suggestive'], text: '' },
    firmness: 'firm',
    level: 'standard',
    method: 'wait',
    sentence: '',
    password: '',
    code: '',
    deviceName: '',
    termsAccepted: false,
    sharingAccepted: false,
    monitoringAccepted: false,
    ready: !inApp,
    household: null,
    view: null,
    step: 'who',
    error: null,
    busy: false,
    resumed: false,
  };
}

// Where a resumed set-up continues: a phone agrees to the terms again, a household that checks on
// the device downloads its model, everyone else reviews and starts.
function resumeStep(guided: boolean, onDeviceModel: boolean): Step {
  return guided ? 'terms' : onDeviceModel ? 'decider' : 'permissions';
}

export function wizardReducer(state: WizardState, action: WizardAction): WizardState {
  switch (action.type) {
    case 'set': {
      // A control that sets what is already there changes nothing (the panels' answers repeat).
      const same = (Object.keys(action.fields) as (keyof Plain)[]).every((k) => state[k] === action.fields[k]);
      return same ? state : { ...state, ...action.fields };
    }
    case 'pick': {
      // Another choice starts its checks afresh, and its household consent is asked again.
      if (action.choice === state.choice) return state;
      const blank = formFromSettings(null);
      return {
        ...state,
        choice: action.choice,
        form: action.choice === 'local' ? localDefaults(blank) : blank,
        sharingAccepted: false,
        error: null,
        deviceName:
          action.choice === 'household' && state.deviceName === ''
            ? defaultDeviceName(action.platform, action.userAgent)
            : state.deviceName,
      };
    }
    case 'code':
      // The sharing consent was given for the code it was read with.
      return {
        ...state,
        code: action.code,
        sharingAccepted: action.code === state.code ? state.sharingAccepted : false,
      };
    case 'go':
      // Each step asks its own question: the monitoring consent belongs to the permissions step,
      // and the permission panel answers again there.
      return {
        ...state,
        step: action.step,
        error: null,
        monitoringAccepted: action.step === 'permissions' ? state.monitoringAccepted : false,
        ready: !action.inApp,
      };
    case 'resume':
      return resumed(state, action.settings, action.guided);
    case 'paired':
      if (action.view === null) return { ...state, household: action.household };
      return { ...state, household: action.household, view: action.view, form: formFromSettings(action.view) };
  }
}

// A half-finished set-up the app holds: a paired household, or a person's own set-up whose
// guidelines, checks and unlock method are all stored. Anything less starts over.
function resumed(state: WizardState, settings: SettingsView, guided: boolean): WizardState {
  if (settings.setup_complete === true) return state;
  const withView = { ...state, view: settings };
  if (settings.seat) {
    return {
      ...withView,
      choice: 'household',
      household: settings.seat.garden_name ?? '',
      form: formFromSettings(settings),
      resumed: true,
      step: resumeStep(guided, settings.decider?.provider === 'local'),
    };
  }
  const stored = storedMethod(settings.access as Record<string, unknown> | null, settings);
  const complete =
    stored !== null &&
    (settings.intention ?? '').trim() !== '' &&
    settings.decider?.configured === true &&
    settings.governance === 'self';
  if (!complete) return withView;
  return {
    ...withView,
    method: stored,
    choice: settings.decider?.provider === 'local' ? 'local' : 'self',
    selection: parseGuidelines(settings.intention ?? ''),
    firmness: settings.strictness ?? 'firm',
    level: readPolicy(settings.protection).level,
    form: formFromSettings(settings),
    resumed: true,
    step: resumeStep(guided, false),
  };
}
