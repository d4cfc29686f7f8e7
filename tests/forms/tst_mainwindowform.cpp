// Builds the main window form on a stand-in window (offscreen) and compares what it built
// with the tables in formtables.h; writes one picture per page into the build folder.

#include "formhost.h"
#include "formtables.h"

#include "ui_mainwindow.h"

#include <QtTest>

#include <QBoxLayout>
#include <QFile>
#include <QGridLayout>
#include <QLayout>
#include <QMenuBar>
#include <QMetaProperty>
#include <QPointer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <iterator>
#include <memory>

using namespace formtables;

// Every pointer member of the form is one object that setupUi creates.
static_assert(sizeof(Ui_MainWindow) == 985 * sizeof(void *),
              "the form holds one pointer per created object, 985 in all");

namespace {

// Filled by recordMessage from initTestCase until cleanupTestCase. It has file scope because a Qt
// message handler is a plain function and cannot reach members of the test class.
QStringList messages;

// Type and context are dropped, and nothing is printed while this handler is installed;
// cleanupTestCase prints the collected texts at the end.
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    messages.append(text);
}

// Splits a table string at spaces. Runs of spaces yield no empty words, and an empty string yields
// an empty list, so a table row without flags needs no special case.
QStringList words(const char *list)
{
    return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// For lists where only membership counts: order and repeated words are lost, so compare with
// words() wherever the sequence matters.
QSet<QString> wordSet(const char *list)
{
    const QStringList w = words(list);
    return QSet<QString>(w.begin(), w.end());
}

// QSize(1200, 940) becomes "1200x940", the notation a table has to use for size properties.
QString sizeText(const QSize &s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// Horizontal policy first, then vertical, as in "Minimum/Fixed". A stretch factor is added only
// when it is not zero, so Expanding with a horizontal stretch of 1 reads "Expanding(1)/Fixed".
QString policyText(const QSizePolicy &p)
{
    const QMetaEnum e = QMetaEnum::fromType<QSizePolicy::Policy>();
    auto side = [&e](QSizePolicy::Policy pol, int stretch) {
        QString t = QString::fromLatin1(e.valueToKey(pol));
        if (stretch)
            t += QStringLiteral("(%1)").arg(stretch);
        return t;
    };
    return side(p.horizontalPolicy(), p.horizontalStretch()) + QLatin1Char('/')
           + side(p.verticalPolicy(), p.verticalStretch());
}

// The parts come in a fixed order, because frames() compares the whole string, for example
// "Liberation Sans 12 bold underline". Other font attributes such as italic do not show up in the
// text and so are not compared.
QString fontText(const QFont &f)
{
    QString t = f.family() + QLatin1Char(' ') + QString::number(f.pointSize());
    if (f.bold())
        t += QStringLiteral(" bold");
    if (f.underline())
        t += QStringLiteral(" underline");
    return t;
}

QString variantText(const QVariant &v)
{
    // These types get their own short notation instead of QVariant's conversion, which has no
    // string form for a size, a rectangle or a size policy and gives a long attribute list for a
    // font.
    switch (int(v.type())) {
    case QVariant::Size:
        return sizeText(v.toSize());
    case QVariant::SizePolicy:
        return policyText(v.value<QSizePolicy>());
    case QVariant::Font:
        return fontText(v.value<QFont>());
    case QVariant::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QVariant::Rect: {
        const QRect r = v.toRect();
        // Position, then extent: a rectangle at x 10, y 20 that is 30 wide and 40 high reads
        // "10,20 30x40".
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    default:
        break;
    }
    if (v.canConvert<QString>())
        return v.toString();
    // A type without a string form is reduced to its name, so two different values of such a type
    // look the same in dumpTree().
    return QStringLiteral("<%1>").arg(QString::fromLatin1(v.typeName()));
}

// A property as text; enums and flags by their key names.
QString propertyText(const QObject *o, const char *name)
{
    // "parent" and "pointSize" are not Qt properties but extra names that the tables may use. They
    // have to be handled before the meta object lookup, which would not find them.
    if (qstrcmp(name, "parent") == 0)
        return o->parent() ? o->parent()->objectName() : QString();
    if (qstrcmp(name, "pointSize") == 0)
        return QString::number(qvariant_cast<QFont>(o->property("font")).pointSize());
    const QMetaObject *mo = o->metaObject();
    const int i = mo->indexOfProperty(name);
    // An unknown name gives a visible marker rather than an empty string, so that a typing error
    // in a table fails and shows its cause. Dynamic properties such as "address" are not in the
    // meta object and end up here as well.
    if (i < 0)
        return QStringLiteral("<no property %1>").arg(QString::fromLatin1(name));
    const QMetaProperty p = mo->property(i);
    const QVariant v = p.read(o);
    // isEnumType() is true for flags too. A flag value may combine several keys, which
    // valueToKeys() joins with '|', while valueToKey() knows only single values.
    if (p.isEnumType()) {
        const QMetaEnum e = p.enumerator();
        const int value = v.toInt();
        return QString::fromLatin1(p.isFlagType() ? e.valueToKeys(value)
                                                   : QByteArray(e.valueToKey(value)));
    }
    return variantText(v);
}

// Compares whole words, so a row flagged "minexp" does not also count as "min".
bool hasFlag(const QStringList &flags, const char *flag)
{
    return flags.contains(QString::fromLatin1(flag));
}

// Returns what follows "key=" in the first matching flag: with "sp=4" in the list, the key "sp"
// gives "4". An absent key and a key with nothing after the '=' both give an empty string, which
// callers take as not set.
QString flagValue(const QStringList &flags, const char *key)
{
    // The '=' belongs to the prefix; without it the key "m" would also match flags such as "min"
    // and "max".
    const QString prefix = QString::fromLatin1(key) + QLatin1Char('=');
    for (const QString &f : flags) {
        if (f.startsWith(prefix))
            return f.mid(prefix.size());
    }
    return QString();
}

// Asks the style for the margin it would use for this layout's widget. The layout has to sit in a
// widget already, since the parent widget is used directly.
int styleMargin(const QLayout *layout, QStyle::PixelMetric metric)
{
    const QWidget *w = layout->parentWidget();
    return w->style()->pixelMetric(metric, nullptr, w);
}

// Fails (and returns false) unless text matches the table's expectation.
bool textMatches(const QString &actual, const char *expected)
{
    // Both sides are pointers, so this tests for the marker SOME itself, not for equal characters.
    // It accepts any text that is not empty and is used where the exact wording does not matter.
    if (expected == SOME)
        return !actual.isEmpty();
    return actual == QString::fromUtf8(expected);
}

// The parameter rows below root, recognised by their "address".
QList<QWidget *> rowsBelow(const QObject *root)
{
    // Searches all levels below root but does not test root itself. The rows come in the order of
    // the object tree, and a row counts whatever type its "address" has, which matters for
    // widget_42.
    QList<QWidget *> rows;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (w->property("address").isValid())
            rows.append(w);
    }
    return rows;
}

// Compares two sets of object names and names what is missing or extra.
bool sameNames(const QSet<QString> &actual, const QSet<QString> &expected, QByteArray *why)
{
    // The difference of the sets is taken in both directions. Sorting is needed for a stable
    // message, since QSet has no fixed order.
    QStringList missing = (expected - actual).values();
    QStringList extra = (actual - expected).values();
    missing.sort();
    extra.sort();
    *why = "missing: " + missing.join(QLatin1Char(' ')).toUtf8()
           + "; unexpected: " + extra.join(QLatin1Char(' ')).toUtf8();
    return missing.isEmpty() && extra.isEmpty();
}

// QVERIFY2 returns from the enclosing function when it fails, so this macro only works directly
// inside a function returning void. The do/while makes it a single statement, and the block keeps
// the name why local to each use.
#define COMPARE_NAMES(actual, expected)                                                      \
    do {                                                                                     \
        QByteArray why;                                                                      \
        QVERIFY2(sameNames(actual, expected, &why), why.constData());                        \
    } while (false)

// Like QCOMPARE, but names the object under test in the failure message.
#define COMPARE_AT(actual, expected, where)                                                  \
    do {                                                                                     \
        const auto a_ = (actual);                                                            \
        const auto e_ = (expected);                                                          \
        if (!(a_ == e_)) {                                                                   \
            QScopedArrayPointer<char> as_(QTest::toString(a_));                              \
            QScopedArrayPointer<char> es_(QTest::toString(e_));                              \
            QByteArray m_(where);                                                            \
            m_.append(": " #actual " is ").append(as_.data());                               \
            m_.append(", expected ").append(es_.data());                                     \
            QFAIL(m_.constData());                                                           \
        }                                                                                    \
    } while (false)

// Qt names its internal helper widgets with the prefix "qt_", as in "qt_tabwidget_stackedwidget".
// Those and unnamed objects are not part of what the form declares.
bool isOwnName(const QObject *o)
{
    return !o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_"));
}

// Everything below the window that can be compared, keyed by object name: class, parent,
// each readable property, the dynamic properties and the place in its layout.
QMap<QString, QString> dumpTree(const QMainWindow *window, const QSet<QString> &names)
{
    // Object names are the keys, so a second object of the same name would replace the first;
    // objectNamesUnique() and membersAreTheObjects() check that the names are distinct.
    QMap<QString, QString> dump;
    // Reading some properties makes widgets create and delete helper objects, so the list
    // of children is held by guarded pointers.
    QList<QPointer<QObject>> objects;
    // findChildren() never returns the object it is called on, so the window is put in first. The
    // const_cast is only needed to store it as a QObject pointer; nothing here writes to it.
    objects.append(const_cast<QMainWindow *>(window));
    for (QObject *o : window->findChildren<QObject *>()) {
        if (names.contains(o->objectName()))
            objects.append(o);
    }
    for (const QPointer<QObject> &guarded : objects) {
        QObject *o = guarded.data();
        // The object was deleted while the properties of an earlier one were read; the guarded
        // pointer has become null.
        if (!o)
            continue;
        QStringList lines;
        lines << QString::fromLatin1(o->metaObject()->className());
        lines << QStringLiteral("parent=") + (o->parent() ? o->parent()->objectName() : QString());
        const QMetaObject *mo = o->metaObject();
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (!p.isReadable())
                continue;
            lines << QString::fromLatin1(p.name()) + QLatin1Char('=')
                         + propertyText(o, p.name());
        }
        // The property loop above covers only what the class declares. Values such as "address",
        // "bit" or "plotted" are attached at run time and have to be listed separately.
        for (const QByteArray &name : o->dynamicPropertyNames())
            lines << QStringLiteral("dyn ") + QString::fromLatin1(name) + QLatin1Char('=')
                         + variantText(o->property(name));
        if (auto *l = qobject_cast<QLayout *>(o)) {
            lines << QStringLiteral("items=%1").arg(l->count());
            for (int i = 0; i < l->count(); ++i) {
                QLayoutItem *item = l->itemAt(i);
                // An item is a widget, a nested layout or a spacer. Spacers are not QObjects and
                // have no name, so they are recorded only by their position.
                QString what = item->widget()   ? item->widget()->objectName()
                               : item->layout() ? item->layout()->objectName()
                                                : QStringLiteral("spacer");
                lines << QStringLiteral("item %1 %2").arg(i).arg(what);
            }
        }
        dump.insert(o->objectName(), lines.join(QLatin1Char('\n')));
    }
    return dump;
}

} // namespace

// QtTest runs the private slots in the order of their declaration, and all of them share the one
// form built in initTestCase(), so the order here matters. Tests that read the initial state, such
// as hiddenWidgets() and disabledWidgets(), have to come before those that switch check boxes,
// change texts or show the window. A new test that alters the form belongs near the end or has to
// restore what it changed.
class tst_MainWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noConnectionWarnings();
    void memberCounts();
    void memberOrder();
    void membersAreTheObjects();
    void objectNamesUnique();
    void window();
    void actions();
    void menus();
    void tabs();
    void focusChain();
    void parameterRows();
    void rowCensus();
    void dashboardRows();
    void dashboardLamps();
    void dynamicProperties();
    void hiddenWidgets();
    void disabledWidgets();
    void readOnlyWidgets();
    void frames();
    void layouts();
    void gridCells();
    void texts();
    void settings();
    void devScreenDisplays();
    void temperatureNodes();
    void assistGrid();
    void emptyContainers();
    void oneOfEachEditor();
    void connectionsByName();
    void level3Helper();
    void retranslateTwice();
    void existingObjectNameKept();
    void pagePictures();
    void cleanupTestCase();

private:
    QObject *find(const char *name) const;
    QWidget *findWidget(const char *name) const;
    void checkRows(const RowEntry *rows, int count, const char *page, int defaultSpacing);

    // Owns the window under test from initTestCase() until cleanupTestCase() resets it.
    std::unique_ptr<FormHost> host;
    // Copied from host->ui and not deleted here. The tests use it without a null check, relying on
    // initTestCase() having run.
    Ui_MainWindow *ui = nullptr;
    // Names of the form's pointer members in the order of declaration. memberClassNames runs
    // parallel to it: index i in both lists describes the same member.
    QStringList members;
    QStringList memberClassNames;
    // The same names as members, for quick lookup. The tests use it to ignore helper widgets that
    // Qt creates inside the form's own widgets.
    QSet<QString> memberNames;
};

