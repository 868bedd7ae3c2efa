import { useEffect, useState } from 'react';
import type { Api } from '../api';
import { errorText } from '../bridge';
import { shownError } from '../errors';
import { useLive } from '../hooks';
import type { Platform } from '../platform';
import {
  isAdaptive,
  kEveryday,
  kHosts,
  kImageOnly,
  kLocalModels,
  kProduct,
  localConfig,
  localDefaults,
  providerName,
  remoteDefaults,
  testText,
  type DeciderForm,
  type TestAnswer,
} from './form';

interface Props {
  api: Api;
  form: DeciderForm;
  onChange: (form: DeciderForm) => void;
  inApp: boolean;
  platform: Platform | null;
  wizard?: boolean;
  // Only the on-device mode picker (the wizard's first step shows it on its own).
  pickerOnly?: boolean;
  disabled?: boolean;
}

const kModelHints: Record<string, string> = {
  'nuvel-1.5-0.8b': 'Start with Everyday for quick checks and lower battery use.',
  'nuvel-1.5-2b': 'Uses more memory and battery than Everyday. Checks may take longer.',
  'nuvel-1.5-4b': 'Best on a plugged-in computer with ample memory. Starting up can take a minute. Longer pages can take several seconds to check.',
};

// Chooses and prepares the decision model: on this device, with the person's own key, or the
// household's relayed model.
export function DeciderEditor({ api, form, onChange, inApp, platform, wizard = false, pickerOnly = false, disabled = false }: Props) {
  const live = useLive();
  // Unknown (null) until the app answers; the preview counts the adaptive models as available.
  const [adaptiveOk, setAdaptiveOk] = useState<boolean | null>(inApp ? null : true);
  const [busy, setBusy] = useState(false);
  const [percent, setPercent] = useState<number | null>(null);
  const [localMessage, setLocalMessage] = useState<string | null>(null);
  const [test, setTest] = useState<string | null>(null);

  useEffect(() => {
    if (!inApp) return;
    api.nuvelAvailable().then(
      (ok) => live.current && setAdaptiveOk(ok === true),
      () => live.current && setAdaptiveOk(false),
    );
  }, [api, inApp, live]);

  const edit = (next: Partial<DeciderForm>) => {
    setTest(null);
    onChange({ ...form, ...next });
  };

  // Without adaptive support a person's own form falls back to the image-only model.
  useEffect(() => {
    if (adaptiveOk === false && !form.managed && form.provider === 'local' && isAdaptive(form.model)) {
      onChange({ ...form, model: kImageOnly, localReady: false });
    }
  }, [adaptiveOk, form, onChange]);

  const local = form.provider === 'local';
  const adaptive = isAdaptive(form.model);
  const entry = kLocalModels.find((m) => m.model === form.model) ?? kLocalModels[1];
  const name = providerName(form.provider);
  // In the wizard the mode is chosen before this editor, except for a household's device.
  const picker = pickerOnly || !wizard || form.managed;

  if (local && form.managed && adaptiveOk === false && adaptive) {
    return <p>This build doesn’t support on-device text checks. Ask your household to choose Selk Cloud in the Portal.</p>;
  }

  const prepare = async (action: () => Promise<void>) => {
    setBusy(true);
    setLocalMessage(null);
    try {
      await action();
      if (!live.current) return;
      onChange({ ...form, localReady: true });
      setLocalMessage('Verified and ready. The model passed a sample check.');
    } catch (e) {
      if (!live.current) return;
      onChange({ ...form, localReady: false });
      setLocalMessage(shownError(errorText(e)));
    } finally {
      if (live.current) {
        setBusy(false);
        setPercent(null);
      }
    }
  };
  const download = () =>
    prepare(async () => {
      setPercent(adaptive ? 0 : null);
      await api.installLocalModel(form.model, (p) => live.current && adaptive && setPercent(p));
    });
  const verify = () =>
    prepare(async () => {
      const answer = (await api.decideTest(localConfig(form.model))) as TestAnswer;
      if (!answer?.ok) throw answer?.error || 'Verification failed. Download the model again.';
    });
  const runTest = () => {
    setTest(null);
    api
      .decideTest({ provider: form.provider, model: form.model.trim(), endpoint: form.endpoint.trim(), api_key: form.key.trim(), send_screenshot: form.sendScreenshot })
      .then(
        (answer) => live.current && setTest(testText(name, answer as TestAnswer)),
        (e) => live.current && setTest(shownError(errorText(e))),
      );
  };

  return (
    <fieldset disabled={disabled} className="plain decider">
      {!form.managed && !form.relayed && !wizard && !pickerOnly && (
        <div role="radiogroup" aria-label="Where to check" className="choices">
          <p className="hint">Where to check</p>
          <label className="choice">
            <input type="radio" checked={local} onChange={() => onChange(localDefaults(form))} />
            <span>
              <strong>On this device</strong> <span className="muted">Free image or adaptive checks. No account or key.</span>
            </span>
          </label>
          <label className="choice">
            <input type="radio" checked={!local} onChange={() => onChange(remoteDefaults(form))} />
            <span>
              <strong>My API key</strong> <span className="muted">Interpret written guidelines with your provider.</span>
            </span>
          </label>
        </div>
      )}
      {local && !form.relayed && (
        <div className="local">
          {picker && !form.managed && (
            <div role="radiogroup" aria-label="On-device protection" className="choices">
              {adaptiveOk === true && (
                <label className="choice">
                  <input type="radio" checked={adaptive} onChange={() => edit({ model: kEveryday, localReady: false })} />
                  <span>
                    <strong>Adaptive</strong> <span className="muted">Recommended · Checks images, searches and new page text against your guidelines.</span>
                  </span>
                </label>
              )}
              <label className="choice">
                <input type="radio" checked={!adaptive} onChange={() => edit({ model: kImageOnly, localReady: false })} />
                <span>
                  <strong>Images only</strong> <span className="muted">13 MB · A lighter option without written guidelines or search checks.</span>
                </span>
              </label>
            </div>
          )}
          {picker && adaptive && (
            <div role="radiogroup" aria-label="On-device options" className="choices">
              <p className="hint">On-device options</p>
              {kLocalModels
                .filter((m) => m.adaptive && (!m.computersOnly || platform === 'windows' || platform === 'macos'))
                .map((m) => (
                  <label key={m.model} className="choice">
                    <input type="radio" checked={form.model === m.model} onChange={() => edit({ model: m.model, localReady: false })} />
                    <span>
                      {m.title} · {m.size}
                    </span>
                  </label>
                ))}
              <p className="hint">{kModelHints[form.model]}</p>
              <label className="switch">
                <input type="checkbox" role="switch" checked={form.batterySaver} onChange={(e) => edit({ batterySaver: e.target.checked })} />
                <span>Save battery</span>
              </label>
              <p className="hint">Space out checks as you scroll. Switching tabs or apps still gets priority.</p>
            </div>
          )}
          {!pickerOnly && (<>
          <h3>
            {adaptive ? `Adaptive · ${entry.title}` : 'On-device image protection'}{' '}
            <span className="chip tone-good">{form.managed ? 'On device' : 'Free'}</span>
          </h3>
          {adaptive ? (
            <>
              <p>New pages get checked first. As the screen settles, Selk spaces out image checks and skips repeated text.</p>
              <p className="hint">Connect to Wi-Fi for the initial download from Hugging Face. Checks use live screen text and images on this device. If interrupted, select Download again to resume.</p>
            </>
          ) : (
            <>
              <p>Help me step away from mature or graphic images.</p>
              <p className="hint">One download from Hugging Face uses 26 MB of storage including a recovery copy. For written rules, choose Adaptive on a supported device or bring your own key.</p>
            </>
          )}
          <div className="actions">
            <button type="button" className="primary" disabled={!inApp || busy} onClick={() => void download()}>
              {busy ? 'Preparing model…' : form.localReady ? 'Download again' : `Download model · ${entry.size}`}
            </button>
            <button type="button" disabled={!inApp || busy} onClick={() => void verify()}>
              Verify installed copy
            </button>
          </div>
          {percent !== null && (
            <div className="progress" data-testid="download-progress">
              <progress aria-label="Model download" max={100} value={percent} />
              <span>{percent >= 100 ? 'Verifying files and running a sample check…' : `${percent}% of ${entry.size}`}</span>
              {percent < 100 && (
                <button type="button" onClick={() => void api.cancelLocalModelInstall().catch((e) => live.current && setLocalMessage(shownError(errorText(e))))}>
                  Cancel download
                </button>
              )}
            </div>
          )}
          {!inApp && <p className="muted">Open Vantle on your device to download the model.</p>}
          {localMessage && <p role="status">{localMessage}</p>}
          <p className="hint">Missing screen access or a failed model can temporarily cover your screen. Restore access or download again to recover.</p>
          <details>
            <summary>Model licenses</summary>
            <p className="hint">
              {kProduct.classifierCredit}
              {adaptive && ' · Text analysis licensed under Apache 2.0'}
            </p>
            <p className="hint">The image classifier is released under the MIT License; the text model under the Apache License 2.0.</p>
          </details>
          {!wizard && !form.managed && (
            <p className="hint">Saving replaces your provider key. Written guidelines apply in Adaptive mode or with your own API key.</p>
          )}
          </>)}
        </div>
      )}
      {!local && form.relayed && (
        <div>
          <p>
            {form.provider === 'selk'
              ? 'Selk Cloud is included in your plan. Checks run through Selk with no key to manage.'
              : `${name}, on your household’s key. The key stays on Selk’s server and checks go through Selk, so there is none on this device.`}
          </p>
          <button type="button" disabled={!inApp} onClick={runTest}>
            Test
          </button>
        </div>
      )}
      {!local && !form.relayed && (
        <div>
          <label className="field">
            <span>{name} key</span>
            <input
              type="password"
              autoComplete="off"
              value={form.key}
              placeholder={form.hasKey ? '•••••••• saved' : form.provider === 'sorvane' ? `${kProduct.sorvaneKeyPrefix}…` : 'Paste the key'}
              onChange={(e) => edit({ key: e.target.value })}
            />
            <span className="hint">
              {form.hasKey && form.key === '' ? 'A key is saved on this device. Paste a new one to replace it.' : 'Kept on this device and never shown again.'}
            </span>
          </label>
          <div className="actions">
            <button type="button" disabled={disabled || !inApp || (!form.hasKey && form.key.trim() === '')} onClick={runTest}>
              Test
            </button>
          </div>
          {!inApp && <p className="muted">Testing a key works in the installed app.</p>}
          {form.provider === 'sorvane' && <p className="hint">Get a key at {kProduct.sorvaneKeySite}.</p>}
          <details>
            <summary>Use a different decision endpoint</summary>
            <p className="hint">{form.provider === 'sorvane' ? 'Sorvane, directly' : name}</p>
            <div role="radiogroup" aria-label="Decision model host" className="choices">
              {kHosts.map((h) => (
                <label key={h.id} className="choice">
                  <input
                    type="radio"
                    checked={form.provider === h.id}
                    onChange={() => edit({ provider: h.id, model: h.model, endpoint: '', key: '', hasKey: false })}
                  />
                  <span>
                    <strong>{h.label}</strong> {h.id === 'sorvane' && <span className="chip tone-good">Recommended</span>}{' '}
                    <span className="muted">{h.line}</span>
                  </span>
                </label>
              ))}
            </div>
            <label className="field">
              <span>Model</span>
              <input
                value={form.model}
                placeholder={kHosts.find((h) => h.id === form.provider)?.model || 'default'}
                onChange={(e) => edit({ model: e.target.value })}
              />
              {!kHosts.find((h) => h.id === form.provider)?.model && <span className="hint">Leave empty for the host’s default.</span>}
            </label>
            {form.provider !== 'sorvane' && (
              <label className="field">
                <span>Address</span>
                <input value={form.endpoint} onChange={(e) => edit({ endpoint: e.target.value })} />
                <span className="hint">
                  {form.provider === 'openrouter' ? 'Leave empty for OpenRouter’s Decisions API.' : `The Plinth One URL, e.g. ${kProduct.exampleProxy}`}
                </span>
              </label>
            )}
          </details>
        </div>
      )}
      {test && <p role="status" data-testid="test-result">{test}</p>}
    </fieldset>
  );
}
