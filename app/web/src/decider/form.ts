import type { SettingsView } from '../types';

// Product content the product replaces: where a key is got, the key's prefix, an example proxy
// and the image classifier's credit line.
export const kProduct = {
  sorvaneKeySite: 'https://keys.sorvane.example',
  sorvaneKeyPrefix: 'sv-',
  exampleProxy: 'https://decide.example.net/v1',
  classifierCredit: 'Image classifier: SwiftFormer-XS, fine-tuned for Selk',
};

export interface DeciderForm {
  localReady: boolean;
  managed: boolean;
  batterySaver: boolean;
  provider: string;
  relayed: boolean;
  model: string;
  endpoint: string;
  key: string;
  hasKey: boolean;
  sendScreenshot: boolean;
}

export const kHosts = [
  { id: 'sorvane', label: 'Sorvane', line: 'Recommended. Decides in about 40 ms.', model: 'sorvane-1.1-decision' },
  { id: 'openrouter', label: 'OpenRouter', line: 'A decision model through an OpenRouter key.', model: '' },
  { id: 'custom', label: 'Custom', line: 'Any host that speaks the Plinth One decision wire.', model: '' },
] as const;

export const kImageOnly = 'swiftformer-xs-v1';
export const kEveryday = 'nuvel-1.5-0.8b';

export const kLocalModels = [
  { model: kImageOnly, title: 'image-only', size: '13 MB', adaptive: false, computersOnly: false },
  { model: kEveryday, title: 'Everyday', size: '2.36 GB', adaptive: true, computersOnly: false },
  { model: 'nuvel-1.5-2b', title: 'Expanded', size: '5.03 GB', adaptive: true, computersOnly: false },
  { model: 'nuvel-1.5-4b', title: 'Maximum', size: '10.42 GB', adaptive: true, computersOnly: true },
] as const;

export const isAdaptive = (model: string) => kLocalModels.some((m) => m.model === model && m.adaptive);

export function providerName(provider: string): string {
  if (provider === 'selk') return 'Selk Cloud';
  return (kHosts.find((h) => h.id === provider) ?? kHosts[0]).label;
}

export function remoteDefaults(base: Pick<DeciderForm, 'managed' | 'batterySaver'>): DeciderForm {
  return {
    ...base,
    localReady: false,
    provider: 'sorvane',
    relayed: false,
    model: 'sorvane-1.1-decision',
    endpoint: '',
    key: '',
    hasKey: false,
    sendScreenshot: true,
  };
}

export function localDefaults(base: Pick<DeciderForm, 'managed' | 'batterySaver'>): DeciderForm {
  return { ...remoteDefaults(base), provider: 'local', model: kEveryday };
}

export function formFromSettings(settings: SettingsView | null): DeciderForm {
  const d = settings?.decider ?? {};
  const str = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);
  return {
    localReady: false,
    managed: !!settings?.seat,
    batterySaver: settings?.battery_saver === true,
    provider: str(d.provider, 'sorvane'),
    relayed: d.relayed === true,
    model: str(d.model, 'sorvane-1.1-decision'),
    endpoint: str(d.endpoint, ''),
    key: '',
    hasKey: d.has_api_key === true,
    sendScreenshot: d.send_screenshot !== false,
  };
}

// What still stops a save, first problem first.
export function formProblem(form: DeciderForm): string | null {
  if (form.provider === 'local' && !form.localReady) return 'Download or verify the on-device model to continue.';
  if (form.provider === 'custom' && form.endpoint.trim() === '') return 'A custom decision model needs its address.';
  if (form.provider !== 'local' && !form.relayed && !form.hasKey && form.key.trim() === '') {
    return 'Paste the decision model’s key to continue.';
  }
  return null;
}

export function localConfig(model: string) {
  return { provider: 'local', model, endpoint: '', api_key: '', send_screenshot: true };
}

export function formPatch(form: DeciderForm, settings: SettingsView | null): Record<string, unknown> {
  if (form.provider === 'local') {
    if (form.managed) return { device_package: form.model, battery_saver: form.batterySaver };
    const adaptive = isAdaptive(form.model);
    const cadence = (settings?.cadence ?? {}) as Record<string, unknown>;
    const textMs = typeof cadence.text_check_ms === 'number' ? cadence.text_check_ms : 1000;
    const screenSecs = typeof cadence.screen_check_secs === 'number' ? cadence.screen_check_secs : 5;
    const patch: Record<string, unknown> = {
      battery_saver: form.batterySaver,
      decider: localConfig(form.model),
      llm_mode: 'off',
      llm: null,
      cadence: {
        text_check_ms: adaptive ? Math.min(textMs, 1000) : textMs,
        screen_check: true,
        screen_check_secs: Math.min(screenSecs, 5),
      },
    };
    if (adaptive) {
      patch.a11y_text = true;
      patch.a11y_live = true;
    }
    return patch;
  }
  return {
    decider: {
      provider: form.provider,
      model: form.model.trim(),
      endpoint: form.endpoint.trim(),
      api_key: form.key.trim(),
      send_screenshot: form.sendScreenshot,
    },
    llm_mode: 'off',
    llm: null,
  };
}

export interface TestAnswer {
  ok?: boolean;
  latency_ms?: number | null;
  code?: string | null;
  error?: string | null;
}

export function testText(name: string, answer: TestAnswer): string {
  if (answer.ok) {
    return typeof answer.latency_ms === 'number' ? `Working. ${name} answered in ${answer.latency_ms} ms.` : `Working. ${name} answered.`;
  }
  switch (answer.code) {
    case 'invalid_api_key':
      return `That key was refused. Check it in the ${name} dashboard and paste it again.`;
    // The providers' own word is "insufficient_quota"; older back ends said "insufficient_credits".
    case 'insufficient_credits':
    case 'insufficient_quota':
      return `${name} says the account is out of credit.`;
    case 'rate_limited':
      return `${name} is busy right now. Try again in a minute.`;
  }
  return answer.error ? `${name} didn’t answer: ${answer.error}` : `${name} didn’t answer.`;
}

// A save that changes only "Save battery" on the stored on-device model needs no download again.
export function batteryOnly(form: DeciderForm, settings: SettingsView | null): boolean {
  return (
    form.provider === 'local' &&
    settings?.decider?.provider === 'local' &&
    settings.decider.model === form.model &&
    (settings.battery_saver === true) !== form.batterySaver
  );
}
