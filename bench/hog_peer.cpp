// zelnor-hog-peer: a peer detector to compare Zelnor with, run over images
// or a range of video frames: OpenCV's HOG people detector (the default
// people detector, detectMultiScale with OpenCV's default parameters) or
// OpenCV's DPM cascade with a person model (cv::dpm::DPMDetector, by default
// with the inriaperson.xml that Debian's opencv-doc package ships), or a
// Zelnor model or model set itself (through zelnor::detect(ModelSet), as
// zelnor-detect detects), so that all are timed the same way.
// Writes the evaluator's detection CSV (source,frame,left,top,width,height,
// score; 0-based frames, sources relative to the CSV's folder, score = the
// weight detectMultiScale returns or the DPM score; HOG box heights scaled
// from the window to the person inside it, about the centre) and reports
// the mean wall-clock time of the detection step per frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dpm.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "base/error.h"
#include "detector/model_set.h"
#include "cli/help_request.h"
#include "cli/option_parser.h"

namespace fs = std::filesystem;

#ifndef DEFAULT_DPM_MODEL
#define DEFAULT_DPM_MODEL "/usr/share/doc/opencv-doc/examples/dpm/data/inriaperson.xml"
#endif

namespace {

const char* const kUsage =
    "usage: zelnor-hog-peer --output DETECTIONS.csv [--detector hog|dpm|zelnor] [--model FILE]\n"
    "                       [--first FRAME] [--last FRAME] [--threads N] [--upscale FACTOR]\n"
    "                       [--box-scale FACTOR] INPUT...\n"
    "\n"
    "  INPUT        still images or videos\n"
    "  --detector   hog (default): OpenCV's default HOG people detector; dpm: OpenCV's DPM\n"
    "               cascade with a person model; zelnor: a Zelnor model or model set at\n"
    "               threshold 0, offset 0 and the padding each model file declares\n"
    "               (zelnor-detect's defaults)\n"
    "  --model      the DPM model (default " DEFAULT_DPM_MODEL ",\n"
    "               from Debian's opencv-doc package) or the Zelnor model or model set file\n"
    "               (default models/pedestrian.txt)\n"
    "  --output     the detection CSV to write (source,frame,left,top,width,height,score)\n"
    "  --first      first video frame to run on, 0-based (default 0)\n"
    "  --last       last video frame to run on, inclusive (default: the end)\n"
    "  --threads    OpenCV worker threads (default: OpenCV's own choice; 1 measures one core)\n"
    "  --upscale    enlarge every frame by this factor before detection and map the boxes\n"
    "               back (default 1: the frame as it is; HOG finds no one under 128 px)\n"
    "  --box-scale  scale each box's height about its centre before writing (HOG's default\n"
    "               0.78125 = 100/128: the person inside the 64x128 window, as pedestrian\n"
    "               benchmarks treat this detector; 1: the window as OpenCV returns it;\n"
    "               DPM's default 1: its boxes already frame the person)\n";

enum class PeerKind { hog, dpm, zelnor };

struct Options {
    std::string output;
    PeerKind kind = PeerKind::hog;
    std::string model;  // empty: the default of the detector
    bool box_scale_given = false;
    long long first = 0;
    long long last = -1;  // -1: to the end
    int threads = -1;     // -1: OpenCV's default
    double upscale = 1.0;
    // The default people detector was trained on 64x128 windows around
    // people about 100 px tall; its boxes are the windows.
    double box_scale = 100.0 / 128.0;
    std::vector<std::string> inputs;
};

bool parse_options(int argc, char** argv, Options& options, std::string& error) {
    const zelnor::SplitArguments split = zelnor::split_options(
        std::vector<std::string>(argv + 1, argv + argc),
        zelnor::value_options({"--output", "--first", "--last", "--threads", "--upscale", "--detector", "--model",
                               "--box-scale"}));
    if (!split.error.empty()) {
        error = split.error;
        return false;
    }
    options.inputs = split.operands;
    for (const zelnor::GivenOption& given : split.options) {
        const std::string& option = given.name;
        const char* value = given.value.c_str();
        long long number = 0;
        if (option == "--output") {
            options.output = value;
        } else if (option == "--first" || option == "--last") {
            if (!zelnor::parse_whole_number(value, 0, std::numeric_limits<long long>::max(), number)) {
                error = option + " needs a frame index >= 0, not \"" + given.value + "\"";
                return false;
            }
            (option == "--first" ? options.first : options.last) = number;
        } else if (option == "--threads") {
            if (!zelnor::parse_whole_number(value, 1, 1024, number)) {
                error = zelnor::whole_number_error(option, 1, 1024, value);
                return false;
            }
            options.threads = static_cast<int>(number);
        } else if (option == "--upscale") {
            char* end = nullptr;
            options.upscale = std::strtod(value, &end);
            if (*end != '\0' || !(options.upscale >= 1.0 && options.upscale <= 8.0)) {
                error = "--upscale needs a factor from 1 to 8";
                return false;
            }
        } else if (option == "--detector") {
            const std::string name = value;
            if (name != "hog" && name != "dpm" && name != "zelnor") {
                error = "--detector needs hog, dpm or zelnor";
                return false;
            }
            options.kind = name == "hog" ? PeerKind::hog : name == "dpm" ? PeerKind::dpm : PeerKind::zelnor;
        } else if (option == "--model") {
            options.model = value;
        } else if (option == "--box-scale") {
            options.box_scale_given = true;
            char* end = nullptr;
            options.box_scale = std::strtod(value, &end);
            if (*end != '\0' || !(options.box_scale > 0.0 && options.box_scale <= 4.0)) {
                error = "--box-scale needs a factor greater than 0, at most 4";
                return false;
            }
        } else {
            error = "unknown option " + option;
            return false;
        }
    }
    if (options.kind != PeerKind::hog && !options.box_scale_given) options.box_scale = 1.0;
    if (options.model.empty()) {
        options.model = options.kind == PeerKind::dpm ? DEFAULT_DPM_MODEL : ZELNOR_SOURCE_DIR "/models/pedestrian.txt";
    }
    if (options.output.empty()) error = "--output is required";
    else if (options.inputs.empty()) error = "give at least one image or video";
    else if (options.last >= 0 && options.last < options.first) error = "--last is before --first";
    return error.empty();
}

// The source as the CSV names it: relative to the CSV's folder when possible.
std::string source_name(const std::string& input, const std::string& output) {
    std::error_code failed;
    const fs::path input_path = fs::absolute(input, failed);
    if (failed) return input;
    fs::path folder = fs::absolute(output, failed).parent_path();
    if (failed) return input_path.string();
    const fs::path relative = fs::relative(input_path, folder, failed);
    return failed || relative.empty() ? input_path.string() : relative.generic_string();
}

// Runs the detector on one frame, writes its lines, and adds the time of
// the detection step (enlarging included) to seconds.
class PeerRun {
public:
    PeerRun(std::FILE* out, const Options& options)
        : out_(out), upscale_(options.upscale), box_scale_(options.box_scale) {
        if (options.kind == PeerKind::hog) {
            hog_.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
        } else if (options.kind == PeerKind::dpm) {
            try {
                dpm_ = cv::dpm::DPMDetector::create({options.model});
            } catch (const cv::Exception&) {
                dpm_unreadable_ = true;  // a model file OpenCV cannot parse
            }
        } else {
            zelnor_ = true;
            // The defaults of DetectOptions are zelnor-detect's: threshold 0,
            // offset 0, the padding each model file declares.
            zelnor_options_.threads = options.threads > 0 ? options.threads : cv::getNumThreads();
            try {
                zelnor_set_ = zelnor::ModelSet::load(options.model);
            } catch (const zelnor::Error& e) {
                refusal_ = e.what();
            }
        }
    }

