#include "scale/protocol_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quelt::scale {
namespace {

// Every row is whole: a missing entry shows here rather than as a null call on a host's command.
TEST(ProtocolRegistry, EveryRowIsComplete) {
    ASSERT_EQ(ProtocolRows().size(), static_cast<std::size_t>(Protocol::kCount));
    for (const ProtocolRow& row : ProtocolRows()) {
        SCOPED_TRACE(std::string(row.name));
        ASSERT_FALSE(row.name.empty());
        // The name is typed on a command line and offered by the completion: lower case and digits.
        EXPECT_EQ(row.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string_view::npos);
        EXPECT_FALSE(row.caption.empty());
        EXPECT_TRUE(row.line.parity == 'N' || row.line.parity == 'E' || row.line.parity == 'O');
        EXPECT_TRUE(row.line.dataBits == 7 || row.line.dataBits == 8);
        EXPECT_TRUE(row.line.stopBits == 1 || row.line.stopBits == 2);
        EXPECT_GT(row.line.baud, 0);
        ASSERT_NE(row.commands, nullptr);
        ASSERT_NE(row.traffic, nullptr);
        EXPECT_NE(row.handle, nullptr);
        EXPECT_NE(row.frame, nullptr);
        EXPECT_NE(row.corrupt, nullptr);
        // A wait for stability ends one of two ways: both answers or neither.
        EXPECT_EQ(row.stableReply == nullptr, row.stableTimeoutReply == nullptr);
        EXPECT_NE(row.commands(LineTiming{}), nullptr);
        EXPECT_NE(row.traffic(), nullptr);
    }
}

TEST(ProtocolRegistry, NamesAreUniqueAndLeadBackToTheirRow) {
    std::set<std::string_view> names;
    std::set<Protocol> ids;
    for (const ProtocolRow& row : ProtocolRows()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_TRUE(ids.insert(row.id).second) << row.name;
        const ProtocolRow* found = FindProtocol(row.name);
        ASSERT_NE(found, nullptr) << row.name;
        EXPECT_EQ(found, &row);
        EXPECT_EQ(&RowOf(row.id), &row);
        EXPECT_EQ(ProtocolFromName(row.name), row.id);
        EXPECT_EQ(ProtocolName(row.id), row.name);
    }
    // Every protocol has its row, whatever the order of the rows.
    for (std::size_t i = 0; i < static_cast<std::size_t>(Protocol::kCount); ++i) {
        EXPECT_EQ(RowOf(static_cast<Protocol>(i)).id, static_cast<Protocol>(i));
    }
    const auto listed = ProtocolNames();
    ASSERT_EQ(listed.size(), ProtocolRows().size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i], ProtocolRows()[i].name);
    }
    for (const std::string_view wrong : {"", "SICS", "sics ", "toled", "toledo82170"}) {
        EXPECT_EQ(FindProtocol(wrong), nullptr) << wrong;
    }
}

// A command that waits for a stable weight must find its protocol's two answers to the wait:
// every byte, and every command of one to three capital letters, in motion against each row.
TEST(ProtocolRegistry, AProtocolWhoseCommandsWaitHasTheAnswersToTheWait) {
    std::vector<std::string> commands;
    for (int c = 0; c < 128; ++c) {
        commands.emplace_back(1, static_cast<char>(c));
    }
    for (const std::string& first :
         std::vector<std::string>(commands.begin() + 'A', commands.begin() + 'Z' + 1)) {
        for (char second = 'A'; second <= 'Z'; ++second) {
            commands.push_back(first + second);
            for (char third = 'A'; third <= 'Z'; ++third) {
                commands.push_back(first + second + third);
            }
        }
    }
    for (const ProtocolRow& row : ProtocolRows()) {
        SCOPED_TRACE(std::string(row.name));
        Indicator indicator{IndicatorConfig{}};
        indicator.SetForcedMotion(true);
        Session session;
        bool waited = false;
        for (const std::string& command : commands) {
            waited = waited ||
                     row.handle(command, indicator, session, Millis{0}, false, ProtocolOptions{}).waitStable;
        }
        EXPECT_EQ(waited, row.stableReply != nullptr);
        const Reading stable = indicator.Read(Millis{0});
        if (row.stableReply != nullptr) {
            EXPECT_FALSE(StableReply(row.id, stable).empty());
            EXPECT_FALSE(StableTimeoutReply(row.id, stable).empty());
        } else {
            // Nothing of another protocol's goes out.
            EXPECT_EQ(StableReply(row.id, stable), "");
            EXPECT_EQ(StableTimeoutReply(row.id, stable), "");
        }
    }
}

}  // namespace
}  // namespace quelt::scale
