// The Python module "zelnor": zelnor.Detector on the detector core, the box
// record type and the result-file line format of zelnor-detect.
#include <cmath>
#include <cstdint>
#include <filesystem>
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
#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "detector/detection_box.h"
#include "base/parallel_for.h"
#include "output/annotation.h"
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


// Writes a shape the way Python prints a tuple, for the error messages below: a colour frame gives
// "(480, 640, 3)", a one-dimensional array gives "(5,)" with the trailing comma, and an array
// without dimensions gives "()".
std::string shape_text(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(array.shape(i));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// The frame as a C-contiguous uint8 array of H x W x 3 (BGR) or H x W (grey;
// H x W x 1 is taken as H x W), a copy when the given one is a strided view;
// throws TypeError or ValueError otherwise.
py::array_t<uint8_t, py::array::c_style> checked_frame(const py::object& object) {
    // The type test comes first because the steps below read dtype and shape directly. A list of
    // lists or None ends here with the name of its own type in the message; nothing is converted
    // to an array on the caller's behalf.
    if (!py::isinstance<py::array>(object)) {
        throw py::type_error("frame must be a NumPy array (H x W x 3 BGR or H x W grey, uint8), not " +
                             std::string(py::str(py::type::of(object).attr("__name__"))));
    }
    // Only another reference to the caller's array, so no pixel is copied while the checks run. A
    // copy, if one is needed at all, is made after they have passed.
    const auto array = py::reinterpret_borrow<py::array>(object);
    // By kind and size, not by identity: a dtype that crossed a pickle (a
    // frame sent to another process) is an equal but distinct object.
    if (array.dtype().kind() != 'u' || array.dtype().itemsize() != 1) {
        // uint16 arrives here through its item size of 2, int8 through its kind 'i' and bool
        // through its kind 'b'. Refusing them keeps ensure() below from quietly converting values
        // to 8 bits.
        throw py::type_error("frame must have dtype uint8 (as cv2.imread gives), not " +
                             std::string(py::str(array.dtype())));
    }
    // The ndim test must stand before shape(2), which throws for an array with fewer than three
    // dimensions. Shape (480, 640, 3) is colour, while (480, 3) is a grey frame three pixels wide.
    const bool colour = array.ndim() == 3 && array.shape(2) == 3;
    // With this and the line above, a result has two dimensions, or three with 1 or 3 samples per
    // pixel. Four-channel frames such as (480, 640, 4) match neither and are refused. The callers
    // rely on this when they choose between grey and colour.
    const bool grey = array.ndim() == 2 || (array.ndim() == 3 && array.shape(2) == 1);
    if (!colour && !grey) {
        throw py::value_error("frame must have shape (height, width, 3) with BGR samples or (height, width) "
                              "with grey ones, not " + shape_text(array));
    }
    if (array.shape(0) > std::numeric_limits<int>::max() ||
        array.shape(1) > std::numeric_limits<int>::max()) {
        // OpenCV counts rows and columns in int. Refusing longer sides here is what lets the
        // callers cast both to int without losing bits, and it happens before memory is spent on a
        // copy.
        throw py::value_error("frame is too large: " + shape_text(array));
    }
    // The copy of a strided or broadcast array may not fit in memory;
    // ensure() then gives an empty handle (and clears NumPy's error).
    py::array_t<uint8_t, py::array::c_style> frame = py::array_t<uint8_t, py::array::c_style>::ensure(array);
    if (!frame) {
        // The Python error has to be set before error_already_set is constructed, because that
        // object picks up the error pending at that moment.
        PyErr_SetString(PyExc_MemoryError, ("no memory for a contiguous copy of the frame " + shape_text(array)).c_str());
        throw py::error_already_set();
    }
    // When the given array already meets the layout, this is the very same Python object and not a
    // copy. draw_boxes() depends on that identity to tell whether drawing would reach the caller's
    // pixels.
    return frame;
}

// Turns the keyword arguments of one call into DetectOptions, or throws ValueError for the first
// value out of range. An optional argument left as None does not touch its field, so the default
// in DetectOptions holds. The detector's padding is not set here, since PythonDetector::detect()
// puts its own in.
zelnor::DetectOptions checked_options(double threshold, double offset, std::optional<int64_t> threads,
                                      std::optional<double> min_score, double min_height, double border, bool refine,
                                      std::optional<int64_t> max_memory) {
    const auto finite_float = [](double value, const char* name) {
        // Two tests are needed: isfinite() catches NaN and the infinities, and the comparison
        // catches doubles such as 1e39 that are finite but beyond the range of float, for which
        // the cast below would be undefined.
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
        // The count arrives as 64 bits so that a value such as 4294967297 is compared as it is and
        // refused. Narrowed to 32 bits first, it would turn into 1 and pass.
        if (*threads < 1 || *threads > zelnor::kMaxThreadCount) {
            throw py::value_error("threads must be from 1 to " + std::to_string(zelnor::kMaxThreadCount) +
                                  ", not " + std::to_string(*threads));
        }
        options.threads = static_cast<int32_t>(*threads);
    }
    if (min_score.has_value()) {
        // Only NaN is refused, since no score compares as greater than, equal to or less than it.
        // The infinities are let through, and the value stays a double, unlike threshold and
        // offset.
        if (std::isnan(*min_score)) throw py::value_error("min_score must be a number, not nan");
        options.min_score = *min_score;
    }
    options.refine = refine;
    if (max_memory.has_value()) {
        if (*max_memory < 0) {
            throw py::value_error("max_memory must be 0 (no limit) or more bytes, not " + std::to_string(*max_memory));
        }
        // 0 is passed on as an explicit "no limit", which differs from None: that leaves the field
        // at its default.
        options.max_memory = *max_memory;
    }
    // 0 (off) or a height in pixels from 10 to 1000, and a share from 0 to 1:
    // what zelnor-detect --min-height and --border take, in single precision
    // as it reads them.
    if (!(min_height == 0.0 || (min_height >= zelnor::kLowestMinHeight && min_height <= 1000.0))) {
        // The condition is a negated "is allowed" test so that NaN ends here too: each comparison
        // with NaN is false, so the negation is true. A test of the form "below the lowest or
        // above 1000" would let NaN through.
        throw py::value_error("min_height must be 0 (off) or a height in pixels from 10 to 1000, not " +
                              py::repr(py::float_(min_height)).cast<std::string>());
    }
    // Negated for the same reason as the height test, so NaN is refused along with -0.1 and 1.5,
    // while both ends, 0 and 1, are accepted.
    if (!(border >= 0.0 && border <= 1.0)) {
        throw py::value_error("border must be a share from 0 to 1, not " +
                              py::repr(py::float_(border)).cast<std::string>());
    }
    // The ranges were tested on the doubles as the caller gave them, and the narrowing to single
    // precision comes after that. A height of 1000.00001 is therefore refused, although it would
    // round to 1000 as a float.
    options.min_height = static_cast<float>(min_height);
    options.border = static_cast<float>(border);
    return options;
}

// Copies the boxes, in their order, into a new NumPy array that Python owns; no boxes give an
// array of length 0. It creates a Python object, so the caller must hold the interpreter lock.
py::array_t<DetectionBox> to_box_array(const std::vector<DetectionBox>& boxes) {
    // The element type must already be registered with NumPy, which the module's initialisation
    // does before it binds any function.
    py::array_t<DetectionBox> result(static_cast<py::ssize_t>(boxes.size()));
    auto out = result.mutable_unchecked<1>();
    for (size_t i = 0; i < boxes.size(); ++i) out(static_cast<py::ssize_t>(i)) = boxes[i];
    return result;
}

// Works in three stages: with the interpreter lock held it checks the options and the frame,
// without the lock it runs the detector on plain C++ data, and with the lock held again it builds
// the result array. Python objects may be created or changed only in the first and last stages.
py::array_t<DetectionBox> detect(const PythonDetector& detector, const py::object& frame_object,
                                 double threshold, double offset, std::optional<int64_t> threads,
                                 std::optional<double> min_score, double min_height, double border, bool refine,
                                 std::optional<int64_t> max_memory) {
    // Options are checked before the frame, so a bad value is reported without first paying for a
    // contiguous copy of a strided frame.
    const zelnor::DetectOptions options =
        checked_options(threshold, offset, threads, min_score, min_height, border, refine, max_memory);
    // This variable must outlive the detection, as it may be the sole owner of a contiguous copy.
    // The C order it guarantees matters as well: the Mat below is built without a row step, so
    // OpenCV takes each row to follow the previous one directly.
    const py::array_t<uint8_t, py::array::c_style> frame = checked_frame(frame_object);
    const int rows = static_cast<int>(frame.shape(0));
    const int cols = static_cast<int>(frame.shape(1));
    // The dimension count is tested first, because a two-dimensional frame has no shape(2) to
    // read.
    const bool grey = frame.ndim() == 2 || frame.shape(2) == 1;
    std::vector<DetectionBox> boxes;
    // A frame with no rows or no columns skips the detector and gives an empty box array, not an
    // error.
    if (rows > 0 && cols > 0) {
        // The Mat only borrows the array's pixels; frame keeps them alive.
        const cv::Mat pixels(rows, cols, grey ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(frame.data()));
        // Gives up the interpreter lock until the end of this block. The destructor takes it back
        // also when detect() throws, so the exception translator runs with the lock held, as it
        // must to set a Python error.
        py::gil_scoped_release unlocked;
        if (grey) {
            // Each grey sample as blue, green and red, as cv2.imread reads a
            // grey file in colour.
            cv::Mat image;
            // Allocates a second, three-channel image of the same size. If that fails, OpenCV
            // throws, and the module's translator turns the out-of-memory case into MemoryError.
            cv::cvtColor(pixels, image, cv::COLOR_GRAY2BGR);
            boxes = detector.detect(image, options);
        } else {
            boxes = detector.detect(pixels, options);
        }
    }
    // The block above has ended, so the lock is held again and a Python array may be created.
    return to_box_array(boxes);
}

// Draws the boxes into the frame itself, as zelnor-detect draws its
// annotated copies; the frame must be a writable C-contiguous uint8 H x W x 3
// array, since a converted copy would not be the caller's frame.
py::object draw_boxes(const py::object& frame_object, const py::array_t<DetectionBox, py::array::c_style | py::array::forcecast>& boxes,
                      const std::string& style, std::optional<int32_t> frame_number, double seconds) {
    // Checked before anything is drawn, so a misspelt style leaves the frame as it was. The choice
    // further down depends on this: there, whatever is not "dialog" counts as "readable".
    if (style != "readable" && style != "dialog") {
        throw py::value_error("style must be \"readable\" or \"dialog\", not \"" + style + "\"");
    }
    const py::array_t<uint8_t, py::array::c_style> checked = checked_frame(frame_object);
    // checked_frame() also accepts grey frames, which the detector can use but coloured boxes
    // cannot be drawn into, hence the narrower test here.
    if (checked.ndim() != 3 || checked.shape(2) != 3) {
        throw py::value_error("frame must have shape (height, width, 3) with BGR samples to draw into, not " +
                              shape_text(checked));
    }
    // If checked_frame() had to make a copy, it returned a different object, and drawing into that
    // would be lost to the caller. Writability is a separate question: a read-only array can be
    // contiguous and pass through as the same object.
    if (!checked.is(frame_object) || !checked.writeable()) {
        throw py::value_error("frame must be a writable C-contiguous array to draw into "
                              "(numpy.ascontiguousarray gives one)");
    }
    // Asking for a one-dimensional view makes pybind11 throw when the box array has another number
    // of dimensions, before any pixel changes.
    const auto view = boxes.unchecked<1>();
    std::vector<DetectionBox> list(static_cast<size_t>(view.shape(0)));
    for (py::ssize_t i = 0; i < view.shape(0); ++i) list[static_cast<size_t>(i)] = view(i);
    const int rows = static_cast<int>(checked.shape(0));
    const int cols = static_cast<int>(checked.shape(1));
    if (rows > 0 && cols > 0) {
        // Wraps the caller's own pixels without copying, so what is drawn appears in the NumPy
        // array at once. The const_cast is permissible only because writeable() was tested above.
        cv::Mat image(rows, cols, CV_8UC3, const_cast<uint8_t*>(checked.data()));
        std::optional<zelnor::FrameCaption> caption;
        // The caption depends on frame_number alone. Without one, seconds is ignored and no
        // caption is drawn, even if a time was given.
        if (frame_number.has_value()) caption = zelnor::FrameCaption{*frame_number, seconds};
        zelnor::draw_annotation(image, list,
                                style == "dialog" ? zelnor::AnnotationStyle::dialog : zelnor::AnnotationStyle::readable,
                                caption);
    }
    // The same object that came in, with one more reference, so calls can be chained. An empty
    // frame is returned untouched.
    return frame_object;
}

// The module's own folder, so that an installed module finds the model of
// its own installation wherever that was put.
zelnor::ModelAnchor module_anchor() {
    // Asks the dynamic loader which file holds an address inside this library. The static marker
    // supplies such an address, and dli_fname is then the path of the extension module itself, not
    // of the Python executable.
    Dl_info info{};
    static const int marker = 0;
    if (dladdr(&marker, &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string file = info.dli_fname;
    const size_t slash = file.find_last_of('/');
    // A bare file name has no folder to start from, so an empty anchor is returned, as when the
    // loader knows no file.
    if (slash == std::string::npos) return {};
    // Pairs the module's folder with the relative way fixed at build time. For a module at
    // /a/b/_zelnor.so the folder is "/a/b", without a final slash.
    return {file.substr(0, slash), ZELNOR_PYTHON_TO_MODEL_DIR};
}

// Looks the path up anew on each call. Both Detector() without a path and the Python function of
// the same name come here, so they agree on the file.
std::string shipped_model_path() {
    // An empty result means that no candidate was found. Otherwise the path is tidied as text
    // alone: /a/lib/py/../../share/x becomes /a/share/x, without asking the file system or
    // following symbolic links.
    const std::string found = zelnor::find_default_model(module_anchor(), zelnor::kShippedSetFile);
    // Without the "../" steps from the module's folder to the model folder.
    if (!found.empty()) return std::filesystem::path(found).lexically_normal().string();
    std::string places;
    // Uses the same anchor and file name as the search above, so the message names the places
    // belonging to that search.
    for (const std::string& candidate : zelnor::default_model_candidates(module_anchor(), zelnor::kShippedSetFile)) {
        places += "\n  " + candidate;
    }
    // Thrown as ModelRefused so that Python sees zelnor.ModelError, the same type as for a model
    // file that the loader refuses.
    throw ModelRefused("no shipped model found; looked for:" + places +
                       "\npass a model file: zelnor.Detector(\"model.txt\")");
}

// One result-file line per box, each ending with a line end; frame None
// gives the five-field form of a still image.
std::string format_result_lines(const py::array_t<DetectionBox, py::array::c_style>& boxes,
                                std::optional<int> frame) {
    // Tested here to give a clear message; the view below would otherwise refuse the array with
    // pybind11's own wording.
    if (boxes.ndim() != 1) throw py::value_error("boxes must be a one-dimensional box array");
    if (frame.has_value() && *frame < 0) throw py::value_error("frame numbers start at 1");
    const auto view = boxes.unchecked<1>();
    std::string text;
    for (py::ssize_t i = 0; i < view.shape(0); ++i) {
        // -1 tells format_result_line() that there is no frame number. The check above keeps
        // negative numbers out, so a caller's number cannot be mistaken for that marker.
        text += zelnor::format_result_line(view(i), frame.value_or(-1));
        text += '\n';
    }
    return text;
}

// A model path as str, bytes or os.PathLike (pathlib.Path), as open() takes it.
std::string path_text(const py::object& path) {
    // os.fspath() raises TypeError for anything that is not str, bytes or a path object, so an
    // integer is not taken for a file descriptor as open() would. os.fsdecode() then turns bytes
    // into str with the file system's encoding.
    const py::module_ os = py::module_::import("os");
    return os.attr("fsdecode")(os.attr("fspath")(path)).cast<std::string>();
}

// Keeps "not given" apart from (0, 0): the first leaves each model its own padding, the second
// switches padding off for all of them. The range is not tested here, because it depends on the
// models' windows.
std::optional<zelnor::LevelPadding> level_padding(const std::optional<std::pair<int32_t, int32_t>>& padding) {
    if (!padding) return std::nullopt;
    return zelnor::LevelPadding{padding->first, padding->second};
}

// A Python tuple of each item converted.
template <typename Items, typename Convert>
py::tuple tuple_of(const Items& items, Convert convert) {
    // Collected in a list first, because a Python tuple cannot grow. The order of the items is
    // kept, which lets model_paths, score_scales and paddings be matched by index.
    py::list list;
    for (const auto& item : items) list.append(convert(item));
    return py::tuple(list);
}

// The reverse of level_padding(): an unset padding becomes None and not (0, 0), so a pickled
// detector comes back with the same meaning.
py::object padding_object(const std::optional<zelnor::LevelPadding>& padding) {
    return padding ? py::object(py::make_tuple(padding->cells_x, padding->cells_y)) : py::none();
}

// What a pickled Detector carries: every file's text (the receiving side
// need not see the files), the path it loaded and the padding given (None:
// each model's own). A single model is state version 1, (1, model bytes,
// path, padding); a set version 2, (2, set file bytes, set path, (model
// bytes, ...), padding). The options are per call and travel with the calls
// themselves.
py::tuple detector_state(const PythonDetector& detector) {
    // An empty set text is the mark of a single model, and its one file is then the front of
    // model_files().
    if (detector.set_text().empty()) {
        return py::make_tuple(1, py::bytes(detector.model_files().front().text), detector.model_path(),
                              padding_object(detector.padding()));
    }
    // Bytes and not str, so that the texts travel unchanged whatever their encoding. The set file
    // does not carry its models' texts, so they go along in the set's order, which from_set_text()
    // expects.
    const py::tuple members =
        tuple_of(detector.model_files(), [](const ModelFile& file) { return py::bytes(file.text); });
    return py::make_tuple(2, py::bytes(detector.set_text()), detector.model_path(), members,
                          padding_object(detector.padding()));
}

// Rebuilds a detector from the tuple that detector_state() made, without opening the recorded
// path. The number of entries and their types are checked before use, so a tuple of another form
// gives a Python error that names the problem.
std::unique_ptr<PythonDetector> detector_from_state(const py::tuple& state) {
    // An empty tuple or a first entry that is not an integer counts as version 0, which matches
    // neither layout and is refused by the next test.
    const int version = !state.empty() && py::isinstance<py::int_>(state[0]) ? state[0].cast<int>() : 0;
    if (!((version == 1 && state.size() == 4) || (version == 2 && state.size() == 5))) {
        throw py::value_error("not the state of a zelnor.Detector of this version");
    }
    if (!py::isinstance<py::bytes>(state[1]) || !py::isinstance<py::str>(state[2])) {
        throw py::type_error("a zelnor.Detector state holds the model's bytes and its path");
    }
    // The padding is the last entry in both layouts, index 3 of 4 for a single model and index 4
    // of 5 for a set, so one expression reads both.
    const std::optional<zelnor::LevelPadding> padding =
        level_padding(state[state.size() - 1].cast<std::optional<std::pair<int32_t, int32_t>>>());
    if (version == 1) {
        return PythonDetector::from_model_text(state[1].cast<std::string>(), state[2].cast<std::string>(), padding);
    }
    // Only version 2 gets this far. In version 1 the same index holds the padding, so the test
    // must not be moved above the return for single models.
    if (!py::isinstance<py::tuple>(state[3])) {
        throw py::type_error("a zelnor.Detector state of a set holds a tuple of its models' bytes");
    }
    std::vector<std::string> members;
    for (const py::handle member : state[3].cast<py::tuple>()) {
        if (!py::isinstance<py::bytes>(member)) {
            throw py::type_error("a zelnor.Detector state of a set holds a tuple of its models' bytes");
        }
        // Copies the bytes unchanged and in order; the position in this vector decides which model
        // of the set a text belongs to.
        members.push_back(member.cast<std::string>());
    }
    return PythonDetector::from_set_text(state[1].cast<std::string>(), state[2].cast<std::string>(), members,
                                         padding);
}

}  // namespace
}  // namespace zelnor_python

// The name must match the file name of the built extension, since Python derives from it the
// initialisation function it looks for.
PYBIND11_MODULE(_zelnor, module) {
    using namespace zelnor_python;
    // Has to come before any use of DetectionBox as a NumPy type, including box_dtype below;
    // pybind11 cannot describe an unregistered struct. The names listed become the field names
    // that Python code sees.
    PYBIND11_NUMPY_DTYPE(DetectionBox, left, top, width, height, score);
    module.doc() = "The compiled part of the Python module zelnor; import zelnor instead.";

    py::object value_error = py::module_::import("builtins").attr("ValueError");
    // Static because the translator below is a lambda without captures and can reach the exception
    // type only through a variable that lives on after this function returns.
    static py::exception<ModelRefused> model_error(module, "ModelError", value_error.ptr());
    model_error.doc() = "A model or model set file the loader refuses (malformed, without trees, not a "
                        "regular file, a set naming a model it refuses); a ValueError whose text is the "
                        "loader's reason.";
    // pybind11 hands the exception over by value.
    py::register_exception_translator([](std::exception_ptr pending) {  // NOLINT(performance-unnecessary-value-param)
        // Rethrowing is the way to learn the type behind an exception_ptr. An exception that no
        // clause here catches leaves the lambda, and pybind11 passes it to the translators
        // registered earlier; that is how std::invalid_argument from a bad padding becomes
        // ValueError.
        try {
            if (pending) std::rethrow_exception(pending);
        } catch (const ModelUnreadable& error) {
            // PyErr_SetFromErrnoWithFilename() reads the global errno, which other calls may have
            // changed since the file failed to open, so the saved number is put back immediately
            // before. Python then picks the subclass: ENOENT gives FileNotFoundError, EACCES gives
            // PermissionError.
            errno = error.error_number;
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, error.what());
        } catch (const ModelRefused& error) {
            model_error(error.what());
        } catch (const zelnor::Error& error) {
            // A detection that ran out of memory or would need more than
            // max_memory, a frame too large to scan or values it cannot run
            // with.
            const bool memory = error.kind() == zelnor::ErrorKind::out_of_memory ||
                                error.kind() == zelnor::ErrorKind::over_budget;
            // Two kinds become MemoryError and two become ValueError; any other kind becomes
            // RuntimeError.
            PyErr_SetString(memory ? PyExc_MemoryError
                            : error.kind() == zelnor::ErrorKind::frame_too_large ||
                                      error.kind() == zelnor::ErrorKind::invalid_options
                                ? PyExc_ValueError
                                                                                 : PyExc_RuntimeError,
                            error.what());
        } catch (const cv::Exception& error) {
            // OpenCV's own allocations (a frame copy, a resized level).
            if (error.code != cv::Error::StsNoMem) throw;
            // Other OpenCV errors were rethrown on the line above and end up as RuntimeError
            // through pybind11's own translator, so only a failed allocation gets this message.
            PyErr_SetString(PyExc_MemoryError, zelnor::kOutOfMemoryMessage);
        }
    });

    module.attr("__version__") = ZELNOR_VERSION;
    module.attr("box_dtype") = py::dtype::of<DetectionBox>();
    module.attr("RESULT_FILE_NAME") = zelnor::kResultFileName;

    // No holder type is named, so pybind11 uses std::unique_ptr. That matches what load() and the
    // unpickling function return, and the Python object takes over ownership.
    py::class_<PythonDetector>(module, "Detector", R"doc(
A pedestrian detector: one model, or a set of models that detect together.

Detector(model_path=None, padding=None, plain=False) loads a model file or
a model set file (str, bytes or pathlib.Path; a set file's first line is
"zelnor-model-set" and it names its model files, relative to its own
folder, with their score scales), by default the set shipped with Zelnor:
the 32x64 model for people of every height and the 64x128 model for tall
ones, scanning one pyramid, their boxes through one threshold, each
model's own suppression and one more. A path
that names nothing raises FileNotFoundError; a file the loader refuses
(unreadable, not a regular file, malformed, without trees, or a set whose
lines or models are refused) raises zelnor.ModelError (a ValueError) with
the loader's reason. padding (columns, rows) pads every pyramid level with
cells of zeros as zelnor-detect --padding does (by default each model's
own, what its file declares: (2, 2) for the shipped models, none for a file
that declares nothing; (0, 0) for none); a given padding applies to every
model, and one beyond a model's window less one cell ((7, 15) for 32x64)
raises ValueError.

plain=True is the plain detector, as zelnor-detect --plain: the first
model of the set alone (the shipped 32x64 model by default; a model file
itself) at its own scores, without padding, so the boxes of
Detector("<models>/pedestrian.txt", padding=(0, 0)). It takes no padding
(ValueError); refinement stays off unless a call asks for it.

A Detector can be pickled (for multiprocessing and Dask workers): it
carries the bytes of every file it uses and the padding, so the receiving
side needs no model file. One Detector may be used from many threads at
once.
)doc")
        .def(py::init([](const py::object& model_path, std::optional<std::pair<int32_t, int32_t>> padding,
                         bool plain) {
                 // None is replaced here and not by a default argument, so the shipped set is
                 // searched for when a detector is made and not when the module is imported. A
                 // missing set then fails that one call and not the import.
                 return PythonDetector::load(model_path.is_none() ? shipped_model_path() : path_text(model_path),
                                             level_padding(padding), plain);
             }),
             py::arg("model_path") = py::none(), py::arg("padding") = py::none(), py::arg("plain") = false)
        .def_property_readonly("model_path", &PythonDetector::model_path,
                               "The file that was loaded: the set file or the model file; for plain=True the "
                               "model in use (for an unpickled detector: where the pickled one loaded it from).")
        .def_property_readonly(
            "model_paths",
            [](const PythonDetector& detector) {
                return tuple_of(detector.model_files(), [](const ModelFile& file) { return file.path; });
            },
            "The model files in use, in the set's order (one for a single model).")
        .def_property_readonly(
            "score_scales",
            [](const PythonDetector& detector) {
                return tuple_of(detector.model_set().members(),
                                [](const zelnor::ModelSet::Member& member) { return member.score_scale; });
            },
            "What each model's scores are multiplied by, in the order of model_paths (1.0 for a single model).")
        .def_property_readonly(
            "paddings",
            [](const PythonDetector& detector) {
                return tuple_of(detector.paddings_in_use(), [](const zelnor::LevelPadding& padding) {
                    return py::make_tuple(padding.cells_x, padding.cells_y);
                });
            },
            "The padding (columns, rows) in cells that detections use with each model, in the order of "
            "model_paths.")
        .def_property_readonly(
            "padding",
            [](const PythonDetector& detector) -> py::object {
                // Compares each model's padding with the first one: (2, 2) and (2, 2) give (2, 2),
                // while (2, 2) and (0, 0) give None. The final return reads the first entry, so
                // there must be at least one model.
                const std::vector<zelnor::LevelPadding> paddings = detector.paddings_in_use();
                for (const zelnor::LevelPadding& padding : paddings) {
                    if (padding.cells_x != paddings.front().cells_x || padding.cells_y != paddings.front().cells_y) {
                        return py::none();
                    }
                }
                return py::make_tuple(paddings.front().cells_x, paddings.front().cells_y);
            },
            "The padding (columns, rows) in cells that detections use with every model: the one given to the "
            "constructor, else the models' own; None when the models' own differ (see paddings).")
        .def("detect", &detect, py::arg("frame"), py::arg("threshold") = 0.0, py::arg("offset") = 0.0,
             py::arg("threads") = py::none(), py::arg("min_score") = py::none(), py::arg("min_height") = 0.0,
             py::arg("border") = 0.0, py::arg("refine") = false, py::arg("max_memory") = py::none(), R"doc(
Finds the people in one frame.

frame: NumPy uint8 array of shape (height, width, 3), BGR (as cv2.imread and
cv2.VideoCapture.read give), or (height, width) grey (as cv2.imread with
cv2.IMREAD_GRAYSCALE gives), taken as the colour frame with each grey sample
in blue, green and red; strided views are copied first.
threshold: cascade threshold (zelnor-detect --threshold); for a set, on the
common scale (each model's scores times its score scale).
offset: added to every node value (zelnor-detect --offset).
threads: threads for this call (default: every hardware thread); the boxes
are the same for every value.
min_score: keep only the boxes scoring at least this (zelnor-detect
--min-score); for fewer, surer boxes raise it rather than the threshold.
min_height: also find people down to this many pixels tall by enlarging the
frame first (zelnor-detect --min-height; 0, the default, enlarges nothing).
border: repeat the frame's edge pixels around it, this share of its height
above and below and of its width left and right (zelnor-detect --border,
from 0 to 1; default 0).
refine: replace each box by the score-weighted mean of itself and the boxes
it suppressed, weights being the scores less the threshold
(zelnor-detect --refine); off by default.
max_memory: the most bytes the detection may need (zelnor-detect
--max-memory); a frame whose estimate is more raises MemoryError before
anything is allocated. Default: half of the machine's memory; 0: no limit.

Returns a structured array of dtype zelnor.box_dtype (fields left, top,
width, height as int32 and score as float64), highest score first; the same
boxes zelnor-detect writes for the frame. The interpreter lock is released
while it runs; calls from several threads run side by side whatever their
values. Raises MemoryError when the detection (or the contiguous copy of a
strided frame) runs out of memory or would need more than max_memory, and
ValueError for a frame too large to scan.
)doc")
        .def(py::pickle(&detector_state, &detector_from_state))
        .def("__repr__", [](const PythonDetector& detector) {
            // The call that makes this detector (the plain one is its model
            // with padding (0, 0)).
            const std::optional<zelnor::LevelPadding>& padding = detector.padding();
            // repr() of the path adds the quotes and escapes, giving for example
            // zelnor.Detector('/m/a.txt', padding=(2, 2)). A padding that was not given is left
            // out, so that running the text again also leaves each model its own.
            return "zelnor.Detector(" + std::string(py::repr(py::str(detector.model_path()))) +
                   (padding ? ", padding=" + std::string(py::repr(padding_object(padding))) : std::string()) + ")";
        });

    module.def("shipped_model_path", &shipped_model_path,
               "Path of the model set Detector() loads when no path is given.");
    module.def(
        "result_file_names",
        [](const std::vector<std::string>& inputs) {
            // All inputs must be passed in one call: names are made unique among them, and the
            // number of inputs also goes into each result name. Asking for one input at a time can
            // therefore give other names than a joint run.
            std::vector<std::string> names = zelnor::unique_input_names(inputs);
            for (std::string& name : names) name = zelnor::result_file_name(name, inputs.size());
            return names;
        },
        py::arg("inputs"),
        "The result file name zelnor-detect gives each of these inputs when they run together.");
    module.def("draw_boxes", &draw_boxes, py::arg("frame"), py::arg("boxes"), py::arg("style") = "readable",
               py::arg("frame_number") = py::none(), py::arg("seconds") = 0.0, R"doc(
Draws boxes into the frame as zelnor-detect --annotate draws its copies and
returns the frame.

frame: writable C-contiguous NumPy uint8 array (height, width, 3), BGR; it is
drawn into, not copied.
boxes: what Detector.detect returns (an array of zelnor.box_dtype).
style: "readable" (default): each score "%.4f" on a tag of the box colour,
inside the frame and clear of the other labels; "dialog": exactly as the
desktop application draws (red text above each box).
frame_number, seconds: for a video frame, also its label ("# 00001") and
the detection time ("0.1234 s") at the top left, as on annotated videos.
)doc");
    module.def("format_result_lines", &format_result_lines, py::arg("boxes"),
               py::arg("frame") = py::none(), R"doc(
The lines zelnor-detect writes to its result file for these boxes:
"left,top,width,height,score" for a still image (frame None) or
"frame,left,top,width,height,score" for a video frame (numbered from 1),
each ending with a line end.
)doc");
}
