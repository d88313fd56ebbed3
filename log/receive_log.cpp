#include "log/receive_log.h"

namespace quelt {

namespace {

constexpr std::string_view kCrLf = kLogCrLf;
constexpr std::string_view kStars = kLogStars;
static_assert(kStars.size() == 70);

}  // namespace

std::string LogHeaderText(std::string_view runStamp, std::string_view lbl_Com, std::string_view lbl_Details) {
    std::string header;
    header.reserve(40 + runStamp.size() + lbl_Com.size() + lbl_Details.size());
    header.append(kCrLf)
        .append(kCrLf)
        .append("Data retrieved on:  ")
        .append(runStamp)
        .append(kCrLf)
        .append(lbl_Com)
        .append("     ")
        .append(lbl_Details)
        .append(kCrLf)
        .append(kCrLf);
    return header;
}

std::string LogTrailerText(std::string_view stream, std::string_view asciiView, std::string_view decimalView,
                           std::string_view closingTime) {
    std::string trailer;
    for (const std::string_view line : {kLogStreamHeading, stream, kStars, kLogAsciiHeading, asciiView,
                                        kStars, kLogDecimalHeading, decimalView, kStars}) {
        trailer.append(line).append(kCrLf);
    }
    trailer.append(kLogClosed).append(closingTime).append(kCrLf);
    return trailer;
}

std::string LogFileName(std::string_view typedName) {
    return typedName.empty() ? std::string("logfile.txt") : std::string(typedName);
}

std::string LogFilePath(std::string_view directory, std::string_view fileName) {
    std::string path(directory);
    path.push_back('/');
    path.append(fileName);
    return path;
}

}  // namespace quelt
