#include "ui/lent_line.h"

#include "serial/comm_error.h"

namespace quelt {

namespace {

// ComRouter describes a virtual port so; closing one is silence to its far end, not a hang-up.
constexpr std::string_view kVirtualPrefix = "virtual";

}  // namespace

void LentLine::open() {
    CommControl* comm = form_.lentPort();
    if (comm == nullptr)
        throw CommError(farEndPath(), "the port is no longer lent to the scale");
    if (!comm->portOpen())
        comm->setPortOpen(true);
    comm->setInputLen(0);  // every waiting byte at once, as the scale's own line takes them
}

void LentLine::hangUp() {
    CommControl* comm = form_.lentPort();
    if (comm == nullptr || !comm->portOpen())
        return;
    try {
        comm->setPortOpen(false);
    } catch (const CommError&) {
        // Closed all the same; the next open tells whether the port is still there.
    }
}

bool LentLine::isOpen() const {
    CommControl* comm = form_.lentPort();
    return comm != nullptr && comm->portOpen();
}

OutputResult LentLine::write(std::string_view bytes) {
    CommControl* comm = form_.lentPort();
    if (comm == nullptr)
        throw CommError(farEndPath(), "port not open");
    return comm->output(bytes);
}

std::string LentLine::take() {
    CommControl* comm = form_.lentPort();
    return comm != nullptr ? comm->input() : std::string();
}

bool LentLine::hangUpIsVisible() const {
    return form_.state.devicePath.compare(0, kVirtualPrefix.size(), kVirtualPrefix) != 0;
}

std::string LentLine::farEndPath() const {
    return "COM " + std::to_string(form_.state.comPort) + " (" + form_.state.devicePath + ")";
}

}  // namespace quelt