// findChild() looks only below the host, so the window's own name needs a separate branch. Returns
// null if no object has the name; most callers check that with QVERIFY2 so that the failure shows
// the name.
QObject *tst_MainWindowForm::find(const char *name) const
{
    if (qstrcmp(name, "MainWindow") == 0)
        return host.get();
    return host->findChild<QObject *>(QString::fromLatin1(name));
}

// Null both when nothing has this name and when the object is not a widget, for example a layout
// or an action.
QWidget *tst_MainWindowForm::findWidget(const char *name) const
{
    return qobject_cast<QWidget *>(find(name));
}

void tst_MainWindowForm::initTestCase()
{
    // Must be installed before the host is built, because Qt reports slots it cannot connect by
    // name while the form is being set up, and noConnectionWarnings() looks for those reports.
    qInstallMessageHandler(recordMessage);
    host = std::make_unique<FormHost>();
    ui = host->ui;

    // The generated header declares one pointer member per object, in creation order.
    QFile header(QStringLiteral(CORVANE_UI_HEADER));
    // A failure in initTestCase() makes QtTest skip all the other tests, so they can rely on the
    // lists filled below.
    QVERIFY2(header.open(QIODevice::ReadOnly | QIODevice::Text), CORVANE_UI_HEADER);
    const QString source = QString::fromUtf8(header.readAll());
    // Only the text between the class head and setupUi is scanned, so nothing inside the function
    // bodies can be taken for a member.
    const int begin = source.indexOf(QLatin1String("class Ui_MainWindow"));
    const int end = source.indexOf(QLatin1String("void setupUi"), begin);
    QVERIFY(begin >= 0 && end > begin);
    // Matches a line of exactly four spaces, a class, " *", a name and a semicolon: "
    // QTabWidget *tabWidget;" yields "QTabWidget" and "tabWidget". The multiline option lets ^ and
    // $ match at each line instead of only at the ends of the excerpt. If the header's indentation
    // or pointer style changes, this pattern must follow.
    const QRegularExpression member(QStringLiteral("^    (\\w+) \\*(\\w+);$"),
                                    QRegularExpression::MultilineOption);
    auto it = member.globalMatch(source.mid(begin, end - begin));
    while (it.hasNext()) {
        const auto m = it.next();
        memberClassNames << m.captured(1);
        members << m.captured(2);
    }
    memberNames = QSet<QString>(members.begin(), members.end());
}

void tst_MainWindowForm::noConnectionWarnings()
{
    // As the first test after initTestCase(), this sees what was recorded while the form was
    // built. The first text is Qt's complaint about a slot named on_object_signal that matches
    // nothing; the second catches other messages that mention the connecting function.
    for (const QString &m : qAsConst(messages))
        QVERIFY2(!m.contains(QLatin1String("No matching signal"))
                     && !m.contains(QLatin1String("connectSlotsByName")),
                 qPrintable(m));
}

void tst_MainWindowForm::memberCounts()
{
    // The same number as in the static_assert at the top. There it follows from the size of the
    // class, here from the parsed header, so a declaration that the pattern misses shows up as a
    // difference.
    QCOMPARE(members.size(), 985);
    // Counts per class start at zero on first use. Comparing whole maps also finds a class that
    // occurs on one side only.
    QMap<QString, int> counted;
    for (const QString &c : qAsConst(memberClassNames))
        ++counted[c];
    QMap<QString, int> expected;
    for (const ClassCount &c : memberClasses)
        expected.insert(QString::fromLatin1(c.cls), c.count);
    QCOMPARE(counted, expected);
}

