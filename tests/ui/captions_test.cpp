// Every fixed caption, and the port label's longest caption, fits the box the design gives it: the
// text laid out in the widget's own font, as it is drawn, lies inside the area it is drawn into.
// The captions' texts stay the design's.

#include <QStyle>
#include <QStyleOptionButton>

#include "ui/window_design.h"
#include "window_fixture.h"

namespace quelt::test {
namespace {

QString Name(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The area a button draws its caption into, from the style, and how its caption is laid out.
QRect ButtonTextArea(QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const bool radio = button->inherits("QRadioButton");
    return button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, button);
}
constexpr int kButtonFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;

void ExpectFits(QWidget* w, const QString& text, const QRect& area, int flags) {
    SCOPED_TRACE(w->objectName().toStdString() + ": \"" + text.toStdString() + "\"");
    const QFontMetrics metrics(w->font());
    const QRect used = metrics.boundingRect(area, flags, text);
    EXPECT_LE(used.width(), area.width()) << "at " << w->font().pointSizeF() << " pt";
    EXPECT_LE(used.height(), area.height()) << "at " << w->font().pointSizeF() << " pt";
    // Every word on its own is narrower than the box: none is cut at its last glyph.
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        EXPECT_LE(metrics.horizontalAdvance(word), area.width()) << word.toStdString();
    }
    // Smaller only slightly: still a readable size of the window's font.
    EXPECT_GE(w->font().pointSizeF(), 0.75 * w->window()->font().pointSizeF());
}

using CaptionsTest = WindowTest;

TEST_F(CaptionsTest, FixedCaptionsFitTheirBoxes) {
    showActive();
    int checked = 0;
    for (const ControlDesign& design : kControls) {
        if (design.caption.empty() || design.kind == ControlKind::Frame ||
            design.kind == ControlKind::TextBox) {
            continue;
        }
        QWidget* w = widget(std::string(design.name).c_str());
        if (auto* button = qobject_cast<QAbstractButton*>(w); button != nullptr) {
            EXPECT_EQ(button->text(), Name(design.caption));
            if (design.kind == ControlKind::CommandButton) {
                continue;  // one line, centred by the style, wide enough at any size
            }
            ExpectFits(button, button->text(), ButtonTextArea(button), kButtonFlags);
        } else if (auto* label = qobject_cast<QLabel*>(w); label != nullptr) {
            EXPECT_EQ(label->text(), Name(design.caption));
            ExpectFits(label, label->text(), label->contentsRect(),
                       int(label->alignment()) | Qt::TextWordWrap);
        }
        ++checked;
    }
    EXPECT_EQ(checked, 8) << "labels and option buttons with a fixed caption";
}

class NoPortTest : public WindowTest {
protected:
    void SetUp() override {
        ComMap map;
        map.devices = {kMissingDevice, kMissingDevice, kMissingDevice, kMissingDevice};
        open(map);
    }
};

TEST_F(NoPortTest, PortNotAvailableFitsTheOneLinePortLabel) {
    showActive();
    auto* com = widget<QLabel>("lbl_Com");
    ASSERT_EQ(com->text(), "Port 1 Not Available");
    ExpectFits(com, com->text(), com->contentsRect(), int(com->alignment()) | Qt::TextWordWrap);
    // The label is one line high: a caption that wraps does not fit it.
    EXPECT_LT(com->contentsRect().height(), 2 * QFontMetrics(com->font()).lineSpacing());
}

}  // namespace
}  // namespace quelt::test
