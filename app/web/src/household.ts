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
