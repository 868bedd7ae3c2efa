import type { Api } from './api';
import { listenFor } from './bridge';
import { ensureAppEngine } from './engine';
import type { HouseholdClientFactory } from './household';
import { rowFromInterventionEvent } from './rows';
import { backend, configLoaded } from './backend';
import { episodeResolved, setActivePact, type AppStore } from './store';
import { PolicySubscription } from './subscription';
import type { SettingsView } from './types';

export const kAccessPollMs = 5000;
export const kMonitorPollMs = 2000;

// Keeps the store fed while the page lives inside the app: the settings view once and on every
// change event, the access and monitor status polled by the back end's cache, and the verdicts as
// they arrive. A failed poll is kept in the store (the header shows it) and the next one tries
// again. Answers the function that stops all of it.
export function startBootstrap(store: AppStore, api: Api, householdFactory: HouseholdClientFactory): () => void {
  const subscription = new PolicySubscription(api, householdFactory);

  const takeView = (view: SettingsView) => {
    void subscription.restart(view);
    const intention = typeof view.intention === 'string' ? view.intention : '';
    if (view.setup_complete === true && intention.trim() !== '') {
      ensureAppEngine(intention, view.strictness ?? 'firm')
        .then((pact) => store.dispatch(setActivePact(pact)))
        .catch((error) => console.error('engine ensure at bootstrap failed:', error));
    }
  };

  const config = store.dispatch(backend.endpoints.config.initiate());
  config
    .unwrap()
    .then(takeView)
    .catch((error) => console.error('vantle_config_get failed at bootstrap:', error));
  const access = store.dispatch(
    backend.endpoints.accessStatus.initiate(undefined, { subscriptionOptions: { pollingInterval: kAccessPollMs } }),
  );
  const monitor = store.dispatch(
    backend.endpoints.monitorStatus.initiate(undefined, { subscriptionOptions: { pollingInterval: kMonitorPollMs } }),
  );

  const stopConfig = listenFor(
    'vantle://config',
    (payload) => {
      if (payload && typeof payload === 'object') {
        store.dispatch(configLoaded(payload as SettingsView));
        takeView(payload as SettingsView);
      }
      store.dispatch(backend.util.invalidateTags(['Access']));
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
    config.unsubscribe();
    access.unsubscribe();
    monitor.unsubscribe();
    stopConfig();
    stopInterventions();
    subscription.stop();
  };
}
