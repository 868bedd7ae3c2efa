import type { Api } from './api';
import type { HouseholdClient, HouseholdClientFactory } from './household';
import type { SettingsView } from './types';

const nonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

// Watches the household's policy for this device's seat and asks the app to sync whenever the
// household publishes a version the app does not hold yet. The app does the sync itself (and
// handles a revoked seat); this only saves it waiting for its next scheduled sync.
export class PolicySubscription {
  private client: HouseholdClient | null = null;
  private stopWatch: (() => void) | null = null;
  private generation = 0;

  constructor(
    private readonly api: Pick<Api, 'seatGet' | 'cloudSyncNow'>,
    private readonly factory: HouseholdClientFactory,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {}

  async restart(view: SettingsView): Promise<void> {
    this.stop();
    const generation = this.generation;
    if (view.seat?.paired !== true) return;
    let seat;
    try {
      seat = await this.api.seatGet();
    } catch (error) {
      this.log('cloud subscription error (the core handles revocation):', error);
      return;
    }
    if (generation !== this.generation) return;
    if (!seat || !nonBlank(seat.device_token) || !nonBlank(seat.convex_url)) return;
    let client: HouseholdClient;
    try {
      client = this.factory(seat.convex_url);
    } catch (error) {
      this.log('cloud subscription error (the core handles revocation):', error);
      return;
    }
    this.client = client;
    const stored = view.cloud_policy?.version;
    let last: number | null = null;
    let first = true;
    this.stopWatch = client.watch(
      'seats:getPolicy',
      { seatId: seat.seat_id, deviceToken: seat.device_token },
      (value) => {
        if (generation !== this.generation) return;
        const version = (value as { policyVersion?: unknown } | null)?.policyVersion;
        const wasFirst = first;
        first = false;
        if (typeof version !== 'number' || version === last) return;
        last = version;
        if (wasFirst && version === stored) return;
        this.api.cloudSyncNow().catch((error) => this.log('cloud sync after policy change failed:', error));
      },
      (error) => this.log('cloud subscription error (the core handles revocation):', error),
    );
  }

  stop(): void {
    this.generation++;
    this.stopWatch?.();
    this.stopWatch = null;
    this.client?.close();
    this.client = null;
  }
}
