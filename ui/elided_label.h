#pragma once
// A one-line label for a message of any length: the window keeps its size, and the label shows as
// much of the message as fits, cut after a whole word with an ellipsis; its tooltip has it whole.

#include <QLabel>

namespace quelt {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    const QString& message() const { return message_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    QString message_;
};

// `text` cut after the last whole word that leaves room for an ellipsis within `width`, or cut
// anywhere when not even the first word fits; unchanged when it fits whole.
QString ElideAtWord(const QFontMetrics& metrics, const QString& text, int width);

}  // namespace quelt
