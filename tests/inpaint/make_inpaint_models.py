"""Stand-ins for the object-removal model, written to the folder given.

Run with Debian's /usr/bin/python3 (python3-onnx). Every model takes "image" [1,3,512,512] and
"mask" [1,1,512,512] (float) like the real one:
  fill         255·(image·(1−mask) + magenta·mask): exact placement and blending
  fill_padded  fill with an unused initializer that lifts the file past 50 MiB (installable)
  slow_padded  255·image after hundreds of identity convolutions (cancel points), past 50 MiB
  nan          every value NaN
  short        a quarter of the expected output
  badnames     fill with inputs named "img" and "msk", past 50 MiB
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]
PAD_FLOATS = 13_107_300  # 52,429,200 bytes of zeros


def io(image="image", mask="mask"):
    return [helper.make_tensor_value_info(image, TensorProto.FLOAT, [1, 3, 512, 512]),
            helper.make_tensor_value_info(mask, TensorProto.FLOAT, [1, 1, 512, 512])]


def out(shape=(1, 3, 512, 512)):
    return [helper.make_tensor_value_info("output", TensorProto.FLOAT, list(shape))]


def const(name, values, shape):
    return numpy_helper.from_array(np.array(values, dtype=np.float32).reshape(shape), name)


def save(folder, name, nodes, inputs, outputs, inits, padded=False):
    inits = list(inits)
    if padded:
        inits.append(numpy_helper.from_array(np.zeros(PAD_FLOATS, dtype=np.float32), "pad"))
    graph = helper.make_graph(nodes, name, inputs, outputs, initializer=inits)
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="quillbox-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, name + ".onnx"))


def fill_graph(image="image", mask="mask"):
    nodes = [
        helper.make_node("Sub", ["one", mask], ["keep"]),
        helper.make_node("Mul", [image, "keep"], ["kept"]),
        helper.make_node("Mul", ["colour", mask], ["painted"]),
        helper.make_node("Add", ["kept", "painted"], ["unit"]),
        helper.make_node("Mul", ["unit", "scale"], ["output"]),
    ]
    inits = [const("one", [1.0], [1]), const("colour", [1.0, 0.0, 1.0], [1, 3, 1, 1]),
             const("scale", [255.0], [1])]
    return nodes, inits


def main(folder):
    os.makedirs(folder, exist_ok=True)
    nodes, inits = fill_graph()
    save(folder, "fill", nodes, io(), out(), inits)
    save(folder, "fill_padded", nodes, io(), out(), inits, padded=True)
    nodes, inits = fill_graph("img", "msk")
    save(folder, "badnames", nodes, io("img", "msk"), out(), inits, padded=True)

    kernel = np.zeros((3, 3, 3, 3), dtype=np.float32)
    for c in range(3):
        kernel[c, c, 1, 1] = 1.0
    convs, name = [], "image"
    for i in range(300):
        convs.append(helper.make_node("Conv", [name, "k"], [f"c{i}"], pads=[1, 1, 1, 1]))
        name = f"c{i}"
    convs.append(helper.make_node("Mul", [name, "scale"], ["output"]))
    save(folder, "slow_padded", convs, io(), out(),
         [numpy_helper.from_array(kernel, "k"), const("scale", [255.0], [1])], padded=True)

    save(folder, "nan",
         [helper.make_node("Mul", ["image", "zero"], ["z"]),
          helper.make_node("Div", ["z", "zero"], ["output"])],
         io(), out(), [const("zero", [0.0], [1])])
    save(folder, "short",
         [helper.make_node("MaxPool", ["image"], ["output"], kernel_shape=[2, 2], strides=[2, 2])],
         io(), out((1, 3, 256, 256)), [])


if __name__ == "__main__":
    main(sys.argv[1])
