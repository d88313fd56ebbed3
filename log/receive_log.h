#pragma once
// The receive log: one block per receive run, appended to a text file. Every write ends with CR LF.

#include <memory>
#include <stdexcept>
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

// Where the log's bytes go: one call per write, the whole text. Tests swap it.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(std::string_view bytes) = 0;  // throws LogError
    // One write of `text` followed by CR LF. The default joins them; a file sink avoids copying a
    // view of tens of megabytes just to add two bytes.
    virtual void writeLine(std::string_view text);
    // Ends the file at the end of a run; throws LogError when that fails. A no-op unless overridden.
    virtual void close() {}
};

// A file opened for appending (O_APPEND, created when absent, content kept). Closes on destruction.
class AppendFileSink : public LogSink {
public:
    explicit AppendFileSink(std::string path);  // throws LogError
    ~AppendFileSink() override;
    AppendFileSink(const AppendFileSink&) = delete;
    AppendFileSink& operator=(const AppendFileSink&) = delete;
    void write(std::string_view bytes) override;
    void writeLine(std::string_view text) override;
    void close() override;  // throws LogError when the close reports a failure; later calls do nothing
    const std::string& path() const { return path_; }

private:
    void writeAll(std::string_view first, std::string_view second);

    std::string path_;
    int fd_ = -1;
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

// The header of a run: two empty lines, the run stamp, port and settings, an empty line.
void WriteLogHeader(LogSink& sink, std::string_view runStamp, std::string_view lbl_Com,
                    std::string_view lbl_Details);
// The ten trailer writes: the stream, its two views, each under its heading, and the closing time.
void WriteLogTrailer(LogSink& sink, std::string_view stream, std::string_view asciiView,
                     std::string_view decimalView, std::string_view closingTime);

// The log's path: the directory, "/" always inserted, then the name exactly as typed;
// an empty name means "logfile.txt".
std::string LogFileName(std::string_view typedName);
std::string LogFilePath(std::string_view directory, std::string_view fileName);

}  // namespace quelt
