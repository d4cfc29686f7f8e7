#include "v6identity.h"

#include "corvane.h"
#include "hardwareregisters.h"
#include "hardwaresettings.h"
#include "parameter.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cmath>

V6Identity V6Identity::fromDevice(const Corvane &device)
{
    using namespace HardwareRegisters;
    V6Identity id;
    id.gainBlue = device.getParameter(GainBlue)->getRawValue();
    id.gainGreen = device.getParameter(GainGreen)->getRawValue();
    id.gainBlueValue = device.getParameter(GainBlue)->getValue();
    id.gainGreenValue = device.getParameter(GainGreen)->getValue();
    id.h1 = device.getParameter(V6HardwareVersion)->getRawValue();
    id.h2 = device.getParameter(V6HardwareVersionBackup)->getRawValue();
    id.h3 = device.getParameter(V6HardwareVersionBackup2)->getRawValue();
    id.s1 = device.getParameter(V6SerialNumber)->getRawValue();
    id.s2 = device.getParameter(V6SerialNumberBackup)->getRawValue();
    id.g1 = device.getParameter(V6Digest)->getRawValue();
    id.g2 = device.getParameter(V6DigestBackup)->getRawValue();
    return id;
}

int V6Identity::signature(int gainBlue, int gainGreen, int hwid, int serial,
                          const HardwareSettings &settings)
{
    QByteArray packed;
    for (const int v : {gainBlue, gainGreen, hwid, serial}) {
        packed.append(char((v >> 8) & 0xFF));
        packed.append(char(v & 0xFF));
    }
    const QByteArray digest = QCryptographicHash::hash(packed, QCryptographicHash::Sha512);
    const int hi = settings.signatureHighByte;
    const int lo = settings.signatureLowByte;
    if (hi < 0 || lo < 0 || hi >= digest.size() || lo >= digest.size())
        return -1;
    const QByteArray text = digest.mid(hi, 1).toHex() + digest.mid(lo, 1).toHex();
    bool ok = false;
    const int value = text.toInt(&ok, 16);
    return ok ? value : -1;
}

QList<int> V6Identity::lastOccurrences(const QList<int> &values)
{
    QList<int> out;
    for (int i = 0; i < values.size(); ++i) {
        if (values.indexOf(values.at(i), i + 1) < 0)
            out.append(values.at(i));
    }
    return out;
}

V6Identity::Result V6Identity::verify(const HardwareSettings &settings) const
{
    Result r;
    if (copiesAgree()) {
        if (signature(gainBlue, gainGreen, h1, s1, settings) == g1)
            r.verdict = Verdict::Match;
        else if (modelCode() == 8 && matchesPreviousCalibration(settings))
            r.verdict = Verdict::Recalibrated;
        return r;
    }
    const QList<int> hs = lastOccurrences({h1, h2, h3});
    const QList<int> ss = lastOccurrences({s1, s2});
    const QList<int> gs = lastOccurrences({g1, g2});
    for (const int h : hs) {
        for (const int s : ss) {
            const int w = signature(gainBlue, gainGreen, h, s, settings);
            if (w >= 0 && gs.contains(w)) {
                r.verdict = Verdict::Consistent;
                r.hwid = h;
                r.serial = s;
                r.signature = w;
                return r;
            }
        }
    }
    return r;
}

bool V6Identity::matchesPreviousCalibration(const HardwareSettings &settings) const
{
    const int cB = int(std::trunc(gainBlueValue * settings.recalibrationFactor
                                  * settings.gainScale));
    const int cG = int(std::trunc(gainGreenValue * settings.recalibrationFactor
                                  * settings.gainScale));
    // Bounded here as well: a settings file may hold anything.
    const int w = qBound(0, settings.searchHalfWidth, HardwareSettings::MaxSearchHalfWidth);
    for (int i = cB - w; i <= cB + w; ++i) {
        for (int j = cG - w; j <= cG + w; ++j) {
            if (signature(i, j, h1, s1, settings) == g1)
                return true;
        }
    }
    return false;
}

HardwareWrites V6Identity::rewrites(int hwid, int serial, int sig,
                                    const HardwareSettings &settings) const
{
    using namespace HardwareRegisters;
    HardwareWrites out;
    if (hwid != h1) {
        out.append({AccessCode, double(settings.v6AccessCode), true});
        out.append({V6HardwareVersion, double(hwid), false});
    }
    const struct { int address; int now; int wanted; } copies[] = {
        {V6HardwareVersionBackup, h2, hwid}, {V6HardwareVersionBackup2, h3, hwid},
        {V6SerialNumber, s1, serial},        {V6SerialNumberBackup, s2, serial},
        {V6Digest, g1, sig},                 {V6DigestBackup, g2, sig},
    };
    for (const auto &c : copies) {
        if (c.now != c.wanted)
            out.append({c.address, double(c.wanted), false});
    }
    return out;
}
