#include "listunsavedparams.h"
#include "ui_listunsavedparams.h"

#include "corvane.h"
#include "numbertext.h"
#include "parameter.h"
#include "parametermarks.h"

#include <QFontDatabase>
#include <QTextCursor>

static void initWidgetFonts()
{
    Q_INIT_RESOURCE(widgetfonts);
}

namespace {

constexpr int AddressWidth = 6;
constexpr int NameWidth = 35;
constexpr int LongNameWidth = 48;
constexpr int ValueWidth = 6;
const QString Arrow = QStringLiteral("  --->  ");

// In the decimal mark the boxes write in, as every number the window draws.
QString number(double value)
{
    return NumberText::shortest(value);
}

// The line of one parameter, padded so that a monospaced font lines the fields up.
QString formatLine(int address, bool level3, const QString &name, double oldValue,
                   double newValue, const QString &units)
{
    QString addressField = QString::number(address);
    if (level3)
        addressField += ParameterMarks::Level3;
    // Names of 35 to 47 characters get a wider column; longer ones push the line right.
    QString nameField = name;
    if (name.size() < NameWidth)
        nameField = name.leftJustified(NameWidth);
    else if (name.size() < LongNameWidth)
        nameField = name.leftJustified(LongNameWidth);
    return addressField.leftJustified(AddressWidth) + nameField
        + number(oldValue).leftJustified(ValueWidth) + Arrow
        + number(newValue).leftJustified(ValueWidth) + units;
}

} // namespace

ListUnsavedParams::ListUnsavedParams(Corvane *device, QWidget *parent)
    : QDialog(parent), ui(new Ui::ListUnsavedParams), device(device)
{
    ui->setupUi(this);

    initWidgetFonts();
    const int fontId =
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LiberationMono-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    QFont listFont = ui->unsaved_list->font();
    listFont.setFamily(families.isEmpty() ? QString() : families.first());
    ui->unsaved_list->setFont(listFont);
    // The window's style sheet names one family for every widget, over the font a widget is
    // given: the list names its own, so that its padded fields line up in columns.
    if (!families.isEmpty())
        ui->unsaved_list->setStyleSheet(
            QStringLiteral("font-family: \"%1\"").arg(families.first()));
    // One line per parameter, however long: a wrapped line would break its columns.
    ui->unsaved_list->setLineWrapMode(QTextEdit::NoWrap);

    const QMap<int, int> modified = device->getModifiedParameters();
    const QMap<int, int> confirmed = device->getConfirmedValues();
    const QMap<int, Parameter *> parameters = device->getParameters();

    ui->level_3_label->hide();
    bool anyLevel3 = false;
    for (auto it = modified.cbegin(); it != modified.cend(); ++it) {
        const int address = it.key();
        const Parameter *parameter = device->getParameter(address);
        const Parameter *converter = parameters.value(address, nullptr);
        if (!converter)
            converter = parameter;
        const bool level3 = ParameterMarks::isLevel3(parameter);
        anyLevel3 = anyLevel3 || level3;
        // The old value is what the controller holds, also beyond the program's limits: held
        // to them, it would read as "no change" for a value that a Save changes. Rounded as the
        // new value is, so that the two columns compare.
        const double held = converter->rawToHeldDisplay(confirmed.value(address, 0));
        ui->unsaved_list->append(formatLine(parameter->getAddress(), level3,
                                            parameter->getName(), held, parameter->getValue(),
                                            parameter->getUnits()));
    }
    ui->unsaved_list->moveCursor(QTextCursor::Start);
    if (anyLevel3)
        ui->level_3_label->show();
}

ListUnsavedParams::~ListUnsavedParams() = default;
