import { describe, expect, it } from 'vitest';
import { composeGuidelines, parseGuidelines } from '../../src/settings/guidelines';
import { applyLevel, levelPreset, lockChoices, normaliseSite, quietChoices, readPolicy, toCamel, toSnake } from '../../src/settings/protection';

const porn = 'Block adult sites, mature images and videos, and searches for them.';
const gambling = 'No gambling or betting.';
const allowed = 'Games, videos, social media and schoolwork are fine.';

describe('guidelines', () => {
  it('composes the presets in table order, then the own words trimmed', () => {
    expect(composeGuidelines({ presets: ['allowed', 'porn'], text: '  No phones after 9.  ' })).toBe(`${porn} ${allowed} No phones after 9.`);
    expect(composeGuidelines({ presets: [], text: '   ' })).toBe('');
  });
  it.each([
    ['No pornography, nudity or sexual content. No phones after 9.', ['porn'], 'No phones after 9.'],
    [`${allowed}   Stay   kind. ${gambling}`, ['gambling', 'allowed'], 'Stay kind.'],
    ['No suggestive or sexualised images, even when not explicit.', ['suggestive'], ''],
    ['Only my coursework.', [], 'Only my coursework.'],
  ])('parses %j', (intention, presets, text) => {
    expect(parseGuidelines(intention)).toEqual({ presets, text });
  });
  it('parses back what it composed', () => {
    const selection = { presets: ['porn', 'violence', 'selfharm'], text: 'No dating apps after 10 pm.' };
    expect(parseGuidelines(composeGuidelines(selection))).toEqual(selection);
  });
});

describe('sites', () => {
  it.each([
    ['https://www.Example.COM/path?q=1', 'example.com'],
    ['*.example.com', 'example.com'],
    ['HTTP://sub.example.co.uk:8080', 'sub.example.co.uk'],
    ['  example.com#top ', 'example.com'],
    ['localhost', null],
    ['exa mple.com', null],
    ['', null],
    ['example..com', null],
  ])('%j gives %j', (typed, want) => expect(normaliseSite(typed)).toBe(want));
});

describe('protection policy', () => {
  it('turns keys to camel case on reading and back on saving, at every depth, values untouched', () => {
    const stored = { hold_when_blind: true, dns: { block_categories: ['popup_ads'] }, apps: { hold_new: true } };
    expect(toCamel(stored)).toEqual({ holdWhenBlind: true, dns: { blockCategories: ['popup_ads'] }, apps: { holdNew: true } });
    expect(toSnake(toCamel(stored))).toEqual(stored);
  });

  it('reads a stored policy over the standard preset, group by group', () => {
    const policy = readPolicy({ level: 'strict', dns: { enabled: true, block_domains: ['cards.example'] }, blind_grace_secs: 30 });
    expect(policy.level).toBe('strict');
    expect(policy.dns).toEqual({ ...levelPreset('standard').dns, enabled: true, blockDomains: ['cards.example'] });
    expect(policy.blindGraceSecs).toBe(30);
    expect(policy.holdWhenBlind).toBe(false);
    expect(policy.hardening).toEqual(levelPreset('standard').hardening);
  });

  it('Strict to Standard keeps the lists, turns browser settings off; hold-when-blind comes from the preset', () => {
    const strict = applyLevel(levelPreset('standard'), 'strict');
    strict.version = 4;
    strict.dns.blockDomains = ['cards.example'];
    strict.dns.allowDomains = ['school.example.org'];
    strict.dns.blockCategories = ['adult', 'gambling'];
    strict.apps.blocked = ['Poker'];
    const standard = applyLevel(strict, 'standard');
    expect(standard.level).toBe('standard');
    expect(standard.version).toBe(4);
    expect(standard.dns.blockDomains).toEqual(['cards.example']);
    expect(standard.dns.allowDomains).toEqual(['school.example.org']);
    expect(standard.dns.blockCategories).toEqual(['adult', 'gambling']);
    expect(standard.dns.enabled).toBe(true);
    expect(standard.apps.blocked).toEqual(['Poker']);
    expect(standard.browsers).toEqual({ blockPrivate: false, safeSearch: false, disableBrowserDns: false, blockUnmanagedBrowsers: false });
    expect(standard.holdWhenBlind).toBe(false);
  });

  it('puts the preset categories first without duplicates', () => {
    const policy = levelPreset('standard');
    policy.dns.blockCategories = ['gambling', 'adult'];
    expect(applyLevel(policy, 'lockdown').dns.blockCategories).toEqual(['adult', 'gambling']);
    expect(applyLevel(levelPreset('standard'), 'standard').dns.enabled).toBe(false);
  });
});

describe('timing choices', () => {
  it('adds a stored value outside the list as its own choice', () => {
    expect(lockChoices(45).map((c) => c.label)).toEqual(['Short · 15 s', 'Medium · 30 s', '45 s', 'Long · 60 s', 'Extended · 120 s']);
    expect(lockChoices(30)).toHaveLength(4);
    expect(quietChoices(10).map((c) => c.label)).toEqual(['5 s', '10 s', '15 s', '30 s', '60 s']);
  });
});

describe('sections', async () => {
  const { sectionFor } = await import('../../src/settings/sections');
  it.each([
    ['guidelines', 'guidelines'],
    ['directive', 'guidelines'],
    ['judge', 'decider'],
    ['model', 'decider'],
    ['checks', 'protection'],
    ['detection', 'protection'],
    ['seat', 'access'],
    ['household', 'access'],
    ['cloud', 'access'],
    ['privacy', 'privacy'],
    ['elsewhere', null],
  ])('%s scrolls to %s', (word, want) => expect(sectionFor(word)).toBe(want));
});
