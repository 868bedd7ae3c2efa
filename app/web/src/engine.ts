import { api } from './api';
import { insideApp } from './bridge';

// The engine core built for WebAssembly, served beside the page. Its loader's default export is a
// factory that resolves to an object with these functions, each taking and giving JSON texts and
// throwing the engine's own sentence on failure (for example "intention must not be empty").
export const kEngineLoaderUrl = '/assets/selk-engine.js';

export interface PageEngineInstance {
  export_ledger(): string;
  release(): void;
}

export interface PageEngine {
  compile_pact(guidelines: string): string;
  describe_pact(pact: string): string;
  create_engine(pact: string): PageEngineInstance;
  verify_ledger(lines: string): string;
}

let loading: Promise<PageEngine> | null = null;

// Loaded on first use and kept for the page's life; a failed load is tried again next time.
export function pageEngine(): Promise<PageEngine> {
  if (!loading) {
    loading = import(/* @vite-ignore */ kEngineLoaderUrl)
      .then((module: { default: () => Promise<PageEngine> }) => module.default())
      .catch((error) => {
        loading = null;
        throw error;
      });
  }
  return loading;
}

export type Firmness = 'gentle' | 'firm' | 'strict';

const kCommitment: Record<string, string> = { gentle: 'soft', firm: 'firm', strict: 'bonded' };

export function editableGuidelines(intention: string, firmness: string) {
  return {
    mode: 'self',
    intention: intention.trim(),
    strictness: firmness,
    commitment_strength: kCommitment[firmness] ?? 'firm',
    clauses: [],
  };
}

function engineError(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export async function compileGuidelines(intention: string, firmness: string): Promise<Record<string, unknown>> {
  const engine = await pageEngine();
  try {
    return JSON.parse(engine.compile_pact(JSON.stringify(editableGuidelines(intention, firmness))));
  } catch (error) {
    throw engineError(error);
  }
}

export async function describeGuidelines(pact: unknown): Promise<string> {
  const engine = await pageEngine();
  try {
    return engine.describe_pact(JSON.stringify(pact));
  } catch (error) {
    throw engineError(error);
  }
}

// Makes sure the app runs an engine: compiles the guidelines and creates the engine only when the
// app has none. The compiled guidelines are the answer either way.
export async function ensureAppEngine(intention: string, firmness: string): Promise<Record<string, unknown>> {
  const pact = await compileGuidelines(intention, firmness);
  if (!insideApp()) return pact;
  try {
    await api.engineState();
  } catch {
    await api.engineCreate(pact);
  }
  return pact;
}

export async function createAppEngine(intention: string, firmness: string): Promise<Record<string, unknown>> {
  const pact = await compileGuidelines(intention, firmness);
  await api.engineCreate(pact);
  return pact;
}
