// Which screen a path shows, and where a path that shows none is sent instead.

export type Screen = 'setup' | 'home' | 'activity' | 'record' | 'visibility' | 'settings';

export type RouteDecision = { screen: Screen; section?: string } | { redirect: string };

export function decideRoute(path: string, onboarded: boolean): RouteDecision {
  if (path === '/ledger') return { redirect: '/episodes/ledger' };
  if (path === '/settings/model') return { redirect: '/settings/judge' };
  let screen: RouteDecision | null = null;
  if (path === '/setup') return { screen: 'setup' };
  if (path === '/monitor') screen = { screen: 'home' };
  else if (path === '/episodes') screen = { screen: 'activity' };
  else if (path === '/episodes/ledger') screen = { screen: 'record' };
  else if (path === '/visibility') screen = { screen: 'visibility' };
  else if (path === '/settings') screen = { screen: 'settings' };
  else {
    const section = /^\/settings\/([^/]+)$/.exec(path);
    if (section) screen = { screen: 'settings', section: decodeURIComponent(section[1]) };
  }
  if (!screen) return { redirect: onboarded ? '/monitor' : '/setup' };
  return onboarded ? screen : { redirect: '/setup' };
}

// A navigate event is followed only when it names a path of the page.
export function navigateTarget(payload: unknown): string | null {
  return typeof payload === 'string' && payload.startsWith('/') ? payload : null;
}

export function showsHeader(path: string, onboarded: boolean): boolean {
  return onboarded && !path.startsWith('/setup');
}
