#pragma once

#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// The one way the program opens a modal message box, a file dialog or a text question, and
// reads the wall clock.
//
// By default every call shows the real QMessageBox / QFileDialog (or reads the system clock).
// A test installs a handler instead, so that no box waits for a user who is not there and
// every box the program opens can be checked for its title and text.
namespace UiSeam {

// A button of the box's own, beside the standard ones.
struct MessageButton
{
    QString text;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
    QString toolTip;
    // What message() returns when this button is clicked: a standard button the box does not
    // show, so the caller (and a test answering for the user) can tell the buttons apart.
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
};

struct MessageRequest
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // May name a standard button or the answer of one of the box's own buttons.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // Rich text opens its links in the system browser.
    Qt::TextFormat textFormat = Qt::AutoText;
    QString informativeText;
    // Behind the box's "Show Details..." button.
    QString detailedText;
    QString styleSheet;
    // Added before the standard buttons.
    QList<MessageButton> customButtons;
};

enum class FileDialogKind { Open, Save, Directory };

struct FileRequest
{
    FileDialogKind kind = FileDialogKind::Open;
    QWidget* parent = nullptr;
    QString caption;
    QString directory;
    QString filter;
    // Added by the dialog to a typed name without one, before the overwrite question.
    QString defaultSuffix;
};

// A single-line text question.
struct TextRequest
{
    QWidget* parent = nullptr;
    QString title;
    QString label;
    QLineEdit::EchoMode echoMode = QLineEdit::Normal;
    QString text;
};

// What the user entered; accepted is false for a cancelled dialog.
struct TextAnswer
{
    QString text;
    bool accepted = false;
};

using MessageHandler = std::function<QMessageBox::StandardButton(const MessageRequest&)>;
using FileHandler = std::function<QString(const FileRequest&)>;
using TextHandler = std::function<TextAnswer(const TextRequest&)>;
using Clock = std::function<qint64()>;

QMessageBox::StandardButton message(const MessageRequest& request);
QMessageBox::StandardButton information(QWidget* parent, const QString& title,
                                        const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton question(
    QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// An empty string means the user cancelled.
QString fileDialog(const FileRequest& request);
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory = {},
                        const QString& filter = {});
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory = {},
                        const QString& filter = {}, const QString& defaultSuffix = {});
QString getExistingDirectory(QWidget* parent, const QString& caption,
                             const QString& directory = {});

TextAnswer getText(const TextRequest& request);

// Milliseconds since the epoch.
qint64 currentMSecsSinceEpoch();

// An empty handler puts the real dialog (or clock) back.
void setMessageHandler(MessageHandler handler);
void setFileHandler(FileHandler handler);
void setTextHandler(TextHandler handler);
void setClock(Clock clock);

} // namespace UiSeam
