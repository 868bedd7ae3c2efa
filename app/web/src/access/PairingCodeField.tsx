import { kProductSite } from '../product';
import { pairingCode, showPairingCode } from './rules';

// The household's pairing code as a person types it: shown in groups, handed on without them.
export function PairingCodeField({ code, onChange }: { code: string; onChange: (next: string) => void }) {
  return (
    <label className="field">
      <span>Pairing code</span>
      <input placeholder="XXXX XXXX" value={showPairingCode(code)} onChange={(e) => onChange(pairingCode(e.target.value))} />
      <span className="hint">Sign in at {kProductSite}/sign-in and open Devices → Add a device for a new code.</span>
    </label>
  );
}
