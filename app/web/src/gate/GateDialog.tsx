import { useEffect, useState, type ReactNode } from 'react';
import { errorText } from '../bridge';
import { shownError } from '../errors';
import { formatMinutes, formatSpan } from '../format';
import { selectAccess, useAccessCancelDelayMutation, useAccessRequestDelayMutation, useAccessUnlockMutation } from '../backend';
import { useAppSelector, useLive, useNow } from '../hooks';
import type { AccessStatus } from '../types';
import { availableMethods, kMethodLabels, type Method } from './methods';
import { sentenceProgress } from './sentence';

interface Props {
  reason: string | null;
  onUnlocked: () => void;
  onCancel: () => void;
}

export function GateDialog({ reason, onUnlocked, onCancel }: Props) {
  const access = useAppSelector(selectAccess);
  const [unlockWith] = useAccessUnlockMutation();
  const [requestDelay] = useAccessRequestDelayMutation();
  const [cancelDelay] = useAccessCancelDelayMutation();
  const live = useLive();
  const methods = availableMethods(access);
  const [method, setMethod] = useState<Method | null>(methods[0] ?? null);
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  // The selection follows the available methods when the selected one goes away.
  const selected = method && methods.includes(method) ? method : (methods[0] ?? null);
  useEffect(() => {
    if (selected !== method) setMethod(selected);
  }, [selected, method]);

  const choose = (next: Method) => {
    setMethod(next);
    setText('');
    setError(null);
  };

  // The answer is the new access status; the cache takes it before the dialog moves on.
  const send = async (request: () => Promise<AccessStatus>, unlocks: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await request();
      if (!live.current) return;
      if (unlocks) onUnlocked();
    } catch (e) {
      if (live.current) setError(shownError(errorText(e)));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const unlock = (m: Method, secret: string | null) => send(() => unlockWith({ method: m, secret }).unwrap(), true);

  return (
    <div className="scrim">
      <div role="dialog" aria-modal="true" aria-label="Unlock settings" className="dialog">
        <div className="dialog-head">
          <h2>Unlock to continue</h2>
          <button type="button" className="icon-button" aria-label="Close" onClick={onCancel}>
            ✕
          </button>
        </div>
        <p className="muted">{reason || 'This change loosens the Vantle, so it needs your access method.'}</p>
        {methods.length === 0 ? (
          <>
            <p>No unlock method is available.</p>
            <div className="actions">
              <button type="button" onClick={onCancel}>
                Cancel
              </button>
            </div>
          </>
        ) : (
          <>
            {methods.length > 1 && (
              <div className="tabs" role="tablist">
                {methods.map((m) => (
                  <button
                    key={m}
                    type="button"
                    role="tab"
                    aria-selected={m === selected}
                    className={m === selected ? 'tab active' : 'tab'}
                    onClick={() => choose(m)}
                  >
                    {kMethodLabels[m]}
                  </button>
                ))}
              </div>
            )}
            {selected === 'password' && (
              <PasswordPanel text={text} setText={setText} busy={busy} onCancel={onCancel} onSubmit={() => unlock('password', text)} />
            )}
            {selected === 'sentence' && (
              <SentencePanel
                words={Array.isArray(access?.sentence_words) ? access.sentence_words : null}
                text={text}
                setText={setText}
                busy={busy}
                onCancel={onCancel}
                onSubmit={() => unlock('sentence', text)}
              />
            )}
            {selected === 'timed' && access && (
              <TimedPanel
                access={access}
                busy={busy}
                onCancel={onCancel}
                onUnlock={() => unlock('timed', null)}
                onRequest={() => send(() => requestDelay().unwrap(), false)}
                onCancelRequest={() => send(() => cancelDelay().unwrap(), false)}
              />
            )}
          </>
        )}
        {error && (
          <p className="error" role="alert">
            {error}
          </p>
        )}
      </div>
    </div>
  );
}

interface TextPanel {
  text: string;
  setText: (t: string) => void;
  busy: boolean;
  onCancel: () => void;
  onSubmit: () => void;
}

// What both typed panels share: submitting once the panel is ready (Enter or Unlock), and Cancel.
function UnlockForm({ disabled, onCancel, onSubmit, children }: { disabled: boolean; onCancel: () => void; onSubmit: () => void; children: ReactNode }) {
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        if (!disabled) onSubmit();
      }}
    >
      {children}
      <div className="actions">
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className="primary" disabled={disabled}>
          Unlock
        </button>
      </div>
    </form>
  );
}

