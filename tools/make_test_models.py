#!/usr/bin/python3
"""Writes the small ONNX models the tests run, into the folder given (--out).

Run by the build with Debian's own python3 and its python3-onnx and python3-numpy packages.

- classifier.onnx: [1, 3, 224, 224] raw 0..255 values -> mean over height and width -> 3 x 3 Gemm
  -> Softmax. Plain grey (127) falls in class 2 at about 0.96; saturated red in class 0.
- classifier-grey-class0.onnx: the same with classes 0 and 2 swapped (grey in class 0).
- classifier-four.onnx: four outputs; classifier-int64.onnx: the probabilities cast to int64;
  classifier-scores.onnx: the scores without Softmax.
- adapter.onnx with adapter.onnx.data beside it: inputs x (f32 [2, 3]) and n (i64 [2]); outputs
  y = x . W + n (f32 [2, 2], W held in the external data file) and m = n + 1 (i64 [2]).
- decision/: a self-made on-device decision model of width 1024: decision-q8-mlp.onnx declaring
  every input of the real one (18 layer state pairs, C 6144, H 16) with its weights in
  decision-q8-mlp.onnx.data, logits = the sum over the prompt of the first two values of each
  embedding row (the other inputs are folded in multiplied by zero); tokenizer.json (byte-level,
  ids = byte values, the chat markers 300 and 301, a few merges); embedding.data of 302 rows, all
  zero but the row of "X" (0, 1: towards intervene) and of "Y" (1, 0: towards allow); and
  catalog.json with their sizes and digests.
"""

import argparse
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def classifier(weights, bias, softmax=True, cast_int64=False):
    nodes = [
        helper.make_node("ReduceMean", ["pixels"], ["mean"], axes=[2, 3], keepdims=0),
        helper.make_node("Gemm", ["mean", "W", "b"], ["scores"], transB=1),
    ]
    last = "scores"
    if softmax:
        nodes.append(helper.make_node("Softmax", [last], ["probabilities"], axis=1))
        last = "probabilities"
    if cast_int64:
        nodes.append(helper.make_node("Cast", [last], ["as_int"], to=TensorProto.INT64))
        last = "as_int"
    out_type = TensorProto.INT64 if cast_int64 else TensorProto.FLOAT
    graph = helper.make_graph(
        nodes, "classifier",
        [helper.make_tensor_value_info("pixels", TensorProto.FLOAT, [1, 3, 224, 224])],
        [helper.make_tensor_value_info(last, out_type, [1, len(bias)])],
        [numpy_helper.from_array(np.asarray(weights, dtype=np.float32), "W"),
         numpy_helper.from_array(np.asarray(bias, dtype=np.float32), "b")])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], ir_version=7)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    k = 10.0 / 255.0
    # Rows: class 0 (red over green), class 1 (blue over green), class 2 (grey: a constant lead,
    # lost as red departs from blue).
    w = [[k, -k, 0.0], [0.0, -k, k], [-0.8 * k, 0.0, 0.8 * k]]
    b = [0.0, 0.0, 4.0]
    models = {
        "classifier.onnx": classifier(w, b),
        "classifier-grey-class0.onnx": classifier([w[2], w[1], w[0]], [b[2], b[1], b[0]]),
        "classifier-four.onnx": classifier(w + [[0.0, 0.0, 0.0]], b + [0.0]),
        "classifier-int64.onnx": classifier(w, b, cast_int64=True),
        "classifier-scores.onnx": classifier(w, b, softmax=False),
    }
    for name, model in models.items():
        onnx.checker.check_model(model)
        onnx.save(model, os.path.join(args.out, name))

    weights = numpy_helper.from_array(np.arange(6, dtype=np.float32).reshape(3, 2) / 2.0, "W")
    graph = helper.make_graph(
        [helper.make_node("Constant", [], ["axis"], value=numpy_helper.from_array(np.array([1], dtype=np.int64))),
         helper.make_node("Constant", [], ["one"], value=numpy_helper.from_array(np.array(1, dtype=np.int64))),
         helper.make_node("MatMul", ["x", "W"], ["xw"]),
         helper.make_node("Cast", ["n"], ["nf"], to=TensorProto.FLOAT),
         helper.make_node("Unsqueeze", ["nf", "axis"], ["nc"]),
         helper.make_node("Add", ["xw", "nc"], ["y"]),
         helper.make_node("Add", ["n", "one"], ["m"])],
        "adapter",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [2, 3]),
         helper.make_tensor_value_info("n", TensorProto.INT64, [2])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, [2, 2]),
         helper.make_tensor_value_info("m", TensorProto.INT64, [2])],
        [weights])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], ir_version=7)
    onnx.checker.check_model(model)
    path = os.path.join(args.out, "adapter.onnx")
    if os.path.exists(path + ".data"):
        os.remove(path + ".data")
    onnx.save_model(model, path, save_as_external_data=True, all_tensors_to_one_file=True,
                    location="adapter.onnx.data", size_threshold=0)
    decision_model(os.path.join(args.out, "decision"))


