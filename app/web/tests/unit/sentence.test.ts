import { describe, expect, it } from 'vitest';
import { sentenceProgress } from '../../src/gate/sentence';

const words = ['I', 'am,', 'choosing', 'THIS'];

describe('sentence guide', () => {
  it.each([
    { typed: 'i am choosing this', done: true, wrongAt: null, typingWrong: false, next: null, more: 0 },
    { typed: 'i am chosing ', done: false, wrongAt: 2, typingWrong: false, next: 'choosing', more: 1 },
    { typed: '', done: false, wrongAt: null, typingWrong: false, next: 'I', more: 3 },
    { typed: 'I am, cho', done: false, wrongAt: null, typingWrong: false, next: 'choosing', more: 1 },
    { typed: 'I am, chx', done: false, wrongAt: null, typingWrong: true, next: 'choosing', more: 1 },
    { typed: 'i am choosing this ', done: true, wrongAt: null, typingWrong: false, next: null, more: 0 },
    { typed: 'i am choosing this now', done: false, wrongAt: null, typingWrong: true, next: null, more: 0 },
    { typed: 'i am choosing this now ', done: false, wrongAt: 3, typingWrong: false, next: 'THIS', more: 0 },
    { typed: 'i , am choosing this', done: true, wrongAt: null, typingWrong: false, next: null, more: 0 },
    { typed: 'you ', done: false, wrongAt: 0, typingWrong: false, next: 'I', more: 3 },
  ])('"$typed"', ({ typed, ...want }) => {
    const p = sentenceProgress(typed, words);
    expect({ done: p.done, wrongAt: p.wrongAt, typingWrong: p.typingWrong, next: p.next, more: p.more }).toEqual(want);
  });

  it('shows the matched words up to the wrong place', () => {
    expect(sentenceProgress('i am chosing ', words).matched).toEqual(['I', 'am,']);
  });

  it('is never done without expected words', () => {
    expect(sentenceProgress('', []).done).toBe(false);
  });
});