function PasswordPanel({ text, setText, busy, onCancel, onSubmit }: TextPanel) {
  const disabled = busy || text.trim() === '';
  return (
    <UnlockForm disabled={disabled} onCancel={onCancel} onSubmit={onSubmit}>
      <label className="field">
        <span>Master password</span>
        <input type="password" autoFocus value={text} onChange={(e) => setText(e.target.value)} />
      </label>
    </UnlockForm>
  );
}

function SentencePanel({ words, text, setText, busy, onCancel, onSubmit }: TextPanel & { words: string[] | null }) {
  const guided = words !== null && words.length > 0;
  const progress = guided ? sentenceProgress(text, words) : null;
  const ready = progress ? progress.done : text.trim() !== '';
  const disabled = busy || !ready;
  return (
    <UnlockForm disabled={disabled} onCancel={onCancel} onSubmit={onSubmit}>
      <label className="field">
        <span>{guided ? 'Say your sentence as you type it' : 'Type your pass-sentence'}</span>
        <textarea
          rows={3}
          autoFocus
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              if (!disabled) onSubmit();
            }
          }}
        />
      </label>
      {progress && (
        <p className="guide" data-testid="sentence-guide">
          {progress.matched.length > 0 && <span className="guide-matched">{progress.matched.join(' ')} </span>}
          {progress.done ? (
            <span className="guide-done">✓ Press Enter to unlock</span>
          ) : (
            <>
              {progress.next !== null && <strong className="guide-next">{progress.next}</strong>}
              {progress.more > 0 && <span className="muted"> +{progress.more} more</span>}
              {progress.wrongAt !== null && <span className="error-text"> fix the word that doesn’t match</span>}
              {progress.wrongAt === null && progress.typingWrong && <span className="error-text"> not this word</span>}
            </>
          )}
        </p>
      )}
      <p className="hint">
        {guided
          ? "The next word appears as you go. Capitalisation and punctuation don't matter."
          : "Word for word. Capitalisation and punctuation don't matter."}
      </p>
    </UnlockForm>
  );
}

interface TimedProps {
  access: AccessStatus;
  busy: boolean;
  onCancel: () => void;
  onUnlock: () => void;
  onRequest: () => void;
  onCancelRequest: () => void;
}

function TimedPanel({ access, busy, onCancel, onUnlock, onRequest, onCancelRequest }: TimedProps) {
  const now = useNow(1000);
  const delayed = access.delayed ?? {};
  const scheduled = access.scheduled ?? {};
  const requestOpen = delayed.window_open === true && typeof delayed.expires_at_ms === 'number';
  const scheduledOpen = scheduled.open === true;
  let body: React.ReactNode;
  let action: React.ReactNode = null;
  if (requestOpen || scheduledOpen) {
    const end = requestOpen ? (delayed.expires_at_ms as number) : (scheduled.next_end_ms ?? now);
    body = (
      <>
        <p>{requestOpen ? 'Your requested access window is open.' : 'A scheduled access window is open.'}</p>
        <p>Closes in {formatSpan(end - now)}.</p>
      </>
    );
    action = (
      <button type="button" className="primary" disabled={busy} onClick={onUnlock}>
        Unlock now
      </button>
    );
  } else if (typeof delayed.requested_at_ms === 'number' && typeof delayed.opens_at_ms === 'number') {
    body = (
      <>
        <p>Access requested.</p>
        <p className="countdown">{formatSpan(delayed.opens_at_ms - now)}</p>
        <p>Settings unlock for {formatMinutes(delayed.window_mins ?? 0)} once the countdown ends.</p>
      </>
    );
    action = (
      <button type="button" disabled={busy} onClick={onCancelRequest}>
        Cancel request
      </button>
    );
  } else {
    body = (
      <>
        {delayed.enabled && (
          <p>
            Request access now, unlock in {formatMinutes(delayed.delay_mins ?? 0)} for {formatMinutes(delayed.window_mins ?? 0)}.
          </p>
        )}
        {scheduled.enabled && (
          <p>
            {typeof scheduled.next_start_ms === 'number'
              ? `Next scheduled window opens in ${formatSpan(scheduled.next_start_ms - now)}.`
              : 'No scheduled window is coming up.'}
          </p>
        )}
      </>
    );
    if (delayed.enabled) {
      action = (
        <button type="button" className="primary" disabled={busy} onClick={onRequest}>
          Request access
        </button>
      );
    }
  }
  return (
    <div>
      {body}
      <div className="actions">
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        {action}
      </div>
    </div>
  );
}
