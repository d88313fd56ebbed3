// Receive runs into a real log file in a temporary directory.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "encoding/views.h"
#include "tests/core/form_fixture.h"

namespace quelt {
namespace {

using testing::BlockText;
using testing::FormTest;
using testing::WriteFile;

class ReceiveRun : public FormTest {};

TEST_F(ReceiveRun, WorkedExampleToTheByte) {
    loaded();
    clock.now = {2024, 3, 7, 9, 5, 3};
    form->cmd_Receive_Click();
    comm.arrive(
        "\x02"
        "123\r");
    tickUntilDrained();
    EXPECT_EQ(s().txt_Stream,
              "\x02"
              "123\r");
    clock.now = {2024, 3, 7, 9, 6, 10};
    form->cmd_Close_Click();

    const std::string stars(70, '*');
    const std::string expected = std::string("\r\n\r\nData retrieved on:  03/07/2024 09:05:03 AM\r\n") +
                                 "COM 1     1200,N,8,1\r\n\r\n" + "The original Stream: \r\n\r\n" +
                                 "\x02"
                                 "123\r\r\n" +
                                 stars + "\r\n\r\n\r\nASCII view: \r\n\r\n" + "<STX> 123<CR> \r\n" + stars +
                                 "\r\n\r\n\r\nDecimal view: \r\n\r\n" + "(2) (49) (50) (51) (13) \r\n" +
                                 stars + "\r\nClosed  09:06:10 AM\r\n";
    const std::string file = logText();
    EXPECT_EQ(file.size(), 425u);
    EXPECT_EQ(file, expected);
    EXPECT_EQ(file.find("\x02"
                        "123\r\r\n"),
              72u + 25u);
    EXPECT_EQ(s().FileName, "logfile.txt");
    EXPECT_TRUE(s().error.empty()) << s().error;
}

TEST_F(ReceiveRun, TwoRunsAppendTwoBlocksAfterExistingContent) {
    WriteFile(logPath(), "kept");
    loaded();
    form->cmd_Receive_Click();
    comm.arrive("ab");
    tickUntilDrained();
    form->cmd_Close_Click();
    clock.advanceSeconds(60);
    form->Timer1_Timer();
    form->cmd_Receive_Click();
    EXPECT_EQ(s().stream, "") << "Receive empties stream";
    comm.arrive("c");
    tickUntilDrained();
    form->cmd_Close_Click();
    EXPECT_EQ(logText(), "kept" +
                             BlockText("03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1", "ab", "ab",
                                       "(97) (98) ", "09:05:03 AM") +
                             BlockText("03/07/2024 09:06:03 AM", "COM 1", "1200,N,8,1", "c", "c", "(99) ",
                                       "09:06:03 AM"));
}

TEST_F(ReceiveRun, RenamedFileGetsTheSecondBlockAndNamesAreTakenAsTyped) {
    loaded();
    s().txtFileName = "";
    form->cmd_Receive_Click();
    EXPECT_EQ(s().FileName, "logfile.txt");
    form->cmd_Close_Click();
    s().txtFileName = " my log.txt ";
    form->cmd_Receive_Click();
    EXPECT_EQ(s().FileName, " my log.txt ");
    form->cmd_Close_Click();
    const std::string empty =
        BlockText("03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1", "", "", "", "09:05:03 AM");
    EXPECT_EQ(logText(), empty);
    EXPECT_EQ(logText(" my log.txt "), empty);
}

TEST_F(ReceiveRun, NothingReceivedLeavesTheThreeLinesEmpty) {
    loaded();
    s().stream = "left over";
    form->cmd_Receive_Click();
    for (int i = 0; i < 3; ++i)
        form->Timer1_Timer();
    EXPECT_EQ(s().txt_Stream, "");
    EXPECT_EQ(s().lbl_ASCII_Stream, "");
    form->cmd_Close_Click();
    EXPECT_EQ(logText(),
              BlockText("03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1", "", "", "", "09:05:03 AM"));
}

TEST_F(ReceiveRun, CrLfNulReachTheFileRaw) {
    loaded();
    form->cmd_Receive_Click();
    const std::string raw("A\r\n\0\xff", 5);
    comm.arrive(raw);
    tickUntilDrained();
    EXPECT_EQ(s().stream, raw);
    form->cmd_Close_Click();
    EXPECT_EQ(logText(), BlockText("03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1", raw,
                                   "A<CR> <LF> <NUL> \xff", "(65) (13) (10) (0) (255) ", "09:05:03 AM"));
}

TEST_F(ReceiveRun, ReceiveBeforeTheFirstTickHasEmptySettingsText) {
    make();
    form->Form_Load();
    form->cmd_Receive_Click();
    form->cmd_Close_Click();
    const std::string header = "\r\n\r\nData retrieved on:  03/07/2024 09:05:03 AM\r\nCOM 1     \r\n\r\nThe";
    EXPECT_EQ(logText().substr(0, header.size()), header);
}

TEST_F(ReceiveRun, CharacterTakenAfterTheLastTickIsInTheStreamButNotTheViews) {
    loaded();
    form->cmd_Receive_Click();
    comm.arrive("ab");
    form->Timer1_Timer();    // takes "a" and shows it
    form->MSComm1_OnComm();  // takes "b"; no tick shows it
    comm.arrive("z");        // still waiting at Close Port: not taken
    form->cmd_Close_Click();
    EXPECT_EQ(s().stream, "ab");
    EXPECT_EQ(logText(),
              BlockText("03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1", "ab", "a", "(97) ", "09:05:03 AM"));
    // In Idle the views catch up on the next tick and keep showing the received text.
    form->Timer1_Timer();
    EXPECT_EQ(s().lbl_Decimal_Stream, "(97) (98) ");
    EXPECT_EQ(s().txt_Stream, "a") << "only a receiving tick copies stream into the field";
}

TEST_F(ReceiveRun, TrailerIsWrittenBeforeThePortCloses) {
    std::vector<bool> openAtWrite;
    ReceiveLogOptions options;
    options.write = [&](int fd, const iovec* parts, int count) {
        openAtWrite.push_back(comm.portOpen());
        return ::writev(fd, parts, count);
    };
    make(runOpener(options));
    form->Form_Load();
    form->cmd_Receive_Click();
    comm.arrive("Q");
    tickUntilDrained();
    form->cmd_Close_Click();
    ASSERT_GE(openAtWrite.size(), 2u);  // the header, and the rest at Close Port
    for (bool open : openAtWrite)
        EXPECT_TRUE(open);
    EXPECT_FALSE(comm.portOpen());
    EXPECT_EQ(logText(), BlockText("03/07/2024 09:05:03 AM", "COM 1", "", "Q", "Q", "(81) ", "09:05:03 AM"));
}

TEST_F(ReceiveRun, SendAfterReceiveStartsFromTheReceivedText) {
    loaded();
    form->cmd_Receive_Click();
    comm.arrive("777");
    tickUntilDrained();
    form->cmd_Close_Click();
    form->cmd_Send_Click();
    EXPECT_EQ(s().stream, "777") << "kept until the first sending tick";
    form->Timer1_Timer();
    EXPECT_EQ(comm.outputs.back(),
              "\x02"
              "777\r\n");
}

// After every tick of a run the captions are the first 4 KiB of the whole views and the weight field
// is the end of stream, however the characters arrive; the field is rewritten only when stream grew.
// The log gets the whole views as the last tick showed them, and the field the whole text.
TEST_F(ReceiveRun, IncrementalViewsEqualWholeViewsAtEveryTick) {
    loaded();
    std::mt19937 rng(4242);
    form->cmd_Receive_Click();
    bool fieldStale = true;  // Receive emptied stream, so the first tick rewrites the field
    std::size_t sizeAtLastTick = 0;
    constexpr std::size_t kCaption = 4096;
    // Every character has a view of at least one byte, so this many cover a whole caption.
    constexpr std::size_t kCaptionChars = kCaption;
    for (int step = 0; step < 40000; ++step) {
        const int what = static_cast<int>(rng() % 10);
        if (what < 3) {
            std::string burst(rng() % 6, '\0');
            for (char& c : burst)
                c = static_cast<char>(rng() % 256);
            comm.arrive(burst);
        } else if (what < 5) {
            form->MSComm1_OnComm();
        } else if (what < 6 && step > 1500 && step < 1600) {
            // The user types over the field in the middle of the run, keeping its length.
            s().txt_Stream.assign(s().txt_Stream.size(), 'x');
            ++s().txt_Stream_edits;
            fieldStale = true;
        } else {
            const auto revision = s().txt_Stream_revision;
            form->Timer1_Timer();
            const std::string head = s().stream.substr(0, kCaptionChars);
            ASSERT_EQ(s().lbl_Decimal_Stream, DecimalView(head).substr(0, kCaption)) << "step " << step;
            ASSERT_EQ(s().lbl_ASCII_Stream, AsciiView(head).substr(0, kCaption)) << "step " << step;
            const std::string& field = s().txt_Stream;
            ASSERT_GE(field.size(), std::min<std::size_t>(s().stream.size(), 8192)) << "step " << step;
            ASSERT_LE(field.size(), 16384u) << "step " << step;
            ASSERT_EQ(field, s().stream.substr(s().stream.size() - field.size())) << "step " << step;
            const bool rewritten = s().txt_Stream_revision != revision;
            ASSERT_EQ(rewritten, fieldStale || s().stream.size() != sizeAtLastTick) << "step " << step;
            fieldStale = false;
            sizeAtLastTick = s().stream.size();
        }
    }
    ASSERT_GT(s().stream.size(), 20000u);
    const std::string shown = s().stream.substr(0, sizeAtLastTick);
    form->MSComm1_OnComm();  // one more character after the last tick, in neither view
    comm.arrive("#");
    form->MSComm1_OnComm();
    form->cmd_Close_Click();
    EXPECT_TRUE(s().error.empty()) << s().error;
    EXPECT_EQ(s().txt_Stream, shown);
    EXPECT_TRUE(logText() == BlockText("03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1", s().stream,
                                       AsciiView(shown), DecimalView(shown), "09:05:03 AM"));
}

// A long run's text is never copied as it grows: it stays where the run put it, the next run's too,
// and each block holds every byte.
TEST_F(ReceiveRun, LongRunTextStaysWhereTheRunPutIt) {
    loaded();
    for (int run = 0; run < 2; ++run) {
        form->cmd_Receive_Click();
        const char* const start = s().stream.data();
        std::string sent;
        std::mt19937 rng(77 + run);
        for (int piece = 0; piece < 96; ++piece) {  // 24 MiB in all, a growth of the text's size
            std::string bytes(256 * 1024, '\0');
            for (char& c : bytes)
                c = static_cast<char>(rng());
            comm.arrive(bytes);
            form->MSComm1_OnComm();
            form->Timer1_Timer();
            sent += bytes;
            ASSERT_EQ(s().stream.data(), start) << "run " << run << ", piece " << piece;
        }
        ASSERT_EQ(s().stream, sent);
        form->cmd_Close_Click();
        ASSERT_TRUE(s().error.empty()) << s().error;
        const std::string file = logText();
        EXPECT_NE(file.find("The original Stream: \r\n\r\n" + sent + "\r\n"), std::string::npos)
            << "run " << run;
        std::remove(logPath().c_str());
    }
}

}  // namespace
}  // namespace quelt
