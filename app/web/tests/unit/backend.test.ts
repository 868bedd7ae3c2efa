import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeApi, type Api } from '../../src/api';
import { backend, selectAccess, selectConfig } from '../../src/backend';
import { startBootstrap } from '../../src/bootstrap';
import { createStore } from '../../src/store';
import type { AccessStatus, SettingsView } from '../../src/types';

type Answer = { value: unknown } | { error: string };

// A door whose commands answer from a table (a list in turn, its last entry kept) and that
// records what was sent.
function fakeDoor(table: Record<string, Answer | Answer[]>) {
  const sent: string[] = [];
  const api: Api = makeApi(async <T,>(command: string) => {
    sent.push(command);
    const entry = table[command];
    const a = Array.isArray(entry) ? (entry.length > 1 ? entry.shift()! : entry[0]) : entry;
    if (!a) throw `no answer for ${command}`;
    if ('error' in a) throw a.error;
    return a.value as T;
  });
  return { api, sent, count: (command: string) => sent.filter((c) => c === command).length };
}

const open: AccessStatus = { governance: 'self', protected: false, unlocked: false };
const closed: AccessStatus = { governance: 'self', protected: true, unlocked: false };

describe('the back end cache', () => {
  it('a change answering the access status writes it; one answering nothing reads the status again', async () => {
    const door = fakeDoor({ access_status: { value: open }, access_lock: { value: closed }, vantle_password_set: { value: null } });
    const store = createStore(door.api);
    const held = store.dispatch(backend.endpoints.accessStatus.initiate());
    await vi.waitFor(() => expect(selectAccess(store.getState())).toEqual(open));

    await store.dispatch(backend.endpoints.accessLock.initiate()).unwrap();
    await vi.waitFor(() => expect(selectAccess(store.getState())).toEqual(closed));
    expect(door.count('access_status')).toBe(1);

    await store.dispatch(backend.endpoints.passwordSet.initiate({ current: null, next: 'p' })).unwrap();
    await vi.waitFor(() => expect(door.count('access_status')).toBe(2));
    await vi.waitFor(() => expect(selectAccess(store.getState())).toEqual(open));
    held.unsubscribe();
  });

  it('a failed read keeps the last answer and is remembered until a read succeeds', async () => {
    const door = fakeDoor({ access_status: [{ value: open }, { error: 'the Vantle is not open yet' }, { value: closed }] });
    const store = createStore(door.api);
    const read = () => store.dispatch(backend.endpoints.accessStatus.initiate(undefined, { subscribe: false, forceRefetch: true }));

    await read();
    await read();
    expect(store.getState().ui.accessFailure).toBe('the Vantle is not open yet');
    expect(selectAccess(store.getState())).toEqual(open);
    await read();
    expect(store.getState().ui.accessFailure).toBeNull();
    expect(selectAccess(store.getState())).toEqual(closed);
  });

  it('a change that fails rejects with the back end sentence and leaves the entry as it was', async () => {
    const door = fakeDoor({ access_status: { value: open }, access_lock: { error: 'locked: unlock first' } });
    const store = createStore(door.api);
    const held = store.dispatch(backend.endpoints.accessStatus.initiate());
    await vi.waitFor(() => expect(selectAccess(store.getState())).toEqual(open));
    await expect(store.dispatch(backend.endpoints.accessLock.initiate()).unwrap()).rejects.toBe('locked: unlock first');
    expect(selectAccess(store.getState())).toEqual(open);
    held.unsubscribe();
  });

  it.each([
    [true, true],
    [false, false],
  ])('a settings view with setup_complete %s leaves the page onboarded %s', async (complete, onboarded) => {
    const view = { setup_complete: complete } as SettingsView;
    const store = createStore(fakeDoor({ vantle_config_set: { value: view } }).api);
    await store.dispatch(backend.endpoints.configSet.initiate({ setup_complete: complete })).unwrap();
    await vi.waitFor(() => expect(selectConfig(store.getState())).toEqual(view));
    expect(store.getState().ui.onboarded).toBe(onboarded);
  });
});

describe('the bootstrap', () => {
  const g = globalThis as Record<string, unknown>;
  afterEach(() => {
    delete g.selkBridge;
  });

  it('writes a settings event into the cache and reads the access again', async () => {
    const handlers = new Map<string, (payload: unknown) => void>();
    g.selkBridge = {
      invoke: () => Promise.reject('not used'),
      listen: (event: string, handler: (payload: unknown) => void) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      },
    };
    const first = { setup_complete: false, intention: '' } as SettingsView;
    const door = fakeDoor({ vantle_config_get: { value: first }, access_status: { value: open }, monitor_status: { value: { running: true } } });
    const store = createStore(door.api);
    const stop = startBootstrap(store, door.api, () => {
      throw new Error('no household in this test');
    });
    await vi.waitFor(() => expect(selectConfig(store.getState())).toEqual(first));
    await vi.waitFor(() => expect(handlers.has('vantle://config')).toBe(true));
    const accessReads = door.count('access_status');

    const changed = { setup_complete: true, intention: '' } as SettingsView;
    handlers.get('vantle://config')!(changed);
    await vi.waitFor(() => expect(selectConfig(store.getState())).toEqual(changed));
    expect(store.getState().ui.onboarded).toBe(true);
    await vi.waitFor(() => expect(door.count('access_status')).toBe(accessReads + 1));
    expect(door.count('vantle_config_get')).toBe(1);

    stop();
    expect(handlers.size).toBe(0);
  });
});
