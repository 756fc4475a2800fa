"""Small ONNX models for the recognition engine's tests, written to the folder given.

Run with Debian's /usr/bin/python3 (python3-onnx). Each model is a few hundred bytes and makes one
behaviour of the engine run for real: plain pass-through, typed outputs, a misnamed input, and
classifiers with fixed scores.
"""

import os
import struct
import sys

import onnx
from onnx import TensorProto, helper

OPSET = [helper.make_opsetid("", 13)]
NCHW = ["N", 3, "H", "W"]


def save(folder, name, nodes, inputs, outputs, initializers=(), opset=OPSET):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializer=list(initializers))
    model = helper.make_model(graph, opset_imports=opset, producer_name="quillbox-tests")
    model.ir_version = 8
    onnx.save(model, os.path.join(folder, name + ".onnx"))


def f32_input(name="x", shape=None):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)


def output(name, elem, shape=None):
    return helper.make_tensor_value_info(name, elem, shape)


def identity_like(folder):
    # Rank left open, so one model serves 2-, 3- and 4-D inputs.
    save(folder, "identity", [helper.make_node("Identity", ["x"], ["y"])],
         [f32_input()], [output("y", TensorProto.FLOAT)])
    save(folder, "wrong_input", [helper.make_node("Identity", ["input"], ["y"])],
         [f32_input("input")], [output("y", TensorProto.FLOAT)])
    for name, elem in (("int32_out", TensorProto.INT32), ("int64_out", TensorProto.INT64),
                       ("uint8_out", TensorProto.UINT8)):
        save(folder, name, [helper.make_node("Cast", ["x"], ["y"], to=elem)],
             [f32_input()], [output("y", elem)])
    # Two outputs in a declared order that differs from the alphabet.
    save(folder, "two_outputs",
         [helper.make_node("Cast", ["x"], ["z_int"], to=TensorProto.INT32),
          helper.make_node("Identity", ["x"], ["a_float"])],
         [f32_input()], [output("z_int", TensorProto.INT32), output("a_float", TensorProto.FLOAT)])


def constant_classifier(folder, name, scores):
    """[N,3,H,W] → [N,len(scores)]: the input only sets the batch size."""
    k = len(scores)
    const = helper.make_tensor("scores", TensorProto.FLOAT, [1, k], scores)
    nodes = [
        helper.make_node("ReduceMean", ["x"], ["mean"], axes=[1, 2, 3], keepdims=0),
        helper.make_node("Unsqueeze", ["mean", "axis1"], ["mean2"]),
        helper.make_node("Mul", ["mean2", "zero"], ["zeros"]),
        helper.make_node("Add", ["zeros", "scores"], ["y"]),
    ]
    inits = [const,
             helper.make_tensor("axis1", TensorProto.INT64, [1], [1]),
             helper.make_tensor("zero", TensorProto.FLOAT, [1], [0.0])]
    save(folder, name, nodes, [f32_input(shape=NCHW)],
         [output("y", TensorProto.FLOAT, ["N", k])], inits)


def rectifiers(folder):
    """Stand-ins for a UVDoc model: input "image" [N,3,H,W], output of the same layout."""
    x = [f32_input("image", NCHW)]
    y = [output("y", TensorProto.FLOAT)]
    save(folder, "uvdoc_identity", [helper.make_node("Identity", ["image"], ["y"])], x, y)
    # 1.2 v − 0.1: white overshoots to 1.1, black undershoots to −0.1.
    save(folder, "uvdoc_gain",
         [helper.make_node("Mul", ["image", "gain"], ["g"]),
          helper.make_node("Add", ["g", "bias"], ["y"])], x, y,
         [helper.make_tensor("gain", TensorProto.FLOAT, [1], [1.2]),
          helper.make_tensor("bias", TensorProto.FLOAT, [1], [-0.1])])
    save(folder, "uvdoc_4ch",
         [helper.make_node("Slice", ["image", "c0", "c1", "c_axis"], ["first"]),
          helper.make_node("Concat", ["image", "first"], ["y"], axis=1)], x, y,
         [helper.make_tensor("c0", TensorProto.INT64, [1], [0]),
          helper.make_tensor("c1", TensorProto.INT64, [1], [1]),
          helper.make_tensor("c_axis", TensorProto.INT64, [1], [1])])
    save(folder, "uvdoc_batch1",
         [helper.make_node("Slice", ["image", "b0", "b1", "b_axis"], ["y"])], x, y,
         [helper.make_tensor("b0", TensorProto.INT64, [1], [0]),
          helper.make_tensor("b1", TensorProto.INT64, [1], [1]),
          helper.make_tensor("b_axis", TensorProto.INT64, [1], [0])])


def scalar(name, value):
    return helper.make_tensor(name, TensorProto.FLOAT, [], [value])


def chain(x, out, n, divisor="six", high="six", swapped=False):
    """x * clip(x + 3, 0, high) / divisor; `swapped` turns the operands of Add and Mul."""
    add = ["three", x] if swapped else [x, "three"]
    mul = [f"c{n}", x] if swapped else [x, f"c{n}"]
    return [helper.make_node("Add", add, [f"a{n}"]),
            helper.make_node("Clip", [f"a{n}", "zero", high], [f"c{n}"]),
            helper.make_node("Mul", mul, [f"m{n}"]),
            helper.make_node("Div", [f"m{n}", divisor], [out])]


