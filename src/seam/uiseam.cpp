/*
 * Shows modal message boxes, file dialogs and text questions and reads the clock, each behind a
 * replaceable function kept in a static slot. The public shorthands fill a request and pass it to
 * message() or fileDialog(), which, like getText() and currentMSecsSinceEpoch(), first look in
 * their slot. A filled slot gives the whole answer and no widget is built; an empty one leads to
 * the Qt dialog or system clock. The slots are shared by the whole program and have no lock around
 * them, so a handler has to be set before the call it is to answer.
 */
#include "uiseam.h"

#include <QDateTime>
#include <QFileDialog>
#include <QInputDialog>
#include <QPair>
#include <QPushButton>

namespace UiSeam {

namespace {

// Returns a reference to the slot itself, so that the setter writes the same object message()
// reads. Being local to the function, it is built on first use and does not depend on the order in
// which static objects of other files are set up.
MessageHandler& messageHandler()
{
    static MessageHandler handler;
    return handler;
}

FileHandler& fileHandler()
{
    static FileHandler handler;
    return handler;
}

TextHandler& textHandler()
{
    static TextHandler handler;
    return handler;
}

Clock& clock()
{
    static Clock c;
    return c;
}

} // namespace

QMessageBox::StandardButton message(const MessageRequest& request)
{
    if (messageHandler())
        return messageHandler()(request);
    // Starts with no standard button, because the custom ones are added first.
    QMessageBox box(request.icon, request.title, request.text, QMessageBox::NoButton,
                    request.parent);
    box.setTextFormat(request.textFormat);
    if (!request.informativeText.isEmpty())
        box.setInformativeText(request.informativeText);
    if (!request.detailedText.isEmpty())
        box.setDetailedText(request.detailedText);
    if (!request.styleSheet.isEmpty())
        box.setStyleSheet(request.styleSheet);
    // Pairs each custom button with its answer, since the box itself has no standard value for a
    // button added by text and role.
    QList<QPair<QAbstractButton*, QMessageBox::StandardButton>> own;
    for (const MessageButton& b : request.customButtons) {
        QPushButton* button = box.addButton(b.text, b.role);
        button->setToolTip(b.toolTip);
        own.append({button, b.answer});
        // Without the NoButton test, a request that names no default would match a custom button
        // whose answer was left at NoButton and make it the default.
        if (b.answer != QMessageBox::NoButton && b.answer == request.defaultButton)
            box.setDefaultButton(button);
    }
    box.setStandardButtons(request.buttons);
    // button() finds only buttons already in the box, so this follows setStandardButtons(). With a
    // custom button answering Yes, buttons set to Cancel and defaultButton set to Yes, button(Yes)
    // is null and the default chosen in the loop stays.
    if (request.defaultButton != QMessageBox::NoButton && box.button(request.defaultButton))
        box.setDefaultButton(request.defaultButton);
    // The result of exec() does not identify a custom button, so the clicked button is looked up
    // first among the custom ones, then among the standard ones. The raw result serves only when
    // no button counts as clicked.
    const int result = box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& b : own) {
        if (b.first == clicked)
            return b.second;
    }
    if (clicked)
        return box.standardButton(clicked);
    return static_cast<QMessageBox::StandardButton>(result);
}

// Goes through message(), so an installed handler sees the shorthand boxes too; request fields not
// set here keep their defaults.
static QMessageBox::StandardButton show(QMessageBox::Icon icon, QWidget* parent,
                                        const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    MessageRequest request;
    request.icon = icon;
    request.parent = parent;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return message(request);
}

QMessageBox::StandardButton information(QWidget* parent, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons)
{
    return show(QMessageBox::Information, parent, title, text, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons)
{
    return show(QMessageBox::Warning, parent, title, text, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons)
{
    return show(QMessageBox::Critical, parent, title, text, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return show(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

QString fileDialog(const FileRequest& request)
{
    if (fileHandler())
        return fileHandler()(request);
    QFileDialog dialog(request.parent, request.caption, request.directory, request.filter);
    switch (request.kind) {
    case FileDialogKind::Open:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case FileDialogKind::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile lets the user name a file that does not exist yet, which ExistingFile would
        // refuse.
        dialog.setFileMode(QFileDialog::AnyFile);
        break;
    case FileDialogKind::Directory:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    // The emptiness test also guards constFirst(), which must not be called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

static QString askFile(FileDialogKind kind, QWidget* parent, const QString& caption,
                       const QString& directory, const QString& filter,
                       const QString& defaultSuffix)
{
    FileRequest request;
    request.kind = kind;
    request.parent = parent;
    request.caption = caption;
    request.directory = directory;
    request.filter = filter;
    request.defaultSuffix = defaultSuffix;
    return fileDialog(request);
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                        const QString& filter)
{
    return askFile(FileDialogKind::Open, parent, caption, directory, filter, QString());
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                        const QString& filter, const QString& defaultSuffix)
{
    return askFile(FileDialogKind::Save, parent, caption, directory, filter, defaultSuffix);
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory)
{
    return askFile(FileDialogKind::Directory, parent, caption, directory, QString(), QString());
}

TextAnswer getText(const TextRequest& request)
{
    if (textHandler())
        return textHandler()(request);
    TextAnswer answer;
    bool ok = false;
    // The text alone cannot tell a cancelled dialog from an empty line that was accepted, as both
    // come back empty; ok can.
    answer.text = QInputDialog::getText(request.parent, request.title, request.label,
                                        request.echoMode, request.text, &ok);
    answer.accepted = ok;
    return answer;
}

qint64 currentMSecsSinceEpoch()
{
    if (clock())
        return clock()();
    return QDateTime::currentMSecsSinceEpoch();
}

// Replaces the former handler outright; handlers are not stacked, so a caller that wants the
// earlier one back has to install it again.
void setMessageHandler(MessageHandler handler)
{
    messageHandler() = std::move(handler);
}

void setFileHandler(FileHandler handler)
{
    fileHandler() = std::move(handler);
}

void setTextHandler(TextHandler handler)
{
    textHandler() = std::move(handler);
}

void setClock(Clock c)
{
    clock() = std::move(c);
}

} // namespace UiSeam
