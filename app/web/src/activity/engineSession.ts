import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../api';
import { errorText, insideApp } from '../bridge';
import { pageEngine, type PageEngineInstance } from '../engine';
import { ledgerRow } from '../rows';
import type { LedgerRow } from '../store';

export interface EngineSession {
  exportLedger(): Promise<string>;
  error: string | null;
}

// The engine whose record a screen shows: the app's own (created for the active guidelines only
// when the app has none), or in the web preview an engine in the page, freed when the screen goes.
export function useEngineSession(pact: unknown): EngineSession {
  const [error, setError] = useState<string | null>(null);
  const ready = useRef<Promise<PageEngineInstance | 'app' | null>>(Promise.resolve(null));
  useEffect(() => {
    setError(null);
    if (!pact) {
      ready.current = Promise.resolve(null);
      return;
    }
    let released = false;
    let instance: PageEngineInstance | null = null;
    const opening: Promise<PageEngineInstance | 'app' | null> = insideApp()
      ? api
          .engineState()
          .catch(() => api.engineCreate(pact))
          .then(() => 'app' as const)
      : pageEngine().then((engine) => {
          const made = engine.create_engine(JSON.stringify(pact));
          if (released) {
            made.release();
            return null;
          }
          instance = made;
          return made;
        });
    ready.current = opening.catch((e) => {
      if (!released) setError(errorText(e));
      return null;
    });
    return () => {
      released = true;
      instance?.release();
      instance = null;
    };
  }, [pact]);
  const exportLedger = useCallback(async () => {
    const session = await ready.current;
    if (session === null) return '';
    if (session === 'app') {
      const text = await api.engineExportLedger();
      return typeof text === 'string' ? text : '';
    }
    return session.export_ledger();
  }, []);
  return { error, exportLedger };
}

export interface SyncedLedger {
  rows: LedgerRow[];
  verified: boolean | null;
  problemCount: number;
}

// Reads an export into rows and checks its chain with the page's own engine, so "intact" does not
// rest on the app's word. Without the page engine the check stays unknown.
export async function readLedger(lines: string): Promise<SyncedLedger> {
  const rows: LedgerRow[] = [];
  for (const line of lines.split('\n')) {
    if (line.trim() === '') continue;
    try {
      const entry = JSON.parse(line);
      if (entry && typeof entry === 'object') rows.push(ledgerRow(entry));
    } catch {
      // A line that is not JSON shows up as a problem of the chain check below.
    }
  }
  let engine;
  try {
    engine = await pageEngine();
  } catch {
    return { rows, verified: null, problemCount: 0 };
  }
  try {
    const problems = JSON.parse(engine.verify_ledger(lines));
    if (!Array.isArray(problems)) return { rows, verified: null, problemCount: 0 };
    return { rows, verified: problems.length === 0, problemCount: problems.length };
  } catch {
    // An export the engine cannot even read back has been altered.
    return { rows, verified: false, problemCount: 1 };
  }
}
