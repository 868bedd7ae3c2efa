import type { Api } from './api';
import { listenFor } from './bridge';
import { ensureAppEngine } from './engine';
import type { HouseholdClientFactory } from './household';
import { rowFromInterventionEvent } from './rows';
import {
  accessLoaded,
  episodeResolved,
  monitorLoaded,
  setActivePact,
  vantleConfigLoaded,
  type AppStore,
} from './store';
import { PolicySubscription } from './subscription';
import type { SettingsView } from './types';

export const kAccessPollMs = 5000;
export const kMonitorPollMs = 2000;

// Keeps the store fed while the page lives inside the app: the settings view once and on every
// change event, the access and monitor status on their timers, and the verdicts as they arrive.
// Answers the function that stops all of it.
export function startBootstrap(store: AppStore, api: Api, householdFactory: HouseholdClientFactory): () => void {
  const subscription = new PolicySubscription(api, householdFactory);

  const takeView = (view: SettingsView) => {
    store.dispatch(vantleConfigLoaded(view));
    void subscription.restart(view);
    const intention = typeof view.intention === 'string' ? view.intention : '';
    if (view.setup_complete === true && intention.trim() !== '') {
      ensureAppEngine(intention, view.strictness ?? 'firm')
        .then((pact) => store.dispatch(setActivePact(pact)))
        .catch((error) => console.error('engine ensure at bootstrap failed:', error));
    }
  };

  api
    .configGet()
    .then(takeView)
    .catch((error) => console.error('vantle_config_get failed at bootstrap:', error));

  const pollAccess = () =>
    api.accessStatus().then((status) => store.dispatch(accessLoaded(status)), () => {});
  const pollMonitor = () =>
    api.monitorStatus().then((status) => store.dispatch(monitorLoaded(status)), () => {});
  pollAccess();
  pollMonitor();
  const accessTimer = setInterval(pollAccess, kAccessPollMs);
  const monitorTimer = setInterval(pollMonitor, kMonitorPollMs);

  const stopConfig = listenFor(
    'vantle://config',
    (payload) => {
      if (payload && typeof payload === 'object') takeView(payload as SettingsView);
      pollAccess();
    },
    (error) => console.error('vantle://config subscription failed:', error),
  );
  const stopInterventions = listenFor(
    'monitor://intervention',
    (payload) => {
      const row = rowFromInterventionEvent(payload);
      if (row) store.dispatch(episodeResolved(row));
    },
    (error) => console.error('monitor intervention subscription failed:', error),
  );

  return () => {
    clearInterval(accessTimer);
    clearInterval(monitorTimer);
    stopConfig();
    stopInterventions();
    subscription.stop();
  };
}
