import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { kDist } from './harness';

// The app's asset table is made from this folder: every key it will hold, and the page's head.
describe('production build', () => {
  it('holds the page, one script, one style sheet, the two images and the engine when it was built', async () => {
    const assets = (await readdir(join(kDist, 'assets'))).sort();
    const engine = process.env.SELK_WEB_ENGINE_DIR ? ['selk-engine-node.mjs', 'selk-engine.js', 'selk-engine.wasm'] : [];
    const kinds = assets.filter((a) => !engine.includes(a)).map((a) => a.replace(/-[A-Za-z0-9_-]{8}\./, '.'));
    expect(kinds.sort()).toEqual(['banner.jpg', 'index.js', 'logo.png', 'style.css']);
    expect(assets.filter((a) => engine.includes(a))).toEqual(engine);
    expect(await readdir(kDist)).toEqual(['assets', 'index.html']);
  });

  it('has a head as the shells expect and a policy that reaches only the household backend', async () => {
    const html = await readFile(join(kDist, 'index.html'), 'utf8');
    expect(html).toContain('<html lang="en">');
    expect(html).toContain('<meta charset="UTF-8" />');
    expect(html).toContain('content="width=device-width, initial-scale=1.0, viewport-fit=cover"');
    expect(html).toContain('<title>Selk Vantle</title>');
    expect(html).toMatch(/<link rel="icon" type="image\/png" href="\/assets\/logo-[^"]+\.png" \/>/);
    expect(html.match(/<script /g)).toHaveLength(1);
    expect(html).toMatch(/<script type="module" crossorigin src="\/assets\/index-[^"]+\.js"><\/script>/);
    expect(html.match(/rel="stylesheet"/g)).toHaveLength(1);
    expect(html).toContain('<div id="root"></div>');
    const policy = /http-equiv="Content-Security-Policy" content="([^"]+)"/.exec(html)?.[1] ?? '';
    const connect = policy.split('; ').find((d) => d.startsWith('connect-src'));
    expect(connect).toMatch(/^connect-src 'self' https:\/\/([^ ]+) wss:\/\/\1$/);
  });
});
