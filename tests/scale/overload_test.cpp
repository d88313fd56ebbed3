// The script's "overload" as each protocol's host reads it: over capacity whatever zero the host
// took, whatever tare it holds, in every unit, and while noise moves the load. The host's reading of
// each reply follows the protocol's documents (docs/PROTOCOLS.md), not the encoders.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "scale/engine.h"
#include "scale/protocol_registry.h"

namespace quelt::scale {
namespace {

using namespace std::chrono_literals;

struct Host {
    Protocol protocol;
    std::string zero;   // the protocol's zero command; empty for none: the front panel's key
    std::string tare;   // its tare command, the same
    std::string weigh;  // what the host sends to read the weight
    // True when the reply says over capacity; a reply the protocol cannot send fails the test.
    std::function<bool(const std::string& reply)> over;
};

std::smatch Match(const std::string& reply, const char* pattern) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(reply, m, std::regex(pattern)))
        << "reply " << ::testing::PrintToString(reply);
    return m;
}

bool Bit(const std::ssub_match& byte, int bit) {
    return byte.matched && (static_cast<unsigned char>(byte.str()[0]) >> bit & 1) != 0;
}

const std::vector<Host>& Hosts() {
    static const std::vector<Host> hosts = {
        // Continuous output, asked for with P: STX, SWA, SWB, SWC, six digits of weight, six of tare, CR,
        // checksum. SWB bit 2: out of range.
        {Protocol::kToledo, "Z", "T", "P",
         [](const std::string& r) {
             return Bit(
                 Match(r, "\x02([\\x20-\\x7f])([\\x20-\\x7f])([\\x20-\\x7f])\\d{6}\\d{6}\r[\\x00-\\x7f]")[2],
                 2);
         }},
        // W: STX ? status CR when no weight can be sold; status bit 1: over capacity.
        {Protocol::kToledo8217, "Z", "T", "W",
         [](const std::string& r) {
             const std::smatch m = Match(r, "\x02(?:\\?([\\x40-\\x7f])|[0-9.]{6,})\r");
             return Bit(m[1], 1);
         }},
        // LF s r n m f wwwwwwwwww uuu CR; s = O: over capacity.
        {Protocol::kSma, "\nZ\r", "\nT\r", "\nW\r",
         [](const std::string& r) {
             return Match(r, "\n([OUZET ])1([GN])([M ]) ([ -][ 0-9.-]{9})(lb |kg |g  |oz )\r")[1] == "O";
         }},
        // SI: "S +" over range, else a weight line.
        {Protocol::kSics, "Z\r\n", "T\r\n", "SI\r\n",
         [](const std::string& r) {
             return Match(r, "S (?:\\+|-|[SD] {1,10}-?[0-9.]+ (?:lb|kg|g|oz))\r\n")[0] == "S +\r\n";
         }},
        // ENQ: STX SSSSS ETX over capacity, else five digits or IIIII / NNNNN. No zero or tare
        // command: the front panel's keys take them.
        {Protocol::kPrix, "", "", "\x05",
         [](const std::string& r) { return Match(r, "\x02(\\d{5}|IIIII|NNNNN|SSSSS)\x03")[1] == "SSSSS"; }},
        // P: sign, the weight (or -OL- / -UL-) right-aligned in twelve, the unit in three, CR LF.
        {Protocol::kAdam, "Z\r\n", "T\r\n", "P\r\n",
         [](const std::string& r) {
             return Match(r, "([ -]) *([0-9.]+|-OL-|-UL-)(kg |lb |oz | g )\r\n")[2] == "-OL-";
         }},
        // ESC P: the identifier and the printout, or Stat and H (over) or L (under) in its place.
        {Protocol::kSbi, "\x1bV", "\x1bU", "\x1bP",
         [](const std::string& r) {
             return Match(r,
                          "(?:[GN] {5}[+-] [ 0-9.]{8} (?:kg |lb |oz |g  |   )|Stat {8}([HL]) {7})\r\n")[1] ==
                    "H";
         }},
        // W: the status part alone when over; status byte 2 bit 1: over capacity.
        {Protocol::kNci, "Z", "T", "W",
         [](const std::string& r) {
             const std::smatch m = Match(
                 r, "\n(?:[0-9.]+(?:lb|kg|g|oz)\r\n)?([\\x30-\\x3f])([\\x70-\\x7f])([\\x30-\\x3f])\r\x03");
             return Bit(m[2], 1);
         }},
        // RTU to unit 1: command register 16 (1 zero, 2 tare); status register 8 read with function
        // 03, its bit 3 over range. The reply: unit, 03, 2 bytes, the status word, CRC.
        {Protocol::kModbus, std::string("\x01\x06\x00\x10\x00\x01\x49\xCF", 8),
         std::string("\x01\x06\x00\x10\x00\x02\x09\xCE", 8),
         std::string("\x01\x03\x00\x08\x00\x01\x05\xC8", 8),
         [](const std::string& r) {
             const std::smatch m = Match(r, "\x01\x03\x02([\\s\\S])([\\s\\S])[\\s\\S]{2}");
             return Bit(m[2], 3);
         }},
    };
    return hosts;
}

