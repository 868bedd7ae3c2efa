import { configureStore, createSlice, type PayloadAction } from '@reduxjs/toolkit';
import type { AccessStatus, MonitorStatus, SettingsView } from './types';

export const kOnboardedKey = 'selk.vantle.onboarded';

// Storage may be missing or refuse (private windows, a shell without storage): both read as "not
// onboarded" and a refused write changes nothing but the stored copy.
export function readOnboarded(): boolean {
  try {
    return globalThis.localStorage?.getItem(kOnboardedKey) === 'true';
  } catch {
    return false;
  }
}

export function writeOnboarded(value: boolean): void {
  try {
    globalThis.localStorage?.setItem(kOnboardedKey, value ? 'true' : 'false');
  } catch {
    // Ignored: the store still holds the value for this page's life.
  }
}

export interface EpisodeRow {
  episodeId: string;
  startTime: number | null;
  endTime: number | null;
  durationMs: number | null;
  action: string | null;
  rung: number | null;
  frozen: boolean;
  reason: string | null;
  aiInvoked: boolean;
  aiTier: string | null;
  app?: string;
  title?: string;
}

export interface LedgerRow {
  seq: number;
  hash: string;
  prevHash: string;
  kind: 'verdict' | 'episode';
  summary: string;
}

const pact = createSlice({
  name: 'pact',
  initialState: { active: null as unknown },
  reducers: {
    setActivePact(state, action: PayloadAction<unknown>) {
      state.active = action.payload;
    },
  },
});

const episodes = createSlice({
  name: 'episodes',
  initialState: { rows: [] as EpisodeRow[] },
  reducers: {
    episodeResolved(state, action: PayloadAction<EpisodeRow>) {
      state.rows.push(action.payload);
    },
  },
});

const ledger = createSlice({
  name: 'ledger',
  initialState: { rows: [] as LedgerRow[], verified: null as boolean | null, problemCount: 0 },
  reducers: {
    ledgerSynced(_state, action: PayloadAction<{ rows: LedgerRow[]; verified: boolean | null; problemCount: number }>) {
      return { ...action.payload };
    },
  },
});

interface UiState {
  onboarded: boolean;
  vantle: SettingsView | null;
  access: AccessStatus | null;
  monitor: MonitorStatus | null;
}

const ui = createSlice({
  name: 'ui',
  initialState: (): UiState => ({ onboarded: readOnboarded(), vantle: null, access: null, monitor: null }),
  reducers: {
    completeOnboarding(state) {
      state.onboarded = true;
      writeOnboarded(true);
    },
    vantleConfigLoaded(state, action: PayloadAction<SettingsView>) {
      state.vantle = action.payload;
      state.onboarded = action.payload.setup_complete === true;
    },
    accessLoaded(state, action: PayloadAction<AccessStatus>) {
      state.access = action.payload;
    },
    monitorLoaded(state, action: PayloadAction<MonitorStatus>) {
      state.monitor = action.payload;
    },
  },
});

export const { setActivePact } = pact.actions;
export const { episodeResolved } = episodes.actions;
export const { ledgerSynced } = ledger.actions;
export const { completeOnboarding, vantleConfigLoaded, accessLoaded, monitorLoaded } = ui.actions;

export function createStore() {
  return configureStore({
    reducer: { pact: pact.reducer, episodes: episodes.reducer, ledger: ledger.reducer, ui: ui.reducer },
    // The back end's records are plain JSON; the checks only cost time on every poll.
    middleware: (getDefault) => getDefault({ serializableCheck: false, immutableCheck: false }),
  });
}

export type AppStore = ReturnType<typeof createStore>;
export type RootState = ReturnType<AppStore['getState']>;
export type AppDispatch = AppStore['dispatch'];