    // False when the model did not load; refusal() may say why.
    bool ready() const {
        if (zelnor_) return zelnor_set_ != nullptr;
        if (dpm_unreadable_) return false;
        return dpm_.empty() || !dpm_->isEmpty();
    }
    const std::string& refusal() const { return refusal_; }
    const char* name() const {
        return zelnor_ ? "Zelnor detect" : dpm_.empty() ? "HOG detectMultiScale" : "DPM detect";
    }

    bool run(const cv::Mat& frame, const std::string& source, long long index) {
        std::vector<cv::Rect> found;
        std::vector<double> weights;
        const auto start = std::chrono::steady_clock::now();
        if (upscale_ == 1.0) {
            frame.copyTo(enlarged_);  // DPM's detect takes a non-const image
        } else {
            cv::resize(frame, enlarged_, cv::Size(), upscale_, upscale_, cv::INTER_LINEAR);
        }
        detect(enlarged_, found, weights);
        seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames_;
        // OpenCV's worker threads hand the boxes back in varying order; a
        // fixed order (falling score, then position) keeps the file the same
        // for every thread count. (Rarely the threads also change which raw
        // window gives a grouped box its weight; --threads 1 is reproducible.)
        std::vector<size_t> order(found.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        const auto weight = [&](size_t i) { return i < weights.size() ? weights[i] : 0.0; };
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (weight(a) != weight(b)) return weight(a) > weight(b);
            return std::tie(found[a].y, found[a].x, found[a].height, found[a].width) <
                   std::tie(found[b].y, found[b].x, found[b].height, found[b].width);
        });
        for (const size_t i : order) {
            const double height = found[i].height / upscale_;
            const double top = found[i].y / upscale_ + 0.5 * (1.0 - box_scale_) * height;
            std::fprintf(out_, "%s,%lld,%.6g,%.6g,%.6g,%.6g,%.17g\n", source.c_str(), index,
                         found[i].x / upscale_, top, found[i].width / upscale_, box_scale_ * height,
                         weight(i));
        }
        return std::fflush(out_) == 0 && !std::ferror(out_);
    }

