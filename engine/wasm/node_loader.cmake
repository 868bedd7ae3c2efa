# Turns the Node link's loader into selk_engine.node.cjs beside the page's module: it must load the
# very module the page loads, so the two .wasm files must be identical.
file(SHA256 ${NODE_DIR}/selk_engine_node.wasm node_hash)
file(SHA256 ${OUT}/selk_engine.wasm page_hash)
if(NOT node_hash STREQUAL page_hash)
  message(FATAL_ERROR "the Node and the page links gave different WebAssembly modules")
endif()
file(READ ${NODE_DIR}/selk_engine_node.js text)
string(REPLACE "selk_engine_node.wasm" "selk_engine.wasm" text "${text}")
file(WRITE ${OUT}/selk_engine.node.cjs "${text}")
