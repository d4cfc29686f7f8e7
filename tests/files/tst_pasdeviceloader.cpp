/*
 * Checks how a combo box is filled from the preset files of a folder and how choosing an item
 * imports that file into the device. Every test runs inside its own temporary directory, made
 * current by init, because the loader looks for ostrel_default_parameters/PAS below the current
 * directory. The preset files carry different values for register 63, so its raw value tells which
 * file was imported last. The blank item has to be in the box before the loader is constructed,
 * since construction already fills the box.
 */
#include "pasdeviceloader.h"

#include "corvane.h"
#include "parameter.h"
#include "uiseamscript.h"
#include "xmltranslator.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

constexpr int MotorStallTimeout = 63;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile does not create missing folders, so the path is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray stallTimeout(int value)
{
    return "<ArrayOfSerializableParameter><SerializableParameter><Address>63</Address><Value>"
        + QByteArray::number(value) + "</Value></SerializableParameter>"
                                      "</ArrayOfSerializableParameter>";
}

} // namespace

class tst_PasDeviceLoader : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listAndChoice();
    void missingFolderKeepsBox();

private:
    QString originalDir;
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<UiSeamScript> script;
};

void tst_PasDeviceLoader::init()
{
    originalDir = QDir::currentPath();
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(work->path()));
    script = std::make_unique<UiSeamScript>();
}

void tst_PasDeviceLoader::cleanup()
{
    script.reset();
    // The test must leave the temporary directory before work is reset, as some platforms refuse
    // to remove the current directory.
    QDir::setCurrent(originalDir);
    work.reset();
}

void tst_PasDeviceLoader::listAndChoice()
{
    const QString pas = QStringLiteral("ostrel_default_parameters/PAS/");
    QVERIFY(writeFile(pas + "Torque_Sensor_A.xml", stallTimeout(444)));
    QVERIFY(writeFile(pas + "cadence.XML", stallTimeout(333)));
    QVERIFY(writeFile(pas + "Old.xml.bak", stallTimeout(222)));
    Corvane device;
    QWidget window;
    XMLTranslator translator(&device, &window);
    QComboBox box(&window);
    box.insertItem(0, QStringLiteral(" "));
    PasDeviceLoader loader(&window, &box, &translator);
    QCOMPARE(loader.getPasFolder(), QDir(work->path()).absoluteFilePath(pas).chopped(1));
    QStringList texts, names;
    for (int i = 0; i < box.count(); ++i) {
        texts << box.itemText(i);
        names << box.itemData(i).toString();
    }
    // The order ignores case, or Old would come before cadence. Names lose .xml and turn
    // underscores into spaces, so Old.xml.bak shows as Old.bak; the item data keeps the real file
    // name.
    QCOMPARE(texts, (QStringList{" ", "cadence", "Old.bak", "Torque Sensor A"}));
    QCOMPARE(names, (QStringList{"", "cadence.XML", "Old.xml.bak", "Torque_Sensor_A.xml"}));
    QCOMPARE(device.getParameter(MotorStallTimeout)->getRawValue(), 0); // a rebuild imports nothing

    box.setCurrentIndex(3);
    QCOMPARE(device.getParameter(MotorStallTimeout)->getRawValue(), 444);
    // 1 is in none of the files, so an import set off by the blank item would show.
    device.getParameter(MotorStallTimeout)->setRawValue(1);
    box.setCurrentIndex(0); // the blank item imports nothing
    QCOMPARE(device.getParameter(MotorStallTimeout)->getRawValue(), 1);
    box.setCurrentIndex(1);
    QCOMPARE(device.getParameter(MotorStallTimeout)->getRawValue(), 333);

    // A rebuild shows the blank item again and imports nothing.
    QVERIFY(writeFile(pas + "B.xml", stallTimeout(111)));
    loader.refreshPasDeviceList();
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(box.count(), 5);
    QCOMPARE(device.getParameter(MotorStallTimeout)->getRawValue(), 333);
}

void tst_PasDeviceLoader::missingFolderKeepsBox()
{
    Corvane device;
    QWidget window;
    XMLTranslator translator(&device, &window);
    QComboBox box(&window);
    box.insertItem(0, QStringLiteral(" "));
    PasDeviceLoader loader(&window, &box, &translator);
    QCOMPARE(box.count(), 1);
    QVERIFY(QDir().mkpath("ostrel_default_parameters/PAS"));
    loader.refreshPasDeviceList(); // empty: unchanged
    QCOMPARE(box.count(), 1);
}

QTEST_MAIN(tst_PasDeviceLoader)
#include "tst_pasdeviceloader.moc"
