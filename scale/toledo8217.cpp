#include "scale/toledo8217.h"

namespace quelt::scale {

namespace {

constexpr char kStx = '\x02';
// A weight field of five digits and the decimal point, or six digits without one.
constexpr int kDigits = 5;
constexpr int kHighResolutionDigits = 6;

std::string Framed(std::string body) {
    body.insert(body.begin(), kStx);
    body.push_back('\r');
    return body;
}

std::string Field(std::int64_t value, int decimals, int digits) {
    return ZeroPaddedCounts(value, decimals, decimals > 0 ? digits : digits + 1);
}

}  // namespace

char Toledo8217Status(const Reading& r) {
    int status = 0x40;  // bit 6 is always set, so every status byte is printable
    if (r.motion) {
        status |= 0x01;
    }
    if (r.overCapacity) {
        status |= 0x02;
    }
    if (r.underZero || r.displayed() < 0) {
        status |= 0x04;
    }
    if (!r.zeroedSincePowerUp) {
        status |= 0x08;
    }
    if (r.centreOfZero) {
        status |= 0x10;
    }
    if (r.netMode) {
        status |= 0x20;
    }
    return static_cast<char>(status);
}

std::string Toledo8217StatusReply(const Reading& r) {
    return Framed(std::string{'?', Toledo8217Status(r)});
}

std::string Toledo8217WeightReply(const Reading& reading, bool highResolution) {
    Reading r = reading;
    const std::int64_t value = highResolution ? r.highResolution : r.displayed();
    // A negative weight, at either resolution, is one the status reply tells as under zero.
    r.underZero = r.underZero || value < 0 || r.displayed() < 0;
    if (r.motion || r.overCapacity || r.underZero) {
        return Toledo8217StatusReply(r);
    }
    return highResolution ? Framed(Field(value, r.decimals + 1, kHighResolutionDigits))
                          : Framed(Field(value, r.decimals, kDigits));
}

Response Toledo8217Command(std::string_view command, Indicator& indicator, Session& session, Millis now) {
    Response response;
    if (session.echo) {
        // The echo test: every byte goes back as it came, until F.
        if (command == "F") {
            session.echo = false;
            response.reply = Framed("F");
        } else {
            response.reply = std::string(command);
        }
        return response;
    }
    if (command == "\r" || command == "\n") {
        response.notACommand = true;
        return response;  // a driver that ends its commands with CR or LF still gets one reply each
    }
    if (command == "W") {
        response.reply = Toledo8217WeightReply(indicator.Read(now));
    } else if (command == "H") {
        response.reply = Toledo8217WeightReply(indicator.Read(now), true);
    } else if (command == "Z") {
        // Zero only in gross mode (and, as everywhere, stable and within the zero range).
        response.refused = indicator.Read(now).netMode || indicator.Zero(now) != Refusal::kNone;
        response.reply = Toledo8217StatusReply(indicator.Read(now));
    } else if (command == "T") {
        response.refused = indicator.Tare(now) != Refusal::kNone;
        response.reply = Toledo8217StatusReply(indicator.Read(now));
    } else if (command == "C") {
        // Clearing the tare waits for a stable weight, as taking it does.
        response.refused = indicator.Read(now).motion;
        if (!response.refused) {
            indicator.ClearTare();
        }
        response.reply = Toledo8217StatusReply(indicator.Read(now));
    } else if (command == "E") {
        session.echo = true;
        response.reply = Framed("E");
    } else if (command == "F") {
        response.reply = Framed("F");  // not in the echo test: the same answer, nothing to end
    } else {
        response.reply = Toledo8217StatusReply(indicator.Read(now));
        response.refused = true;
    }
    return response;
}

}  // namespace quelt::scale
