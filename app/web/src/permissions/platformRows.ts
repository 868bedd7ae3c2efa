import type { PermissionRow } from './rows';

export interface ActionRow extends PermissionRow {
  action?: string;
}

export function macRows(sensing: { accessibility?: boolean; screen?: boolean }, guardian: { granted?: boolean | null } | null): ActionRow[] {
  const rows: ActionRow[] = [
    {
      id: 'accessibility',
      label: 'Accessibility',
      detail: 'Lets Selk read which app and page is open. System Settings → Privacy & Security → Accessibility.',
      granted: typeof sensing.accessibility === 'boolean' ? sensing.accessibility : null,
      required: true,
    },
    {
      id: 'screen',
      label: 'Screen Recording',
      detail: 'Allows screen checks that can send images to AI providers. macOS may ask you to reopen Selk.',
      granted: typeof sensing.screen === 'boolean' ? sensing.screen : null,
      required: true,
    },
  ];
  if (guardian) {
    const granted = guardian.granted === true;
    rows.push({
      id: 'guardian',
      label: 'Guardian',
      detail: granted ? 'Keeps Selk running and reports changes. Installed with Selk.pkg.' : 'Not running. Reinstall Selk.pkg to put it back.',
      granted,
      required: false,
    });
  }
  return rows;
}

const kAndroidLabels: Record<string, [string, string, string?]> = {
  accessibility: ['Accessibility service', 'Lets Selk read the screen and step in.', 'Open settings'],
  overlay: ['Display over other apps', 'Lets Selk cover the screen.'],
  notifications: ['Notifications', 'Selk’s one quiet notification: “Selk is watching”.'],
  battery: ['Battery', 'Stops Android from putting Selk to sleep.'],
  screen_capture: ['Screen capture', 'Lets Selk look at the screen on this Android version.'],
  device_admin: ['Device admin', 'Lets Vantle lock the screen. This is separate from Device Owner.'],
};

const kAndroidHidden = new Set(['device_owner', 'write_secure_settings', 'vpn']);

interface RawRow {
  id?: string;
  label?: string;
  detail?: string;
  granted?: boolean | null;
  required?: boolean;
}

function fromRaw(r: RawRow, known?: [string, string, string?], fallbackAction = 'Allow'): ActionRow {
  return {
    id: r.id ?? '',
    label: known?.[0] ?? r.label ?? r.id ?? '',
    detail: known?.[1] ?? r.detail ?? '',
    granted: typeof r.granted === 'boolean' ? r.granted : null,
    required: r.required !== false,
    action: known?.[2] ?? fallbackAction,
  };
}

// The Android rows; the device-owner row only when the level asks for it or it is already held.
export function androidRows(list: readonly RawRow[], level: string): { rows: ActionRow[]; ready: boolean } {
  const rows = list.filter((r) => !kAndroidHidden.has(r.id ?? '')).map((r) => fromRaw(r, kAndroidLabels[r.id ?? '']));
  const owner = list.find((r) => r.id === 'device_owner');
  if (owner && (level !== 'standard' || owner.granted === true)) rows.push(fromRaw(owner));
  const ready = list.filter((r) => r.id !== 'device_owner').every((r) => r.granted === true || r.required === false);
  return { rows, ready };
}

const kIosLabels: Record<string, [string, string?]> = {
  screen_capture: ['Watch the screen', 'Start'],
  screen_time: ['Screen Time shields'],
  notifications: ['Notifications'],
};

export function iosRows(list: readonly RawRow[]): { rows: ActionRow[]; ready: boolean } {
  const rows = list.map((r) => {
    const known = kIosLabels[r.id ?? ''];
    return fromRaw(r, known ? [known[0], r.detail ?? '', known[1]] : undefined);
  });
  return { rows, ready: rows.every((r) => r.granted === true || !r.required) };
}

export const kDeviceOwnerCommand = 'adb shell dpm set-device-owner com.selk.vantle/com.selk.sensing.SelkDeviceAdminReceiver';

// The first of the provisioning answer's adb lines that is a device-owner command, else the built-in one.
export function deviceOwnerCommand(answer: unknown): string {
  const lines = (answer as { adb?: unknown } | null)?.adb;
  if (Array.isArray(lines)) {
    const found = lines.find((l) => typeof l === 'string' && /^adb( -s \S+)? shell dpm set-device-owner \S+\/\S+$/.test(l.trim()));
    if (typeof found === 'string') return found.trim();
  }
  return kDeviceOwnerCommand;
}
