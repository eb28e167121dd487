/*
 * Turns a path into an image, a capture or a reason for refusal, and words that reason for the
 * user.
 */
#include "app/file_input.h"

FileInput OpenFileInput(const char* path, zelnor::MediaWanted wanted) {
    FileInput input;
    if (path == nullptr || path[0] == '\0') return input;  // nothing chosen
    zelnor::MediaFile media = zelnor::open_media_file(path, wanted);
    input.image = media.image;
    // Moving the video hands its ownership to the new Capture.
    if (media.video) input.capture = std::make_unique<Capture>(std::move(media.video));
    input.problem = media.problem;
    return input;
}

std::string LoadingErrorText(const std::string& problem) {
    std::string text = "Loading Error!! Please another image or video file!!";
    if (!problem.empty()) text += "\n" + problem;
    return text;
}
