// App access on Android: which apps are blocked, allowed or kept private.

export type AppState = 'blocked' | 'allowed' | 'protected';

export interface AppLists {
  blocked: string[];
  approved: string[];
  protected: string[];
  holdNew: boolean;
}

export interface AppEntry {
  id: string;
  label: string;
  held?: boolean;
}

export function appState(app: AppEntry, lists: AppLists): AppState {
  if (lists.blocked.includes(app.id)) return 'blocked';
  if (lists.protected.includes(app.id)) return 'protected';
  if (app.held && lists.holdNew && !lists.approved.includes(app.id)) return 'blocked';
  return 'allowed';
}

export function setAppState<T extends AppLists>(lists: T, id: string, state: AppState): T {
  const without = (l: string[]) => l.filter((x) => x !== id);
  const next = { ...lists, blocked: without(lists.blocked), approved: without(lists.approved), protected: without(lists.protected) };
  if (state === 'blocked') next.blocked.push(id);
  else if (state === 'allowed') next.approved.push(id);
  else next.protected.push(id);
  return next;
}

export function findApps(apps: readonly AppEntry[], query: string): AppEntry[] {
  const q = query.trim().toLowerCase();
  return apps
    .filter((a) => q === '' || a.label.toLowerCase().includes(q) || a.id.toLowerCase().includes(q))
    .sort((a, b) => a.label.localeCompare(b.label));
}
