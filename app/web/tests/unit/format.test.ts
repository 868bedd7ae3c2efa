import { describe, expect, it } from 'vitest';
import { formatAgo, formatMinutes, formatSpan } from '../../src/format';

describe('spans', () => {
  it.each([
    [3_725_000, '1h 02m'],
    [3_600_000, '1h 00m'],
    [245_000, '4m 05s'],
    [60_000, '1m 00s'],
    [59_400, '59s'],
    [59_600, '1m 00s'],
    [0, '0s'],
    [-5_000, '0s'],
  ])('%d ms', (ms, want) => expect(formatSpan(ms)).toBe(want));
});

describe('minutes', () => {
  it.each([
    [90, '90 min'],
    [120, '2 hours'],
    [60, '1 hour'],
    [2_880, '2 days'],
    [1_440, '1 day'],
    [15, '15 min'],
  ])('%d', (minutes, want) => expect(formatMinutes(minutes)).toBe(want));
});

describe('time ago', () => {
  it.each([
    [0, 'just now'],
    [4_999, 'just now'],
    [5_000, '5 s ago'],
    [59_999, '59 s ago'],
    [60_000, '1 min ago'],
    [59 * 60_000, '59 min ago'],
    [60 * 60_000, '1 h ago'],
    [150 * 60_000, '3 h ago'],
  ])('%d ms', (ms, want) => expect(formatAgo(ms)).toBe(want));
});
