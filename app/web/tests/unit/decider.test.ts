import { describe, expect, it } from 'vitest';
import { batteryOnly, formFromSettings, formPatch, formProblem, localDefaults, remoteDefaults, testText, type DeciderForm } from '../../src/decider/form';

const base = { managed: false, batterySaver: false };
const local = (model: string, over: Partial<DeciderForm> = {}): DeciderForm => ({ ...localDefaults(base), model, localReady: true, ...over });

describe('decision-model form', () => {
  it.each([
    [{ ...localDefaults(base) }, 'Download or verify the on-device model to continue.'],
    [{ ...remoteDefaults(base), provider: 'custom', endpoint: ' ' }, 'A custom decision model needs its address.'],
    [{ ...remoteDefaults(base), provider: 'custom', endpoint: 'https://decide.example.net', key: '' }, 'Paste the decision model’s key to continue.'],
    [{ ...remoteDefaults(base) }, 'Paste the decision model’s key to continue.'],
    [{ ...remoteDefaults(base), hasKey: true }, null],
    [{ ...remoteDefaults(base), provider: 'selk', relayed: true }, null],
    [local('nuvel-1.5-0.8b'), null],
  ])('problem of %j', (form, want) => expect(formProblem(form)).toBe(want));

  it.each([
    ['adaptive clamps a slow text check', 'nuvel-1.5-0.8b', { text_check_ms: 2000, screen_check_secs: 30 }, { text_check_ms: 1000, screen_check: true, screen_check_secs: 5 }],
    ['image-only keeps the text check', 'swiftformer-xs-v1', { text_check_ms: 2000, screen_check_secs: 3 }, { text_check_ms: 2000, screen_check: true, screen_check_secs: 3 }],
    ['defaults when nothing is stored', 'swiftformer-xs-v1', undefined, { text_check_ms: 1000, screen_check: true, screen_check_secs: 5 }],
  ])('on-device patch: %s', (_name, model, cadence, want) => {
    const patch = formPatch(local(model), { cadence } as never);
    expect(patch.cadence).toEqual(want);
    expect(patch.decider).toEqual({ provider: 'local', model, endpoint: '', api_key: '', send_screenshot: true });
    expect(patch.llm_mode).toBe('off');
    expect(patch.llm).toBeNull();
    expect('a11y_text' in patch).toBe(model !== 'swiftformer-xs-v1');
  });

  it('sends a household device only its package and battery choice', () => {
    expect(formPatch(local('nuvel-1.5-2b', { managed: true, batterySaver: true }), null)).toEqual({ device_package: 'nuvel-1.5-2b', battery_saver: true });
  });

  it('trims the remote form into the decider', () => {
    const form = { ...remoteDefaults(base), provider: 'openrouter', model: ' m1 ', endpoint: ' https://x.example ', key: ' k ', sendScreenshot: false };
    expect(formPatch(form, null)).toEqual({
      decider: { provider: 'openrouter', model: 'm1', endpoint: 'https://x.example', api_key: 'k', send_screenshot: false },
      llm_mode: 'off',
      llm: null,
    });
  });

  it('fills from the settings, the key always empty', () => {
    const form = formFromSettings({ battery_saver: true, decider: { provider: 'openrouter', model: 'm', has_api_key: true, send_screenshot: false } });
    expect(form).toMatchObject({ provider: 'openrouter', model: 'm', hasKey: true, key: '', sendScreenshot: false, batterySaver: true, localReady: false, managed: false });
    expect(formFromSettings(null)).toMatchObject({ provider: 'sorvane', model: 'sorvane-1.1-decision', hasKey: false, sendScreenshot: true });
  });

  it('sees a battery-only change of the stored model', () => {
    const stored = { battery_saver: false, decider: { provider: 'local', model: 'nuvel-1.5-0.8b' } };
    expect(batteryOnly(local('nuvel-1.5-0.8b', { batterySaver: true, localReady: false }), stored)).toBe(true);
    expect(batteryOnly(local('nuvel-1.5-2b', { batterySaver: true }), stored)).toBe(false);
  });

  it.each([
    [{ ok: true, latency_ms: 38 }, 'Working. Sorvane answered in 38 ms.'],
    [{ ok: true }, 'Working. Sorvane answered.'],
    [{ ok: false, code: 'invalid_api_key' }, 'That key was refused. Check it in the Sorvane dashboard and paste it again.'],
    [{ ok: false, code: 'insufficient_quota' }, 'Sorvane says the account is out of credit.'],
    [{ ok: false, code: 'insufficient_credits' }, 'Sorvane says the account is out of credit.'],
    [{ ok: false, code: 'rate_limited' }, 'Sorvane is busy right now. Try again in a minute.'],
    [{ ok: false, error: 'timeout' }, 'Sorvane didn’t answer: timeout'],
    [{ ok: false }, 'Sorvane didn’t answer.'],
  ])('test answer %j', (answer, want) => expect(testText('Sorvane', answer)).toBe(want));
});
