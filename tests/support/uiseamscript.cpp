/*
 * Stands in for the program's modal dialogs and its clock during a test. Constructing a script
 * installs three UiSeam handlers that log each request, then take the answer at the head of the
 * matching queue, and report a test failure when there is none. Message boxes can also run an
 * action, wait, or fall back on one standing answer. The handlers and the clock function capture
 * this, so the destructors take them out again.
 */
#include "uiseamscript.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

UiSeamScript::UiSeamScript()
{
    UiSeam::setMessageHandler([this](const UiSeam::MessageRequest& request) {
        m_messages.append(request);
        if (m_whileOpen) {
            // The action leaves the member before it runs, so a second message box opened by the
            // action does not start it again. A moved-from std::function has an unspecified state,
            // hence the explicit reset.
            const std::function<void()> action = std::move(m_whileOpen);
            m_whileOpen = {};
            QEventLoop open;
            // The timer fires inside exec(), which blocks until quit(), so the references captured
            // here stay valid while the action runs.
            QTimer::singleShot(0, &open, [&] {
                action();
                open.quit();
            });
            open.exec();
        }
        if (m_answerDelayMs > 0) {
            // A nested loop like a modal box's: unlike QTest::qWait it leaves the objects that
            // the caller's loop level deletes later alone.
            QEventLoop open;
            QTimer::singleShot(m_answerDelayMs, &open, &QEventLoop::quit);
            open.exec();
        }
        // Queued answers come before the standing one, so a test can allow all boxes and still
        // script the next few.
        if (!m_messageAnswers.isEmpty())
            return m_messageAnswers.dequeue();
        if (m_allowAll)
            return m_allowAnswer;
        const QByteArray what = QStringLiteral("unexpected message box \"%1\": %2")
                                    .arg(request.title, request.text)
                                    .toLocal8Bit();
        // qFail records the failure but does not leave the handler, so an answer must still be
        // returned.
        QTest::qFail(what.constData(), __FILE__, __LINE__);
        return QMessageBox::Cancel;
    });
    UiSeam::setFileHandler([this](const UiSeam::FileRequest& request) {
        m_files.append(request);
        if (!m_fileAnswers.isEmpty())
            return m_fileAnswers.dequeue();
        const QByteArray what =
            QStringLiteral("unexpected file dialog \"%1\"").arg(request.caption).toLocal8Bit();
        QTest::qFail(what.constData(), __FILE__, __LINE__);
        return QString();
    });
    UiSeam::setTextHandler([this](const UiSeam::TextRequest& request) {
        m_texts.append(request);
        if (!m_textAnswers.isEmpty())
            return m_textAnswers.dequeue();
        const QByteArray what =
            QStringLiteral("unexpected text question \"%1\"").arg(request.title).toLocal8Bit();
        QTest::qFail(what.constData(), __FILE__, __LINE__);
        return UiSeam::TextAnswer();
    });
}

UiSeamScript::~UiSeamScript()
{
    UiSeam::setMessageHandler({});
    UiSeam::setFileHandler({});
    UiSeam::setTextHandler({});
}

void UiSeamScript::expectMessage(QMessageBox::StandardButton answer)
{
    m_messageAnswers.enqueue(answer);
}

void UiSeamScript::expectFile(const QString& path)
{
    m_fileAnswers.enqueue(path);
}

void UiSeamScript::expectText(const QString& text, bool accepted)
{
    UiSeam::TextAnswer answer;
    // A cancelled dialog may still hold what was typed; the program must not use it.
    answer.text = text;
    answer.accepted = accepted;
    m_textAnswers.enqueue(answer);
}

void UiSeamScript::allowMessages(QMessageBox::StandardButton answer)
{
    m_allowAll = true;
    m_allowAnswer = answer;
}

QStringList UiSeamScript::messageTitles() const
{
    QStringList titles;
    for (const UiSeam::MessageRequest& m : m_messages)
        titles << m.title;
    return titles;
}

QStringList UiSeamScript::messageTexts() const
{
    QStringList texts;
    for (const UiSeam::MessageRequest& m : m_messages)
        texts << m.text;
    return texts;
}

void UiSeamScript::clear()
{
    // The queues and the logs are emptied; the standing answer, the delay and an action not yet
    // run stay set.
    m_messageAnswers.clear();
    m_fileAnswers.clear();
    m_textAnswers.clear();
    m_messages.clear();
    m_files.clear();
    m_texts.clear();
}

TestClock::TestClock(qint64 startMs) : m_now(startMs)
{
    UiSeam::setClock([this] { return m_now; });
}

TestClock::~TestClock()
{
    UiSeam::setClock({});
}
