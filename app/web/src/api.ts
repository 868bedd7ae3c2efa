import { invoke, listenFor } from './bridge';
import type { AndroidStatus } from './home/Details';
import type { AppEntry } from './permissions/apps';
import type { AccessStatus, MonitorStatus, SeatConfig, SettingsView } from './types';

// Every command the page sends, one operation per command: the only door to the back end. Screens
// receive this object (or the store's copy of it) rather than reaching for the bridge so that a
// test can hand them another.
export function makeApi(send: typeof invoke = invoke) {
  return {
    appPlatform: () => send<unknown>('app_platform'),
    configGet: () => send<SettingsView>('vantle_config_get'),
    configSet: (patch: Record<string, unknown>) => send<SettingsView>('vantle_config_set', { patch }),
    passwordSet: (current: string | null, next: string) =>
      send<null>('vantle_password_set', { current, new: next }),
    passwordVerify: (password: string) => send<boolean>('vantle_password_verify', { password }),
    seatGet: () => send<SeatConfig | null>('vantle_seat_get'),
    seatSet: (seat: SeatConfig | null) => send<null>('vantle_seat_set', { seat }),
    decideTest: (config?: Record<string, unknown> | null) =>
      send<Record<string, unknown>>('decide_test', { config: config ?? null }),
    byokTest: (config: Record<string, unknown>) => send<Record<string, unknown>>('byok_test', { config }),
    judgePromptPreview: () => send<string>('judge_prompt_preview'),
    nuvelAvailable: () => send<boolean>('nuvel_available'),
    installLocalModel: async (model: string, onPercent?: (percent: number) => void) => {
      const stop = listenFor('local-model://progress', (payload) => {
        const p = payload as { model?: unknown; done?: unknown; total?: unknown } | null;
        if (!p || p.model !== model || typeof p.total !== 'number' || p.total <= 0) return;
        if (typeof p.done !== 'number') return;
        onPercent?.(Math.floor((100 * p.done) / p.total));
      });
      try {
        return await send<null>('install_local_model', { model });
      } finally {
        stop();
      }
    },
    // Ends the model download under way; the download's own call then fails with the reason.
    cancelLocalModelInstall: () => send<null>('cancel_local_model_install'),
    monitorStart: () => send<MonitorStatus>('monitor_start'),
    monitorStop: () => send<null>('monitor_stop'),
    monitorStatus: () => send<MonitorStatus>('monitor_status'),
    monitorPause: (minutes?: number) =>
      send<null>('monitor_pause', minutes === undefined ? {} : { minutes }),
    monitorResume: () => send<null>('monitor_resume'),
    judgeLog: (since?: number, limit?: number) =>
      send<unknown[]>('judge_log', { since: since ?? 0, limit: limit ?? 200 }),
    judgeLogClear: () => send<null>('judge_log_clear'),
    aiStatsReset: () => send<null>('ai_stats_reset'),
    sensingPermissions: () => send<{ accessibility?: boolean; screen?: boolean }>('sensing_permissions'),
    requestSensingPermissions: () => send<null>('sensing_request_permissions'),
    monitorPreviewSet: (enabled: boolean) => send<null>('monitor_preview_set', { enabled }),
    monitorCurrentFrame: () =>
      send<{ available?: boolean; jpeg_b64?: string | null }>('monitor_current_frame'),
    watchdogStatus: () => send<Record<string, unknown>>('watchdog_status'),
    watchdogInstall: () => send<unknown>('watchdog_install'),
    watchdogUninstall: () => send<unknown>('watchdog_uninstall'),
    uninstall: () => send<unknown>('vantle_uninstall'),
    lockdownStatus: () => send<Record<string, unknown>>('lockdown_status'),
    lockdownApply: (password: string) => send<unknown>('lockdown_apply', { password }),
    lockdownOff: (password: string) => send<unknown>('lockdown_off', { password }),
    accessStatus: () => send<AccessStatus>('access_status'),
    accessUnlock: (method: string, secret: string | null) =>
      send<AccessStatus>('access_unlock', { method, secret: secret ?? null }),
    accessLock: () => send<AccessStatus>('access_lock'),
    accessRequestDelay: () => send<AccessStatus>('access_request_delay'),
    accessCancelDelay: () => send<AccessStatus>('access_cancel_delay'),
    accessSettingsSet: (settings: Record<string, unknown>) =>
      send<AccessStatus>('access_settings_set', { settings }),
    accessSentenceSet: (sentence: string) => send<AccessStatus>('access_sentence_set', { sentence }),
    cloudStatus: () => send<Record<string, unknown>>('cloud_status'),
    cloudSyncNow: () => send<unknown>('cloud_sync_now'),
    enforcementTest: (rung: number) => send<unknown>('enforcement_test', { rung, reason: null }),
    enforcementRelease: () => send<unknown>('enforcement_release'),
    engineState: () => send<unknown>('engine_state'),
    engineCreate: (pact: unknown) => send<unknown>('engine_create', { pact }),
    engineExportLedger: () => send<string>('engine_export_ledger'),
    androidStatus: () => send<AndroidStatus>('android_status'),
    androidPermissions: () => send<Record<string, unknown>[]>('android_permissions'),
    androidRequestPermission: (id: string) => send<unknown>('android_request_permission', { id }),
    // Without `share` the list and the sharing switch are only read.
    androidApps: (share?: boolean) =>
      send<{ apps?: AppEntry[]; sharing?: boolean }>('android_apps', share === undefined ? {} : { share }),
    androidProvisioning: () => send<unknown>('android_provisioning', { options: null }),
    androidGiveControlBack: () => send<unknown>('android_give_control_back'),
    iosPermissions: () => send<Record<string, unknown>[]>('ios_permissions'),
    iosRequestPermission: (id: string) => send<unknown>('ios_request_permission', { id }),
  };
}

export type Api = ReturnType<typeof makeApi>;

export const api: Api = makeApi();
