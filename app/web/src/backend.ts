import { createApi, fakeBaseQuery } from '@reduxjs/toolkit/query/react';
import { useCallback } from 'react';
import type { Api } from './api';
import { errorText } from './bridge';
import { useAppDispatch } from './hooks';
import type { AccessStatus, MonitorStatus, SeatConfig, SettingsView } from './types';

// The back end's answers the screens share: the settings view, the access status, the monitor
// status and the household's sync status, each one cache entry fed by one endpoint. The endpoints
// send through the store's `api` (its thunk argument), so a test's store sends through its own.
// Settings changes that answer with the new state write it into its entry; those that answer
// nothing mark what they change as stale, and what a screen shows is read again.
export interface BackendExtra {
  api: Api;
}

type Answer<T> = { data: T } | { error: string };

async function through<T>(extra: unknown, call: (api: Api) => Promise<T>): Promise<Answer<T>> {
  try {
    return { data: await call((extra as BackendExtra).api) };
  } catch (error) {
    return { error: errorText(error) };
  }
}

type Tag = 'Config' | 'Access' | 'Monitor' | 'Cloud';

export const backend = createApi({
  reducerPath: 'backend',
  baseQuery: fakeBaseQuery<string>(),
  tagTypes: ['Config', 'Access', 'Monitor', 'Cloud'],
  // An entry no screen (and no poll) holds any more goes after a minute, RTK Query's default.
  endpoints: (build) => {
    const read = <T>(call: (api: Api) => Promise<T>, tag: Tag) =>
      build.query<T, void>({ queryFn: (_arg, { extra }) => through(extra, call), providesTags: [tag] });
    // A change whose answer is the new access status.
    const answersAccess = <A>(call: (api: Api, arg: A) => Promise<AccessStatus>) =>
      build.mutation<AccessStatus, A>({
        queryFn: (arg, { extra }) => through(extra, (api) => call(api, arg)),
        onQueryStarted: (_arg, { dispatch, queryFulfilled }) =>
          queryFulfilled.then(({ data }) => void dispatch(accessLoaded(data)), () => undefined),
      });
    // A change that answers nothing the screens keep: the entries it touches are read again.
    const marks = <A, R = unknown>(call: (api: Api, arg: A) => Promise<R>, tags: Tag[]) =>
      build.mutation<R, A>({ queryFn: (arg, { extra }) => through(extra, (api) => call(api, arg)), invalidatesTags: tags });
    return {
      config: read((api) => api.configGet(), 'Config'),
      accessStatus: read((api) => api.accessStatus(), 'Access'),
      monitorStatus: read((api) => api.monitorStatus(), 'Monitor'),
      cloudStatus: read((api) => api.cloudStatus(), 'Cloud'),
      configSet: build.mutation<SettingsView, Record<string, unknown>>({
        queryFn: (patch, { extra }) => through(extra, (api) => api.configSet(patch)),
        onQueryStarted: (_arg, { dispatch, queryFulfilled }) =>
          queryFulfilled.then(({ data }) => void dispatch(configLoaded(data)), () => undefined),
      }),
      accessSettingsSet: answersAccess((api, settings: Record<string, unknown>) => api.accessSettingsSet(settings)),
      accessSentenceSet: answersAccess((api, sentence: string) => api.accessSentenceSet(sentence)),
      accessUnlock: answersAccess((api, a: { method: string; secret: string | null }) => api.accessUnlock(a.method, a.secret)),
      accessLock: answersAccess((api, _: void) => api.accessLock()),
      accessRequestDelay: answersAccess((api, _: void) => api.accessRequestDelay()),
      accessCancelDelay: answersAccess((api, _: void) => api.accessCancelDelay()),
      passwordSet: marks((api, p: { current: string | null; next: string }) => api.passwordSet(p.current, p.next), ['Access']),
      seatSet: marks((api, seat: SeatConfig | null) => api.seatSet(seat), ['Config', 'Access', 'Cloud']),
      cloudSyncNow: marks((api, _: void) => api.cloudSyncNow(), ['Config', 'Access', 'Cloud']),
      monitorStart: marks((api, _: void) => api.monitorStart(), ['Monitor']),
      monitorStop: marks((api, _: void) => api.monitorStop(), ['Monitor']),
      monitorPause: marks((api, minutes: number | undefined) => api.monitorPause(minutes), ['Monitor']),
      monitorResume: marks((api, _: void) => api.monitorResume(), ['Monitor']),
    };
  },
});

export const {
  useConfigQuery,
  useAccessStatusQuery,
  useMonitorStatusQuery,
  useCloudStatusQuery,
  useConfigSetMutation,
  useAccessSettingsSetMutation,
  useAccessSentenceSetMutation,
  useAccessUnlockMutation,
  useAccessLockMutation,
  useAccessRequestDelayMutation,
  useAccessCancelDelayMutation,
  usePasswordSetMutation,
  useSeatSetMutation,
  useCloudSyncNowMutation,
  useMonitorStartMutation,
  useMonitorStopMutation,
  useMonitorPauseMutation,
  useMonitorResumeMutation,
} = backend;

// The settings change as a promise of the new view, rejecting with the back end's sentence.
export function useConfigSet(): (patch: Record<string, unknown>) => Promise<SettingsView> {
  const [set] = useConfigSetMutation();
  return useCallback((patch) => set(patch).unwrap(), [set]);
}

// A fresh read of the settings for a flow that needs the stored ones now (it also refreshes the
// entry every screen reads).
export function useReadConfig(): () => Promise<SettingsView> {
  const dispatch = useAppDispatch();
  return useCallback(
    () => dispatch(backend.endpoints.config.initiate(undefined, { subscribe: false, forceRefetch: true })).unwrap(),
    [dispatch],
  );
}

// Answers that arrived another way (an event, a change's own answer) replace the cached one.
export const configLoaded = (view: SettingsView) => backend.util.upsertQueryData('config', undefined, view);
export const accessLoaded = (status: AccessStatus) => backend.util.upsertQueryData('accessStatus', undefined, status);
export const monitorLoaded = (status: MonitorStatus) => backend.util.upsertQueryData('monitorStatus', undefined, status);

type BackendState = { [backend.reducerPath]: ReturnType<typeof backend.reducer> };

const configEntry = backend.endpoints.config.select();
const accessEntry = backend.endpoints.accessStatus.select();
const monitorEntry = backend.endpoints.monitorStatus.select();
const cloudEntry = backend.endpoints.cloudStatus.select();

// The last answer held, kept while a later read fails; null before the first.
export const selectConfig = (s: BackendState): SettingsView | null => configEntry(s).data ?? null;
export const selectAccess = (s: BackendState): AccessStatus | null => accessEntry(s).data ?? null;
export const selectMonitor = (s: BackendState): MonitorStatus | null => monitorEntry(s).data ?? null;
export const selectCloud = (s: BackendState): Record<string, unknown> | null => cloudEntry(s).data ?? null;
