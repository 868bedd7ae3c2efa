// Texts for spans, minutes, times of day and ages, shared by every screen.

const two = (n: number) => String(n).padStart(2, '0');

// A span in milliseconds as "1h 02m", "4m 05s" or "9s"; never negative.
export function formatSpan(ms: number): string {
  const total = Math.max(0, Math.round((Number.isFinite(ms) ? ms : 0) / 1000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  if (hours >= 1) return `${hours}h ${two(minutes)}m`;
  if (minutes >= 1) return `${minutes}m ${two(seconds)}s`;
  return `${seconds}s`;
}

// A number of minutes in the largest whole unit: "2 days", "1 hour", "90 min".
export function formatMinutes(minutes: number): string {
  if (minutes > 0 && minutes % 1440 === 0) {
    const days = minutes / 1440;
    return `${days} ${days > 1 ? 'days' : 'day'}`;
  }
  if (minutes > 0 && minutes % 60 === 0) {
    const hours = minutes / 60;
    return `${hours} ${hours > 1 ? 'hours' : 'hour'}`;
  }
  return `${minutes} min`;
}

// A time of day in the person's local format, hour and two-digit minutes.
export function formatTimeOfDay(ms: number): string {
  return new Date(ms).toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' });
}

export function formatAgo(ms: number): string {
  const seconds = Math.max(0, ms) / 1000;
  if (seconds < 5) return 'just now';
  if (seconds < 60) return `${Math.floor(seconds)} s ago`;
  const minutes = seconds / 60;
  if (minutes < 60) return `${Math.floor(minutes)} min ago`;
  return `${Math.round(minutes / 60)} h ago`;
}

export function groupDigits(n: number): string {
  return n.toLocaleString('en-US');
}