void tst_MainWindowForm::memberOrder()
{
    // The fixed positions checked below: 0 to 15 are the sixteen actions, 16 to 18 the central
    // widget and its layouts, 19 a spacer, 20 the tab widget, 21 the first screen, and 979 to 984
    // the menu bar with its five menus, which makes 985.
    QStringList first;
    for (const ActionEntry &a : formtables::actions)
        first << QString::fromLatin1(a.name);
    QCOMPARE(members.mid(0, 16), first);
    QCOMPARE(members.mid(16, 3),
             QStringList({"centralWidget", "gridLayout_6", "layout_aboveTabs"}));
    QCOMPARE(memberClassNames.at(19), QStringLiteral("QSpacerItem"));
    QCOMPARE(members.at(20), QStringLiteral("tabWidget"));
    QCOMPARE(members.at(21), QStringLiteral("releaseScreen"));
    QCOMPARE(members.mid(979),
             QStringList({"menuBar", "menuFile", "menuAdvanced", "menuFWVersion", "menuEdit",
                          "menuHelp"}));
    // 20 is the index of tabWidget, so the first page must come after it and each further page
    // after the one before. A page that is not a member has index -1 and fails the same
    // comparison.
    int last = 20;
    for (const PageEntry &p : pages) {
        const int at = members.indexOf(QString::fromLatin1(p.page));
        QVERIFY2(at > last, p.page);
        last = at;
    }
    const QStringList dev = words(devMemberOrder);
    const int devAt = members.indexOf(QStringLiteral("devScreen"));
    QCOMPARE(members.mid(devAt, dev.size()), dev);
    // The block of devScreen ends exactly where the menu bar starts; together with the check
    // above, this leaves no room for a member that devMemberOrder does not list.
    QCOMPARE(devAt + dev.size(), 979);
}

void tst_MainWindowForm::membersAreTheObjects()
{
    for (int i = 0; i < members.size(); ++i) {
        // A spacer item is not a QObject, so it has no name to search for.
        if (memberClassNames.at(i) == QLatin1String("QSpacerItem"))
            continue;
        const QList<QObject *> found = host->findChildren<QObject *>(members.at(i));
        // Exactly one: zero means the member was not created under its name, more than one means
        // the name is used twice.
        QVERIFY2(found.size() == 1, qPrintable(members.at(i)));
        // The exact class is compared, so an object of a derived class would fail as well.
        QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()),
                 memberClassNames.at(i));
    }
}

void tst_MainWindowForm::objectNamesUnique()
{
    QSet<QString> seen;
    // Walks the objects that really exist under the tab widget, including any that are not form
    // members. The comparison at the end makes the same check on the declared names, for the whole
    // form.
    for (QObject *o : ui->tabWidget->findChildren<QObject *>()) {
        if (!isOwnName(o))
            continue;
        QVERIFY2(!seen.contains(o->objectName()), qPrintable(o->objectName()));
        seen.insert(o->objectName());
    }
    QSet<QString> all(members.begin(), members.end());
    QCOMPARE(all.size(), members.size());
}

void tst_MainWindowForm::window()
{
    QCOMPARE(host->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(host->size(), QSize(1200, 940));
    QCOMPARE(host->minimumSize(), QSize(10, 10));
    // Only the height is limited; QWIDGETSIZE_MAX is Qt's value for an unlimited dimension.
    QCOMPARE(host->maximumSize(), QSize(QWIDGETSIZE_MAX, 1000));
    QCOMPARE(host->font().family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(host->font().pointSize(), 10);
    QCOMPARE(host->windowTitle(), QStringLiteral("Corvane Suite"));
    QCOMPARE(host->centralWidget(), ui->centralWidget);
    QCOMPARE(host->menuBar(), static_cast<QMenuBar *>(ui->menuBar));
    // Searched with findChild() because QMainWindow::statusBar() creates a status bar when there
    // is none, and the call itself would then change the window.
    QVERIFY(!host->findChild<QStatusBar *>());
    QVERIFY(!host->findChild<QToolBar *>());
    QCOMPARE(ui->layout_aboveTabs->count(), 1);
    QSpacerItem *spacer = ui->layout_aboveTabs->itemAt(0)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(0, 0));
    QCOMPARE(policyText(spacer->sizePolicy()), QStringLiteral("Minimum/Fixed"));
}

void tst_MainWindowForm::actions()
{
    // Direct children only, since menus and some editors own actions of their own further down the
    // tree. Unnamed and "qt_" actions are then left out of the count.
    const QList<QAction *> own =
        host->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
    int named = 0;
    for (QAction *a : own)
        named += isOwnName(a) ? 1 : 0;
    QCOMPARE(named, 16);
    for (const ActionEntry &entry : formtables::actions) {
        auto *a = host->findChild<QAction *>(QString::fromLatin1(entry.name));
        QVERIFY2(a, entry.name);
        QCOMPARE(a->parent(), host.get());
        QCOMPARE(a->text(), QString::fromLatin1(entry.text));
        QCOMPARE(a->isCheckable(), entry.checkable);
        QVERIFY(!a->isChecked());
        QVERIFY(a->shortcut().isEmpty());
        QVERIFY(a->icon().isNull());
        QVERIFY(!a->actionGroup());
        auto *menu = host->findChild<QMenu *>(QString::fromLatin1(entry.menu));
        QVERIFY2(menu && menu->actions().contains(a), entry.name);
        // actionPreferences is the one action with an explicit role. The others keep Qt's default,
        // which lets the platform guess the role from the text.
        const bool preferences = qstrcmp(entry.name, "actionPreferences") == 0;
        QCOMPARE(a->menuRole(),
                 preferences ? QAction::PreferencesRole : QAction::TextHeuristicRole);
    }
}

void tst_MainWindowForm::menus()
{
    // Only three of the five menus sit in the bar. The table checked below also covers the rest,
    // with the parent of each menu.
    QStringList bar;
    for (QAction *a : ui->menuBar->actions())
        bar << (a->menu() ? a->menu()->objectName() : a->objectName());
    QCOMPARE(bar, QStringList({"menuFile", "menuEdit", "menuHelp"}));
    for (const MenuEntry &entry : formtables::menus) {
        auto *menu = host->findChild<QMenu *>(QString::fromLatin1(entry.menu));
        QVERIFY2(menu, entry.menu);
        QCOMPARE(menu->parent()->objectName(), QString::fromLatin1(entry.parent));
        QCOMPARE(menu->title(), QString::fromLatin1(entry.title));
        // Writes the menu in the notation of the table: "-" for a separator, '>' before the name
        // of a submenu, as in ">menuAdvanced", and the plain object name for an action. Comparing
        // the list checks contents and order at once.
        QStringList entries;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                entries << QStringLiteral("-");
            else if (a->menu())
                entries << QLatin1Char('>') + a->menu()->objectName();
            else
                entries << a->objectName();
        }
        QCOMPARE(entries, words(entry.entries));
    }
}

void tst_MainWindowForm::tabs()
{
    const int n = int(sizeof(pages) / sizeof(pages[0]));
    QCOMPARE(ui->tabWidget->count(), n);
    for (int i = 0; i < n; ++i) {
        QCOMPARE(ui->tabWidget->widget(i)->objectName(), QString::fromLatin1(pages[i].page));
        QCOMPARE(ui->tabWidget->tabText(i), QString::fromLatin1(pages[i].title));
    }
    // The first page has to be current here: hiddenWidgets() expects every page from index 1 on to
    // be hidden.
    QCOMPARE(ui->tabWidget->currentIndex(), 0);
}

void tst_MainWindowForm::focusChain()
{
    const QStringList expected = words(formtables::focusChain);
    // Guards the table itself, so a word dropped from it by accident does not quietly weaken the
    // comparison below.
    QCOMPARE(expected.size(), 58);
    const QSet<QString> wanted(expected.begin(), expected.end());
    QStringList seen;
    QWidget *w = ui->tabWidget;
    // The focus chain is a ring and normally ends the loop by returning to the tab widget. The
    // limit only keeps a broken chain from looping forever.
    for (int guard = 0; guard < 10000; ++guard) {
        // Spin boxes and the tab widget pass focus on to an inner widget (their focus
        // proxy); the chain holds that one, so count it for its owner.
        QWidget *owner = w;
        // Climbs as long as the parent names this widget as its focus proxy, so several nested
        // levels are resolved to the outermost owner.
        while (owner->parentWidget() && owner->parentWidget()->focusProxy() == owner)
            owner = owner->parentWidget();
        const QString name = owner->objectName();
        // An owner can be met twice, once itself and once through an inner widget; only the first
        // meeting fixes its place. Widgets outside the table are passed over, so the test checks
        // the relative order of the listed ones.
        if (wanted.contains(name) && !seen.contains(name))
            seen << name;
        w = w->nextInFocusChain();
        if (w == ui->tabWidget)
            break;
    }
    QCOMPARE(seen, expected);
}

