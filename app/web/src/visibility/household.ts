import type { SettingsView } from '../types';

// The name a screen uses for whoever decides on the checks.
export function deciderName(settings: SettingsView | null): string {
  const provider = settings?.decider?.provider;
  if (provider === 'local') return 'on-device protection';
  if (!settings || provider === 'selk') return 'Selk Cloud';
  if (provider === 'sorvane') return 'Sorvane';
  if (provider === 'openrouter') return 'OpenRouter';
  return 'your decision model';
}

export const kImageOnlyModel = 'swiftformer-xs-v1';

// On-device with a model that reads text as well as images.
export function adaptiveModel(settings: SettingsView | null): boolean {
  return settings?.decider?.provider === 'local' && settings.decider.model !== kImageOnlyModel;
}

export const kLevelLabels = ['When Selk steps in', '+ Selk’s notes', '+ Screenshots'] as const;

const kLevels: Record<string, number> = { interventions: 0, observations: 1, screenshots: 2 };

export function sharingLevel(dataCollection: unknown): number {
  return typeof dataCollection === 'string' && dataCollection in kLevels ? kLevels[dataCollection] : 0;
}

export interface HouseholdView {
  shared: string[];
  never: string[];
  notes: string[];
}

export interface SharingInputs {
  dataCollection: unknown;
  captureKeystrokes: boolean;
  allowLocalPause: boolean;
  decider: string;
  onDevice: boolean;
  viaSelkServer: boolean;
}

export function sharingInputs(settings: SettingsView | null): SharingInputs {
  const provider = settings?.decider?.provider;
  return {
    dataCollection: settings?.data_collection,
    captureKeystrokes: settings?.capture_keystrokes === true,
    allowLocalPause: settings?.cloud_policy?.allow_local_pause === true,
    decider: deciderName(settings),
    onDevice: provider === 'local',
    viaSelkServer: !settings || provider === 'selk' || settings.decider?.relayed === true,
  };
}

// What a household sees of this device, what it never sees, and the notes beside both.
export function householdView(inputs: SharingInputs): HouseholdView {
  const level = sharingLevel(inputs.dataCollection);
  const typing = level >= 1 && inputs.captureKeystrokes;
  const shared = [
    'Whether the device is on, watching and protected.',
    'Anything that changes Selk or its protection, such as Selk being closed or a permission turned off.',
    'Each time Selk steps in: its one-sentence reason, and whether it was a reminder, a cover or a lock.',
  ];
  if (level >= 1) shared.push('Selk’s short running notes about what was on screen, so a step-in has context.');
  if (level >= 2) shared.push('The screen at the moment Selk covered or locked it.');
  if (typing) shared.push('What was typed, with local filtering that can miss sensitive details.');
  const never = [level >= 2 ? 'The screen at any other moment.' : 'The screen itself.'];
  if (!typing) never.push('What is typed.');
  never.push('A direct export of your inbox, files, photo library or browser history.');
  const notes = [
    inputs.onDevice
      ? 'Checks run on this device. Household reports and any enabled intervention screenshots still sync to the Portal.'
      : inputs.viaSelkServer
        ? `To decide, Selk sends what is on screen to ${inputs.decider} through Selk’s server. This check is separate from the activity shared with your household.`
        : `To decide, Selk sends what is on screen to ${inputs.decider}. Review the provider’s data terms before enabling checks.`,
    'Anything visible, including private messages or typed words, may appear in checks, reports or shared screenshots.',
    inputs.allowLocalPause ? 'Selk can be paused on the device.' : 'Only the household can pause Selk.',
  ];
  return { shared, never, notes };
}

export interface ReadItem {
  title: string;
  text: string;
}

// "At each check, Selk reads": built from the settings view.
export function checkReads(settings: SettingsView | null): ReadItem[] {
  const provider = settings?.decider?.provider;
  const d = deciderName(settings);
  const items: ReadItem[] = [
    {
      title: 'The app in front and its window title',
      text: 'Which app you are using and the title of its window, and the address of the page in a browser.',
    },
  ];
  let screen: string;
  if (provider === 'local') screen = 'Images are checked on this device. Household sharing can still include intervention screenshots.';
  else if (settings?.decider?.send_screenshot === false)
    screen = `A picture of the screen is not sent to ${d}; it decides from the app, title and page text.`;
  else screen = `A picture of the screen goes to ${d} to decide. Household settings can also allow intervention screenshots.`;
  items.push({ title: 'The screen, at each check', text: screen });
  if (settings?.a11y_text !== false) {
    items.push({
      title: 'Text on the screen',
      text: adaptiveModel(settings)
        ? 'Selk checks changing visible words, page titles and search context against your guidelines on this device.'
        : 'The words in the window, read through the system’s accessibility features.',
    });
  }
  items.push({
    title: 'What you type',
    text: settings?.capture_keystrokes
      ? 'Included in the check, with local filtering that can miss sensitive details. Paused in password fields.'
      : 'Typing capture is off. Typed words can still appear in screenshots or on-screen text.',
  });
  if (provider === 'selk') {
    items.push({
      title: 'Uncertain checks',
      text: 'If the first check is uncertain, Selk Cloud asks a second model to review the same information.',
    });
  }
  return items;
}
