#pragma once
// The reader window, "QUELT Read a Scale": the program listens to an indicator on the port the main
// window has selected, with its settings, and shows what the indicator says. The bytes go to the
// decoder of the chosen protocol or layout (the same decoders as `quelt read`); a protocol that
// answers only when asked is polled with its weight request, and the front panel's requests go
// out on their buttons. It shows the last reading on the scale window's display, the weight over
// the last minutes on a plot, the run's statistics as `quelt read` sums them up, and the readings
// in a table that Save as CSV writes as `quelt read --format csv` does. While it runs the main
// window is locked as while Sending: the form lends it the port (ui/lent_line.h).

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/form.h"
#include "encoding/frame_decoder.h"
#include "encoding/iso_time.h"
#include "scale/protocol.h"
#include "ui/reader_identify.h"
#include "ui/reading_record.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace quelt {

class ElidedLabel;
class LentLine;
class ReadingTable;
class ScaleDisplay;
class WeightPlot;

// What the window's runs take their time from. Empty members take the real ones.
struct ReaderWindowEnvironment {
    std::function<std::chrono::steady_clock::time_point()> clock;
    std::function<WallTime()> wallClock;
};

class ReaderWindow : public QWidget {
    Q_OBJECT
public:
    // `pass` runs a handler of `form` in the main window's pass (copy in, handler, show). `form`
    // must outlive the window.
    ReaderWindow(Form1& form, Form1::EventPass pass, ReaderWindowEnvironment environment = {},
                 QWidget* parent = nullptr);
    ~ReaderWindow() override;

    bool running() const;
    // Ends the run at once and gives the port back (the window's close, the main window's close).
    void endRun(const std::string& why);

    // Takes the decoder's events into the record and shows what they changed: the display, the
    // plot, the table, the statistics.
    void take(const std::vector<DecodeEvent>& events);
    const ReadingRecord& record() const { return record_; }
    // The readings of the table as `quelt read --format csv` writes them, with times from the run's
    // start.
    std::string csv() const;
    // Writes csv() to `path`; the message says how it went.
    bool saveCsv(const QString& path);

    // What can be read: a protocol, a layout of the Stream menu by its format code, or Identify.
    struct Source {
        std::optional<scale::Protocol> protocol;
        std::int16_t layout = 0;
        bool identify = false;  // neither: find out which
    };
    Source source() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildSetup();
    QWidget* buildPanel();
    QWidget* buildRunRow();

    std::string lineSettings() const;
    void sourceChanged();
    void showLine();
    void showStatus();
    void setRunning(bool running);

    void start();
    void stop();
    void runEnded();
    void received();
    void deadline();
    void armDeadline();
    void poll();
    void request(std::string_view bytes, const char* what);
    ReadTime now() const;
    void showMessage(const QString& text);
    void saveAs();
    void identified(const std::vector<IdentifyProbe::Found>& found);

    Form1& form_;
    Form1::EventPass pass_;
    ReaderWindowEnvironment environment_;

    ReadingRecord record_;
    std::unique_ptr<FrameDecoder> decoder_;
    std::unique_ptr<IdentifyProbe> probe_;
    std::unique_ptr<LentLine> line_;
    std::chrono::steady_clock::time_point started_{};
    WallTime startWall_{};
    bool running_ = false;
    bool lent_ = false;  // the form lent this window the port: the scale window may hold it instead
    QTimer* poll_ = nullptr;
    QTimer* deadline_ = nullptr;
    std::int64_t polls_ = 0;

    QComboBox* source_ = nullptr;
    QDoubleSpinBox* pollEvery_ = nullptr;
    QLabel* lineInfo_ = nullptr;
    ScaleDisplay* display_ = nullptr;
    QPushButton* zero_ = nullptr;
    QPushButton* tare_ = nullptr;
    QPushButton* clearTare_ = nullptr;
    QPushButton* print_ = nullptr;
    WeightPlot* plot_ = nullptr;
    QPushButton* resetZoom_ = nullptr;
    QLabel* statistics_ = nullptr;
    ReadingTable* table_ = nullptr;
    QTableView* tableView_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* status_ = nullptr;
    ElidedLabel* message_ = nullptr;
};

}  // namespace quelt
