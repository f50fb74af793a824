// The tool's readers, meshing pipeline and writers for the Python package:
// outlines as the readers give them, meshes as the pipeline makes them, and
// files written exactly as the tool writes them.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/interior_mesh_kernel.h"
#include "host/library.h"
#include "outline_input/geojson_reader.h"
#include "outline_input/input_error.h"
#include "outline_input/outline.h"
#include "python/src/bindings.h"
#include "python/src/numpy_arrays.h"
#include "tools/outlinemesh/atomic_file.h"
#include "tools/outlinemesh/batch_run.h"
#include "tools/outlinemesh/input_loading.h"
#include "tools/outlinemesh/mesh_pipeline.h"

namespace outlinemesh::python {
namespace {

using outline_input::Contour;
using outline_input::Element;
using outline_input::FillRule;
using outline_input::Outline;

// The inverse of ParseRule: a value other than NonZero reads as "evenodd", so the words in an
// Outline's `rules` can be passed to its constructor again.
std::string RuleName(FillRule rule) { return rule == FillRule::NonZero ? "nonzero" : "evenodd"; }

// The match is exact and case-sensitive, so "EvenOdd" is refused with a ValueError that quotes the
// name.
FillRule ParseRule(const std::string& name) {
  if (name == "evenodd") return FillRule::EvenOdd;
  if (name == "nonzero") return FillRule::NonZero;
  throw py::value_error("fill rule must be \"evenodd\" or \"nonzero\", not \"" + name + "\"");
}

// An outline from the package's geometry conversion: one (N, 2) float64
// array per contour with its closed flag and element index.
Outline OutlineFromParts(const std::vector<py::handle>& points, const std::vector<bool>& closed,
                         const std::vector<int32_t>& elementOf, const std::vector<std::string>& names,
                         const std::vector<std::string>& rules) {
  // The three lists are parallel and the loop below indexes them by contour without bounds checks,
  // so their lengths must agree before it starts.
  if (closed.size() != points.size() || elementOf.size() != points.size()) {
    throw py::value_error("contours, closed and elements must have one entry per contour");
  }
  if (rules.size() != names.size()) throw py::value_error("names and rules must have one entry per element");
  Outline outline;
  for (size_t e = 0; e < names.size(); ++e) outline.elements.push_back(Element{names[e], ParseRule(rules[e])});
  for (size_t c = 0; c < points.size(); ++c) {
    // The contour's index goes into this name so that an error can point at one contour out of
    // many, as in "contour 3 names element 7 of 2".
    const std::string name = "contour " + std::to_string(c);
    Contour contour;
    contour.points = Records<outline_input::Point>(CheckedArray<double>(points[c], name.c_str(), {kAny, 2}, "(N, 2)"));
    contour.closed = closed[c];
    contour.element = elementOf[c];
    // An outline without named elements still counts as having one. With empty `names` the count
    // is 1, so element 0 is accepted and element 1 throws; with three names, 0 to 2 are accepted.
    const auto elementCount = static_cast<int32_t>(std::max<size_t>(outline.elements.size(), 1));
    if (contour.element < 0 || contour.element >= elementCount) {
      throw py::value_error(name + " names element " + std::to_string(contour.element) + " of " +
                            std::to_string(elementCount));
    }
    outline.contours.push_back(std::move(contour));
  }
  return outline;
}

// The contours of elements first ... end - 1, renumbered from 0.
Outline SelectElements(const Outline& outline, int32_t first, int32_t end) {
  Outline part;
  // The same floor of one as in OutlineFromParts, so select(0, 1) on an outline without named
  // elements keeps its contours.
  const auto count = static_cast<int32_t>(std::max<size_t>(outline.elements.size(), 1));
  // `first` is clamped before `end` because it is the lower bound of the second clamp, and
  // std::clamp needs its low bound not above its high one. A reversed range becomes empty instead
  // of failing: of 5 elements, first 3 and end 2 give 3 and 3, which selects nothing. Negative
  // numbers do not count from the back as in Python slices; -1 becomes 0.
  first = std::clamp(first, 0, count);
  end = std::clamp(end, first, count);
  // With no elements stored `count` is still 1, so `begin() + end` could step past the end of an
  // empty vector. The part then stays without elements too.
  if (!outline.elements.empty()) {
    part.elements.assign(outline.elements.begin() + first, outline.elements.begin() + end);
  }
  for (const Contour& contour : outline.contours) {
    // Contours keep their relative order, and the half-open test matches the element range copied
    // above.
    if (contour.element >= first && contour.element < end) {
      part.contours.push_back(contour);
      // The shift is applied to the copy just added, not to the source contour. With first = 2,
      // element 3 becomes element 1, which is its place in `part.elements`.
      part.contours.back().element -= first;
    }
  }
  return part;
}

// Creates Python objects, so the caller must hold the GIL; RunToFolder calls it after its release
// scope has closed.
py::dict OutcomeDict(const cli::RunOutcome& outcome) {
  py::dict row;
  row["source"] = outcome.source;
  row["ok"] = outcome.ok;
  row["error"] = outcome.error;
  row["warnings"] = outcome.warnings;
  // Converted to plain strings because the pybind11 filesystem caster would hand paths to Python
  // as pathlib.Path objects.
  std::vector<std::string> written;
  for (const auto& path : outcome.written) written.push_back(path.string());
  row["written"] = written;
  row["vertices"] = outcome.vertices;
  row["edge_triangles"] = outcome.edgeTriangles;
  row["fill_triangles"] = outcome.fillTriangles;
  row["shapes"] = outcome.shapes;
  row["closed_shapes"] = outcome.closedShapes;
  row["groups"] = outcome.groups;
  row["seconds"] = outcome.seconds;
  return row;
}

// Tests the format names up front, so an unknown one raises ValueError before RunToFolder loads
// the input. Options other than the folder and the formats keep their defaults.
cli::OutputOptions FolderOutputs(const std::filesystem::path& folder, const std::vector<std::string>& formats) {
  cli::OutputOptions outputs;
  outputs.folder = folder;
  outputs.formats = formats;
  for (const std::string& format : formats) {
    if (!cli::IsOutputFormat(format)) throw py::value_error("unknown output format \"" + format + "\"");
  }
  return outputs;
}

// One input meshed and written into `folder` as the tool's batch run does it,
// the GIL released while it runs; `load` reads or assembles the input.
py::dict RunToFolder(const std::string& source, const std::function<cli::LoadedInput()>& load,
                     const std::filesystem::path& folder, const std::vector<std::string>& formats) {
  const cli::OutputOptions outputs = FolderOutputs(folder, formats);
  // Declared outside the block below so that it outlives the release scope and can be turned into
  // a dict once the GIL is held again.
  cli::RunOutcome outcome;
  {
    // Until this scope closes nothing may touch a Python object, and that includes `load`. The
    // lambdas passed by run_file and run_outline meet this by using only C++ values that pybind11
    // has already converted.
    py::gil_scoped_release release;
    cli::KernelTimes times;
    outcome = cli::RunOne(source, load, cli::MeshOptions{}, outputs, times);
  }
  return OutcomeDict(outcome);
}

// The allocator is a template parameter of its own so that vectors with a non-default allocator
// are accepted too.
template <typename T, typename Allocator>
py::array_t<T> VectorArray(const std::vector<T, Allocator>& values) {
  return ArrayOf<T>(values, 0);
}

}  // namespace

// The classes are registered ahead of the functions that take or return them, so that pybind11 can
// put their Python names into the generated signatures.
void BindMeshing(py::module_& m) {
  // Faults in the input (a file, a coordinate) and in meshing it (a group, a
  // kernel) are ValueErrors naming what is wrong; MeshError is the latter.
  static py::exception<cli::MeshError> meshError(m, "MeshError", PyExc_ValueError);
  // pybind11 takes a translator as a plain function pointer, so the lambda cannot capture;
  // `meshError` is static to be reachable from it. An exception of a type not caught here leaves
  // the lambda and goes on to the other registered translators. MeshError derives from ValueError,
  // so catching ValueError in Python covers all three types.
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const outline_input::InputError& error) {
      PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const cli::MeshError& error) {
      PyErr_SetString(meshError.ptr(), error.what());
    } catch (const cli::StepFailure& error) {
      PyErr_SetString(meshError.ptr(), error.what());
    }
  });

  // The constructor's five lists come back as the five properties of the same meaning, so an
  // outline can be taken apart and rebuilt. The properties have no setters, and their lists are
  // built anew on each access, so appending to one does not change the outline.
  py::class_<Outline>(m, "Outline", "Contours as a reader gives them, each in an element with a fill rule.")
      .def(py::init(&OutlineFromParts), py::arg("contours"), py::arg("closed"), py::arg("elements"),
           py::arg("names"), py::arg("rules"))
      .def_property_readonly("contours",
                             [](const Outline& outline) {
                               py::list contours;
                               for (const Contour& contour : outline.contours) {
                                 contours.append(ArrayOf<double>(contour.points, 2));
                               }
                               return contours;
                             })
      .def_property_readonly("closed",
                             [](const Outline& outline) {
                               std::vector<bool> closed;
                               for (const Contour& contour : outline.contours) closed.push_back(contour.closed);
                               return closed;
                             })
      .def_property_readonly("elements",
                             [](const Outline& outline) {
                               // In contour order: entry c here belongs to entry c of `contours`
                               // and `closed`.
                               std::vector<int32_t> elements;
                               for (const Contour& contour : outline.contours) elements.push_back(contour.element);
                               return elements;
                             })
      .def_property_readonly("names",
                             [](const Outline& outline) {
                               // Can be empty although `element_count` is 1, for an outline
                               // without named elements.
                               std::vector<std::string> names;
                               for (const Element& element : outline.elements) names.push_back(element.name);
                               return names;
                             })
      .def_property_readonly("rules",
                             [](const Outline& outline) {
                               std::vector<std::string> rules;
                               for (const Element& element : outline.elements) rules.push_back(RuleName(element.fillRule));
                               return rules;
                             })
      .def_property_readonly("element_count",
                             [](const Outline& outline) { return std::max<size_t>(outline.elements.size(), 1); })
      .def("select", &SelectElements, py::arg("first"), py::arg("end"),
           "The contours of elements first ... end - 1, the elements renumbered from 0.");

  // No constructor is bound, so Python gets these objects from mesh_outline. The numbers passed to
  // ArrayOf are values per record: a vertex has 7 floats, which make the 28 bytes of an edge mesh
  // vertex, an outline position 3 and an edge 2.
  py::class_<cli::MeshResult>(m, "MeshResult", "A mesh as the pipeline made it.")
      .def_property_readonly("vertices", [](const cli::MeshResult& mesh) { return ArrayOf<float>(mesh.vertices, 7); })
      .def_property_readonly("edge_indices", [](const cli::MeshResult& mesh) { return VectorArray(mesh.edgeIndices); })
      .def_property_readonly("fill_indices", [](const cli::MeshResult& mesh) { return VectorArray(mesh.fillIndices); })
      .def_property_readonly("quad_corners", [](const cli::MeshResult& mesh) { return VectorArray(mesh.quadCorners); })
      .def_property_readonly("outline_positions",
                             [](const cli::MeshResult& mesh) { return ArrayOf<float>(mesh.outlines.positions, 3); })
      .def_property_readonly("outline_edges",
                             [](const cli::MeshResult& mesh) { return ArrayOf<int32_t>(mesh.outlines.edges, 2); })
      .def_readonly("shape_count", &cli::MeshResult::shapeCount)
      .def_readonly("closed_shape_count", &cli::MeshResult::closedShapeCount)
      .def_readonly("group_count", &cli::MeshResult::groupCount)
      .def_readonly("warnings", &cli::MeshResult::warnings)
      .def_readonly("failed_groups", &cli::MeshResult::failedGroups)
      .def(
          "write",
          [](const cli::MeshResult& mesh, const std::filesystem::path& path, bool separateBin, int imageSize,
             const std::string& name) {
            if (imageSize <= 0) throw py::value_error("image_size must be positive, not " + std::to_string(imageSize));
            cli::OutputOptions outputs;
            outputs.separateBuffer = separateBin;
            outputs.imageSize = imageSize;
            // extension() includes the dot, so "out.glb" gives ".glb" and substr(1) leaves "glb".
            // A path without an extension gives an empty string, on which substr(1) would throw
            // std::out_of_range; it starts at 0 instead. Case is not folded here.
            if (!cli::IsOutputFormat(path.extension().string().substr(path.has_extension() ? 1 : 0))) {
              throw py::value_error(path.string() + ": unknown output format, not one of gltf, glb, obj, svg, png");
            }
            std::vector<std::filesystem::path> written;
            std::string failure;
            {
              py::gil_scoped_release release;
              // Sits inside the release scope but outside the try, so it is still alive in the
              // handler and is destroyed before the GIL is taken back.
              cli::StagedFiles staged;
              try {
                cli::StageMeshFile(staged, path, mesh, name, outputs, written);
                // Reached only when StageMeshFile returned without throwing.
                staged.Commit();
              } catch (const std::runtime_error& error) {
                // Only the message is kept, because setting a Python error needs the GIL, which is
                // not held here. filesystem_error derives from runtime_error, so it lands here as
                // well.
                failure = error.what();
              }
            }
            // The GIL is held again, so the saved message can be raised as OSError;
            // error_already_set picks up the Python error that was just set.
            if (!failure.empty()) {
              PyErr_SetString(PyExc_OSError, failure.c_str());
              throw py::error_already_set();
            }
            return written;
          },
          py::arg("path"), py::arg("separate_bin") = false, py::arg("image_size") = 1024, py::arg("name") = "mesh");

  m.def(
      "mesh_outline",
      [](const Outline& outline, const std::string& source, bool fill, bool edges, bool clip, float offset,
         int threads) {
        cli::MeshOptions options;
        options.fill = fill;
        options.edges = edges;
        options.clip = clip;
        options.offsetDistance = offset;
        // Zero and negative thread counts mean one thread.
        options.threads = std::max(threads, 1);
        // MeshOutline needs somewhere to put its timings; they are dropped when the call returns.
        cli::KernelTimes times;
        // The result is still a C++ object when this guard ends, and pybind11 converts it to
        // Python after that, with the GIL held. If meshing throws, unwinding takes the GIL back
        // before the translator sets the error.
        py::gil_scoped_release release;
        return cli::MeshOutline(host::SharedLibrary(), outline, source, options, times);
      },
      py::arg("outline"), py::arg("source"), py::arg("fill"), py::arg("edges"), py::arg("clip"), py::arg("offset"),
      py::arg("threads") = 1);

  m.def(
      "read_outline",
      [](const std::string& path, std::optional<double> tolerance, int segments) {
        // A tolerance of None arrives as an empty optional and is passed on as such.
        cli::InputOptions options;
        options.tolerance = tolerance;
        options.segments = segments;
        py::gil_scoped_release release;
        // Only the outline is kept; the rest of the loaded input is discarded.
        return cli::LoadOutlineFile(path, options).outline;
      },
      py::arg("path"), py::arg("tolerance") = std::nullopt, py::arg("segments") = 0);

  m.def(
      "read_geojson_string",
      [](const std::string& text, const std::string& source) {
        // `text` and `source` are already C++ strings here, so parsing needs no Python object.
        py::gil_scoped_release release;
        return outline_input::ReadGeoJsonString(text, source);
      },
      py::arg("text"), py::arg("source"));

  m.def(
      "text_outline",
      [](const std::string& font, const std::string& text, std::optional<double> tolerance, int segments,
         bool fontUnits) {
        cli::InputOptions options;
        options.font = font;
        options.text = text;
        options.tolerance = tolerance;
        options.segments = segments;
        options.units = fontUnits ? outline_input::GlyphUnits::FontUnits : outline_input::GlyphUnits::Em;
        py::gil_scoped_release release;
        return cli::LoadFontInput(options).outline;
      },
      py::arg("font"), py::arg("text"), py::arg("tolerance") = std::nullopt, py::arg("segments") = 0,
      py::arg("font_units") = false);

  // Batch work as the tool does it: one input read, meshed and written
  // whole or not at all, the outcome as a dict.
  m.attr("OUTPUT_FORMATS") = py::tuple(py::cast(cli::kOutputFormats));
  m.def(
      "run_file",
      [](const std::string& path, const std::filesystem::path& folder, const std::string& stem,
         const std::vector<std::string>& formats) {
        return RunToFolder(
          path,
          [&] {
            // Runs inside RunToFolder with the GIL released. Capturing by reference works because
            // RunToFolder is called, and returns, while this function's arguments are alive.
            cli::LoadedInput loaded = cli::LoadOutlineFile(path, cli::InputOptions{});
            // Replaces whatever stem the loader chose, so the caller decides the output name.
            loaded.stem = stem;
            return loaded;
          },
          folder, formats);
      },
      py::arg("path"), py::arg("out_dir"), py::arg("stem"), py::arg("formats"));

  m.def(
      "run_outline",
      [](const Outline& outline, const std::string& source, const std::filesystem::path& folder,
         const std::string& stem, const std::vector<std::string>& formats) {
        return RunToFolder(
          source,
          [&] {
            // Does by hand what LoadOutlineFile does for run_file, since the outline is already in
            // memory.
            cli::LoadedInput loaded;
            loaded.source = source;
            loaded.stem = stem;
            loaded.outline = outline;
            // `flat` must come from the same outline as the field above. Converting inside the
            // lambda keeps this work, and an error from it, within RunOne.
            loaded.flat = cli::ToKernelOutlines(outline, source);
            return loaded;
          },
          folder, formats);
      },
      py::arg("outline"), py::arg("source"), py::arg("out_dir"), py::arg("stem"), py::arg("formats"));

  m.def(
      "expand_inputs",
      [](const std::vector<std::string>& arguments) {
        // ExpandInputs requires this flag, but Python gets only the expanded list.
        bool isBatch = false;
        try {
          return cli::ExpandInputs(arguments, isBatch);
        } catch (const std::runtime_error& error) {
          throw py::value_error(error.what());
        }
      },
      py::arg("arguments"));
  m.def("output_stems", &cli::OutputStems, py::arg("inputs"));

  // For the benchmark: the seconds one BuildInteriorMesh call takes through
  // the host's typed wrapper alone, averaged over `repeats` calls.
  m.def(
      "_time_interior_mesh",
      [](const py::handle& vertices, const py::handle& edges, int repeats) {
        // Both conversions read Python objects, so they come before the GIL is released, and
        // before the clock starts so that their cost is not measured.
        const auto records = Vertices(vertices);
        const auto outline = Edges(edges);
        py::gil_scoped_release release;
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < repeats; ++r) host::BuildInteriorMesh(host::SharedLibrary(), records, {}, outline);
        // With `repeats` of 0 or less the loop does not run, and the floor of 1 avoids dividing by
        // zero or by a negative number. For 4 calls taking 2 seconds in total the answer is 0.5.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / std::max(repeats, 1);
      },
      py::arg("vertices"), py::arg("edges"), py::arg("repeats"));
}

}  // namespace outlinemesh::python