def byte_chars():
    printable = list(range(33, 127)) + list(range(161, 173)) + list(range(174, 256))
    out, n = {}, 0
    for b in range(256):
        if b in printable:
            out[b] = chr(b)
        else:
            out[b] = chr(256 + n)
            n += 1
    return out


def decision_model(folder):
    import hashlib
    import json
    os.makedirs(folder, exist_ok=True)
    width, conv, heads = 1024, 6144, 16
    layers = [i for i in range(24) if i % 4 != 3]
    inputs = [helper.make_tensor_value_info("position_ids", TensorProto.INT64, [3, 1, "M"]),
              helper.make_tensor_value_info("inputs_embeds", TensorProto.FLOAT, [1, "M", width]),
              helper.make_tensor_value_info("block_mask", TensorProto.FLOAT, ["M", "M"]),
              helper.make_tensor_value_info("role_spans", TensorProto.INT64, [2, 4, 2])]
    for i in layers:
        inputs.append(helper.make_tensor_value_info(f"past.{i}.conv", TensorProto.FLOAT, [1, conv, 3]))
        inputs.append(helper.make_tensor_value_info(f"past.{i}.recurrent", TensorProto.FLOAT, [1, heads, 128, 128]))
    w = np.zeros((width, 2), dtype=np.float32)
    w[0, 0] = 1.0
    w[1, 1] = 1.0
    nodes = [helper.make_node("ReduceSum", ["inputs_embeds", "axes1"], ["summed"], keepdims=0),
             helper.make_node("MatMul", ["summed", "W"], ["projected"]),
             helper.make_node("Reshape", ["projected", "shape2"], ["raw_logits"])]
    folded = []
    for v in inputs:
        name = v.name
        if name == "inputs_embeds":
            continue
        as_float = name + "_f"
        nodes.append(helper.make_node("Cast", [name], [as_float], to=TensorProto.FLOAT))
        nodes.append(helper.make_node("ReduceMax", [as_float], [name + "_max"], keepdims=0))
        folded.append(name + "_max")
    nodes.append(helper.make_node("Sum", folded, ["folded"]))
    nodes.append(helper.make_node("Mul", ["folded", "zero"], ["nothing"]))
    nodes.append(helper.make_node("Add", ["raw_logits", "nothing"], ["logits"]))
    graph = helper.make_graph(
        nodes, "decision", inputs, [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [2])],
        [numpy_helper.from_array(w, "W"),
         numpy_helper.from_array(np.array([1], dtype=np.int64), "axes1"),
         numpy_helper.from_array(np.array([2], dtype=np.int64), "shape2"),
         numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero")])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], ir_version=7)
    onnx.checker.check_model(model)
    path = os.path.join(folder, "decision-q8-mlp.onnx")
    if os.path.exists(path + ".data"):
        os.remove(path + ".data")
    onnx.save_model(model, path, save_as_external_data=True, all_tensors_to_one_file=True,
                    location="decision-q8-mlp.onnx.data", size_threshold=1024)

    chars = byte_chars()
    vocab = {chars[b]: b for b in range(256)}
    merges = [("\u0120", "a"), ("h", "e")]
    vocab["\u0120a"] = 256
    vocab["he"] = 257
    pattern = ("(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?[\\p{L}\\p{M}]+|\\p{N}|"
               " ?[^\\s\\p{L}\\p{M}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+")
    tokenizer = {
        "version": "1.0", "truncation": None, "padding": None,
        "added_tokens": [
            {"id": 300, "content": "<|im_start|>", "single_word": False, "lstrip": False, "rstrip": False,
             "normalized": False, "special": True},
            {"id": 301, "content": "<|im_end|>", "single_word": False, "lstrip": False, "rstrip": False,
             "normalized": False, "special": True}],
        "normalizer": {"type": "NFC"},
        "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
            {"type": "Split", "pattern": {"Regex": pattern}, "behavior": "Isolated",
             "invert": False},
            {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": False}]},
        "post_processor": None, "decoder": {"type": "ByteLevel"},
        "model": {"type": "BPE", "dropout": None, "unk_token": None, "byte_fallback": False,
                  "vocab": vocab, "merges": [" ".join(m) for m in merges]},
    }
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as f:
        json.dump(tokenizer, f, ensure_ascii=False)

    rows = np.zeros((302, width), dtype="<f4")
    rows[ord("X"), 1] = 1.0
    rows[ord("Y"), 0] = 1.0
    rows.tofile(os.path.join(folder, "embedding.data"))

    files = []
    for name in ("tokenizer.json", "decision-q8-mlp.onnx", "decision-q8-mlp.onnx.data", "embedding.data"):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        files.append({"name": name, "sha256": hashlib.sha256(data).hexdigest(), "size": len(data)})
    with open(os.path.join(folder, "catalog.json"), "w") as f:
        json.dump({"models": [{"id": "decision", "revision": "r", "size_label": "T", "embedding_width": width,
                               "files": files}]}, f, indent=1)


if __name__ == "__main__":
    main()
