// The Python module "zelnor": zelnor.Detector on the detector core, the box
// record type and the result-file line format of zelnor-detect.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <opencv2/core.hpp>

#include "base/error.h"
#include "detector/detection_box.h"
#include "base/parallel_for.h"
#include "output/result_file.h"
#include "python/python_detector.h"
#include "cli/default_model.h"
#include "cli/output_naming.h"
#include "zelnor_version.h"

#ifndef ZELNOR_PYTHON_TO_MODEL_DIR
#error "the build must give the way from the installed module to the installed model folder"
#endif

namespace py = pybind11;
using zelnor::DetectionBox;

namespace zelnor_python {
namespace {


std::string shape_text(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(array.shape(i));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// The frame as a C-contiguous uint8 H x W x 3 array (a copy when the given
// one is a strided view); throws TypeError or ValueError otherwise.
py::array_t<uint8_t, py::array::c_style> checked_frame(const py::object& object) {
    if (!py::isinstance<py::array>(object)) {
        throw py::type_error("frame must be a NumPy array (H x W x 3, uint8, BGR), not " +
                             std::string(py::str(py::type::of(object).attr("__name__"))));
    }
    const auto array = py::reinterpret_borrow<py::array>(object);
    if (!array.dtype().is(py::dtype::of<uint8_t>())) {
        throw py::type_error("frame must have dtype uint8 (as cv2.imread gives), not " +
                             std::string(py::str(array.dtype())));
    }
    if (array.ndim() != 3 || array.shape(2) != 3) {
        throw py::value_error("frame must have shape (height, width, 3) with BGR samples, not " +
                              shape_text(array));
    }
    if (array.shape(0) > std::numeric_limits<int>::max() ||
        array.shape(1) > std::numeric_limits<int>::max()) {
        throw py::value_error("frame is too large: " + shape_text(array));
    }
    return py::array_t<uint8_t, py::array::c_style>::ensure(array);
}

zelnor::DetectOptions checked_options(double threshold, double offset, std::optional<int64_t> threads,
                                      std::optional<double> min_score) {
    const auto finite_float = [](double value, const char* name) {
        if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
            throw py::value_error(std::string(name) +
                                  " must be a finite single-precision number, not " +
                                  std::to_string(value));
        }
        return static_cast<float>(value);
    };
    zelnor::DetectOptions options;
    options.threshold = finite_float(threshold, "threshold");
    options.offset = finite_float(offset, "offset");
    if (threads.has_value()) {
        if (*threads < 1 || *threads > zelnor::kMaxThreadCount) {
            throw py::value_error("threads must be from 1 to " + std::to_string(zelnor::kMaxThreadCount) +
                                  ", not " + std::to_string(*threads));
        }
        options.threads = static_cast<int32_t>(*threads);
    }
    if (min_score.has_value()) {
        if (std::isnan(*min_score)) throw py::value_error("min_score must be a number, not nan");
        options.min_score = *min_score;
    }
    return options;
}

py::array_t<DetectionBox> to_box_array(const std::vector<DetectionBox>& boxes) {
    py::array_t<DetectionBox> result(static_cast<py::ssize_t>(boxes.size()));
    auto out = result.mutable_unchecked<1>();
    for (size_t i = 0; i < boxes.size(); ++i) out(static_cast<py::ssize_t>(i)) = boxes[i];
    return result;
}

py::array_t<DetectionBox> detect(const PythonDetector& detector, const py::object& frame_object,
                                 double threshold, double offset,
                                 std::optional<int64_t> threads, std::optional<double> min_score) {
    const zelnor::DetectOptions options = checked_options(threshold, offset, threads, min_score);
    const py::array_t<uint8_t, py::array::c_style> frame = checked_frame(frame_object);
    const int rows = static_cast<int>(frame.shape(0));
    const int cols = static_cast<int>(frame.shape(1));
    std::vector<DetectionBox> boxes;
    if (rows > 0 && cols > 0) {
        // The Mat only borrows the array's pixels; frame keeps them alive.
        const cv::Mat image(rows, cols, CV_8UC3, const_cast<uint8_t*>(frame.data()));
        py::gil_scoped_release unlocked;
        boxes = detector.detect(image, options);
    }
    return to_box_array(boxes);
}

// The module's own folder, so that an installed module finds the model of
// its own installation wherever that was put.
zelnor::ModelAnchor module_anchor() {
    Dl_info info{};
    static const int marker = 0;
    if (dladdr(&marker, &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string file = info.dli_fname;
    const size_t slash = file.find_last_of('/');
    if (slash == std::string::npos) return {};
    return {file.substr(0, slash), ZELNOR_PYTHON_TO_MODEL_DIR};
}

std::string shipped_model_path() {
    std::string found = zelnor::find_default_model(module_anchor());
    if (!found.empty()) return found;
    std::string places;
    for (const std::string& candidate : zelnor::default_model_candidates(module_anchor())) {
        places += "\n  " + candidate;
    }
    throw ModelRefused("no shipped model found; looked for:" + places +
                       "\npass a model file: zelnor.Detector(\"model.txt\")");
}

// One result-file line per box, each ending with a line end; frame None
// gives the five-field form of a still image.
std::string format_result_lines(const py::array_t<DetectionBox, py::array::c_style>& boxes,
                                std::optional<int> frame) {
    if (boxes.ndim() != 1) throw py::value_error("boxes must be a one-dimensional box array");
    if (frame.has_value() && *frame < 0) throw py::value_error("frame numbers start at 1");
    const auto view = boxes.unchecked<1>();
    std::string text;
    for (py::ssize_t i = 0; i < view.shape(0); ++i) {
        text += zelnor::format_result_line(view(i), frame.value_or(-1));
        text += '\n';
    }
    return text;
}

}  // namespace
}  // namespace zelnor_python

PYBIND11_MODULE(zelnor, module) {
    using namespace zelnor_python;
    PYBIND11_NUMPY_DTYPE(DetectionBox, left, top, width, height, score);
    module.doc() = "Pedestrian detection on NumPy frames (8-bit BGR, as cv2.imread gives).";

    py::object value_error = py::module_::import("builtins").attr("ValueError");
    static py::exception<ModelRefused> model_error(module, "ModelError", value_error.ptr());
    // pybind11 hands the exception over by value.
    py::register_exception_translator([](std::exception_ptr pending) {  // NOLINT(performance-unnecessary-value-param)
        try {
            if (pending) std::rethrow_exception(pending);
        } catch (const ModelUnreadable& error) {
            errno = error.error_number;
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, error.what());
        } catch (const ModelRefused& error) {
            model_error(error.what());
        } catch (const zelnor::Error& error) {
            // A detection that ran out of memory, a frame too large to scan
            // or values it cannot run with.
            PyErr_SetString(error.kind() == zelnor::ErrorKind::out_of_memory ? PyExc_MemoryError
                            : error.kind() == zelnor::ErrorKind::frame_too_large ||
                                      error.kind() == zelnor::ErrorKind::invalid_options
                                ? PyExc_ValueError
                                                                                 : PyExc_RuntimeError,
                            error.what());
        } catch (const cv::Exception& error) {
            // OpenCV's own allocations (a frame copy, a resized level).
            if (error.code != cv::Error::StsNoMem) throw;
            PyErr_SetString(PyExc_MemoryError, zelnor::kOutOfMemoryMessage);
        }
    });

