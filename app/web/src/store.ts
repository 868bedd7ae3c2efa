import { configureStore, createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { api as defaultApi, type Api } from './api';
import { backend, type BackendExtra } from './backend';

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
  // The sentence of the last failed background read of each status, until one succeeds again.
  accessFailure: string | null;
  monitorFailure: string | null;
}

// A read skipped because the same read was under way is not a failure.
const failed = (action: { payload?: unknown; meta: { condition?: boolean } }) =>
  action.meta.condition ? null : typeof action.payload === 'string' ? action.payload : 'no answer';

const ui = createSlice({
  name: 'ui',
  initialState: (): UiState => ({ onboarded: readOnboarded(), accessFailure: null, monitorFailure: null }),
  reducers: {
    completeOnboarding(state) {
      state.onboarded = true;
      writeOnboarded(true);
    },
  },
  extraReducers: (builder) => {
    builder
      .addMatcher(backend.endpoints.config.matchFulfilled, (state, action) => {
        state.onboarded = action.payload.setup_complete === true;
      })
      .addMatcher(backend.endpoints.accessStatus.matchFulfilled, (state) => {
        state.accessFailure = null;
      })
      .addMatcher(backend.endpoints.accessStatus.matchRejected, (state, action) => {
        state.accessFailure = failed(action) ?? state.accessFailure;
      })
      .addMatcher(backend.endpoints.monitorStatus.matchFulfilled, (state) => {
        state.monitorFailure = null;
      })
      .addMatcher(backend.endpoints.monitorStatus.matchRejected, (state, action) => {
        state.monitorFailure = failed(action) ?? state.monitorFailure;
      });
  },
});

export const { setActivePact } = pact.actions;
export const { episodeResolved } = episodes.actions;
export const { ledgerSynced } = ledger.actions;
export const { completeOnboarding } = ui.actions;

// `api` is the door every endpoint of the back end's cache sends through.
export function createStore(api: Api = defaultApi) {
  const extra: BackendExtra = { api };
  return configureStore({
    reducer: {
      pact: pact.reducer,
      episodes: episodes.reducer,
      ledger: ledger.reducer,
      ui: ui.reducer,
      [backend.reducerPath]: backend.reducer,
    },
    // The back end's records are plain JSON; the checks only cost time on every poll.
    middleware: (getDefault) =>
      getDefault({ serializableCheck: false, immutableCheck: false, thunk: { extraArgument: extra } }).concat(
        backend.middleware,
      ),
    // The cache's own actions notify the screens at the end of the task rather than on the next
    // frame: a page whose frames are held back (hidden, or a test's paused clock) still updates.
    enhancers: (getDefault) => getDefault({ autoBatch: { type: 'tick' } }),
  });
}

export type AppStore = ReturnType<typeof createStore>;
export type RootState = ReturnType<AppStore['getState']>;
export type AppDispatch = AppStore['dispatch'];
