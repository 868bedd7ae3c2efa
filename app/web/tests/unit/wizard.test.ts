import { describe, expect, it } from 'vitest';
import { stepProblem, stepsFor, type CheckInput } from '../../src/setup/wizard';

describe('wizard steps', () => {
  it.each([
    ['household', 'x', true, false, ['who', 'decider', 'permissions']],
    ['household', 'x', false, false, ['who', 'permissions']],
    ['local', 'swiftformer-xs-v1', false, false, ['who', 'firmness', 'protection', 'decider', 'permissions']],
    ['local', 'nuvel-1.5-0.8b', false, false, ['who', 'guidelines', 'firmness', 'protection', 'decider', 'permissions']],
    [null, '', false, false, ['who', 'guidelines', 'firmness', 'protection', 'decider', 'permissions']],
    ['household', 'x', false, true, ['who', 'code', 'terms', 'pair', 'review', 'permissions']],
    ['local', 'swiftformer-xs-v1', false, true, ['who', 'mode', 'terms', 'firmness', 'gate', 'protection', 'decider', 'review', 'permissions']],
    ['self', 'm', false, true, ['who', 'terms', 'guidelines', 'firmness', 'gate', 'protection', 'decider', 'review', 'permissions']],
  ] as const)('%s with %s, on-device household %s, guided %s', (choice, model, onDevice, guided, want) => {
    expect(stepsFor(choice, model, onDevice, guided)).toEqual(want);
  });

  const base: CheckInput = {
    step: 'who',
    choice: 'household',
    computer: true,
    connected: false,
    termsAccepted: true,
    sharingAccepted: true,
    code: 'AB12CD34',
    composed: 'x',
    method: 'wait',
    sentence: '',
    password: '',
    hasSentence: false,
    hasPassword: false,
    deciderProblem: null,
    inApp: true,
  };
  it.each([
    [{ choice: null }, 'Choose who this is for.'],
    [{ termsAccepted: false }, 'Accept the beta terms before pairing.'],
    [{ sharingAccepted: false }, 'Review household sharing before connecting.'],
    [{ code: 'AB12' }, 'Type the 8-character code from the Portal.'],
    [{ code: 'AB12', connected: true }, null],
    [{ code: 'AB12', guided: true, computer: false }, null],
    [{ step: 'code', code: 'AB1' }, 'Type the 8-character code from the Portal.'],
    [{ step: 'terms', termsAccepted: false }, 'Accept the beta terms to continue.'],
    [{ step: 'pair', sharingAccepted: false }, 'Review household sharing before connecting.'],
    [{ step: 'review', monitoringAccepted: false }, 'Review what Selk checks before continuing.'],
    [{ step: 'guidelines', composed: ' ' }, 'Pick at least one guideline or write your own.'],
    [{ step: 'firmness', method: 'sentence', sentence: 'three short words' }, 'Write a sentence of at least four words.'],
    [{ step: 'firmness', method: 'sentence', sentence: 'three short words', guided: true }, null],
    [{ step: 'gate', method: 'password', password: ' ' }, 'Type the password.'],
    [{ step: 'gate', method: 'password', password: '', hasPassword: true }, null],
    [{ step: 'decider', deciderProblem: 'Paste the decision model’s key to continue.' }, 'Paste the decision model’s key to continue.'],
    [{ step: 'decider', deciderProblem: 'x', inApp: false }, null],
  ] as const)('problem with %j', (over, want) => {
    expect(stepProblem({ ...base, ...over } as CheckInput)).toBe(want);
  });
});
