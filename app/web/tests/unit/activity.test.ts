import { describe, expect, it } from 'vitest';
import { durationText, filterRows, shownRung, steppedIn, totals } from '../../src/activity/rules';
import { rungLabel } from '../../src/home/status';
import type { EpisodeRow } from '../../src/store';
import { checkReads, deciderName, householdView, sharingInputs } from '../../src/visibility/household';
import type { SettingsView } from '../../src/types';

const row = (id: string, over: Partial<EpisodeRow>): EpisodeRow => ({
  episodeId: id,
  startTime: 0,
  endTime: 0,
  durationMs: 0,
  action: 'none',
  rung: 0,
  frozen: false,
  reason: null,
  aiInvoked: false,
  aiTier: null,
  ...over,
});

describe('decisions', () => {
  const rows = [
    row('a', { rung: 1, durationMs: 30_000 }),
    row('b', { action: 'cover', rung: 3, durationMs: 95_000 }),
    row('c', { durationMs: 12_000 }),
  ];
  it('totals count the checks, the step-ins with their time, and the locks', () => {
    expect(totals(rows)).toEqual({ checks: 3, steppedIn: 2, steppedInMs: 125_000, locks: 1 });
    expect(durationText(totals(rows).steppedInMs)).toBe('2 min 5 s');
  });
  it.each([
    ['all', ['c', 'b', 'a']],
    ['stepped', ['b', 'a']],
    ['quiet', ['c']],
  ] as const)('the %s filter, newest first', (filter, ids) => {
    expect(filterRows(rows, filter).map((r) => r.episodeId)).toEqual(ids);
  });
  it.each([
    [{ rung: 0, action: 'lock' }, true, 'Reminder'],
    [{ rung: 0, action: 'nudge' }, true, 'Reminder'],
    [{ rung: 2, action: 'none' }, true, 'Covered'],
    [{ rung: 0, action: 'none' }, false, 'Noted'],
    [{ rung: null, action: null }, false, 'Noted'],
  ])('%j is stepped in: %s, shown as %s', (over, stepped, label) => {
    const r = row('x', over);
    expect(steppedIn(r)).toBe(stepped);
    expect(rungLabel(shownRung(r)).label).toBe(label);
  });
  it.each([
    [3_600_000, '1 h'],
    [3_660_000, '1 h 1 min'],
    [90_000, '1 min 30 s'],
    [60_000, '1 min'],
    [45_400, '45 s'],
    [0, '0 s'],
  ])('%d ms reads %s', (ms, want) => expect(durationText(ms)).toBe(want));
});

describe('what a household sees', () => {
  const base: SettingsView = { decider: { provider: 'selk' }, cloud_policy: { allow_local_pause: false } };
  const typingLine = 'What was typed, with local filtering that can miss sensitive details.';
  it.each([
    ['interventions', false, 3, false, ['The screen itself.', 'What is typed.']],
    ['interventions', true, 3, false, ['The screen itself.', 'What is typed.']],
    ['observations', false, 4, false, ['The screen itself.', 'What is typed.']],
    ['observations', true, 5, true, ['The screen itself.']],
    ['screenshots', false, 5, false, ['The screen at any other moment.', 'What is typed.']],
    ['screenshots', true, 6, true, ['The screen at any other moment.']],
    [undefined, true, 3, false, ['The screen itself.', 'What is typed.']],
  ])('level %s with typing %s', (dataCollection, typing, sharedCount, typingShared, never) => {
    const view = householdView(sharingInputs({ ...base, data_collection: dataCollection, capture_keystrokes: typing }));
    expect(view.shared).toHaveLength(sharedCount);
    expect(view.shared.includes(typingLine)).toBe(typingShared);
    expect(view.never).toEqual([...never, 'A direct export of your inbox, files, photo library or browser history.']);
  });
  it('adds the notes steps: screenshots at level 2, notes from level 1', () => {
    const view = householdView(sharingInputs({ ...base, data_collection: 'screenshots' }));
    expect(view.shared.slice(3)).toEqual([
      'Selk’s short running notes about what was on screen, so a step-in has context.',
      'The screen at the moment Selk covered or locked it.',
    ]);
  });
  it.each([
    [{ decider: { provider: 'local' }, cloud_policy: { allow_local_pause: true } }, 'Checks run on this device. Household reports and any enabled intervention screenshots still sync to the Portal.', 'Selk can be paused on the device.'],
    [base, 'To decide, Selk sends what is on screen to Selk Cloud through Selk’s server. This check is separate from the activity shared with your household.', 'Only the household can pause Selk.'],
    [{ decider: { provider: 'openrouter' } }, 'To decide, Selk sends what is on screen to OpenRouter. Review the provider’s data terms before enabling checks.', 'Only the household can pause Selk.'],
  ])('notes for %j', (settings, first, last) => {
    const notes = householdView(sharingInputs(settings as SettingsView)).notes;
    expect(notes[0]).toBe(first);
    expect(notes[1]).toBe('Anything visible, including private messages or typed words, may appear in checks, reports or shared screenshots.');
    expect(notes[2]).toBe(last);
  });
});

describe('what Selk reads', () => {
  it.each([
    [null, 'Selk Cloud'],
    [{ decider: { provider: 'local' } }, 'on-device protection'],
    [{ decider: { provider: 'selk' } }, 'Selk Cloud'],
    [{ decider: { provider: 'sorvane' } }, 'Sorvane'],
    [{ decider: { provider: 'openrouter' } }, 'OpenRouter'],
    [{ decider: { provider: 'custom' } }, 'your decision model'],
  ])('the decider of %j is %s', (settings, name) => expect(deciderName(settings as SettingsView | null)).toBe(name));

  it('lists the screen as kept back when screenshots are off, no text without text reading, the second look for Selk Cloud', () => {
    const reads = checkReads({ decider: { provider: 'selk', send_screenshot: false }, a11y_text: false, capture_keystrokes: true });
    expect(reads.map((r) => r.title)).toEqual([
      'The app in front and its window title',
      'The screen, at each check',
      'What you type',
      'Uncertain checks',
    ]);
    expect(reads[1].text).toBe('A picture of the screen is not sent to Selk Cloud; it decides from the app, title and page text.');
    expect(reads[2].text).toBe('Included in the check, with local filtering that can miss sensitive details. Paused in password fields.');
  });

  it('reads screen text on the device with an adaptive model', () => {
    const reads = checkReads({ decider: { provider: 'local', model: 'nuvel-1.5-0.8b' } });
    expect(reads[1].text).toBe('Images are checked on this device. Household sharing can still include intervention screenshots.');
    expect(reads[2].text).toBe('Selk checks changing visible words, page titles and search context against your guidelines on this device.');
    expect(checkReads({ decider: { provider: 'local', model: 'swiftformer-xs-v1' } })[2].text).toBe(
      'The words in the window, read through the system’s accessibility features.',
    );
  });
});
