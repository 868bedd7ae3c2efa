# Turns the Node link's loader into selk-engine-node.mjs beside the page's module: it must load the
# very module the page loads, so the two .wasm files must be identical.
file(SHA256 ${NODE_DIR}/selk_engine_node.wasm node_hash)
file(SHA256 ${OUT}/selk-engine.wasm page_hash)
if(NOT node_hash STREQUAL page_hash)
  message(FATAL_ERROR "the Node and the page links gave different WebAssembly modules")
endif()
file(READ ${NODE_DIR}/selk_engine_node.js text)
# Node reads the module from a path, not from the URL the ES module form makes of it.
string(REPLACE "new URL(\"selk_engine_node.wasm\",import.meta.url).toString()"
       "fileURLToPath(new URL(\"selk-engine.wasm\",import.meta.url))" text "${text}")
string(REPLACE "selk_engine_node.wasm" "selk-engine.wasm" text "${text}")
# This emscripten's ES module output for Node still reads require and __dirname, which an ES module
# has not: they are made from import.meta.url.
set(prelude "import { createRequire } from 'module';\nimport { fileURLToPath } from 'url';\nimport { dirname } from 'path';\nconst require = createRequire(import.meta.url);\nconst __dirname = dirname(fileURLToPath(import.meta.url));\n")
file(WRITE ${OUT}/selk-engine-node.mjs "${prelude}${text}")
