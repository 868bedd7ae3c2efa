import { useEffect, useState } from 'react';
import { kProductSite } from '../product';
import { kLegalDocuments, kLegalVersion, kSuppliedWithProduct, type LegalDocument } from './legal';

// The row of legal documents, each opening in its own dialog.
export function LegalRow() {
  const [open, setOpen] = useState<LegalDocument | null>(null);
  return (
    <>
      <div className="actions legal">
        {kLegalDocuments.map((d) => (
          <button key={d.slug} type="button" onClick={() => setOpen(d)}>
            {d.button}
          </button>
        ))}
      </div>
      {open && <LegalDialog doc={open} onClose={() => setOpen(null)} />}
    </>
  );
}

function LegalDialog({ doc, onClose }: { doc: LegalDocument; onClose: () => void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div className="scrim">
      <div role="dialog" aria-modal="true" aria-label={doc.title} className="dialog">
        <h2>{doc.title}</h2>
        <p className="hint">US private beta · {kLegalVersion}</p>
        <p className="hint">
          Online copy · {kProductSite}/{doc.slug}
        </p>
        {Array.from({ length: doc.sections }, (_, i) => (
          <div key={i}>
            <h3>Section {i + 1}</h3>
            <p>{kSuppliedWithProduct}</p>
          </div>
        ))}
        <p>Reply directly to your beta invitation for support, privacy requests or withdrawal.</p>
        <div className="actions">
          <button type="button" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
