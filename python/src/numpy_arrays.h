// numpy arrays in and out of the kernels' record types.
//
// Every argument is checked before any kernel is called: a wrong dtype is a
// TypeError, a wrong shape or a non-contiguous layout a ValueError, and each
// message names the argument. The elements are then copied into the records
// the typed host wrappers take, so the kernels never see numpy's memory and
// the GIL can be released around the call.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/types.h"

namespace outlinemesh::python {

namespace py = pybind11;

// One dimension of an expected shape: a fixed size, or any size (kAny).
inline constexpr py::ssize_t kAny = -1;

// "(5, 2)", as numpy prints a shape.
inline std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
    text += (axis ? ", " : "") + std::to_string(array.shape(axis));
  }
  return text + (array.ndim() == 1 ? ",)" : ")");
}

// The argument as an array of exactly dtype T (native byte order) and of the
// given shape, C-contiguous; `shapeText` describes the expectation in the
// message, e.g. "(N, 3)".
template <typename T>
py::array CheckedArray(const py::handle& object, const char* name, std::initializer_list<py::ssize_t> shape,
                       const char* shapeText) {
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error(std::string(name) + " must be a numpy array, not " +
                         std::string(py::str(object.get_type().attr("__name__"))));
  }
  auto array = py::reinterpret_borrow<py::array>(object);
  const py::dtype wanted = py::dtype::of<T>();
  if (!py::isinstance<py::array_t<T>>(array)) {
    const std::string wantedName = py::str(wanted.attr("name"));
    std::string actualName = py::str(array.dtype().attr("name"));
    if (actualName == wantedName) actualName = py::str(array.dtype().attr("str"));  // another byte order
    throw py::type_error(std::string(name) + " must have dtype " + wantedName + ", not " + actualName);
  }
  bool fits = array.ndim() == static_cast<py::ssize_t>(shape.size());
  if (fits) {
    py::ssize_t axis = 0;
    for (py::ssize_t size : shape) {
      if (size != kAny && array.shape(axis) != size) fits = false;
      ++axis;
    }
  }
  if (!fits) {
    throw py::value_error(std::string(name) + " must have shape " + shapeText + ", not " + ShapeText(array));
  }
  if (!(array.flags() & py::array::c_style)) {
    throw py::value_error(std::string(name) + " must be C-contiguous (numpy.ascontiguousarray makes a copy that is)");
  }
  return array;
}

// The rows of a checked array as records of the same bytes (a Vec3 per row
// of three float32, an OutlineEdge per row of two int32, ...).
template <typename Record>
std::vector<Record> Records(const py::array& array) {
  const auto rows = array.ndim() == 0 ? 0 : array.shape(0);
  std::vector<Record> records(static_cast<size_t>(rows));
  if (rows > 0) {
    if (static_cast<size_t>(array.nbytes()) != records.size() * sizeof(Record)) {
      throw py::value_error("internal: array rows do not match the record size");
    }
    std::memcpy(records.data(), array.data(), records.size() * sizeof(Record));
  }
  return records;
}

// A new array of `rows` x `columns` elements of T (1-D when columns is 0)
// holding the bytes of the records.
template <typename T, typename Record, typename Allocator>
py::array_t<T> ArrayOf(const std::vector<Record, Allocator>& records, py::ssize_t columns) {
  static_assert(sizeof(Record) % sizeof(T) == 0);
  const auto rows = static_cast<py::ssize_t>(records.size());
  py::array_t<T> array = columns == 0 ? py::array_t<T>({rows}) : py::array_t<T>({rows, columns});
  if (!records.empty()) std::memcpy(array.mutable_data(), records.data(), records.size() * sizeof(Record));
  return array;
}

// The two record arrays both the kernels and the meshing benchmark take.
inline std::vector<OutlineEdge> Edges(const py::handle& object, const char* name = "edges") {
  return Records<OutlineEdge>(CheckedArray<int32_t>(object, name, {kAny, 2}, "(E, 2)"));
}

inline std::vector<EdgeMeshVertex> Vertices(const py::handle& object, const char* name = "vertices") {
  return Records<EdgeMeshVertex>(CheckedArray<float>(object, name, {kAny, 7}, "(M, 7)"));
}

}  // namespace outlinemesh::python
