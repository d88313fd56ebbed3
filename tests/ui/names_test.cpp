// Names are the file system's: a log file name typed outside ASCII creates the file of that name in
// the file system's encoding, a device path given in it opens and shows as typed, and messages that
// quote it read right. The bytes on the line stay one per character: a character beyond the Basic
// Multilingual Plane is sent as one "?".

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <fstream>
#include <sstream>

#include "window_fixture.h"

namespace quelt::test {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string FsName(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

using NamesTest = WindowTest;

TEST_F(NamesTest, LogFileNamesAreTakenInTheFileSystemsEncoding) {
    showActive();
    // Two scales' names that would both become "????-1.txt" in Latin-1, and one that would be E4.
    const QString names[] = {QString::fromUtf8("Весы-1.txt"), QString::fromUtf8("Вход-1.txt"),
                             QString::fromUtf8("wägung.txt")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        type("txtFileName", name);
        click("cmd_Receive");
        ASSERT_TRUE(state().receiving()) << state().error;
        const std::string data = "run of " + name.toStdString();
        ASSERT_EQ(com1_.writeSome(data), data.size());
        ASSERT_TRUE(waitFor([&] { return state().stream == data; }));
        click("cmd_Close");
        EXPECT_EQ(widget<QLineEdit>("txtFileName")->text(), name);
    }
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const std::string text = ReadAll(FsName(logDir_.path() + "/" + name));
        EXPECT_NE(text.find("run of " + name.toStdString()), std::string::npos);
        EXPECT_EQ(text.find("Data retrieved on:"), text.rfind("Data retrieved on:")) << "one block per file";
    }
    EXPECT_EQ(QDir(logDir_.path()).entryList(QDir::Files).size(), 3);
}

TEST_F(NamesTest, ALogThatCannotBeOpenedIsNamedAsTyped) {
    showActive();
    type("txtFileName", QString::fromUtf8("Küche/Весы.txt"));  // no such directory
    ModalCloser closer;
    click("cmd_Receive");
    ASSERT_TRUE(waitFor([&] { return closer.seen().seen; }));
    EXPECT_TRUE(closer.seen().text.contains(QString::fromUtf8("/Küche/Весы.txt: ")))
        << closer.seen().text.toStdString();
}

// COM 1 is a link with a non-ASCII name to a pseudo-terminal.
class DeviceLinkTest : public WindowTest {
protected:
    void SetUp() override {
        link_ = logDir_.path() + QString::fromUtf8("/Gerät");
        ASSERT_EQ(::symlink(com1_.path().c_str(), FsName(link_).c_str()), 0);
        ComMap map = DefaultMap();
        map.devices[0] = FsName(link_);
        open(map);
    }
    QString link_;
};

TEST_F(DeviceLinkTest, OpensAndShowsAsTyped) {
    showActive();
    EXPECT_EQ(widget<QLabel>("lbl_Com")->text(), "COM 1") << "the probe opened it";
    EXPECT_EQ(widget<QLabel>("status_Port")->text(), "COM 1: " + link_);
    click("cmd_Send");
    ASSERT_TRUE(state().sending()) << state().error;
    std::string received;
    EXPECT_TRUE(waitFor([&] {
        received += com1_.readAvailable();
        return received.find(
                   "\x02"
                   "123456\r\n") != std::string::npos;
    }));
    click("cmd_Close");

    // Gone since the probe: the message names it as typed.
    ASSERT_EQ(::unlink(FsName(link_).c_str()), 0);
    ModalCloser closer;
    click("cmd_Send");
    ASSERT_TRUE(waitFor([&] { return closer.seen().seen; }));
    EXPECT_TRUE(closer.seen().text.startsWith("Cannot open COM 1 (" + link_ + "): "))
        << closer.seen().text.toStdString();
}

TEST_F(NamesTest, ACharacterBeyondTheBasicPlaneIsSentAsOneQuestionMark) {
    showActive();
    auto* field = widget<QLineEdit>("txt_Stream");
    field->setFocus();
    field->selectAll();
    // One key of a keyboard layout that gives an emoji: one character, two UTF-16 units.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\U0001F600"));
    QApplication::sendEvent(field, &press);
    QTest::keyClicks(field, "1");
    ASSERT_EQ(field->text(), QString::fromUtf8("\U0001F6001"));
    click("cmd_Send");
    EXPECT_EQ(state().txt_Stream, "?1");
    EXPECT_TRUE(field->toolTip().contains("Latin-1"));
    std::string received;
    EXPECT_TRUE(waitFor([&] {
        received += com1_.readAvailable();
        return received.find("\x02?1\r\n") != std::string::npos;
    }));
    click("cmd_Close");
}

}  // namespace
}  // namespace quelt::test
