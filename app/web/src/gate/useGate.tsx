import { useCallback, useRef, useState } from 'react';
import { selectAccess } from '../backend';
import { errorText } from '../bridge';
import { isLocked, kCancelled } from '../errors';
import { useAppStore } from '../hooks';
import { GateDialog } from './GateDialog';
import { storedLocked } from './methods';

interface Waiting {
  reason: string | null;
  resume: () => void;
  cancel: () => void;
}

export interface Gate {
  run<T>(action: () => Promise<T>, reason?: string): Promise<T>;
  dialog: React.ReactNode;
}

// The gate runner of one screen: every loosening the screen sends goes through `run`, which opens
// the unlock dialog when the gate is (or turns out to be) closed and sends the request once more
// after an unlock. One request waits at a time.
export function useGate(): Gate {
  const store = useAppStore();
  const [waiting, setWaiting] = useState<Waiting | null>(null);
  const waitingRef = useRef<Waiting | null>(null);

  const openDialog = useCallback((reason: string | null) => {
    waitingRef.current?.cancel();
    return new Promise<void>((resolve, reject) => {
      const entry: Waiting = {
        reason,
        resume: () => {
          waitingRef.current = null;
          setWaiting(null);
          resolve();
        },
        cancel: () => {
          waitingRef.current = null;
          setWaiting(null);
          reject(kCancelled);
        },
      };
      waitingRef.current = entry;
      setWaiting(entry);
    });
  }, []);

  const run = useCallback(
    async <T,>(action: () => Promise<T>, reason?: string): Promise<T> => {
      if (storedLocked(selectAccess(store.getState()))) {
        await openDialog(reason ?? null);
        return action();
      }
      try {
        return await action();
      } catch (error) {
        const text = errorText(error);
        if (!isLocked(text)) throw text;
        await openDialog(reason ?? null);
        return action();
      }
    },
    [openDialog, store],
  );

  const dialog = waiting ? (
    <GateDialog reason={waiting.reason} onUnlocked={waiting.resume} onCancel={waiting.cancel} />
  ) : null;
  return { run, dialog };
}
