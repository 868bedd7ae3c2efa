// The engine built for WebAssembly, loaded by the test runner's loader, against what the native
// engine wrote (engine/page_fixture_main.cc). Run by ctest: node engine_module_test.mjs LOADER FIXTURES
import assert from "assert";
import fs from "fs";
import path from "path";
import { pathToFileURL } from "url";

const [loader, fixtures] = process.argv.slice(2);
const fixture = (name) => fs.readFileSync(path.join(fixtures, name), "utf8");

function throwsText(fn, text) {
  assert.throws(fn, (e) => e instanceof Error && e.message === text, `expected the error "${text}"`);
}

(async () => {
  const { default: createSelkEngine } = await import(pathToFileURL(path.resolve(loader)).href);
  const m = await createSelkEngine();
  const guidelines = {
    mode: "self",
    intention: "Stay on my coursework.",
    strictness: "firm",
    commitment_strength: "firm",
    clauses: [],
  };

  // The page's compiled guidelines are the app's, byte for byte, also after a round through
  // JSON.parse and JSON.stringify (the page sends the parsed object to engine_create).
  const text = (value) => JSON.stringify(value);
  const started = process.hrtime.bigint();
  const pact = m.compile_pact(text(guidelines));
  const micros = Number(process.hrtime.bigint() - started) / 1000;
  assert.strictEqual(pact, fixture("compiled.json"));
  assert.strictEqual(text(JSON.parse(pact)), fixture("compiled.json"));
  assert.strictEqual(m.describe_pact(pact), fixture("described.txt"));

  for (const intention of ["   ", "", "\t\n"]) {
    throwsText(() => m.compile_pact(text({ ...guidelines, intention })), "intention must not be empty");
  }
  throwsText(
    () => m.compile_pact(text({ ...guidelines, clauses: [{ disposition: "deny" }] })),
    "clause 0 (Deny) has no selectors",
  );

  const engine = m.create_engine(pact);
  assert.strictEqual(engine.export_ledger(), "");
  engine.release();
  engine.release(); // a second release does nothing
  throwsText(() => engine.export_ledger(), "the engine was released");

  const ledger = fixture("ledger.jsonl");
  assert.strictEqual(m.verify_ledger(ledger), "[]");
  assert.strictEqual(m.verify_ledger(""), "[]");
  // One altered line: its hash no longer matches its content.
  const lines = ledger.split("\n");
  assert.ok(lines.length >= 2);
  lines[1] = lines[1].replace('"app":"casino"', '"app":"casinO"');
  assert.notStrictEqual(lines[1], ledger.split("\n")[1], "the fixture's second entry names the app");
  assert.strictEqual(m.verify_ledger(lines.join("\n")), '[{"index":1,"kind":"hash","seq":1}]');
  throwsText(() => m.verify_ledger("not json"), "ledger line 1: expected ident at line 1 column 2");

  console.log(`compile_pact in Node: ${micros.toFixed(0)} µs (first call)`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
