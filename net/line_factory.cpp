#include "net/line_factory.h"

#include "net/net_address.h"
#include "net/net_control.h"
#include "serial/com_map.h"
#include "serial/mscomm.h"
#include "serial/virtual_port.h"

namespace quelt {

std::unique_ptr<LineControl> MakeLine(const LineChoice& choice) {
    if (choice.port.empty())
        return std::make_unique<VirtualPort>(choice.link);
    if (NetFormOf(choice.port) != NetForm::None) {
        std::unique_ptr<NetControl> net = MakeNetControl(choice.port, choice.settings, choice.rfc2217Server);
        if (!choice.paced)
            net->setPace(NetPace::None);
        return net;
    }
    ComMap map;
    map.devices.fill(choice.port);
    return std::make_unique<MSComm>(map);
}

}  // namespace quelt
