// The page bridge: the one object through which the page talks to the app that hosts it. Both
// desktop shells inject it under this name before any page script runs; its presence is what tells
// the page that it runs inside the app rather than in an ordinary browser (the web preview).
//
// Contract for a shell:
//   window.selkBridge.invoke(command, args) -> Promise resolving to the command's JSON result, or
//     rejecting with the command's error sentence (a string).
//   window.selkBridge.listen(event, handler) -> a function that stops listening (or a Promise of
//     one); handler(payload) is called with each event's JSON payload.
export const kBridgeName = 'selkBridge';

export type Unlisten = () => void;

export interface PageBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten | Promise<Unlisten>;
}

export function pageBridge(): PageBridge | null {
  const candidate = (globalThis as Record<string, unknown>)[kBridgeName] as PageBridge | undefined;
  if (candidate && typeof candidate.invoke === 'function' && typeof candidate.listen === 'function') {
    return candidate;
  }
  return null;
}

export function insideApp(): boolean {
  return pageBridge() !== null;
}

// A rejection may be a string, an Error or anything else a shell threw; screens only ever see text.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && 'message' in error) {
    return String((error as { message: unknown }).message);
  }
  return String(error);
}

export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = pageBridge();
  if (!bridge) throw 'not inside the app';
  try {
    return (await bridge.invoke(command, args)) as T;
  } catch (error) {
    throw errorText(error);
  }
}

// Listens to one event for an owner that may go away before the shell has attached the listener:
// the returned stop function works at any time, and a late attachment is undone at once.
export function listenFor(
  event: string,
  handler: (payload: unknown) => void,
  onFailure?: (error: unknown) => void,
): Unlisten {
  const bridge = pageBridge();
  if (!bridge) return () => {};
  let stopped = false;
  let unlisten: Unlisten | null = null;
  Promise.resolve()
    .then(() => bridge.listen(event, (payload) => {
      if (!stopped) handler(payload);
    }))
    .then((stop) => {
      if (stopped) stop();
      else unlisten = stop;
    })
    .catch((error) => onFailure?.(error));
  return () => {
    if (stopped) return;
    stopped = true;
    if (unlisten) {
      unlisten();
      unlisten = null;
    }
  };
}