// Checks each row of one table against the page it belongs to. A defaultSpacing below zero means
// that spacing is checked only for rows with an "sp" flag. A failed check returns from this
// function only, so parameterRows() still goes on to the next table.
void tst_MainWindowForm::checkRows(const RowEntry *rows, int count, const char *page,
                                   int defaultSpacing)
{
    QWidget *pageWidget = findWidget(page);
    QVERIFY2(pageWidget, page);
    for (int i = 0; i < count; ++i) {
        const RowEntry &r = rows[i];
        const QStringList flags = words(r.flags);
        const QByteArray where = QByteArray(page) + '/' + r.row;
        auto *row = pageWidget->findChild<QWidget *>(QString::fromLatin1(r.row));
        QVERIFY2(row, where);
        COMPARE_AT(QByteArray(row->metaObject()->className()), QByteArray("QWidget"), where);
        COMPARE_AT(int(row->property("address").type()), int(QVariant::Int), where);
        COMPARE_AT(row->property("address").toInt(), r.address, where);
        // A negative bit in the table marks a row that stands for a whole value; it must not carry
        // the property at all, not even as zero.
        if (r.bit < 0) {
            QVERIFY2(!row->property("bit").isValid(), where);
        } else {
            COMPARE_AT(int(row->property("bit").type()), int(QVariant::Int), where);
            COMPARE_AT(row->property("bit").toInt(), r.bit, where);
        }
        // ANY in a table field means that the value is not checked.
        if (r.rowMaxH != ANY)
            QVERIFY2(row->maximumHeight() == r.rowMaxH, where);
        const QString in = flagValue(flags, "in");
        if (!in.isEmpty())
            COMPARE_AT(row->parentWidget()->objectName(), in, where);

        // the layout: caption, editor, in that order, after an optional extra widget
        auto *box = qobject_cast<QHBoxLayout *>(row->layout());
        QVERIFY2(box, where);
        // Both flags hold "class:name". In "before=QCheckBox:checkBox" the part after the colon
        // goes into the expected order, and the part before it is compared with the widget's class
        // further down.
        const QString before = flagValue(flags, "before");
        const QString between = flagValue(flags, "between");
        // Builds the complete expected sequence: extra widget, caption, second extra widget,
        // editor, with the extras only where flagged. As the whole sequence is compared, an
        // unlisted item in the layout fails too, and a spacer or nested layout already fails for
        // having no widget.
        QStringList order;
        if (!before.isEmpty())
            order << before.section(QLatin1Char(':'), 1);
        order << QString::fromLatin1(r.label);
        if (!between.isEmpty())
            order << between.section(QLatin1Char(':'), 1);
        order << QString::fromLatin1(r.editor);
        QStringList actual;
        for (int k = 0; k < box->count(); ++k) {
            QWidget *w = box->itemAt(k)->widget();
            QVERIFY2(w, where);
            actual << w->objectName();
        }
        COMPARE_AT(actual.join(QLatin1Char(' ')), order.join(QLatin1Char(' ')), where);
        for (const QString &extra : {before, between}) {
            if (extra.isEmpty())
                continue;
            QWidget *w = row->findChild<QWidget *>(extra.section(QLatin1Char(':'), 1));
            QVERIFY2(w, where);
            COMPARE_AT(QString::fromLatin1(w->metaObject()->className()),
                       extra.section(QLatin1Char(':'), 0, 0), where);
        }
        const QString spacing = flagValue(flags, "sp");
        if (!spacing.isEmpty())
            QVERIFY2(box->spacing() == spacing.toInt(), where);
        else if (defaultSpacing >= 0)
            QVERIFY2(box->spacing() == defaultSpacing, where);
        // Left, top, right, bottom, in the same notation as the text built below. A row without an
        // "m" flag must have no margins at all.
        QString margins = flagValue(flags, "m");
        if (margins.isEmpty())
            margins = QStringLiteral("0,0,0,0");
        const QMargins m = box->contentsMargins();
        COMPARE_AT(QStringLiteral("%1,%2,%3,%4").arg(m.left()).arg(m.top()).arg(m.right())
                       .arg(m.bottom()),
                   margins, where);

        // the caption
        auto *label = row->findChild<QLabel *>(QString::fromLatin1(r.label),
                                               Qt::FindDirectChildrenOnly);
        QVERIFY2(label, where);
        COMPARE_AT(label->text(), QString::fromUtf8(r.text), where);
        QVERIFY2(textMatches(label->toolTip(), r.tip), where + " tool tip: "
                     + label->toolTip().toUtf8());

        // the editor
        QWidget *editor = row->findChild<QWidget *>(QString::fromLatin1(r.editor),
                                                    Qt::FindDirectChildrenOnly);
        QVERIFY2(editor, where);
        COMPARE_AT(QByteArray(editor->metaObject()->className()), QByteArray(r.editorClass),
                   where);
        // isEnabled() is also false when a widget above the editor is disabled, so such an editor
        // needs the "dis" flag just like one disabled directly. As with the other flags, its
        // absence is an expectation too: without "dis" the editor must be enabled.
        QVERIFY2(editor->isEnabled() == !hasFlag(flags, "dis"), where);
        if (r.maxW != ANY)
            QVERIFY2(editor->maximumWidth() == r.maxW, where);
        if (r.minW != ANY)
            QVERIFY2(editor->minimumWidth() == r.minW, where);
        // Starts from the policy that is normal for the kind of editor: Minimum for spin and check
        // boxes, Preferred for the rest, which here means combo boxes. A flag replaces it, and
        // with several flags the first in the order exp, minexp, min, max wins.
        QSizePolicy::Policy horizontal = QSizePolicy::Preferred;
        if (qobject_cast<QAbstractSpinBox *>(editor) || qobject_cast<QCheckBox *>(editor))
            horizontal = QSizePolicy::Minimum;
        if (hasFlag(flags, "exp"))
            horizontal = QSizePolicy::Expanding;
        else if (hasFlag(flags, "minexp"))
            horizontal = QSizePolicy::MinimumExpanding;
        else if (hasFlag(flags, "min"))
            horizontal = QSizePolicy::Minimum;
        else if (hasFlag(flags, "max"))
            horizontal = QSizePolicy::Maximum;
        QVERIFY2(editor->sizePolicy().horizontalPolicy() == horizontal,
                 where + " policy " + policyText(editor->sizePolicy()).toUtf8());
        QVERIFY2(editor->sizePolicy().verticalPolicy() == QSizePolicy::Fixed, where);
        QVERIFY2(editor->toolTip().isEmpty(), where);

        if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor)) {
            // qFuzzyCompare() scales its tolerance with the smaller operand, so next to zero it
            // accepts practically nothing but equality. With 1000 added to both sides, a minimum
            // of 0 is compared as 1000 against 1000, with a tolerance of about 1e-9.
            QVERIFY2(qFuzzyCompare(spin->minimum() + 1000, r.min + 1000), where);
            QVERIFY2(qFuzzyCompare(spin->maximum(), r.max), where);
            QVERIFY2(qFuzzyCompare(spin->singleStep(), r.step), where);
            COMPARE_AT(spin->decimals(), 2, where);
            // Tracking must be off unless the row is flagged "trk". Read-only state and buttons
            // follow the same pattern with "ro" and "nb".
            QVERIFY2(spin->keyboardTracking() == hasFlag(flags, "trk"), where);
            QVERIFY2(spin->isReadOnly() == hasFlag(flags, "ro"), where);
            QVERIFY2((spin->buttonSymbols() == QAbstractSpinBox::NoButtons)
                         == hasFlag(flags, "nb"),
                     where);
            QVERIFY(spin->prefix().isEmpty() && spin->suffix().isEmpty());
            QVERIFY(spin->specialValueText().isEmpty());
        } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            COMPARE_AT(combo->count(), 0, where);
            QVERIFY(!combo->isEditable());
            QVERIFY(combo->hasFrame());
            QVERIFY2((combo->sizeAdjustPolicy() == QComboBox::AdjustToContents)
                         == hasFlag(flags, "adj"),
                     where);
        } else if (auto *check = qobject_cast<QCheckBox *>(editor)) {
            QVERIFY2(check->text().isEmpty(), where);
            QVERIFY(!check->isChecked());
        } else {
            QFAIL(where + " has an editor of an unexpected class");
        }
    }
}

