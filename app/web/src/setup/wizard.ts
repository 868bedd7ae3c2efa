import type { AccessSettings } from '../access/rules';
import { isAdaptive, kImageOnly } from '../decider/form';
import type { Platform } from '../platform';
import type { SettingsView } from '../types';

export type Choice = 'household' | 'local' | 'self' | null;
export type Step =
  | 'who'
  | 'code'
  | 'terms'
  | 'pair'
  | 'mode'
  | 'guidelines'
  | 'firmness'
  | 'gate'
  | 'protection'
  | 'decider'
  | 'review'
  | 'permissions'
  | 'done';
export type Method = 'wait' | 'sentence' | 'password';

export const kWaitMinutes = 15;

// The steps of a set-up for a choice; "done" follows the last. Guided mode (an Android phone)
// spreads the first, the response and the last step over several screens.
export function stepsFor(choice: Choice, model: string, householdOnDevice: boolean, guided = false): Step[] {
  let steps: Step[];
  if (choice === 'household') steps = householdOnDevice ? ['who', 'decider', 'permissions'] : ['who', 'permissions'];
  else if (choice === 'local' && model === kImageOnly) steps = ['who', 'firmness', 'protection', 'decider', 'permissions'];
  else steps = ['who', 'guidelines', 'firmness', 'protection', 'decider', 'permissions'];
  if (!guided) return steps;
  const who: Step[] = choice === 'household' ? ['who', 'code', 'terms', 'pair'] : choice === 'local' ? ['who', 'mode', 'terms'] : ['who', 'terms'];
  return steps.flatMap((step): Step[] => {
    if (step === 'who') return who;
    if (step === 'firmness') return ['firmness', 'gate'];
    if (step === 'permissions') return ['review', 'permissions'];
    return [step];
  });
}

export interface Headings {
  label: string | null;
  title: string;
  subtitle: string | null;
}

export function headings(step: Step, choice: Choice, onDevice: boolean, preview: boolean, guided = false): Headings {
  switch (step) {
    case 'code':
      return { label: 'Pairing', title: 'Connect this device', subtitle: null };
    case 'terms':
      return { label: 'Agreement', title: 'Join the private beta', subtitle: null };
    case 'pair':
      return { label: 'Pairing', title: 'Review household sharing', subtitle: null };
    case 'mode':
      return { label: 'On this device', title: 'Choose your checks', subtitle: null };
    case 'gate':
      return { label: 'Access', title: 'Changing settings', subtitle: null };
    case 'review':
      return { label: 'Review', title: 'Before Selk starts', subtitle: null };
    case 'who':
      return { label: null, title: 'Set up Selk Vantle', subtitle: 'Choose how you want to manage this device.' };
    case 'guidelines':
      return choice === 'local'
        ? { label: 'Guidelines', title: 'What should Selk look for?', subtitle: 'Use one or two short sentences. Name what you want to avoid and include any exceptions.' }
        : {
            label: 'Guidelines',
            title: 'Choose your guidelines',
            subtitle: 'Select a starting point, write your own rule, or do both. You can review the exact wording below.',
          };
    case 'firmness':
      return { label: 'Response', title: 'How should Selk respond?', subtitle: 'Choose what happens when a screen conflicts with your guidelines.' };
    case 'protection':
      return {
        label: 'Protection',
        title: 'Choose a protection level',
        subtitle: 'For a first test, start with Standard. Higher levels can restrict device settings and removal.',
      };
    case 'decider':
      return onDevice
        ? { label: 'Checks', title: 'Keep checks on this device', subtitle: 'Download once, then use Selk offline.' }
        : {
            label: 'Checks',
            title: 'Connect your AI provider',
            subtitle: 'Paste your API key and select Test to send a sample page. Your provider may charge for each check.',
          };
    case 'permissions':
      if (guided) return { label: 'Permissions', title: 'Allow access on this device', subtitle: 'Follow the prompts and return here after each step.' };
      return {
        label: 'Permissions',
        title: 'Review and start',
        subtitle: 'Read the details and confirm your choices to see the permissions this device needs.',
      };
    case 'done':
      return preview
        ? { label: null, title: 'Preview complete', subtitle: 'This browser preview hasn’t turned on monitoring.' }
        : { label: null, title: 'Setup complete', subtitle: null };
  }
}

export interface CheckInput {
  step: Step;
  choice: Choice;
  computer: boolean;
  connected: boolean;
  termsAccepted: boolean;
  sharingAccepted: boolean;
  code: string;
  composed: string;
  method: Method;
  sentence: string;
  password: string;
  hasSentence: boolean;
  hasPassword: boolean;
  deciderProblem: string | null;
  inApp: boolean;
  guided?: boolean;
  monitoringAccepted?: boolean;
}

