// Follows a pass-sentence as it is typed, word by word, so the dialog can show the next word and
// point at the first one that went wrong.

export interface SentenceProgress {
  matched: string[];
  wrongAt: number | null;
  typingWrong: boolean;
  done: boolean;
  next: string | null;
  more: number;
}

export function normaliseWord(word: string): string {
  return word.toLowerCase().replace(/[.,!?;:'"]/g, '');
}

export function sentenceProgress(typed: string, expected: readonly string[]): SentenceProgress {
  const want = expected.map(normaliseWord);
  const pieces = typed.split(/\s+/).filter((p) => p !== '');
  const typing = typed !== '' && !/\s$/.test(typed) ? (pieces.pop() ?? '') : '';

  let count = 0;
  let wrongAt: number | null = null;
  for (const piece of pieces) {
    const word = normaliseWord(piece);
    if (word === '') continue;
    if (count < want.length && word === want[count]) {
      count++;
    } else {
      wrongAt = Math.max(0, Math.min(count, want.length - 1));
      break;
    }
  }

  let typingWrong = false;
  if (wrongAt === null && typing !== '') {
    const word = normaliseWord(typing);
    if (count >= want.length) typingWrong = word !== '';
    else if (word === want[count]) count++;
    else typingWrong = !want[count].startsWith(word);
  }

  const done = wrongAt === null && !typingWrong && count === want.length && want.length > 0;
  const upTo = wrongAt ?? count;
  const nextIndex = done ? -1 : upTo;
  return {
    matched: expected.slice(0, upTo),
    wrongAt,
    typingWrong,
    done,
    next: nextIndex >= 0 && nextIndex < expected.length ? expected[nextIndex] : null,
    more: nextIndex >= 0 ? Math.max(0, expected.length - nextIndex - 1) : 0,
  };
}