    module.attr("__version__") = ZELNOR_VERSION;
    module.attr("box_dtype") = py::dtype::of<DetectionBox>();
    module.attr("RESULT_FILE_NAME") = zelnor::kResultFileName;

    py::class_<PythonDetector>(module, "Detector", R"doc(
A pedestrian detector with one loaded model.

Detector(model_path=None, padding=None) loads the model file, or the model
shipped with Zelnor when no path is given. A path that names nothing raises
FileNotFoundError; a file the loader refuses (unreadable, not a regular
file, malformed, without trees) raises zelnor.ModelError (a ValueError)
with the loader's reason. padding (columns, rows) pads every pyramid level
with cells of zeros as zelnor-detect --padding does (by default what the
model file declares: (2, 2) for the shipped models, none for a file that
declares nothing; (0, 0) for none); beyond the model's window less one cell
((7, 15) for 32x64) it raises ValueError.
)doc")
        .def(py::init([](std::optional<std::string> model_path,
                         std::optional<std::pair<int32_t, int32_t>> padding) {
                 std::optional<zelnor::LevelPadding> cells;
                 if (padding) cells = zelnor::LevelPadding{padding->first, padding->second};
                 return std::make_unique<PythonDetector>(
                     model_path.has_value() ? *model_path : shipped_model_path(), cells);
             }),
             py::arg("model_path") = py::none(), py::arg("padding") = py::none())
        .def_property_readonly("model_path", &PythonDetector::model_path,
                               "The model file that was loaded.")
        .def("detect", &detect, py::arg("frame"), py::arg("threshold") = 0.0,
             py::arg("offset") = 0.0, py::arg("threads") = py::none(), py::arg("min_score") = py::none(), R"doc(
Finds the people in one frame.

frame: NumPy uint8 array of shape (height, width, 3), BGR (as cv2.imread and
cv2.VideoCapture.read give); strided views are copied first.
threshold: cascade threshold (zelnor-detect --threshold).
offset: added to every node value (zelnor-detect --offset).
threads: threads for this call (default: every hardware thread); the boxes
are the same for every value.
min_score: keep only the boxes scoring at least this (zelnor-detect
--min-score); for fewer, surer boxes raise it rather than the threshold.

Returns a structured array of dtype zelnor.box_dtype (fields left, top,
width, height as int32 and score as float64), highest score first; the same
boxes zelnor-detect writes for the frame. The interpreter lock is released
while it runs; calls from several threads run side by side whatever their
values. Raises MemoryError when the detection runs out of memory and
ValueError for a frame too large to scan.
)doc")
        .def("__repr__", [](const PythonDetector& detector) {
            return "zelnor.Detector(" + std::string(py::repr(py::str(detector.model_path()))) + ")";
        });

    module.def("shipped_model_path", &shipped_model_path,
               "Path of the model Detector() loads when no path is given.");
    module.def(
        "result_file_names",
        [](const std::vector<std::string>& inputs) {
            std::vector<std::string> names = zelnor::unique_input_names(inputs);
            for (std::string& name : names) name = zelnor::result_file_name(name, inputs.size());
            return names;
        },
        py::arg("inputs"),
        "The result file name zelnor-detect gives each of these inputs when they run together.");
    module.def("format_result_lines", &format_result_lines, py::arg("boxes"),
               py::arg("frame") = py::none(), R"doc(
The lines zelnor-detect writes to its result file for these boxes:
"left,top,width,height,score" for a still image (frame None) or
"frame,left,top,width,height,score" for a video frame (numbered from 1),
each ending with a line end.
)doc");
}
