import { useCallback, useState } from 'react';
import { errorText } from '../bridge';
import { isCancelled, shownError } from '../errors';
import type { Gate } from '../gate/useGate';
import { useLive } from '../hooks';

export interface Save {
  busy: boolean;
  message: string | null;
  run(action: () => Promise<unknown>): Promise<boolean>;
}

// The lines under the save buttons, kept by the page: a save that changes the settings refills
// (remounts) its section, and its "Saved." must outlive that.
export interface Notes {
  get(id: string): string | null;
  set(id: string, text: string | null): void;
}

export function useNotes(): Notes {
  const [notes, setNotes] = useState<Record<string, string | null>>({});
  const set = useCallback((id: string, text: string | null) => setNotes((n) => ({ ...n, [id]: text })), []);
  return { get: (id) => notes[id] ?? null, set };
}

// The rule every save button follows: busy while it runs, through the gate runner (so a refusal
// opens the gate and the save is sent again after an unlock), "Saved." or the error shown.
export function useSave(gate: Gate, reason: string, notes: Notes, id: string): Save {
  const [busy, setBusy] = useState(false);
  const live = useLive();
  return {
    busy,
    message: notes.get(id),
    async run(action) {
      setBusy(true);
      notes.set(id, null);
      try {
        await gate.run(action, reason);
        notes.set(id, 'Saved.');
        return true;
      } catch (e) {
        const text = errorText(e);
        notes.set(id, isCancelled(text) ? null : shownError(text));
        return false;
      } finally {
        if (live.current) setBusy(false);
      }
    },
  };
}