void tst_MainWindowForm::parameterRows()
{
    // On the first two pages the spacing varies and is checked only where a row states it; on the
    // other two it is 6 unless a row says otherwise.
    checkRows(basicRows, int(std::size(basicRows)), "releaseScreen", -1);
    checkRows(advancedRows, int(std::size(advancedRows)), "advancedScreen", -1);
    checkRows(temperatureRows, int(std::size(temperatureRows)), "temperatureScreen", 6);
    checkRows(pasRows, int(std::size(pasRows)), "pasScreen", 6);
}

void tst_MainWindowForm::rowCensus()
{
    // Counts the rows page by page, then once over the whole window. Equal totals show that no row
    // lies outside the pages.
    int total = 0;
    int bits = 0;
    for (const PageEntry &p : pages) {
        const QList<QWidget *> rows = rowsBelow(findWidget(p.page));
        QVERIFY2(rows.size() == p.rows, p.page);
        total += rows.size();
        for (QWidget *r : rows)
            bits += r->property("bit").isValid() ? 1 : 0;
    }
    QCOMPARE(total, 141);
    QCOMPARE(bits, 19);
    QCOMPARE(rowsBelow(host.get()).size(), 141);

    // every row found by its property is a row of one of the tables
    QSet<QString> tabled;
    for (const RowEntry &r : basicRows)
        tabled.insert(QString::fromLatin1(r.row));
    for (const RowEntry &r : advancedRows)
        tabled.insert(QString::fromLatin1(r.row));
    for (const RowEntry &r : temperatureRows)
        tabled.insert(QString::fromLatin1(r.row));
    for (const RowEntry &r : pasRows)
        tabled.insert(QString::fromLatin1(r.row));
    for (const ValueRowEntry &r : dashboardValueRows)
        tabled.insert(QString::fromLatin1(r.row));
    for (const LampRowEntry &r : dashboardLampRows)
        tabled.insert(QString::fromLatin1(r.row));
    // 141 distinct names means that no row appears in two tables. With as many rows in the form
    // and each of them found in the set, tables and form agree in both directions.
    QCOMPARE(tabled.size(), 141);
    for (QWidget *r : rowsBelow(host.get()))
        QVERIFY2(tabled.contains(r->objectName()), qPrintable(r->objectName()));
}

