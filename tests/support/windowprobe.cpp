// Preloaded into corvane-suite (LD_PRELOAD) to do in its window what a user does, and to tell
// what the window shows, so that a test or a script can try the program as it is installed:
//
//   CORVANE_PROBE_PORT=NAME  picks NAME in "Serial Port:" as soon as it is listed
//   CORVANE_PROBE_GRAB=FILE  saves a picture of the window (PNG) once it is connected
//   CORVANE_PROBE_SIZE=WxH   gives the window that size first (the offscreen screen is small)
//
// On standard output, one line each: "status: TEXT" for every text the status line beside the
// tabs shows, "box: TITLE: TEXT" for every message box (closed as its default button would),
// and once the window says it is connected after a completed read, "marked: TAB: ROW" for every
// row whose name carries the unsaved mark, then "grabbed: FILE" and "done". The window is
// closed after that, which ends the program; a window not connected within two minutes ends
// the program with status 1.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int giveUpMs = 120000;

class WindowProbe : public QObject
{
public:
    explicit WindowProbe(QObject* parent)
        : QObject(parent),
          m_port(qEnvironmentVariable("CORVANE_PROBE_PORT")),
          m_grab(qEnvironmentVariable("CORVANE_PROBE_GRAB"))
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { look(); });
        timer->start(10);
        // A window that never connects ends too, so that whoever waits learns it.
        QTimer::singleShot(giveUpMs, this, [this] {
            if (m_done)
                return;
            say(QStringLiteral("not connected within %1 s").arg(giveUpMs / 1000));
            QCoreApplication::exit(1);
        });
    }

private:
    static void say(const QString& line)
    {
        std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
        std::fflush(stdout);
    }

    static QWidget* mainWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qstrcmp(w->metaObject()->className(), "MainWindow") == 0)
                return w;
        return nullptr;
    }

    // The page a widget sits on, by its tab's text.
    static QString tabOf(QWidget* w)
    {
        for (QWidget* child = w; child && child->parentWidget(); child = child->parentWidget()) {
            auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget());
            auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
            if (tabs) {
                const int index = tabs->indexOf(child);
                return index >= 0 ? tabs->tabText(index).trimmed()
                                  : QStringLiteral("(a hidden page)");
            }
        }
        return QStringLiteral("(no tab)");
    }

    void answerBoxes()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box->property("probeSeen").toBool())
                continue;
            box->setProperty("probeSeen", true);
            say(QStringLiteral("box: %1: %2").arg(box->windowTitle(), box->text()));
            QPointer<QMessageBox> guard(box);
            QTimer::singleShot(0, box, [guard] {
                if (!guard)
                    return;
                if (QAbstractButton* button = guard->defaultButton())
                    button->click();
                else
                    guard->reject();
            });
        }
    }

    void look()
    {
        answerBoxes();
        QWidget* window = mainWindow();
        if (!window || !window->isVisible() || m_done)
            return;
        if (!m_sized) {
            m_sized = true;
            const QStringList size = qEnvironmentVariable("CORVANE_PROBE_SIZE").split('x');
            if (size.size() == 2)
                window->resize(size[0].toInt(), size[1].toInt());
        }

        const QList<QComboBox*> combos =
            window->findChildren<QComboBox*>(QString(), Qt::FindDirectChildrenOnly);
        if (!m_port.isEmpty() && !m_portPicked && !combos.isEmpty()) {
            QComboBox* ports = combos.first();
            const int index = ports->findText(m_port, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0) {
                m_portPicked = true;
                if (ports->currentIndex() != index)
                    ports->setCurrentIndex(index);
                say(QStringLiteral("picked: ") + m_port);
            }
        }

        // The status line: the top strip's label that is not the port selector's caption.
        bool connected = false;
        for (QLabel* label : window->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QString text = label->text();
            if (text.startsWith(QLatin1String("Serial Port:"))
                || !label->pixmap(Qt::ReturnByValue).isNull())
                continue;
            if (text != m_status.value(label)) {
                m_status.insert(label, text);
                if (!text.isEmpty())
                    say(QStringLiteral("status: ") + text);
                if (text == QLatin1String("Success"))
                    m_readSeen = true;
            }
            connected = connected || text.endsWith(QLatin1String(" is connected"));
        }
        if (!connected || !m_readSeen)
            return;

        m_done = true;
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->text().endsWith(QLatin1String("**")))
                say(QStringLiteral("marked: %1: %2").arg(tabOf(label), label->text()));
        if (!m_grab.isEmpty()) {
            if (!window->grab().save(m_grab, "PNG"))
                say(QStringLiteral("not grabbed: ") + m_grab);
            else
                say(QStringLiteral("grabbed: ") + m_grab);
        }
        say(QStringLiteral("done"));
        window->close();
    }

    const QString m_port;
    const QString m_grab;
    bool m_sized = false;
    bool m_portPicked = false;
    bool m_readSeen = false;
    bool m_done = false;
    QHash<QLabel*, QString> m_status;
};

void startProbe()
{
    new WindowProbe(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