    long long frames() const { return frames_; }
    long long refused() const { return refused_; }
    long long failed() const { return failed_; }
    const std::string& failure() const { return failure_; }
    double seconds() const { return seconds_; }

private:
    void detect(cv::Mat& image, std::vector<cv::Rect>& found, std::vector<double>& weights) {
        if (zelnor_) {
            try {
                for (const zelnor::DetectionBox& box : zelnor::detect(*zelnor_set_, image, zelnor_options_)) {
                    found.emplace_back(box.left, box.top, box.width, box.height);
                    weights.push_back(box.score);
                }
            } catch (const zelnor::Error& e) {
                // A frame too large to scan or over the memory budget: no
                // boxes for it, and the run fails once it has gone on.
                if (failed_ == 0) failure_ = e.what();
                ++failed_;
            }
            return;
        }
        if (dpm_.empty()) {
            hog_.detectMultiScale(image, found, weights);
            return;
        }
        std::vector<cv::dpm::DPMDetector::ObjectDetection> objects;
        try {
            dpm_->detect(image, objects);
        } catch (const cv::Exception&) {
            // The cascade refuses images smaller than its model's pyramid
            // needs (an INRIA crop at its own size): no boxes for that frame.
            ++refused_;
        }
        for (const auto& object : objects) {
            found.push_back(object.rect);
            weights.push_back(object.score);
        }
    }

    std::FILE* out_;
    double upscale_;
    double box_scale_;
    cv::HOGDescriptor hog_;
    cv::Ptr<cv::dpm::DPMDetector> dpm_;
    bool zelnor_ = false;
    zelnor::ModelSetPtr zelnor_set_;
    zelnor::DetectOptions zelnor_options_;
    std::string refusal_;
    bool dpm_unreadable_ = false;
    cv::Mat enlarged_;
    long long frames_ = 0;
    long long refused_ = 0;
    long long failed_ = 0;
    std::string failure_;  // the first failed frame's reason
    double seconds_ = 0.0;
};

