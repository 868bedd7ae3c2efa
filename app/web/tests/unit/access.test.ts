import { describe, expect, it } from 'vitest';
import { addSchedule, clampField, kNewSchedule, pairingCode, passwordProblem, sentenceProblem, showPairingCode } from '../../src/access/rules';

describe('access editor', () => {
  it.each([
    ['0', 43_200, 1],
    ['', 43_200, 1],
    ['abc', 43_200, 1],
    ['-5', 1_440, 1],
    ['90', 43_200, 90],
    ['50000', 43_200, 43_200],
    ['2000', 1_440, 1_440],
    [12.7, 1_440, 12],
  ])('%j within 1..%d gives %d', (typed, max, want) => expect(clampField(typed, max)).toBe(want));

  it('adds the default window, never a 21st', () => {
    expect(addSchedule([])).toEqual([{ weekday: -1, hour: 9, minute: 0, duration_mins: 30 }]);
    const twenty = Array.from({ length: 20 }, () => ({ ...kNewSchedule }));
    expect(addSchedule(twenty)).toHaveLength(20);
  });

  it.each([
    ['abc', 'abc', 'At least 4 characters.'],
    ['abcd', 'abce', "Passwords don't match."],
    ['abcd', 'abcd', null],
  ])('password %j / %j', (a, b, want) => expect(passwordProblem(a, b)).toBe(want));

  it.each([
    ['I choose my own path', '  i CHOOSE my own path ', null],
    ['I choose this', 'I choose this', 'At least 4 words.'],
    ['I choose my own path', 'I choose my own way', "The two sentences don't match."],
  ])('sentence %j / %j', (a, b, want) => expect(sentenceProblem(a, b)).toBe(want));

  it.each([
    ['ab-12 cd34', 'AB12CD34', 'AB12 CD34'],
    ['ab12cd34e', 'AB12CD34', 'AB12 CD34'],
    ['x9', 'X9', 'X9'],
  ])('pairing code %j', (typed, code, shown) => {
    expect(pairingCode(typed)).toBe(code);
    expect(showPairingCode(pairingCode(typed))).toBe(shown);
  });
});
