#pragma once

#include "uiseam.h"

#include <QList>
#include <QQueue>
#include <QString>

#include <functional>

// Answers the program's message boxes, file dialogs and text questions in a test, in the order the test
// expects them, and keeps every request for later checks. A box or dialog the test did not
// expect fails the running test function (and is answered with Cancel / an empty name), so a
// test never hangs on a modal window. The real dialogs are back when the script is destroyed.
class UiSeamScript
{
public:
    UiSeamScript();
    ~UiSeamScript();
    UiSeamScript(const UiSeamScript&) = delete;
    UiSeamScript& operator=(const UiSeamScript&) = delete;

    // The next message box is answered with this button.
    void expectMessage(QMessageBox::StandardButton answer = QMessageBox::Ok);
    // The next file dialog returns this path (empty: the user cancelled).
    void expectFile(const QString& path);
    // The next text question is answered with this text (accepted false: cancelled with the
    // text still in the field).
    void expectText(const QString& text, bool accepted = true);
    // From now on every message box is answered with this button (no failure for any number).
    void allowMessages(QMessageBox::StandardButton answer = QMessageBox::Ok);
    // From now on every message box is answered only after ms, the event loop running
    // meanwhile as it does under an open modal box (0: at once).
    void answerMessagesAfter(int ms) { m_answerDelayMs = ms; }
    // The next message box stays open while action runs from the event loop, as it runs under
    // an open modal box, and is answered once the action has returned.
    void whileNextMessageOpen(std::function<void()> action) { m_whileOpen = std::move(action); }

    const QList<UiSeam::MessageRequest>& messages() const { return m_messages; }
    const QList<UiSeam::FileRequest>& fileRequests() const { return m_files; }
    const QList<UiSeam::TextRequest>& textRequests() const { return m_texts; }
    // Titles (or texts) of the boxes shown so far, oldest first.
    QStringList messageTitles() const;
    QStringList messageTexts() const;
    // Answers still waiting for their box or dialog.
    int pendingMessages() const { return m_messageAnswers.size(); }
    int pendingFiles() const { return m_fileAnswers.size(); }
    int pendingTexts() const { return m_textAnswers.size(); }
    void clear();

private:
    QQueue<QMessageBox::StandardButton> m_messageAnswers;
    QQueue<QString> m_fileAnswers;
    QQueue<UiSeam::TextAnswer> m_textAnswers;
    bool m_allowAll = false;
    QMessageBox::StandardButton m_allowAnswer = QMessageBox::Ok;
    int m_answerDelayMs = 0;
    std::function<void()> m_whileOpen;
    QList<UiSeam::MessageRequest> m_messages;
    QList<UiSeam::FileRequest> m_files;
    QList<UiSeam::TextRequest> m_texts;
};

// A wall clock the test moves by hand. Installed while it exists.
class TestClock
{
public:
    explicit TestClock(qint64 startMs = 1700000000000);
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    qint64 now() const { return m_now; }
    void set(qint64 ms) { m_now = ms; }
    void advance(qint64 ms) { m_now += ms; }

private:
    qint64 m_now;
};