// Runs over the chosen frames of one video; false on a write failure.
bool run_video(PeerRun& peer, cv::VideoCapture& video, const std::string& source,
               const Options& options) {
    cv::Mat frame;
    for (long long index = 0; options.last < 0 || index <= options.last; ++index) {
        if (index < options.first) {
            if (!video.grab()) break;  // skipped frames are not decoded
            continue;
        }
        if (!video.read(frame) || frame.empty()) break;
        if (!peer.run(frame, source, index)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (zelnor::asks_for_help(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "zelnor-hog-peer: %s\n\n%s", error.c_str(), kUsage);
        return 2;
    }
    // Our own messages say what failed; OpenCV's backend chatter would only bury them.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    if (options.threads > 0) cv::setNumThreads(options.threads);
    std::FILE* out = std::fopen(options.output.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "zelnor-hog-peer: cannot write %s\n", options.output.c_str());
        return 1;
    }
    std::fputs("source,frame,left,top,width,height,score\n", out);
    PeerRun peer(out, options);
    if (!peer.ready()) {
        if (peer.refusal().empty()) {
            std::fprintf(stderr, "zelnor-hog-peer: cannot load the model %s\n", options.model.c_str());
        } else {
            std::fprintf(stderr, "zelnor-hog-peer: %s\n", peer.refusal().c_str());
        }
        std::fclose(out);
        return 1;
    }
    int status = 0;
    for (const std::string& input : options.inputs) {
        const std::string source = source_name(input, options.output);
        bool written = true;
        std::error_code failed;
        if (!fs::is_regular_file(input, failed)) {
            std::fprintf(stderr, "zelnor-hog-peer: no such file: %s\n", input.c_str());
            status = 1;
            continue;
        }
        if (cv::haveImageReader(input)) {
            const cv::Mat image = cv::imread(input, cv::IMREAD_COLOR);
            if (image.empty()) {
                std::fprintf(stderr, "zelnor-hog-peer: cannot read the image %s\n", input.c_str());
                status = 1;
                continue;
            }
            written = peer.run(image, source, 0);
        } else {
            cv::VideoCapture video(input);
            if (!video.isOpened()) {
                std::fprintf(stderr, "zelnor-hog-peer: cannot open %s as an image or a video\n",
                             input.c_str());
                status = 1;
                continue;
            }
            const long long before = peer.frames();
            written = run_video(peer, video, source, options);
            if (written && peer.frames() == before) {
                if (options.first == 0) {
                    std::fprintf(stderr, "zelnor-hog-peer: cannot read any frame of %s\n",
                                 input.c_str());
                    status = 1;
                } else {
                    std::fprintf(stderr, "zelnor-hog-peer: note: %s has no frames in the chosen range\n",
                                 input.c_str());
                }
            }
        }
        if (!written) {
            std::fprintf(stderr, "zelnor-hog-peer: cannot write %s\n", options.output.c_str());
            status = 1;
            break;
        }
    }
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "zelnor-hog-peer: cannot write %s\n", options.output.c_str());
        status = 1;
    }
    if (peer.refused() > 0) {
        std::fprintf(stderr, "zelnor-hog-peer: note: %lld frames were refused by the detector (too small) and have no boxes\n",
                     peer.refused());
    }
    if (peer.failed() > 0) {
        std::fprintf(stderr, "zelnor-hog-peer: %lld frames could not be detected and have no boxes (%s)\n",
                     peer.failed(), peer.failure().c_str());
        status = 1;
    }
    const double mean_ms = peer.frames() > 0 ? 1000.0 * peer.seconds() / peer.frames() : 0.0;
    std::printf("%s: %lld frames, mean %.1f ms per frame (wall clock), "
                "OpenCV threads %d (%s), frames enlarged %gx, box heights scaled by %g\n",
                peer.name(), peer.frames(), mean_ms, cv::getNumThreads(),
                options.threads > 0 ? "--threads" : "OpenCV's default", options.upscale,
                options.box_scale);
    return status;
}
