import { useCallback, useEffect, useState } from 'react';
import { Link } from 'react-router-dom';
import { errorText, listenFor } from '../bridge';
import { formatTimeOfDay } from '../format';
import { rungLabel } from '../home/status';
import { useAppDispatch, useAppSelector, useLive } from '../hooks';
import { ledgerSynced } from '../store';
import { readLedger, useEngineSession } from './engineSession';
import { durationText, filterRows, shownRung, totals, type Filter } from './rules';

export function Activity({ tab }: { tab: 'decisions' | 'record' }) {
  return (
    <section>
      <h1>Activity</h1>
      <div className="tabs" role="tablist">
        <Link role="tab" aria-selected={tab === 'decisions'} className={tab === 'decisions' ? 'tab active' : 'tab'} to="/episodes">
          Decisions
        </Link>
        <Link role="tab" aria-selected={tab === 'record'} className={tab === 'record' ? 'tab active' : 'tab'} to="/episodes/ledger">
          Record
        </Link>
      </div>
      {tab === 'decisions' ? <Decisions /> : <Record />}
    </section>
  );
}

const kFilters: [Filter, string][] = [
  ['all', 'All'],
  ['stepped', 'Stepped in'],
  ['quiet', 'Quiet'],
];

function Decisions() {
  const rows = useAppSelector((s) => s.episodes.rows);
  const [filter, setFilter] = useState<Filter>('all');
  const t = totals(rows);
  const shown = filterRows(rows, filter);
  return (
    <>
      <dl className="facts" data-testid="totals">
        <div>
          <dt>Checks</dt>
          <dd>{t.checks}</dd>
        </div>
        <div>
          <dt>Stepped in</dt>
          <dd>
            {t.steppedIn}
            {t.steppedInMs > 0 && <span className="muted"> · {durationText(t.steppedInMs)}</span>}
          </dd>
        </div>
        <div>
          <dt>Locks</dt>
          <dd>{t.locks}</dd>
        </div>
      </dl>
      <div className="tabs" role="group" aria-label="Show">
        <span className="muted">Show</span>
        {kFilters.map(([value, label]) => (
          <button key={value} type="button" aria-pressed={filter === value} className={filter === value ? 'tab active' : 'tab'} onClick={() => setFilter(value)}>
            {label}
          </button>
        ))}
      </div>
      {rows.length === 0 ? (
        <div className="empty">
          <p>Nothing yet this session</p>
          <p className="muted">Decisions appear here as Selk checks the screen.</p>
        </div>
      ) : shown.length === 0 ? (
        <div className="empty">
          <p>Nothing matches</p>
          <p className="muted">No decisions match this filter.</p>
        </div>
      ) : (
        <ul className="rows" data-testid="decision-rows">
          {shown.map((r, i) => {
            const rung = rungLabel(shownRung(r));
            let where = r.startTime !== null ? formatTimeOfDay(r.startTime) : '';
            if (r.app) where += ` · ${r.app}`;
            if (r.title) where += ` — ${r.title}`;
            return (
              <li key={`${r.episodeId}-${i}`} className="row">
                <span className="muted">{where}</span>
                {(r.durationMs ?? 0) > 0 && <span className="muted">{durationText(r.durationMs ?? 0)}</span>}
                <span className={`chip tone-${rung.tone}`}>{rung.label}</span>
                {r.reason && <span>{r.reason}</span>}
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}

function Record() {
  const pact = useAppSelector((s) => s.pact.active);
  const ledger = useAppSelector((s) => s.ledger);
  const dispatch = useAppDispatch();
  const live = useLive();
  const session = useEngineSession(pact);
  const [exported, setExported] = useState<string | null>(null);
  const [syncError, setSyncError] = useState<string | null>(null);
  const { exportLedger } = session;

  const sync = useCallback(() => {
    exportLedger()
      .then(readLedger)
      .then((synced) => live.current && (dispatch(ledgerSynced(synced)), setSyncError(null)))
      .catch((e) => live.current && setSyncError(errorText(e)));
  }, [exportLedger, dispatch, live]);

  useEffect(() => {
    sync();
    return listenFor('monitor://intervention', () => sync());
  }, [sync, pact]);

  return (
    <>
      <p>A tamper-evident record: every entry is sealed to the one before it, so any edit shows.</p>
      {syncError && <p className="error-text">{syncError}</p>}
      {ledger.verified !== null && (
        <p className={ledger.verified ? 'chip tone-good' : 'chip tone-alert'} data-testid="record-check">
          {ledger.verified
            ? 'Record intact'
            : `Record altered (${ledger.problemCount} ${ledger.problemCount === 1 ? 'problem' : 'problems'})`}
        </p>
      )}
      {ledger.rows.length === 0 ? (
        <p className="muted">No ledger entries yet this session. They are written as episodes resolve.</p>
      ) : (
        <table className="ledger" data-testid="ledger-rows">
          <colgroup>
            <col className="ledger-entry" />
            <col className="ledger-hash" />
            <col />
          </colgroup>
          <tbody>
            {ledger.rows.map((r) => (
              <tr key={r.seq}>
                <th scope="row">
                  #{r.seq} · {r.kind}
                </th>
                <td>
                  <code title={r.hash}>{r.hash.slice(0, 12)}…</code>
                </td>
                <td>{r.summary}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="actions">
        <button
          type="button"
          onClick={() =>
            exportLedger().then(
              (text) => live.current && setExported(text),
              () => live.current && setExported(''),
            )
          }
        >
          Export record
        </button>
      </div>
      {exported !== null && (
        <div>
          <h3>Export</h3>
          <pre className="export" data-testid="export">{exported === '' ? '(empty)' : exported}</pre>
        </div>
      )}
    </>
  );
}
