import { describe, expect, it } from 'vitest';
import { initialWizard, wizardReducer, type WizardAction, type WizardState } from '../../src/setup/wizardState';
import type { SettingsView } from '../../src/types';

const run = (state: WizardState, ...actions: WizardAction[]) => actions.reduce(wizardReducer, state);

describe('wizard state', () => {
  const start = initialWizard(true);

  it('picking another choice starts its checks afresh and asks for the household consent again', () => {
    const consented = run(start, { type: 'pick', choice: 'household', platform: 'windows', userAgent: '' }, { type: 'set', fields: { sharingAccepted: true } });
    expect(consented.deviceName).toBe('My PC');
    const local = run(consented, { type: 'pick', choice: 'local', platform: 'windows', userAgent: '' });
    expect(local.sharingAccepted).toBe(false);
    expect(local.form.provider).toBe('local');
    // A name typed before is kept when the household is picked again.
    const named = run(local, { type: 'set', fields: { deviceName: 'Desk' } }, { type: 'pick', choice: 'household', platform: 'windows', userAgent: '' });
    expect(named.deviceName).toBe('Desk');
    expect(named.form.provider).not.toBe('local');
    // The same choice again changes nothing, not even the consent.
    const again = run(consented, { type: 'pick', choice: 'household', platform: 'windows', userAgent: '' });
    expect(again).toBe(consented);
  });

  it.each([
    ['AB12CD34', true],
    ['AB12CD35', false],
  ] as const)('a code set to %s keeps the consent given for AB12CD34: %s', (code, kept) => {
    const consented = run(start, { type: 'code', code: 'AB12CD34' }, { type: 'set', fields: { sharingAccepted: true } });
    expect(run(consented, { type: 'code', code }).sharingAccepted).toBe(kept);
  });

  it.each([
    ['permissions', true, true, false],
    ['review', true, false, false],
    ['permissions', false, true, true],
  ] as const)('going to %s (in the app %s) keeps the monitoring consent %s, ready %s', (step, inApp, consent, ready) => {
    const before = run(start, { type: 'set', fields: { monitoringAccepted: true, ready: true, error: 'Type the password.' } });
    const after = run(before, { type: 'go', step, inApp });
    expect(after).toMatchObject({ step, error: null, monitoringAccepted: consent, ready });
  });

  it('a control that sets what is already there keeps the state, so a repeated answer renders nothing', () => {
    const ready = run(start, { type: 'set', fields: { ready: true } });
    expect(run(ready, { type: 'set', fields: { ready: true } })).toBe(ready);
  });

  it('pairing marks the household at once and takes the checks from the settings read after it', () => {
    const seat = run(start, { type: 'paired', household: 'The Parks', view: null });
    expect(seat).toMatchObject({ household: 'The Parks', view: null, form: start.form });
    const view = { decider: { provider: 'local', model: 'swiftformer-xs-v1' } } as SettingsView;
    const read = run(seat, { type: 'paired', household: 'The Parks', view });
    expect(read.view).toBe(view);
    expect(read.form.provider).toBe('local');
  });

  const own: SettingsView = {
    setup_complete: false,
    intention: 'No adult sites.',
    strictness: 'gentle',
    governance: 'self',
    decider: { provider: 'selk', model: 'selk-1', configured: true },
    access: { delayed_enabled: true, delay_mins: 15 },
    protection: { level: 'strict' },
  } as SettingsView;
  const paired = { ...own, seat: { garden_name: 'The Parks' }, decider: { provider: 'local', model: 'm', configured: true } } as SettingsView;

  it.each([
    ['a finished set-up', { ...own, setup_complete: true }, false, { step: 'who', resumed: false, view: null }],
    ['a paired household checking on the device', paired, false, { step: 'decider', choice: 'household', household: 'The Parks', resumed: true }],
    ['a paired household on a phone', paired, true, { step: 'terms', choice: 'household', resumed: true }],
    ['an own set-up with everything stored', own, false, { step: 'permissions', choice: 'self', method: 'wait', firmness: 'gentle', level: 'strict', resumed: true }],
    ['an own set-up without an unlock method', { ...own, access: {} }, false, { step: 'who', choice: null, resumed: false }],
    ['an own set-up without guidelines', { ...own, intention: ' ' }, false, { step: 'who', choice: null, resumed: false }],
    ['an own set-up under a household', { ...own, governance: 'cloud' }, false, { step: 'who', choice: null, resumed: false }],
  ] as const)('resuming %s', (_name, settings, guided, want) => {
    const after = run(start, { type: 'resume', settings: settings as SettingsView, guided });
    expect(after).toMatchObject(want);
    if (settings.setup_complete !== true) expect(after.view).toBe(settings);
  });
});
