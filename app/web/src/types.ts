// The shapes of the back end's answers, as far as the page reads them. Every field is optional:
// an answer from an older or newer back end must never stop a screen.

export interface Permission {
  id?: string;
  label?: string;
  required?: boolean;
  granted?: boolean | null;
  detail?: string | null;
}

export interface JudgeCheck {
  answered?: boolean;
  error?: string | null;
  code?: string | null;
  at_ms?: number | null;
  route?: string | null;
  by?: string | null;
}

export interface ProtectionItem {
  id?: string;
  state?: string;
  detail?: string | null;
}

export interface AiStats {
  calls?: number;
  failures?: number;
  avg_latency_ms?: number;
  input_tokens?: number;
  output_tokens?: number;
  cost_usd?: number | null;
  cost_calls?: number;
}

export interface MonitorStatus {
  running?: boolean;
  paused?: boolean;
  paused_until_ms?: number | null;
  holding?: boolean;
  hold_reason?: string | null;
  showing?: { kind?: string; reason?: string | null; text?: string | null } | null;
  permission_list?: Permission[] | null;
  permissions?: { accessibility?: boolean; screen?: boolean } | null;
  judge_ready?: boolean;
  judge?: JudgeCheck | null;
  last_signal_age_ms?: number | null;
  nuvel_checks?: number | null;
  image_checks?: number | null;
  last_nuvel_ms?: number | null;
  last_local_ms?: number | null;
  llm?: { id?: string | null } | null;
  decider?: { id?: string | null } | null;
  frames_attached?: number | null;
  displays?: number | null;
  capture_keystrokes?: boolean;
  secure_input_active?: boolean;
  enforcement_tier?: string | null;
  ai?: { stats?: AiStats | null } | null;
  protection?: { items?: ProtectionItem[] | null } | null;
  [key: string]: unknown;
}

export interface DelayedAccess {
  enabled?: boolean;
  delay_mins?: number;
  window_mins?: number;
  requested_at_ms?: number | null;
  opens_at_ms?: number | null;
  expires_at_ms?: number | null;
  window_open?: boolean;
}

export interface ScheduledAccess {
  enabled?: boolean;
  open?: boolean;
  next_start_ms?: number | null;
  next_end_ms?: number | null;
}

export interface AccessStatus {
  governance?: string;
  protected?: boolean;
  unlocked?: boolean;
  unlocked_until_ms?: number | null;
  session_ms?: number | null;
  settings?: { password_enabled?: boolean; sentence_enabled?: boolean; [key: string]: unknown } | null;
  has_password?: boolean;
  has_sentence?: boolean;
  sentence_words?: string[] | null;
  delayed?: DelayedAccess | null;
  scheduled?: ScheduledAccess | null;
  cloud?: { garden_name?: string | null; allow_local_pause?: boolean | null; [key: string]: unknown } | null;
  [key: string]: unknown;
}

export interface SettingsView {
  version?: number;
  setup_complete?: boolean;
  intention?: string;
  strictness?: string;
  decider?: {
    provider?: string;
    model?: string;
    send_screenshot?: boolean;
    relayed?: boolean;
    configured?: boolean;
    has_api_key?: boolean;
    endpoint?: string;
    [key: string]: unknown;
  } | null;
  battery_saver?: boolean;
  data_collection?: string;
  capture_keystrokes?: boolean;
  a11y_text?: boolean;
  sites?: Record<string, unknown> | null;
  cadence?: Record<string, unknown> | null;
  ladder?: Record<string, unknown> | null;
  protection?: { level?: string; [key: string]: unknown } | null;
  cloud_policy?: { version?: number; allow_local_pause?: boolean; [key: string]: unknown } | null;
  seat?: { paired?: boolean; garden_name?: string | null; [key: string]: unknown } | null;
  governance?: string;
  judge_configured?: boolean;
  has_password?: boolean;
  has_sentence?: boolean;
  settings_hash?: string;
  [key: string]: unknown;
}

export interface SeatConfig {
  convex_url: string;
  seat_id: string;
  device_token: string;
  garden_name: string;
}