struct Case {
    const char* name;
    Unit unit;
    int decimals;
    int increment;
    std::int64_t capacity;  // counts
    // Control steps and host commands before the overload, at one second apart.
    std::vector<std::string> before;
};

// "weight ..." and "noise ..." are control steps; "zero" and "tare" the host's own commands.
const std::vector<Case> kCases = {
    {"zeroed with 5 lb on the platform", Unit::kLb, 2, 1, 50000, {"weight 5", "zero"}},
    {"zeroed below the calibrated zero", Unit::kLb, 2, 1, 50000, {"weight -8", "zero"}},
    {"zeroed, then 200 lb tared", Unit::kLb, 2, 1, 50000, {"weight 5", "zero", "weight 205", "tare"}},
    {"kg by 5 of 3 decimals, zeroed at 1 kg", Unit::kKg, 3, 5, 60000, {"weight 1", "zero"}},
    {"g by 2, zeroed at 100 g, 1 kg tared",
     Unit::kG,
     0,
     2,
     6000,
     {"weight 100", "zero", "weight 1100", "tare"}},
    {"zeroed, then noise of 3 lb", Unit::kLb, 2, 1, 50000, {"weight 5", "zero", "noise 3"}},
};

TEST(Overload, EveryProtocolsHostReadsOverCapacityWhateverTheZeroTareAndUnit) {
    for (const ProtocolRow& row : ProtocolRows()) {
        const auto found =
            std::find_if(Hosts().begin(), Hosts().end(), [&](const Host& h) { return h.protocol == row.id; });
        ASSERT_NE(found, Hosts().end()) << row.name << ": no host here reads its over capacity";
        const Host& host = *found;
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(ProtocolName(host.protocol)) + ", " + c.name);
            EngineConfig config;
            config.protocol = host.protocol;
            config.indicator = {c.unit, c.decimals, c.increment, c.capacity};
            ScaleEngine engine(config);
            Millis t = 1s;
            for (const std::string& what : c.before) {
                if (what == "zero" || what == "tare") {
                    const std::string& command = what == "zero" ? host.zero : host.tare;
                    if (command.empty()) {
                        engine.Key(what == "zero" ? PanelKey::kZero : PanelKey::kTare, t);
                    } else {
                        engine.Advance(t, command);
                    }
                    const Reading r = engine.Read(t);
                    ASSERT_TRUE(what == "zero" ? r.centreOfZero : r.netMode) << what << " was refused";
                } else {
                    engine.Control(*ParseStep(what, 1).step, t);
                }
                t += 1s;
            }
            engine.Control(*ParseStep("overload", 1).step, t);
            // At once, and as the load settles and noise moves it.
            for (int i = 0; i < 20; ++i) {
                const Millis at = t + Millis{i * 100};
                EXPECT_TRUE(host.over(engine.Advance(at, host.weigh).send)) << "at " << at.count() << " ms";
                EXPECT_TRUE(engine.Read(at).overCapacity) << "at " << at.count() << " ms";
            }
        }
    }
}

// The overload ends with the next weight: the host reads that weight from its own zero again.
TEST(Overload, TheNextWeightEndsItFromTheZeroTheHostTook) {
    EngineConfig config;
    config.protocol = Protocol::kSics;
    ScaleEngine engine(config);
    engine.Control(*ParseStep("weight 5", 1).step, 1s);
    EXPECT_EQ(engine.Advance(2s, "Z\r\n").send, "Z A\r\n");
    engine.Control(*ParseStep("overload", 1).step, 3s);
    EXPECT_EQ(engine.Advance(4s, "SI\r\n").send, "S +\r\n");
    // Zero and tare stay refused while it lasts.
    EXPECT_EQ(engine.Advance(4s, "Z\r\n").send, "Z +\r\n");
    EXPECT_EQ(engine.Advance(4s, "T\r\n").send, "T +\r\n");
    engine.Control(*ParseStep("weight 7.5", 1).step, 5s);
    EXPECT_EQ(engine.Advance(6s, "SI\r\n").send, "S S       2.50 lb\r\n");
}

}  // namespace
}  // namespace quelt::scale
