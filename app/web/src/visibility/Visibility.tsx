import { useEffect, useState } from 'react';
import { selectConfig } from '../backend';
import { describeGuidelines } from '../engine';
import { useAppSelector } from '../hooks';
import { checkReads, householdView, sharingInputs } from './household';

export function Visibility() {
  const settings = useAppSelector(selectConfig);
  const pact = useAppSelector((s) => s.pact.active);
  const [readBack, setReadBack] = useState<string | null>(null);

  useEffect(() => {
    setReadBack(null);
    if (!pact) return;
    let live = true;
    describeGuidelines(pact).then(
      (text) => live && setReadBack(text),
      () => live && setReadBack(null),
    );
    return () => {
      live = false;
    };
  }, [pact]);

  const onDevice = settings?.decider?.provider === 'local';
  const household = settings?.governance === 'cloud' ? householdView(sharingInputs(settings)) : null;
  const name = settings?.seat?.garden_name || 'Your household';
  return (
    <section>
      <h1>What Selk sees</h1>
      <p className="muted">Exactly what Selk reads on this device, who decides, and what is kept.</p>
      <div className="card">
        <p>{onDevice ? 'AI checks run on this device. There is no online backup.' : 'Screen checks can send private information to AI providers.'}</p>
        <p>What Selk keeps is each decision: when, where, the sentence it gave and how far it stepped in.</p>
      </div>
      <div className="card">
        <h2>At each check, Selk reads</h2>
        <ul className="rows" data-testid="reads">
          {checkReads(settings).map((item) => (
            <li key={item.title} className="row column">
              <strong>{item.title}</strong>
              <span className="muted">{item.text}</span>
            </li>
          ))}
        </ul>
      </div>
      {household && (
        <div className="card" data-testid="household">
          <h2>{name} can see</h2>
          <ul>
            {household.shared.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
          <h2>It never sees</h2>
          <ul>
            {household.never.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        </div>
      )}
      {readBack !== null && (
        <div className="card" data-testid="read-back">
          <h2>Your guidelines, as Selk reads them</h2>
          <p>{readBack}</p>
        </div>
      )}
    </section>
  );
}
