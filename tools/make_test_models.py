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


if __name__ == "__main__":
    main()
