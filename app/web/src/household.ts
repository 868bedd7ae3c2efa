import { ConvexClient } from 'convex/browser';
import { makeFunctionReference } from 'convex/server';

// The household backend's address. A build setting; the default is a name that never resolves, so
// a build that was not given the real address never sends a pairing code or a token anywhere.
export const kHouseholdBackend: string = import.meta.env.VITE_SELK_HOUSEHOLD_BACKEND || 'https://household.selk.invalid';

// The page's view of the household backend's client: live queries and mutations by name.
export interface HouseholdClient {
  watch(query: string, args: Record<string, unknown>, onValue: (value: unknown) => void, onError: (error: unknown) => void): () => void;
  mutate(name: string, args: Record<string, unknown>): Promise<unknown>;
  close(): void;
}

export type HouseholdClientFactory = (url: string) => HouseholdClient;

export const convexClientFactory: HouseholdClientFactory = (url) => {
  const client = new ConvexClient(url);
  return {
    watch(query, args, onValue, onError) {
      return client.onUpdate(makeFunctionReference<'query'>(query), args, onValue, onError);
    },
    mutate(name, args) {
      return client.mutation(makeFunctionReference<'mutation'>(name), args);
    },
    close() {
      void client.close();
    },
  };
};

// The seat a `seats:claim` answer hands this device, for `vantle_seat_set`. The answer is outside
// input: its seat id and device token must be non-blank texts, or no seat is made (a seat without
// them would be stored as paired yet never reach the household); a missing or non-text household
// name reads as empty.
export interface ClaimedSeat {
  convex_url: string;
  seat_id: string;
  device_token: string;
  garden_name: string;
}

export const kIncompleteClaimText = 'The Portal’s answer named no seat for this device. Try again.';

export function claimedSeat(answer: unknown, convexUrl: string): ClaimedSeat {
  const claim = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  const seatId = text(claim.seatId);
  const deviceToken = text(claim.deviceToken);
  if (seatId.trim() === '' || deviceToken.trim() === '') throw new Error(kIncompleteClaimText);
  return { convex_url: convexUrl, seat_id: seatId, device_token: deviceToken, garden_name: text(claim.gardenName) };
}
