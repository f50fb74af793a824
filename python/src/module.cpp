// outlinemesh._core: the kernels over numpy arrays, and the tool's reading,
// meshing pipeline and writers for the Python package.
#include <pybind11/pybind11.h>

#include "host/host_runtime.h"
#include "python/src/bindings.h"

namespace py = pybind11;

PYBIND11_MODULE(_core, m) {
  m.doc() = "The outlinemesh kernels, reading, meshing and writing (use the outlinemesh package).";

  // A report from the library: the exception type name it gave and its
  // message, both also kept as attributes.
  static py::exception<outlinemesh::host::KernelReport> kernelReport(m, "KernelReport", PyExc_RuntimeError);
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const outlinemesh::host::KernelReport& report) {
      const std::string text = report.typeName.empty() ? report.message : report.typeName + ": " + report.message;
      py::object error = py::reinterpret_borrow<py::object>(kernelReport)(py::str(text));
      error.attr("type_name") = py::str(report.typeName);
      error.attr("message") = py::str(report.message);
      PyErr_SetObject(kernelReport.ptr(), error.ptr());
    }
  });

  outlinemesh::python::BindKernels(m);
  outlinemesh::python::BindMeshing(m);
}
