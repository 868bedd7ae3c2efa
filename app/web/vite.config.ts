import { defineConfig, loadEnv, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

const kDefaultBackend = 'https://household.selk.invalid';

// The page may talk only to itself and to the household backend it was built for.
export function contentPolicy(backend: string): string {
  const host = new URL(backend).host;
  return [
    "default-src 'self'",
    "script-src 'self' 'wasm-unsafe-eval'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data:",
    `connect-src 'self' https://${host} wss://${host}`,
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

function policyPlugin(backend: string): Plugin {
  return {
    name: 'selk-content-policy',
    transformIndexHtml: (html) => html.replace('%SELK_CSP%', contentPolicy(backend)),
  };
}

export default defineConfig(({ mode }) => {
  const env = loadEnv(mode, process.cwd(), 'VITE_');
  const backend = env.VITE_SELK_HOUSEHOLD_BACKEND || kDefaultBackend;
  return {
    plugins: [react(), policyPlugin(backend)],
    define: { 'import.meta.env.VITE_SELK_HOUSEHOLD_BACKEND': JSON.stringify(backend) },
    build: {
      target: 'es2020',
      // One script, one style sheet and the images: the app's asset table holds exactly these.
      assetsInlineLimit: 0,
      cssCodeSplit: false,
      modulePreload: { polyfill: false },
      rollupOptions: { output: { inlineDynamicImports: true } },
    },
  };
});
