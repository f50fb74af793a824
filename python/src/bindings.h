// The parts of the extension module, each adding its functions and classes.
#pragma once

#include <pybind11/pybind11.h>

namespace outlinemesh::python {

void BindKernels(pybind11::module_& m);
void BindMeshing(pybind11::module_& m);

}  // namespace outlinemesh::python
