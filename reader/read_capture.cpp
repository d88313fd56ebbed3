#include "reader/read_capture.h"

#include "cli/usage.h"
#include "log/capture_reader.h"
#include "reader/read_line_run.h"
#include "reader/reading_sink.h"

namespace quelt {

std::string CaptureSettings(const ReadOptions& options, const Capture& capture) {
    if (options.baud || options.parity || options.dataBits || capture.header.line.empty())
        return ReadLineSettings(options);
    return capture.header.line;
}

int ReadCaptureRun(const ReadOptions& options, const std::function<void(const std::string&)>& say) {
    const CaptureParse parsed = ReadCaptureFile(options.replay);
    if (parsed.error) {
        say(options.replay + ": " + parsed.error->Text());
        return kUsageStatus;
    }
    const Capture& capture = parsed.capture;
    const std::string settings = CaptureSettings(options, capture);
    const WallTime start = ParseIsoTime(capture.header.start).value_or(WallTime{});
    std::unique_ptr<FrameDecoder> decoder = DecoderFor(options, settings);
    ReadingSink sink(options, start, say);
    say("reading " + options.replay + " at " + settings);
    ReadTime last{0};
    ReadTime end = capture.endMicros ? ReadTime(*capture.endMicros) : ReadTime{0};
    bool done = false;
    for (const TimedChunk& chunk : capture.chunks) {
        const ReadTime at(chunk.micros);
        if (options.durationMs && at > ReadTime(*options.durationMs * 1000)) {
            end = ReadTime(*options.durationMs * 1000);
            done = true;
            break;
        }
        if (options.idleMs && at - last > ReadTime(*options.idleMs * 1000)) {
            end = last + ReadTime(*options.idleMs * 1000);
            done = true;
            break;
        }
        // What the gaps before this chunk end, in the order a line would have shown it.
        std::vector<DecodeEvent> events = decoder->Idle(std::min(at, decoder->Deadline()));
        AddEvents(events, decoder->Feed(chunk.bytes, at));
        last = at;
        if (sink.Take(events)) {
            end = at;
            done = true;
            break;
        }
    }
    if (!done) {
        end = std::max(end, last);
        sink.Take(FinishDecoding(*decoder));
    }
    for (const std::string& line : sink.Summary(end))
        say(line);
    return sink.Status();
}

}  // namespace quelt
