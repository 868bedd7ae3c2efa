import type { Permission } from '../types';
import type { Tone } from '../tokens';

export interface PermissionRow {
  id: string;
  label: string;
  detail: string;
  granted: boolean | null;
  required: boolean;
}

export function badge(row: PermissionRow): { text: string; tone: Tone } {
  if (row.granted === true) return { text: 'Granted', tone: 'good' };
  if (row.granted === null) return { text: 'Not reported', tone: 'neutral' };
  return row.required ? { text: 'Needed', tone: 'attention' } : { text: 'Optional', tone: 'neutral' };
}

export function allReady(rows: readonly PermissionRow[]): boolean {
  return rows.every((r) => r.granted === true || !r.required);
}

export const kNoServiceText = 'No guardian service on this system.';

// The service as `watchdog_status` tells it, for a sensor whose list has no guardian row (the
// development sensor): a guardian the app is linked to runs, anything else is absent.
function watchdogRow(watchdog: { running?: unknown }): PermissionRow {
  const running = watchdog.running === true;
  return {
    id: 'guardian',
    label: 'Selk service',
    detail: running ? 'Running. It restarts Selk if it is closed and reports changes.' : kNoServiceText,
    granted: running,
    required: false,
  };
}

// The Windows rows from the monitor status's permission list: the Selk service first and optional.
// Without a guardian row in the list the service comes from the watchdog answer, when there is one.
export function windowsRows(
  list: readonly Permission[] | null | undefined,
  watchdog: { running?: unknown } | null = null,
): PermissionRow[] {
  const rows: PermissionRow[] = [];
  let service: PermissionRow | null = null;
  for (const p of list ?? []) {
    if (!p) continue;
    const granted = typeof p.granted === 'boolean' ? p.granted : null;
    if (p.id === 'guardian') {
      service = {
        id: 'guardian',
        label: 'Selk service',
        detail:
          p.detail ||
          (granted ? 'Running. It restarts Selk if it is closed and reports changes.' : 'Restarts Selk if it is closed and reports changes.'),
        granted,
        required: false,
      };
    } else {
      rows.push({
        id: p.id ?? '',
        label: p.label ?? p.id ?? '',
        detail: p.detail ?? '',
        granted,
        required: p.required !== false,
      });
    }
  }
  if (!service && watchdog) service = watchdogRow(watchdog);
  return service ? [service, ...rows] : rows;
}
