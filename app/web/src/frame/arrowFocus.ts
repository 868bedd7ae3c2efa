// Moves the focus with the arrow keys on Android devices driven by a remote or a keyboard, where
// the system gives no focus navigation of its own inside a web page.

const kFocusable =
  'button, a[href], summary, input, textarea, select, [tabindex]';

function candidates(scope: ParentNode): HTMLElement[] {
  return Array.from(scope.querySelectorAll<HTMLElement>(kFocusable)).filter((el) => {
    if (el.tabIndex < 0) return false;
    if ((el as HTMLButtonElement).disabled) return false;
    if (el.closest('[inert], [hidden], [aria-hidden="true"]')) return false;
    const box = el.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && getComputedStyle(el).visibility !== 'hidden';
  });
}

interface Move {
  axis: 'x' | 'y';
  sign: -1 | 1;
}

const kMoves: Record<string, Move> = {
  ArrowLeft: { axis: 'x', sign: -1 },
  ArrowRight: { axis: 'x', sign: 1 },
  ArrowUp: { axis: 'y', sign: -1 },
  ArrowDown: { axis: 'y', sign: 1 },
};

// The best candidate in the direction of `move` from `from`, or null.
export function pickNext(from: DOMRect, boxes: readonly DOMRect[], move: Move): number | null {
  const centre = (b: DOMRect, axis: 'x' | 'y') => (axis === 'x' ? b.left + b.width / 2 : b.top + b.height / 2);
  const across = move.axis === 'x' ? 'y' : 'x';
  let best: number | null = null;
  let bestScore = Infinity;
  boxes.forEach((b, i) => {
    const k = move.sign * (centre(b, move.axis) - centre(from, move.axis));
    const [aStart, aEnd, bStart, bEnd] =
      move.axis === 'x' ? [from.left, from.right, b.left, b.right] : [from.top, from.bottom, b.top, b.bottom];
    const overlap = Math.max(0, Math.min(aEnd, bEnd) - Math.max(aStart, bStart));
    const [cStart, cEnd, dStart, dEnd] =
      move.axis === 'x' ? [from.top, from.bottom, b.top, b.bottom] : [from.left, from.right, b.left, b.right];
    const gap = Math.max(0, Math.max(cStart, dStart) - Math.min(cEnd, dEnd));
    if (k <= 1 || overlap > 1) return;
    if (move.axis === 'x' && gap > 0) return;
    const score = k + 3 * gap + 0.12 * Math.abs(centre(b, across) - centre(from, across));
    if (score < bestScore) {
      bestScore = score;
      best = i;
    }
  });
  return best;
}

export function installArrowFocus(doc: Document): void {
  doc.addEventListener('keydown', (event) => {
    const move = kMoves[event.key];
    if (!move || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const active = doc.activeElement as HTMLElement | null;
    if (active) {
      const tag = active.tagName;
      const type = (active as HTMLInputElement).type;
      if (tag === 'SELECT' || tag === 'TEXTAREA' || active.isContentEditable) return;
      if (tag === 'INPUT' && (type === 'range' || move.axis === 'x')) return;
    }
    const modal = doc.querySelector('[role="dialog"][aria-modal="true"]');
    const list = candidates(modal ?? doc);
    if (list.length === 0) return;
    const focused = active && list.includes(active) ? active : null;
    if (!focused) {
      event.preventDefault();
      list[0].focus({ preventScroll: true });
      list[0].scrollIntoView({ block: 'nearest' });
      return;
    }
    const others = list.filter((el) => el !== focused);
    const winner = pickNext(focused.getBoundingClientRect(), others.map((el) => el.getBoundingClientRect()), move);
    if (winner !== null) {
      event.preventDefault();
      const el = others[winner];
      el.focus({ preventScroll: true });
      const label = el.id ? doc.querySelector(`label[for="${CSS.escape(el.id)}"]`) : el.closest('label');
      (label ?? el).scrollIntoView({ block: label ? 'center' : 'nearest' });
    } else if (move.axis === 'y') {
      event.preventDefault();
    }
  });
}