def hard_swish(folder):
    """Hard-swish as exporters write it, and chains that only look like it."""
    constants = [scalar("three", 3.0), scalar("zero", 0.0), scalar("six", 6.0)]
    # Newer opsets: bounds as inputs, constants as initializers.
    save(folder, "hard_swish", chain("x", "h1", 1) + chain("h1", "y", 2, swapped=True),
         [f32_input()], [output("y", TensorProto.FLOAT)], constants)
    # Opset 9: bounds as attributes, constants as nodes.
    save(folder, "hard_swish_opset9",
         [helper.make_node("Constant", [], ["three"], value=scalar("three", 3.0)),
          helper.make_node("Constant", [], ["six"], value=scalar("six", 6.0)),
          helper.make_node("Add", ["x", "three"], ["a1"]),
          helper.make_node("Clip", ["a1"], ["c1"], min=0.0, max=6.0),
          helper.make_node("Mul", ["x", "c1"], ["m1"]),
          helper.make_node("Div", ["m1", "six"], ["y"])],
         [f32_input()], [output("y", TensorProto.FLOAT)], opset=[helper.make_opsetid("", 9)])
    # Near misses: a divisor of 5, a sum read twice, bounds of 0..5, and a chain whose clipped
    # value is also an output.
    save(folder, "hard_swish_near_misses",
         chain("x", "d1", 1, divisor="five") + chain("d1", "d2", 2) +
         [helper.make_node("Add", ["d2", "a2"], ["s2"])] + chain("s2", "d3", 3, high="five") +
         chain("d3", "y", 4),
         [f32_input()], [output("y", TensorProto.FLOAT), output("c4", TensorProto.FLOAT)],
         constants + [scalar("five", 5.0)])


def scalar_affine(folder):
    """Convolution outputs times a single constant plus another, as trained scale-and-shift blocks
    export them, and the same arithmetic with per-channel constants, which is left as it is."""
    weights = [((i * 7) % 11 - 5) / 8 for i in range(4 * 3 * 3 * 3)]
    conv = [helper.make_tensor("w", TensorProto.FLOAT, [4, 3, 3, 3], weights),
            helper.make_tensor("b", TensorProto.FLOAT, [4], [0.5, -0.25, 0.0, 1.0])]
    values = {"k1": 1.5, "c1": -0.75, "k2": 0.3, "c2": 2.0}

    def affine(per_channel):
        shape = [1, 4, 1, 1] if per_channel else []
        constants = [helper.make_tensor(n, TensorProto.FLOAT, shape, [v] * (4 if per_channel else 1))
                     for n, v in values.items()]
        nodes = [helper.make_node("Conv", ["x", "w", "b"], ["y0"], pads=[1, 1, 1, 1]),
                 helper.make_node("Mul", ["y0", "k1"], ["m1"]),
                 helper.make_node("Add", ["c1", "m1"], ["a1"]),
                 helper.make_node("Relu", ["a1"], ["r"]),
                 helper.make_node("Mul", ["k2", "r"], ["m2"]),
                 helper.make_node("Add", ["m2", "c2"], ["y"])]
        return nodes, conv + constants

    for name, per_channel in (("scalar_affine", False), ("scalar_affine_per_channel", True)):
        nodes, constants = affine(per_channel)
        save(folder, name, nodes, [f32_input(shape=[1, 3, 6, 6])],
             [output("y", TensorProto.FLOAT)], constants)
    # Near misses: channels unknown (straight on the input), a product read twice, a sum of two
    # tensors.
    save(folder, "scalar_affine_near_misses",
         [helper.make_node("Mul", ["x", "k1"], ["m0"]),
          helper.make_node("Add", ["m0", "c1"], ["a0"]),
          helper.make_node("Conv", ["a0", "w", "b"], ["y0"], pads=[1, 1, 1, 1]),
          helper.make_node("Mul", ["y0", "k2"], ["m1"]),
          helper.make_node("Add", ["m1", "c2"], ["a1"]),
          helper.make_node("Add", ["a1", "m1"], ["s1"]),
          helper.make_node("Mul", ["s1", "k1"], ["m2"]),
          helper.make_node("Add", ["m2", "y0"], ["y"])],
         [f32_input(shape=[1, 3, 6, 6])], [output("y", TensorProto.FLOAT)],
         conv + [scalar(n, v) for n, v in values.items()])


def external_weights(folder):
    """A hard-swish chain times 256 weights kept in a file beside the model."""
    # Stored raw: only raw tensors leave a model.
    weights = helper.make_tensor("w", TensorProto.FLOAT, [256],
                                 struct.pack("<256f", *(i / 64 for i in range(256))), raw=True)
    graph = helper.make_graph(
        chain("x", "h", 1) + [helper.make_node("Mul", ["h", "w"], ["y"])], "external_weights",
        [f32_input()], [output("y", TensorProto.FLOAT)],
        initializer=[scalar("three", 3.0), scalar("zero", 0.0), scalar("six", 6.0), weights])
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="quillbox-tests")
    model.ir_version = 8
    # Only the weights are big enough to leave the model.
    onnx.save_model(model, os.path.join(folder, "external_weights.onnx"),
                    save_as_external_data=True, location="external_weights.data",
                    size_threshold=512)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    identity_like(folder)
    for k in range(4):
        scores = [0.05] * 4
        scores[k] = 0.85
        constant_classifier(folder, f"docori_const_{k}", scores)
    constant_classifier(folder, "lineori_const", [0.2, 0.8])
    constant_classifier(folder, "docori_scores", [0.1, 0.7, 0.7, 0.5])
    constant_classifier(folder, "six_classes", [0.1, 0.1, 0.1, 0.1, 0.1, 0.5])
    rectifiers(folder)
    hard_swish(folder)
    scalar_affine(folder)
    external_weights(folder)


if __name__ == "__main__":
    main()
