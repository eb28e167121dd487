// Opening an input file: images and videos by their content, everything
// else refused as neither; decoder failures and corrupt data become
// reasons, never exceptions; a broken image is never retried as a video.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "media/media_file.h"
#include "media/media_signature.h"
#include "tests/media/crafted_media.h"
#include "tests/temp_folder.h"

using namespace zelnor;
using namespace crafted;

namespace {

const std::string kSample = ZELNOR_SOURCE_DIR "/samples/vtest-frame-490.jpg";

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(MediaSignature, TellsImagesVideosAndTheRest) {
    const struct {
        const char* why;
        std::string head;
        MediaSignature expected;
    } cases[] = {
        {"jpeg", std::string("\xFF\xD8\xFF\xE0", 4), MediaSignature::image},
        {"png", std::string("\x89PNG\r\n\x1A\n", 8), MediaSignature::image},
        {"portable pixmap", "P6\n64 128\n255\n", MediaSignature::image},
        {"avi", std::string("RIFF\0\0\0\0AVI LIST", 16), MediaSignature::video},
        {"mp4", std::string("\0\0\0\x20" "ftypisom", 12), MediaSignature::video},
        {"matroska", std::string("\x1A\x45\xDF\xA3", 4), MediaSignature::video},
        {"h264 stream", std::string("\0\0\0\x01\x67\x42", 6), MediaSignature::video},
        {"model text", "4 16 2048\n0.5 0.25\n", MediaSignature::none},
        {"ffmpeg concat list", "ffconcat version 1.0\nfile 'a.avi'\n", MediaSignature::none},
        {"hls playlist", "#EXTM3U\n#EXTINF:10,\nsegment.ts\n", MediaSignature::none},
        {"session description", "v=0\no=- 0 0 IN IP4 127.0.0.1\nm=video 5004 RTP/AVP 96\n", MediaSignature::none},
        {"text starting like a bitmap", "BMW owners' notes\n", MediaSignature::none},
        {"empty", "", MediaSignature::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(media_signature(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()), c.expected)
            << c.why;
    }
}

class MediaFileTest : public ::testing::Test {
protected:
    TempFolder folder;
};

// Files the video library would play (a text as a video of its text, a
// list or playlist as the files it names), or that merely lack media, are
// refused as neither an image nor a video, whatever their names say.
TEST_F(MediaFileTest, NonMediaFilesAreRefusedWhateverTheirNames) {
    cv::VideoWriter clip(folder.path() + "/a.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 5, {64, 128});
    for (int i = 0; i < 3; ++i) clip.write(cv::Mat(128, 64, CV_8UC3, cv::Scalar(40 * i, 90, 200)));
    clip.release();
    cv::imwrite(folder.path() + "/frame1.png", cv::Mat(128, 64, CV_8UC3, cv::Scalar(1, 2, 3)));
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"pedestrian.txt", file_bytes(ZELNOR_SOURCE_DIR "/models/pedestrian.txt").substr(0, 100000)},
        {"notes.avi", "just some text\n"},
        {"list.ffconcat", "ffconcat version 1.0\nfile 'a.avi'\nfile 'a.avi'\n"},
        {"playlist.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\na.avi\n#EXT-X-ENDLIST\n"},
        {"stream.sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=video 5004 RTP/AVP 96\n"},
        {"frame%d.png", "text named as an image sequence\n"},
        {"concat:a.avi|a.avi", "text named as a protocol\n"},
        {"empty.avi", ""},
    };
    for (const auto& c : cases) {
        const MediaFile media = open_media_file(folder.write(c.name, c.content));
        EXPECT_EQ(media.kind, MediaKind::none) << c.name;
        EXPECT_EQ(media.problem, kNotMedia) << c.name;
        EXPECT_FALSE(media.video) << c.name;
    }
}

// The real thing is read by its content: an image as imread reads it, a
// video as a video, also under names that would mean something else to
// the video library.
TEST_F(MediaFileTest, ImagesAndVideosAreReadByTheirContent) {
    const cv::Mat sample = cv::imread(kSample, cv::IMREAD_COLOR);
    const std::string image = folder.write("frame%03d.jpg", file_bytes(kSample));
    const MediaFile still = open_media_file(image);
    ASSERT_EQ(still.kind, MediaKind::image) << still.problem;
    EXPECT_EQ(cv::norm(still.image, sample, cv::NORM_INF), 0);
    EXPECT_TRUE(still.corrupt_data.empty()) << still.corrupt_data;

    const std::string video = folder.path() + "/file:clip.avi";
    cv::VideoWriter clip(video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 5, {64, 128});
    ASSERT_TRUE(clip.isOpened());
    for (int i = 0; i < 3; ++i) clip.write(cv::Mat(128, 64, CV_8UC3, cv::Scalar(40 * i, 90, 200)));
    clip.release();
    const MediaFile moving = open_media_file(video);
    ASSERT_EQ(moving.kind, MediaKind::video) << moving.problem;
    int frames = 0;
    for (cv::Mat frame; moving.video->read(frame);) ++frames;
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(open_media_file(video, MediaWanted::image_only).kind, MediaKind::none);
}

// Headers claiming sizes the image library refuses make it throw; broken
// images are refused with a reason and never tried as videos.
TEST_F(MediaFileTest, DecoderFailuresBecomeReasons) {
    const struct {
        const char* name;
        std::string content;
        const char* reason;
    } cases[] = {
        {"huge.png", png_claiming(65535, 65535), "its header claims a size larger than the image library decodes"},
        {"huge.jpg", jpeg_claiming(file_bytes(kSample), 40000, 40000), "its header claims a size larger than the image library decodes"},
        {"garbage.png", kPngSignature + png_chunk("IEND", ""), "the image could not be decoded"},
        {"no-frame.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22),
         "the image could not be decoded"},
    };
    for (const auto& c : cases) {
        MediaFile media;
        EXPECT_NO_THROW(media = open_media_file(folder.write(c.name, c.content))) << c.name;
        EXPECT_EQ(media.kind, MediaKind::none) << c.name;
        EXPECT_TRUE(contains(media.problem, c.reason)) << c.name << ": " << media.problem;
        EXPECT_FALSE(media.video) << c.name;
    }
}

// Corrupt data the decoder reads past is named in the decoder's words; the
// image it made is kept.
TEST_F(MediaFileTest, CorruptDataIsReportedWithTheImage) {
    const MediaFile media = open_media_file(folder.write("marker.jpg", jpeg_with_corrupt_data(file_bytes(kSample))));
    ASSERT_EQ(media.kind, MediaKind::image) << media.problem;
    EXPECT_EQ(media.corrupt_data, kCorruptJpegMessage);

    EXPECT_EQ(corrupt_data_message("libpng warning: iCCP: known incorrect sRGB profile\n"), "");
    EXPECT_EQ(corrupt_data_message("libpng warning: iCCP: known incorrect sRGB profile\nlibpng warning: IDAT: Too much image data\n"),
              "IDAT: Too much image data");
    EXPECT_EQ(corrupt_data_message("libpng warning: tEXt: CRC error\n"), "tEXt: CRC error");
}

TEST_F(MediaFileTest, OnlyRegularFilesAreOpened) {
    std::filesystem::create_directory(folder.path() + "/clip.avi");
    EXPECT_EQ(open_media_file(folder.path() + "/clip.avi").problem, "is a folder");
    ASSERT_EQ(::mkfifo((folder.path() + "/live").c_str(), 0600), 0);
    EXPECT_EQ(open_media_file(folder.path() + "/live").problem, "is not a regular file");
    EXPECT_EQ(open_media_file(folder.path() + "/missing.png").problem, "No such file or directory");
}

}  // namespace
