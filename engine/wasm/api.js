// The page's engine functions over the module's JSON-text entry points (engine_module.cc).
// Guidelines and pacts go in and come out as objects; a failure throws an Error whose message is
// the engine's own sentence.
(function (m) {
  function unwrap(answer) {
    if (!answer.ok) throw new Error(answer.error);
    return answer.value;
  }
  m.compile_pact = function (plain) {
    return JSON.parse(unwrap(m.compile_pact_json(JSON.stringify(plain))));
  };
  m.describe_pact = function (pact) {
    return unwrap(m.describe_pact_json(JSON.stringify(pact)));
  };
  m.verify_ledger = function (jsonl) {
    return JSON.parse(unwrap(m.verify_ledger_json(String(jsonl))));
  };
  m.create_engine = function (pact) {
    var answer = m.create_engine_json(JSON.stringify(pact));
    if (!answer.ok) throw new Error(answer.error);
    var handle = answer.engine;
    return {
      export_ledger: function () {
        return handle.export_ledger();
      },
      release: function () {
        if (handle !== null) {
          handle.delete();
          handle = null;
        }
      },
    };
  };
})(Module);
