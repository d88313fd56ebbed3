#pragma once
// The reader window's Identify: which protocol the indicator on the lent port speaks, at the
// settings the main window's menus set (the window borrows the port as it is, so no rate or parity
// is tried; `quelt read --identify` tries them on a device). It listens first with every protocol's
// decoder and every layout's, then sends each protocol's weight request in turn, one request and a
// pause, and counts what that protocol's decoder makes of the answer. It sends nothing but weight
// requests: never a zero, a tare or a clear.

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scale/read_candidates.h"

namespace quelt {

class IdentifyProbe : public QObject {
public:
    struct Found {
        std::optional<scale::Protocol> protocol;  // or a layout
        std::int16_t layout = 0;
        bool heardOnItsOwn = false;  // found by listening, not by asking
        std::string text;            // "sics, answering its weight request 53 0D 0A: 4 frames, …"
    };

    // `send` writes a request; `say` tells each step; `done` gets what gave valid frames, best
    // first (empty: nothing did).
    IdentifyProbe(ReadTime gap, std::function<ReadTime()> now, std::function<void(std::string_view)> send,
                  std::function<void(const std::string&)> say, std::function<void(std::vector<Found>)> done,
                  QObject* parent = nullptr);
    ~IdentifyProbe() override;

    void start();
    // The bytes that came.
    void feed(std::string_view bytes);
    // Ends at once, telling what was found so far.
    void stop();

    // How long it listens, and waits after each request: the times of quelt read --identify.
    static constexpr int kListenMs = 1500;
    static constexpr int kPauseMs = 700;

private:
    void listened();
    void ask(std::size_t row);
    void asked();
    void finish();

    ReadTime gap_;
    std::function<ReadTime()> now_;
    std::function<void(std::string_view)> send_;
    std::function<void(const std::string&)> say_;
    std::function<void(std::vector<Found>)> done_;
    std::unique_ptr<scale::ReadCandidates> listening_;
    std::unique_ptr<scale::ReadCandidate> asking_;
    std::size_t row_ = 0;
    std::vector<Found> found_;
    QTimer step_;
    bool ended_ = false;
};

}  // namespace quelt