// What keeps "Continue" from moving on, or null.
export function stepProblem(c: CheckInput): string | null {
  switch (c.step) {
    case 'who':
      if (c.choice === null) return 'Choose who this is for.';
      if (c.choice === 'household' && !c.connected && !c.guided) {
        if (c.computer && !c.termsAccepted) return 'Accept the beta terms before pairing.';
        if (c.computer && !c.sharingAccepted) return 'Review household sharing before connecting.';
        if (c.code.length !== 8) return 'Type the 8-character code from the Portal.';
      }
      return null;
    case 'code':
      return c.connected || c.code.length === 8 ? null : 'Type the 8-character code from the Portal.';
    case 'terms':
      return c.termsAccepted ? null : 'Accept the beta terms to continue.';
    case 'pair':
      return c.connected || (c.termsAccepted && c.sharingAccepted) ? null : 'Review household sharing before connecting.';
    case 'review':
      return !c.inApp || (c.termsAccepted && c.monitoringAccepted) ? null : 'Review what Selk checks before continuing.';
    case 'guidelines':
      return c.composed.trim() === '' ? 'Pick at least one guideline or write your own.' : null;
    case 'firmness':
      if (c.guided) return null;
      return methodProblem(c);
    case 'gate':
      return methodProblem(c);
    case 'decider':
      return c.inApp ? c.deciderProblem : null;
    default:
      return null;
  }
}

// A blank sentence or password passes when that method is already saved.
function methodProblem(c: CheckInput): string | null {
  if (c.method === 'sentence' && !(c.sentence.trim() === '' && c.hasSentence)) {
    if (c.sentence.trim().split(/\s+/).filter(Boolean).length < 4) return 'Write a sentence of at least four words.';
  }
  if (c.method === 'password' && c.password.trim() === '' && !c.hasPassword) return 'Type the password.';
  return null;
}

export function accessSettingsFor(method: Method): AccessSettings {
  return {
    password_enabled: method === 'password',
    sentence_enabled: method === 'sentence',
    delayed_enabled: method === 'wait',
    delay_mins: kWaitMinutes,
    window_mins: 5,
    scheduled_enabled: false,
    schedules: [],
  };
}

// The unlock method a half-finished set-up stored, or null.
export function storedMethod(access: Record<string, unknown> | null | undefined, view: SettingsView): Method | null {
  const a = access ?? {};
  if (a.delayed_enabled === true && a.delay_mins === kWaitMinutes) return 'wait';
  if (a.sentence_enabled === true && view.has_sentence) return 'sentence';
  if (a.password_enabled === true && view.has_password) return 'password';
  return null;
}

// An Android television says so in its browser's user agent ("Android TV", "Google TV" or a " TV"
// model word); phones and tablets do not.
export function isTelevision(userAgent: string): boolean {
  return /Android ?TV|Google ?TV|\bTV\b/i.test(userAgent);
}

export function defaultDeviceName(platform: Platform | null, userAgent = ''): string {
  switch (platform) {
    case 'macos':
      return 'My Mac';
    case 'ios':
      return 'My phone';
    case 'android':
      return isTelevision(userAgent) ? 'My TV' : 'My Android';
    default:
      return 'My PC';
  }
}

export function pairingFailure(error: string): string {
  if (/pairing code.*expired/i.test(error) || /invalid pairing code/i.test(error)) {
    return 'This code is invalid or expired. In the Portal, open Devices and get a new code for this device.';
  }
  return 'Couldn’t connect to the Portal. Check your internet connection and try again.';
}

export function methodText(method: Method): string {
  switch (method) {
    case 'sentence':
      return 'type the sentence you wrote.';
    case 'password':
      return 'enter the password held by your trusted person.';
    case 'wait':
      return `wait ${kWaitMinutes} minutes, then confirm.`;
  }
}

export function checkedText(provider: string, model: string): string {
  const tail = ' Checks may be wrong and can lock your screen. Keep another device available for recovery.';
  if (provider === 'local' && isAdaptive(model)) {
    return `Selk checks new visible text and search context against your guidelines on this device. A separate local model checks for mature and graphic imagery.${tail}`;
  }
  if (provider === 'local') return `Screenshots are checked on this device. Written rules and search intent are outside this model’s scope.${tail}`;
  return `Once monitoring starts, AI providers can receive screenshots, visible text, URLs and guidelines.${tail}`;
}
