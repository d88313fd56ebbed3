#pragma once
// The state record of the main window: the named fields, the log slot and the window fields as
// plain data.
//
// Two encodings live here. Texts of the line, the log and the window's captions are Latin-1 bytes,
// one character one byte. Names the file system resolves, and messages that quote them, are the file
// system's own bytes (the locale's encoding, UTF-8 on any current system): txtFileName, FileName,
// devicePath, portProblem and error. They go to open() unchanged, so a name typed as "Wägung.txt" is
// the file a shell shows under that name, and the window decodes them as the file system does.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "encoding/weight_source.h"

namespace quelt {

// The one operating mode; every lock of the window follows from it (core/lock_table.h). Answering:
// the port is lent to the scale window, which answers a host on it; the window is locked as while
// Sending, and neither sends nor receives of its own.
enum class Mode { Idle, Sending, Receiving, Answering };

// Enabled flags that the logic sets; everything is enabled in the window's design.
struct EnabledFlags {
    bool cmd_Send = true;
    bool cmd_Receive = true;
    bool cmd_Close = true;
    bool Port_Menu = true;
    bool Baud_Menu = true;
    bool Parity_Menu = true;
    bool Databits_Menu = true;
    bool Stream_Menu = true;
    bool txt_Time = true;
    bool txtFileName = true;
    std::array<bool, 4> Port{true, true, true, true};  // Port_1 ... Port_4
};

struct FormState {
    // Named fields.
    std::string ComSettings;
    std::string baud;
    std::string parity;
    std::string databits;
    std::string stream;
    std::string TimeStream;
    std::string StreamWeight;
    std::string FileName;  // file-system bytes
    Mode mode = Mode::Idle;
    // The two mode flags of the classic record, as views of the one mode.
    bool sending() const { return mode == Mode::Sending; }
    bool receiving() const { return mode == Mode::Receiving; }
    std::int16_t StreamFormat = 0;
    std::int32_t Inc_Weight = 0;
    std::int32_t Inc_Amount = 0;

    // The log slot: true while the receive log is open (the file itself is held by Form1).
    bool LogFileOpen = false;

    // Window fields: what the user edits, copied in by the window before every handler.
    std::string txt_Time = ".5";
    std::string txt_Stream = "123456";
    std::string txt_Inc_Amount = "1";
    std::string txtFileName = "logfile.txt";  // file-system bytes
    int chk_Time = 0;
    WeightMode weightOption = WeightMode::Standard;  // the selected option button of "Sending type"

    // Window fields the logic fills.
    std::string lbl_Data_Stream;
    std::string lbl_Com;
    std::string lbl_Details;
    std::string lbl_Time;
    std::string lbl_Decimal_Stream;
    std::string lbl_ASCII_Stream;
    int Timer1_Interval = 0;  // milliseconds; 0 stops the timer
    // When the next tick is due, on the steady clock; kNoTick while none is. The owner arms a
    // one-shot timer for it after every pass (it fires at once when the moment has passed). The
    // ticks of a send run are due at its deadlines, the command's moment plus n intervals; the
    // others come at the record's interval, the first one of a run an interval after its command.
    std::chrono::steady_clock::time_point Timer1_due{};
    // Set by a receiving tick whose poll found nothing waiting: the ticks to come would change only
    // the clock until something arrives, so the next one is due when the clock's text changes (or
    // the log has something to do). The control's event, an edit and every command end the wait,
    // and Form1 calls its wake hook when the event or the edit does.
    bool Timer1_quiet = false;
    EnabledFlags enabled;
    // Probe results: false for good once a port could not be opened while it was chosen.
    std::array<bool, 4> portAvailable{true, true, true, true};
    // Why the probe of a port failed (file-system text); empty while it has not failed.
    std::array<std::string, 4> portProblem;

    // For the window to show, beyond the design.
    bool txt_Time_valid = true;        // false: the interval text is not 0.001 to 32.767 seconds
    bool txt_Inc_Amount_valid = true;  // false: the step text is not a whole number
    std::string error;                 // messages for a message box (file-system text); the window clears it
    std::int16_t comPort = 1;          // the COM number the serial control holds, for the status bar
    std::string devicePath;            // the device that COM number names (file-system bytes)
    std::int64_t skippedStreams = 0;   // streams refused because the line was behind
    // Streams whose deadline had passed the next one's before a tick came: the program was held up
    // (a busy machine, a window that could not run) and sent the later stream only.
    std::int64_t missedStreams = 0;
    // Of the last receive run's stream, the bytes its log block holds, once Close Port wrote them.
    std::uint64_t loggedStreamBytes = 0;
    // After a receive run the weight field holds the whole received text, and the text is held once:
    // its first txt_Stream_head bytes are those of stream, txt_Stream holds the rest (the end that a
    // box shows). 0 whenever txt_Stream holds the field's whole text itself; whoever replaces
    // txt_Stream or stream sets it to 0, and a send joins the two first.
    std::size_t txt_Stream_head = 0;
    // Bumped whenever the logic writes txt_Stream, so the window re-shows it without comparing texts.
    std::uint64_t txt_Stream_revision = 0;
    // Bumped by the window whenever the user edits txt_Stream, so that while Receiving the tick copies
    // the whole of stream into the field again instead of appending what arrived since.
    std::uint64_t txt_Stream_edits = 0;
};

// The weight field's whole text, and its length, however the record holds it.
inline std::string WeightFieldText(const FormState& s) {
    return s.stream.substr(0, s.txt_Stream_head) + s.txt_Stream;
}
inline std::size_t WeightFieldSize(const FormState& s) {
    return s.txt_Stream_head + s.txt_Stream.size();
}

// Timer1_due while no tick is due: a quiet run with no clock to show and nothing for the log to do.
inline constexpr std::chrono::steady_clock::time_point kNoTick = std::chrono::steady_clock::time_point::max();

}  // namespace quelt
