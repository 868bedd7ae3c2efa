// The page's engine functions over the module's entry points (engine_module.cc): each takes and
// gives JSON texts, as the app's commands do, and throws an Error whose message is the engine's own
// sentence on failure.
(function (m) {
  function unwrap(answer) {
    if (!answer.ok) throw new Error(answer.error);
    return answer.value;
  }
  m.compile_pact = function (guidelines) {
    return unwrap(m.compile_pact_json(String(guidelines)));
  };
  m.describe_pact = function (pact) {
    return unwrap(m.describe_pact_json(String(pact)));
  };
  m.verify_ledger = function (lines) {
    return unwrap(m.verify_ledger_json(String(lines)));
  };
  m.create_engine = function (pact) {
    var answer = m.create_engine_json(String(pact));
    if (!answer.ok) throw new Error(answer.error);
    var handle = answer.engine;
    return {
      export_ledger: function () {
        if (handle === null) throw new Error("the engine was released");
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
