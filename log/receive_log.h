#pragma once
// The receive log: one block per receive run, appended to a text file. Every write ends with CR LF.

#include <string>
#include <string_view>

#include "encoding/failure.h"

namespace quelt {

// Which file and why, e.g. "/opt/quelt/logfile.txt: Permission denied".
class LogError : public Failure {
public:
    LogError(std::string path, std::string reason) : Failure(std::move(path), std::move(reason)) {}
    const std::string& path() const { return subject(); }
};

// The fixed texts of a block, shared by the writers so that their blocks cannot drift apart.
inline constexpr std::string_view kLogCrLf = "\r\n";
inline constexpr std::string_view kLogStars =
    "**********************************************************************";
inline constexpr std::string_view kLogStreamHeading = "The original Stream: \r\n";
inline constexpr std::string_view kLogAsciiHeading = "\r\n\r\nASCII view: \r\n";
inline constexpr std::string_view kLogDecimalHeading = "\r\n\r\nDecimal view: \r\n";
inline constexpr std::string_view kLogClosed = "Closed  ";

// The header as one text, its closing CR LF included.
std::string LogHeaderText(std::string_view runStamp, std::string_view lbl_Com, std::string_view lbl_Details);

// The ten trailer writes as one text: the stream, its two views, each under its heading, and the
// closing time; every write ends with CR LF. What a run's log adds up to when it ends.
std::string LogTrailerText(std::string_view stream, std::string_view asciiView, std::string_view decimalView,
                           std::string_view closingTime);

// The log's path: the directory, "/" always inserted, then the name exactly as typed;
// an empty name means "logfile.txt".
std::string LogFileName(std::string_view typedName);
std::string LogFilePath(std::string_view directory, std::string_view fileName);

}  // namespace quelt
