#pragma once
// "quelt read" on a line: the line made by the one factory (a device, a virtual port, the network),
// every byte that arrives fed to the decoder as it comes, the weight request sent at the poll's
// interval, requests from standard input sent as the protocol's, and the run ended as asked.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "encoding/frame_decoder.h"
#include "reader/read_options.h"
#include "reader/reading_sink.h"
#include "serial/line_control.h"

namespace quelt {

class ControlLines;

class ReadLineRun : public QObject {
public:
    ReadLineRun(ReadOptions options, std::function<void(const std::string&)> say, QObject* parent = nullptr);
    ~ReadLineRun() override;

    // Opens the line and starts; the run ends by itself (QCoreApplication::exit) with its status.
    void start();
    // A stop signal: the run ends as asked.
    void stop();

private:
    void received();
    void take(std::vector<DecodeEvent> events);
    void armDeadline();
    void poll();
    void request(const std::string& line, int number);
    void send(std::string_view bytes, const std::string& what);
    void end(int status);

    ReadOptions options_;
    std::function<void(const std::string&)> say_;
    std::unique_ptr<LineControl> line_;
    std::unique_ptr<FrameDecoder> decoder_;
    std::unique_ptr<ReadingSink> sink_;
    std::unique_ptr<ControlLines> control_;
    QElapsedTimer clock_;
    QTimer pollTimer_;
    QTimer deadlineTimer_;  // the decoder's next cut
    QTimer idleTimer_;      // --idle
    QTimer endTimer_;       // --duration
    bool ended_ = false;
};

// The decoder of what `options` read.
std::unique_ptr<FrameDecoder> DecoderFor(const ReadOptions& options, const std::string& settings);
// Characters a second of a line of `settings` ("9600,E,7,1"), as the line paces them; a text that
// is no line's settings counts as 9600,N,8,1.
double CharsPerSecond(const std::string& settings);

}  // namespace quelt
