import { useEffect, useState } from 'react';
import { api } from './api';
import { insideApp } from './bridge';

export type Platform = 'macos' | 'windows' | 'android' | 'ios' | 'web';

const kKnown = new Set(['macos', 'windows', 'android', 'ios']);

export async function askPlatform(): Promise<Platform> {
  if (!insideApp()) return 'web';
  try {
    const answer = await api.appPlatform();
    return typeof answer === 'string' && kKnown.has(answer) ? (answer as Platform) : 'web';
  } catch {
    return 'web';
  }
}

// The platform for one screen; null until the app has answered.
export function usePlatform(): Platform | null {
  const [platform, setPlatform] = useState<Platform | null>(insideApp() ? null : 'web');
  useEffect(() => {
    let live = true;
    askPlatform().then((p) => live && setPlatform(p));
    return () => {
      live = false;
    };
  }, []);
  return platform;
}