void tst_MainWindowForm::dashboardRows()
{
    QStringList order;
    // The dashboard has two kinds of rows: with an address alone they show a value, with a bit as
    // well they are lamps, which dashboardLamps() checks. The order compared is that of the object
    // tree.
    for (QWidget *w : ui->dashboardParameters->findChildren<QWidget *>()) {
        if (w->property("address").isValid() && !w->property("bit").isValid())
            order << w->objectName();
    }
    QStringList expectedOrder;
    for (const ValueRowEntry &r : dashboardValueRows)
        expectedOrder << QString::fromLatin1(r.row);
    QCOMPARE(order, expectedOrder);

    for (const ValueRowEntry &r : dashboardValueRows) {
        const QStringList flags = words(r.flags);
        auto *row = ui->dashboardParameters->findChild<QWidget *>(QString::fromLatin1(r.row));
        QVERIFY2(row, r.row);
        QCOMPARE(row->property("address").type(), QVariant::Int);
        QCOMPARE(row->property("address").toInt(), r.address);
        QVERIFY2(!row->property("bit").isValid(), r.row);
        QCOMPARE(row->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QVERIFY2(row->toolTip().isEmpty(), r.row);
        auto *box = qobject_cast<QHBoxLayout *>(row->layout());
        // The count is checked before the items are used, because itemAt() returns null past the
        // end and the lines below use its result directly.
        QVERIFY2(box && box->count() == 3, r.row);
        QCOMPARE(box->spacing(), 6);
        QCOMPARE(box->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(box->itemAt(0)->widget()->objectName(), QString::fromLatin1(r.label));
        QCOMPARE(box->itemAt(1)->widget()->objectName(), QString::fromLatin1(r.display));
        QCOMPARE(box->itemAt(2)->widget()->objectName(), QString::fromLatin1(r.selector));

        auto *label = qobject_cast<QLabel *>(box->itemAt(0)->widget());
        QVERIFY2(label, r.row);
        QCOMPARE(label->text(), QString::fromLatin1(r.text));
        QVERIFY2(textMatches(label->toolTip(), r.tip), r.row);

        auto *display = qobject_cast<QDoubleSpinBox *>(box->itemAt(1)->widget());
        QVERIFY2(display, r.row);
        QVERIFY(display->isReadOnly());
        QCOMPARE(display->buttonSymbols(), QAbstractSpinBox::NoButtons);
        QCOMPARE(display->minimumWidth(), 117);
        QCOMPARE(display->maximumWidth(), 140);
        QVERIFY(display->keyboardTracking());
        QCOMPARE(policyText(display->sizePolicy()), QStringLiteral("Minimum/Fixed"));
        // The same shift by 1000 as in checkRows(), since a minimum may be zero.
        QVERIFY2(qFuzzyCompare(display->minimum() + 1000, r.displayMin + 1000), r.row);
        QVERIFY(qFuzzyCompare(display->maximum(), 99.99));
        QCOMPARE(display->decimals(), 2);
        QVERIFY(display->suffix().isEmpty() && display->toolTip().isEmpty());

        auto *selector = qobject_cast<QComboBox *>(box->itemAt(2)->widget());
        QVERIFY2(selector, r.row);
        QCOMPARE(selector->count(), 0);
        QCOMPARE(selector->minimumWidth(), r.selectorMinW);
        QCOMPARE(selector->maximumWidth(), 110);
        QVERIFY(!selector->isEditable());
        QCOMPARE(selector->sizeAdjustPolicy(), QComboBox::AdjustToContentsOnFirstShow);
        QVERIFY(selector->toolTip().isEmpty());
    }
}

void tst_MainWindowForm::dashboardLamps()
{
    QStringList order;
    // The counterpart of the filter in dashboardRows(): a row with a "bit" is a lamp.
    for (QWidget *w : ui->dashboardParameters->findChildren<QWidget *>()) {
        if (w->property("bit").isValid())
            order << w->objectName();
    }
    QStringList expectedOrder;
    for (const LampRowEntry &r : dashboardLampRows)
        expectedOrder << QString::fromLatin1(r.row);
    QCOMPARE(order, expectedOrder);

    for (const LampRowEntry &r : dashboardLampRows) {
        auto *row = ui->dashboardParameters->findChild<QWidget *>(QString::fromLatin1(r.row));
        QVERIFY2(row, r.row);
        // widget_42 receives its address as a text in retranslateUi; read as a number it
        // is the flag register like its siblings.
        const bool text = qstrcmp(r.row, "widget_42") == 0;
        QCOMPARE(row->property("address").type(), text ? QVariant::String : QVariant::Int);
        QCOMPARE(row->property("address").toInt(), r.address);
        QCOMPARE(row->property("bit").type(), QVariant::Int);
        QCOMPARE(row->property("bit").toInt(), r.bit);
        QCOMPARE(row->parentWidget()->objectName(), QString::fromLatin1(r.container));
        auto *box = qobject_cast<QHBoxLayout *>(row->layout());
        QVERIFY2(box && box->count() == 2, r.row);
        QCOMPARE(box->spacing(), 6);
        QCOMPARE(box->contentsMargins(), QMargins(0, 0, 0, 0));
        auto *led = qobject_cast<QLed *>(box->itemAt(0)->widget());
        QVERIFY2(led, r.row);
        QCOMPARE(led->objectName(), QString::fromLatin1(r.led));
        QCOMPARE(led->parentWidget(), row);
        QCOMPARE(led->maximumSize(), QSize(20, 20));
        auto *label = qobject_cast<QLabel *>(box->itemAt(1)->widget());
        QVERIFY2(label, r.row);
        QCOMPARE(label->objectName(), QString::fromLatin1(r.label));
        QCOMPARE(label->text(), QString::fromLatin1(r.text));
        QVERIFY2(textMatches(label->toolTip(), r.tip), r.row);
        QVERIFY(led->toolTip().isEmpty() && row->toolTip().isEmpty());
    }
}

void tst_MainWindowForm::dynamicProperties()
{
    QSet<QString> level3, plotted, xAxis2;
    for (QObject *o : host->findChildren<QObject *>()) {
        for (const QByteArray &name : o->dynamicPropertyNames()) {
            // Qt stores some of its own state in dynamic properties with this prefix; they are not
            // part of the form.
            if (name.startsWith("_q_"))
                continue;
            const QString n = o->objectName();
            if (name == "level3access")
                level3.insert(n);
            else if (name == "plotted")
                plotted.insert(n);
            else if (name == "xAxis2")
                xAxis2.insert(n);
            else
                QVERIFY2(name == "address" || name == "bit", qPrintable(n + ": " + name));
            // The remaining three are markers: where they exist they must be a true boolean. A
            // widget without the feature carries no property instead of one set to false.
            if (name != "address" && name != "bit") {
                QCOMPARE(o->property(name).type(), QVariant::Bool);
                QVERIFY(o->property(name).toBool());
            }
        }
    }
    COMPARE_NAMES(level3, wordSet("highLowside openCircuitVoltageTestWindow"));
    QSet<QString> wantPlotted, wantX2;
    for (const ValueRowEntry &r : dashboardValueRows) {
        const QStringList flags = words(r.flags);
        if (hasFlag(flags, "plotted"))
            wantPlotted.insert(QString::fromLatin1(r.row));
        if (hasFlag(flags, "xAxis2"))
            wantX2.insert(QString::fromLatin1(r.row));
    }
    // Fixed totals for the tables, so that flags lost in formtables.h do not pass just because the
    // form lost them too.
    QCOMPARE(wantPlotted.size(), 9);
    QCOMPARE(wantX2.size(), 7);
    COMPARE_NAMES(plotted, wantPlotted);
    COMPARE_NAMES(xAxis2, wantX2);
}

void tst_MainWindowForm::hiddenWidgets()
{
    // The tab widget hides the pages that are not current; everything else that is
    // hidden before the window is shown was hidden by the form.
    QSet<QString> wantHidden = wordSet(formtables::hiddenWidgets);
    QSet<QString> wantShown;
    // Adds the row to the expected sets according to its flags. Rows with neither "hidden" nor
    // "shown" must not turn up in either of the sets gathered from the form.
    auto collect = [&](const char *row, const char *flagList) {
        const QStringList flags = words(flagList);
        if (hasFlag(flags, "hidden"))
            wantHidden.insert(QString::fromLatin1(row));
        if (hasFlag(flags, "shown"))
            wantShown.insert(QString::fromLatin1(row));
    };
    for (const RowEntry &r : basicRows)
        collect(r.row, r.flags);
    for (const RowEntry &r : advancedRows)
        collect(r.row, r.flags);
    for (const RowEntry &r : temperatureRows)
        collect(r.row, r.flags);
    for (const RowEntry &r : pasRows)
        collect(r.row, r.flags);
    for (const ValueRowEntry &r : dashboardValueRows)
        collect(r.row, r.flags);
    QCOMPARE(wantHidden.size(), 19);
    QCOMPARE(wantShown.size(), 3);

    QSet<QString> hidden, shown;
    for (QWidget *w : ui->tabWidget->findChildren<QWidget *>()) {
        if (!memberNames.contains(w->objectName()))
            continue;
        // isHidden() describes the widget itself. isVisible() would be of no use here, since it is
        // false for everything as long as the window has not been shown.
        if (w->isHidden() && w->parentWidget()->objectName() != "qt_tabwidget_stackedwidget")
            hidden.insert(w->objectName());
        // The tab widget shows the current page and a scroll area its content widget;
        // every other widget shown explicitly was shown by the form.
        const QString parent = w->parentWidget()->objectName();
        if (parent == QLatin1String("qt_tabwidget_stackedwidget")
            || parent == QLatin1String("qt_scrollarea_viewport"))
            continue;
        // A widget that was never touched is not hidden either; the attribute singles out those on
        // which show() or setVisible() was really called.
        if (!w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            shown.insert(w->objectName());
    }
    COMPARE_NAMES(hidden, wantHidden);
    COMPARE_NAMES(shown, wantShown);
    for (int i = 1; i < ui->tabWidget->count(); ++i)
        QVERIFY(ui->tabWidget->widget(i)->isHidden());
}

void tst_MainWindowForm::disabledWidgets()
{
    QSet<QString> disabled;
    // Qt passes the disabled state on to child widgets, so the table has to name the children of a
    // disabled widget as well. This runs before connectionsByName() and level3Helper(), which
    // switch editors on and off.
    for (QWidget *w : host->findChildren<QWidget *>()) {
        if (memberNames.contains(w->objectName()) && w->testAttribute(Qt::WA_Disabled))
            disabled.insert(w->objectName());
    }
    COMPARE_NAMES(disabled, wordSet(formtables::disabledWidgets));
}

void tst_MainWindowForm::readOnlyWidgets()
{
    QSet<QString> readOnly;
    for (QWidget *w : host->findChildren<QWidget *>()) {
        if (!memberNames.contains(w->objectName()))
            continue;
        // The four families of editors share no base class with a read-only query, so each is
        // asked through its own type. Widgets of other kinds count as not read-only.
        bool ro = false;
        if (auto *s = qobject_cast<QAbstractSpinBox *>(w))
            ro = s->isReadOnly();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            ro = e->isReadOnly();
        else if (auto *t = qobject_cast<QTextEdit *>(w))
            ro = t->isReadOnly();
        else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
            ro = p->isReadOnly();
        if (ro)
            readOnly.insert(w->objectName());
    }
    COMPARE_NAMES(readOnly, wordSet(formtables::readOnlyWidgets));
}

void tst_MainWindowForm::frames()
{
    QSet<QString> tabled;
    for (const FrameEntry &f : formtables::frames) {
        tabled.insert(QString::fromLatin1(f.frame));
        auto *frame = qobject_cast<QFrame *>(find(f.frame));
        QVERIFY2(frame, f.frame);
        // Many Qt widgets, QLabel among them, derive from QFrame. Comparing the class name, here
        // and in the count below, keeps to plain frames.
        QCOMPARE(QByteArray(frame->metaObject()->className()), QByteArray("QFrame"));
        QCOMPARE(propertyText(frame, "frameShape"), QString::fromLatin1(f.shape));
        QCOMPARE(propertyText(frame, "frameShadow"), QString::fromLatin1(f.shadow));
        // A null heading in the table marks a frame without a caption of its own.
        if (!f.heading)
            continue;
        auto *heading = frame->findChild<QLabel *>(QString::fromLatin1(f.heading));
        QVERIFY2(heading, f.heading);
        QCOMPARE(heading->text(), QString::fromLatin1(f.text));
        QCOMPARE(fontText(heading->font()),
                 QStringLiteral("Liberation Sans 12 bold underline"));
    }
    int named = 0;
    for (QFrame *f : host->findChildren<QFrame *>()) {
        if (QByteArray(f->metaObject()->className()) == "QFrame" && isOwnName(f)) {
            ++named;
            QVERIFY2(tabled.contains(f->objectName()), qPrintable(f->objectName()));
        }
    }
    QCOMPARE(named, 40);
}

void tst_MainWindowForm::layouts()
{
    for (const LayoutEntry &l : formtables::layouts) {
        auto *layout = qobject_cast<QLayout *>(find(l.layout));
        QVERIFY2(layout, l.layout);
        // A grid has two spacings, and its spacing() returns -1 when they differ, so they are read
        // separately. For other layouts only the hsp column of the table is used.
        if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
            QVERIFY2(grid->horizontalSpacing() == l.hsp, l.layout);
            QVERIFY2(grid->verticalSpacing() == l.vsp, l.layout);
        } else {
            QVERIFY2(layout->spacing() == l.hsp, l.layout);
        }
        const QMargins m = layout->contentsMargins();
        const int want[4] = {l.left, l.top, l.right, l.bottom};
        const int got[4] = {m.left(), m.top(), m.right(), m.bottom()};
        const QStyle::PixelMetric metric[4] = {
            QStyle::PM_LayoutLeftMargin, QStyle::PM_LayoutTopMargin,
            QStyle::PM_LayoutRightMargin, QStyle::PM_LayoutBottomMargin};
        for (int side = 0; side < 4; ++side) {
            // -1 in the table means that the form leaves this margin to the style.
            // contentsMargins() already returns the resolved number, so the expected value is
            // asked from the same style instead of being written down for one platform.
            const int expected = want[side] == -1 ? styleMargin(layout, metric[side]) : want[side];
            QVERIFY2(got[side] == expected,
                     qPrintable(QStringLiteral("%1 side %2: %3").arg(l.layout).arg(side)
                                    .arg(got[side])));
        }
    }
}

void tst_MainWindowForm::gridCells()
{
    for (const CellEntry &c : formtables::cells) {
        auto *grid = qobject_cast<QGridLayout *>(find(c.grid));
        QVERIFY2(grid, c.grid);
        // getItemPosition() takes an index, so the item is first looked up by its name. Spacers
        // have neither widget nor layout, leave o null and are skipped.
        int index = -1;
        for (int i = 0; i < grid->count(); ++i) {
            QLayoutItem *item = grid->itemAt(i);
            const QObject *o = item->widget() ? static_cast<QObject *>(item->widget())
                                              : static_cast<QObject *>(item->layout());
            if (o && o->objectName() == QLatin1String(c.item))
                index = i;
        }
        QVERIFY2(index >= 0, c.item);
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QVERIFY2(row == c.row && column == c.column && rowSpan == c.rowSpan
                     && columnSpan == c.columnSpan,
                 c.item);
        // Compared both ways: an item aligned to the top without the table saying so fails as
        // well.
        QVERIFY2(bool(grid->itemAt(index)->alignment() & Qt::AlignTop) == c.top, c.item);
    }
    // the Dev Screen grid holds its 27 widgets and nothing in rows 0, 1 and 10
    QCOMPARE(ui->gridLayout_3->count(), 27);
    for (int i = 0; i < ui->gridLayout_3->count(); ++i) {
        int row, column, rowSpan, columnSpan;
        ui->gridLayout_3->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        QVERIFY(row != 0 && row != 1 && row != 10);
    }
    QCOMPARE(ui->gridLayout_14->count(), 3);
}

void tst_MainWindowForm::texts()
{
    for (const TextEntry &t : formtables::texts) {
        QObject *o = find(t.object);
        QVERIFY2(o, t.object);
        const QString actual = o->property(t.property).toString();
        // SOME in the expected column accepts any text that is not empty.
        QVERIFY2(textMatches(actual, t.expected),
                 qPrintable(QStringLiteral("%1.%2: %3").arg(t.object, t.property, actual)));
    }
}

void tst_MainWindowForm::settings()
{
    for (const SettingEntry &s : formtables::settings) {
        QObject *o = find(s.object);
        QVERIFY2(o, s.object);
        // Goes through propertyText(), so the table can name enum values by their keys and use the
        // extra names "parent" and "pointSize".
        const QString actual = propertyText(o, s.property);
        QVERIFY2(actual == QString::fromUtf8(s.expected),
                 qPrintable(QStringLiteral("%1.%2: %3").arg(s.object, s.property, actual)));
    }
}

void tst_MainWindowForm::devScreenDisplays()
{
    for (const QString &name : words(devDisplays)) {
        auto *spin = ui->devScreen->findChild<QSpinBox *>(name);
        QVERIFY2(spin, qPrintable(name));
        QCOMPARE(spin->focusPolicy(), Qt::ClickFocus);
        QVERIFY(spin->isReadOnly());
        QCOMPARE(spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
        QCOMPARE(spin->minimum(), 0);
        QVERIFY(spin->prefix().isEmpty() && spin->suffix().isEmpty());
        // numUnsaved is the only display without a size limit.
        const QSize limit = name == QLatin1String("numUnsaved")
                                ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)
                                : QSize(120, 40);
        QCOMPARE(spin->maximumSize(), limit);
    }
    // a value beyond a display's range shows the range's end
    ui->HWID_Display->setValue(300);
    QCOMPARE(ui->HWID_Display->value(), 255);
    ui->HWID_Display->setValue(0);
    ui->valueDisplay->setValue(-2e8);
    QCOMPARE(ui->valueDisplay->value(), -99999999.0);
    ui->valueDisplay->setValue(0);
    // Nothing on this page may look like a parameter row, or rowsBelow() would collect it.
    for (QWidget *w : ui->devScreen->findChildren<QWidget *>())
        QVERIFY(!w->property("address").isValid());
}

void tst_MainWindowForm::temperatureNodes()
{
    QStringList order;
    for (int i = 0; i < ui->horizontalLayout_tempNodes->count(); ++i)
        order << ui->horizontalLayout_tempNodes->itemAt(i)->widget()->objectName();
    QCOMPARE(order, words(tempNodes));
    for (const QString &name : words(tempNodes)) {
        auto *spin = ui->nodeValuesContainer->findChild<QDoubleSpinBox *>(name);
        QVERIFY2(spin, qPrintable(name));
        QCOMPARE(spin->maximumSize(), QSize(60, 25));
        QCOMPARE(spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
        QVERIFY(spin->keyboardTracking());
        QVERIFY(qFuzzyCompare(spin->maximum(), 99.99));
        QVERIFY(qFuzzyCompare(spin->singleStep(), 1.0));
        // The node fields and the three widgets checked below are no parameter rows either,
        // although they belong to the temperature settings.
        QVERIFY(!spin->property("address").isValid());
    }
    for (const char *name : {"comboBox_tempSensorType", "readMotorTemp", "tempSensorType"})
        QVERIFY(!find(name)->property("address").isValid());
}

void tst_MainWindowForm::assistGrid()
{
    QGridLayout *grid = ui->assistLevelGridLayout;
    // Ten cells to a row, so 60 items make six rows: one caption and nine values in each.
    QCOMPARE(grid->count(), 60);
    int row = 0;
    for (const AssistGridRow &g : formtables::assistGrid) {
        const QStringList values = words(g.values);
        for (int column = 0; column < 10; ++column) {
            auto *label = qobject_cast<QLabel *>(grid->itemAtPosition(row, column)->widget());
            QVERIFY(label);
            if (column == 0) {
                QCOMPARE(label->objectName(), QString::fromLatin1(g.caption));
                QCOMPARE(label->text(), QString::fromLatin1(g.text));
                QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
            } else {
                // Column 0 holds the caption, so the values are numbered from 1: column 3 has the
                // name prefix followed by "3" and shows values.at(2).
                QCOMPARE(label->objectName(),
                         QString::fromLatin1(g.prefix) + QString::number(column));
                QCOMPARE(label->text(), values.at(column - 1));
                // QCOMPARE needs the same type on both sides, and AlignCenter alone is a plain
                // enum value, so it is wrapped.
                QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignCenter));
            }
        }
        ++row;
    }
}

void tst_MainWindowForm::emptyContainers()
{
    QCOMPARE(ui->assistLevelGridLayout1->count(), 0);
    // Looks the layout up from its container as well, which shows that it is empty but in place.
    QCOMPARE(ui->assistLevelChart1->findChild<QGridLayout *>("assistLevelGridLayout1"),
             ui->assistLevelGridLayout1);
    QCOMPARE(ui->horizontalLayout_empty_container->count(), 0);
    QCOMPARE(ui->horizontalLayout_KM5S_container->count(), 0);
    QCOMPARE(ui->horizontalLayout_49->count(), 0);
    // No selection list has entries in the form itself, on any page.
    for (QComboBox *c : ui->tabWidget->findChildren<QComboBox *>())
        QVERIFY2(c->count() == 0, qPrintable(c->objectName()));
    QVERIFY(!ui->dashboardFaultIndicator->scene());
    QVERIFY(!ui->faultIndicator->scene());
    QVERIFY(ui->dashboardFaultText->toPlainText().isEmpty());
    QVERIFY(ui->faultText->toPlainText().isEmpty());
    QCOMPARE(ui->dashboardPlot->graphCount(), 0);
}

void tst_MainWindowForm::oneOfEachEditor()
{
    QTabWidget *tabs = ui->tabWidget;
    QCOMPARE(tabs->findChildren<ThrottleGraph *>().size(), 1);
    QCOMPARE(tabs->findChildren<SensorlessStartingGraph *>().size(), 1);
    QCOMPARE(tabs->findChildren<TemperatureFeedbackGraph *>().size(), 1);
    QCOMPARE(tabs->findChildren<AssistLevelGraph *>().size(), 1);
    QCOMPARE(tabs->findChildren<VoltageCutoffSlider *>().size(), 1);
    QCOMPARE(tabs->findChildren<QCustomPlot *>().size(), 1);
    QCOMPARE(tabs->findChildren<QSlider *>().size(), 1);
    QCOMPARE(tabs->findChildren<QLed *>().size(), 10);
    QCOMPARE(tabs->findChildren<AssistLevelGraph *>().first(), ui->widget_16);
    QCOMPARE(tabs->findChildren<QSlider *>().first(), ui->rpmSlider);
    // Each lamp must sit directly in a row with a "bit"; dashboardLamps() relies on the same
    // structure.
    for (QLed *led : tabs->findChildren<QLed *>())
        QVERIFY(led->parentWidget()->property("bit").isValid());
}

void tst_MainWindowForm::connectionsByName()
{
    // Switching on and off again checks both directions and leaves the box as it was. The list of
    // recorded states also shows that each change reached the host once and that nothing arrived
    // before.
    ui->checkBox->setChecked(true);
    QVERIFY(ui->doubleSpinBox_27->isEnabled());
    ui->checkBox->setChecked(false);
    QVERIFY(!ui->doubleSpinBox_27->isEnabled());
    QCOMPARE(host->checkBoxStates, QVector<int>({Qt::Checked, Qt::Unchecked}));

    ui->ratedSystemVoltageCheckBox->setChecked(true);
    QVERIFY(ui->doubleSpinBox_3->isEnabled());
    ui->ratedSystemVoltageCheckBox->setChecked(false);
    QVERIFY(!ui->doubleSpinBox_3->isEnabled());
    QCOMPARE(host->ratedVoltageStates, QVector<int>({Qt::Checked, Qt::Unchecked}));

    ui->TempSensingBox->setChecked(true);
    QVERIFY(ui->temperature_trip_threshold->isEnabled());
    QVERIFY(ui->comboBox_tempSensorType->isEnabled());
    ui->TempSensingBox->setChecked(false);
    QVERIFY(!ui->temperature_trip_threshold->isEnabled());
    QVERIFY(!ui->volts_0_deg->isEnabled());
    QCOMPARE(host->tempSensingStates, QVector<int>({Qt::Checked, Qt::Unchecked}));

    ui->list_unsaved->click();
    QCOMPARE(host->listUnsavedClicks, 1);

    // no other button or box of the form reaches the host
    ui->read->click();
    // Neither this box nor the read button may be routed to the slots of another control, so the
    // counts from above must not have moved.
    ui->FaultTolerantHallBox->setChecked(true);
    ui->FaultTolerantHallBox->setChecked(false);
    QCOMPARE(host->listUnsavedClicks, 1);
    QCOMPARE(host->checkBoxStates.size(), 2);
}

void tst_MainWindowForm::level3Helper()
{
    // Rows are keyed by address and bit, with -1 for rows without a bit, because several bits can
    // share one address. An insert with an existing key replaces the entry, so the size of 23 also
    // shows that all the keys are distinct.
    QMap<QPair<int, int>, QWidget *> rows;
    for (QWidget *r : rowsBelow(ui->advancedParameters))
        rows.insert(qMakePair(r->property("address").toInt(),
                              r->property("bit").isValid() ? r->property("bit").toInt() : -1),
                    r);
    QCOMPARE(rows.size(), 23);
    host->setLevel3ModifyableHelper(rows, false);
    // The first two editors follow the switch, while doubleSpinBox_36 stands for the rows that
    // have to stay enabled. The test ends with both switched on, so checks of the initial state
    // have to run earlier.
    QVERIFY(!ui->doubleSpinBox_40->isEnabled());
    QVERIFY(!ui->doubleSpinBox_41->isEnabled());
    QVERIFY(ui->doubleSpinBox_36->isEnabled());
    host->setLevel3ModifyableHelper(rows, true);
    QVERIFY(ui->doubleSpinBox_40->isEnabled());
    QVERIFY(ui->doubleSpinBox_41->isEnabled());
}

void tst_MainWindowForm::retranslateTwice()
{
    // Reading every property once may polish widgets; compare from a settled state.
    const QMap<QString, QString> first = dumpTree(host.get(), memberNames);
    const QMap<QString, QString> before = dumpTree(host.get(), memberNames);
    // Makes sure that reading alone no longer changes anything; otherwise a difference after
    // retranslate() would prove nothing.
    QCOMPARE(before, first);
    QCOMPARE(before.size(), 979); // every member but the seven spacers, plus the window
    host->retranslate();
    const QMap<QString, QString> after = dumpTree(host.get(), memberNames);
    QCOMPARE(after.keys(), before.keys());
    // Compared one by one so that the failure names the object instead of showing two complete
    // dumps.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));

    // texts given at run time are replaced by the form's own, empty ones included
    ui->label_152->setToolTip(QStringLiteral("run time"));
    ui->label_120->setToolTip(QStringLiteral("run time"));
    ui->label_volts_0->setText(QStringLiteral("0 C"));
    // Overwrites the address with a number; retranslate() has to put the form's own value back,
    // which is read as 327 below.
    ui->widget_42->setProperty("address", 0);
    host->retranslate();
    QVERIFY(ui->label_152->toolTip().isEmpty());
    QVERIFY(ui->label_120->toolTip().isEmpty());
    QCOMPARE(ui->label_volts_0->text(), QStringLiteral("NAME"));
    QCOMPARE(ui->widget_42->property("address").toInt(), 327);
}

void tst_MainWindowForm::existingObjectNameKept()
{
    QMainWindow window;
    window.setObjectName(QStringLiteral("Other"));
    Ui_MainWindow *form = buildForm(&window);
    QCOMPARE(window.objectName(), QStringLiteral("Other"));
    // A guarded pointer becomes null when its widget is destroyed, which makes it possible to ask
    // after the delete whether the tab widget is still alive.
    QPointer<QWidget> tabs = form->tabWidget;
    delete form; // the form owns nothing: the widgets stay with the window
    QVERIFY(!tabs.isNull());
}

void tst_MainWindowForm::pagePictures()
{
    host->show();
    // The sizes measured below are only meaningful once the window has really been laid out and
    // shown.
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        ui->tabWidget->setCurrentIndex(i);
        // Lets the page that has just become current receive its layout before its captions are
        // measured and the picture is taken.
        QCoreApplication::processEvents();
        QWidget *page = ui->tabWidget->widget(i);

        // a caption shown narrower or lower than its text needs is clipped
        for (QLabel *label : page->findChildren<QLabel *>()) {
            // Hidden labels have no meaningful size, wrapped ones adapt to the width they get, and
            // empty ones have nothing to clip.
            if (!label->isVisibleTo(host.get()) || label->wordWrap() || label->text().isEmpty())
                continue;
            const QSize need = label->minimumSizeHint();
            // One pixel less height than the hint is tolerated; the width has to be sufficient in
            // full.
            QVERIFY2(label->width() >= need.width() && label->height() >= need.height() - 1,
                     qPrintable(QStringLiteral("%1 is %2x%3, needs %4x%5")
                                    .arg(label->objectName()).arg(label->width())
                                    .arg(label->height()).arg(need.width()).arg(need.height())));
        }
        // A relative name, so the picture goes to the current working directory. A page
        // releaseScreen at index 0 gives "page-0-releaseScreen.png".
        const QString file = QStringLiteral("page-%1-%2.png").arg(i).arg(page->objectName());
        QVERIFY(host->grab().save(file));
    }
    ui->tabWidget->setCurrentIndex(0);
}

void tst_MainWindowForm::cleanupTestCase()
{
    // Destroyed while the handler is still installed, so that messages from tearing down the
    // window are collected too.
    host.reset();
    // Null brings back Qt's default handler. This has to happen before the loop: with
    // recordMessage still in place, each qDebug() would append to the list being walked and
    // nothing would be printed.
    qInstallMessageHandler(nullptr);
    for (const QString &m : qAsConst(messages))
        qDebug().noquote() << "message during the test:" << m;
}

// Provides main() with the application object that widgets need and runs the slots of the class.
// The .moc file is included because a class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_MAIN(tst_MainWindowForm)
#include "tst_mainwindowform.moc"
