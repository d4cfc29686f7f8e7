#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>

// What a dictionary's registers show for a controller's words, worked out from the dictionary's
// own texts and the words alone: the tests' view of a display value, kept apart from the
// program's parameters and formulas so that it can judge them.
//
// A register shows its word divided by its scale, minus its offset, held to its min and max
// (with 0 decimals a max is rounded down and a min up) where some word of the register meets
// them, then rounded to its decimals with halves up. In a scale, offset or limit text, p[N] is what
// register N shows; "+" and "-" bind loosest, "%", "*", "/", "<", ">" and "b" (bit test) tighter,
// every operator left-associative; a sign directly in front of digits belongs to the number.
class DictionaryWords
{
public:
    using Words = QVector<quint16>;

    struct Entry
    {
        QString scale = QStringLiteral("1");
        QString offset = QStringLiteral("0");
        QString min;
        QString max;
        int decimals = 0;
        // What an arrow or a wheel notch moves the shown value by.
        double step = 1.0;
        bool isSigned = false;
        bool writable = false;
        // The words an enum register names, in order; empty for other registers.
        QList<int> enumWords;
    };

    explicit DictionaryWords(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
            const QJsonObject o = it.value().toObject();
            Entry e;
            e.scale = text(o.value(QLatin1String("scale")), QStringLiteral("1"));
            e.min = text(o.value(QLatin1String("min")), QString());
            e.max = text(o.value(QLatin1String("max")), QString());
            // An offset given as a number is no offset.
            if (o.value(QLatin1String("offset")).isString())
                e.offset = o.value(QLatin1String("offset")).toString();
            const QJsonValue decimals = o.value(QLatin1String("decimals"));
            e.decimals = decimals.isDouble() ? int(decimals.toDouble())
                                             : (e.scale == QLatin1String("1") ? 0 : 2);
            e.step = o.value(QLatin1String("singleStep")).toDouble(1.0);
            e.isSigned = o.value(QLatin1String("isSigned")).toBool(false);
            e.writable = o.value(QLatin1String("write")).toBool(false);
            if (o.value(QLatin1String("type")).toString() == QLatin1String("enum")) {
                const QJsonObject names = o.value(QLatin1String("enumDefs")).toObject();
                for (auto n = names.constBegin(); n != names.constEnd(); ++n)
                    e.enumWords << n.key().toInt();
                std::sort(e.enumWords.begin(), e.enumWords.end());
            }
            entries.insert(it.key().toInt(), e);
        }
    }

    bool isLoaded() const { return !entries.isEmpty(); }
    bool contains(int address) const { return entries.contains(address); }
    Entry entry(int address) const { return entries.value(address); }
    QList<int> addresses() const { return entries.keys(); }

    // The word as the register holds it: a signed register reads its 16 bits as a signed number.
    int held(int address, quint16 word) const
    {
        return entries.value(address).isSigned ? int(qint16(word)) : int(word);
    }

    double scale(int address, const Words& words) const
    {
        return evaluate(entries.value(address).scale, words, 0);
    }
    double offset(int address, const Words& words) const
    {
        return evaluate(entries.value(address).offset, words, 0);
    }
    // NaN where the register has no such limit.
    double min(int address, const Words& words) const
    {
        const QString& t = entries.value(address).min;
        return t.isEmpty() ? nan() : evaluate(t, words, 0);
    }
    double max(int address, const Words& words) const
    {
        const QString& t = entries.value(address).max;
        return t.isEmpty() ? nan() : evaluate(t, words, 0);
    }

    // A word has a display value only where the scale is a number other than 0.
    bool convertible(int address, const Words& words) const
    {
        const double s = scale(address, words);
        return contains(address) && s != 0 && std::isfinite(s)
               && std::isfinite(offset(address, words));
    }

    // The unheld, unrounded value of a word; NaN where it cannot be converted.
    double value(int address, int heldWord, const Words& words) const
    {
        if (!convertible(address, words))
            return nan();
        return heldWord / scale(address, words) - offset(address, words);
    }

    // Whether the word lies within the limits the words hold the register to.
    bool withinLimits(int address, const Words& words) const
    {
        const double x = value(address, held(address, words.value(address)), words);
        if (!std::isfinite(x))
            return true;
        double min = 0;
        double max = 0;
        heldLimits(entries.value(address), scale(address, words), offset(address, words), words,
                   0, min, max);
        return !(x > max) && !(x < min);
    }

    // What a held word shows, the other registers holding words; NaN where it cannot be
    // converted.
    double display(int address, int heldWord, const Words& words) const
    {
        return shownFrom(address, heldWord, words, 0);
    }

    // A value as it is shown in decimals: rounded, halves up.
    static double shown(double x, int decimals)
    {
        const double k = std::pow(10.0, decimals);
        return std::floor(x * k + 0.5) / k;
    }

    // The value of a formula text over the words; NaN where it does not parse.
    double evaluate(const QString& formula, const Words& words) const
    {
        return evaluate(formula, words, 0);
    }

private:
    // References run a few registers deep in the dictionaries; past this depth a loop is assumed.
    static constexpr int deepest = 16;

    static double nan() { return std::numeric_limits<double>::quiet_NaN(); }

    static QString text(const QJsonValue& v, const QString& absent)
    {
        if (v.isString())
            return v.toString();
        if (v.isDouble())
            return QString::number(v.toDouble(), 'g', 6);
        return absent;
    }

    // The limits a register's value is held to, NaN where none: a limit that is no number
    // imposes nothing, nor do limits that no word of the register meets (a min above the max,
    // or a limit beyond the register's words), as holding a value to them would break them all
    // the same.
    void heldLimits(const Entry& e, double s, double o, const Words& words, int depth,
                    double& min, double& max) const
    {
        min = e.min.isEmpty() ? nan() : evaluate(e.min, words, depth + 1);
        max = e.max.isEmpty() ? nan() : evaluate(e.max, words, depth + 1);
        const double bottom = e.isSigned ? -32768 : 0;
        const double top = e.isSigned ? 32767 : 65535;
        const auto word = [s, o](double limit) { return qBound(-1e12, s * (limit + o), 1e12); };
        double first = bottom;
        double last = top;
        if (std::isfinite(s > 0 ? min : max))
            first = std::ceil(word(s > 0 ? min : max));
        if (std::isfinite(s > 0 ? max : min))
            last = std::floor(word(s > 0 ? max : min));
        if (first > last || first > top || last < bottom) {
            min = nan();
            max = nan();
        }
    }

    double shownFrom(int address, int heldWord, const Words& words, int depth) const
    {
        if (!entries.contains(address) || depth > deepest)
            return nan();
        const Entry e = entries.value(address);
        const double s = evaluate(e.scale, words, depth + 1);
        const double o = evaluate(e.offset, words, depth + 1);
        if (s == 0 || !std::isfinite(s) || !std::isfinite(o))
            return nan();
        double d = heldWord / s - o;
        double min = 0;
        double max = 0;
        heldLimits(e, s, o, words, depth, min, max);
        if (d > max)
            d = e.decimals == 0 ? std::floor(max) : max;
        if (min > d)
            d = e.decimals == 0 ? std::ceil(min) : min;
        return shown(d, e.decimals);
    }

    struct Cursor
    {
        QString t;
        int i = 0;
        bool failed = false;
        bool atEnd() const { return i >= t.size(); }
        QChar peek() const { return atEnd() ? QChar() : t.at(i); }
    };

    double evaluate(const QString& formula, const Words& words, int depth) const
    {
        Cursor c;
        for (QChar ch : formula) {
            if (!ch.isSpace())
                c.t += ch;
        }
        const double v = sum(c, words, depth);
        return c.failed || !c.atEnd() ? nan() : v;
    }

    double sum(Cursor& c, const Words& words, int depth) const
    {
        double a = product(c, words, depth);
        while (!c.failed && (c.peek() == QLatin1Char('+') || c.peek() == QLatin1Char('-'))) {
            const QChar op = c.t.at(c.i++);
            const double b = product(c, words, depth);
            a = op == QLatin1Char('+') ? a + b : a - b;
        }
        return a;
    }

    double product(Cursor& c, const Words& words, int depth) const
    {
        double a = operand(c, words, depth);
        while (!c.failed && !c.atEnd()
               && QStringLiteral("%*/<>b").contains(c.peek())) {
            const QChar op = c.t.at(c.i++);
            const double b = operand(c, words, depth);
            a = apply(op, a, b);
        }
        return a;
    }

    static double apply(QChar op, double a, double b)
    {
        const auto whole = [](double x) { return std::isfinite(x) ? qint64(x) : qint64(0); };
        switch (op.toLatin1()) {
        case '*':
            return a * b;
        case '/':
            return a / b;
        case '<':
            return a < b ? 1 : 0;
        case '>':
            return a > b ? 1 : 0;
        case '%':
            if (!std::isfinite(a) || !std::isfinite(b) || whole(b) == 0)
                return nan();
            return double(whole(a) % whole(b));
        case 'b':
            return double((whole(a) >> (whole(b) & 31)) & 1);
        default:
            return nan();
        }
    }

    double operand(Cursor& c, const Words& words, int depth) const
    {
        const QString& t = c.t;
        int j = c.i;
        if (j < t.size() && (t.at(j) == QLatin1Char('+') || t.at(j) == QLatin1Char('-')))
            ++j;
        if (j < t.size() && t.at(j).isDigit()) {
            int k = j;
            while (k < t.size() && t.at(k).isDigit())
                ++k;
            if (k + 1 < t.size() && t.at(k) == QLatin1Char('.') && t.at(k + 1).isDigit()) {
                k += 1;
                while (k < t.size() && t.at(k).isDigit())
                    ++k;
            }
            const double v = t.mid(c.i, k - c.i).toDouble();
            c.i = k;
            return v;
        }
        if (c.peek() == QLatin1Char('(')) {
            ++c.i;
            const double v = sum(c, words, depth);
            if (c.peek() != QLatin1Char(')')) {
                c.failed = true;
                return nan();
            }
            ++c.i;
            return v;
        }
        if (t.mid(c.i, 2) == QLatin1String("p[")) {
            int k = c.i + 2;
            while (k < t.size() && k < c.i + 5 && t.at(k).isDigit())
                ++k;
            if (k == c.i + 2 || k >= t.size() || t.at(k) != QLatin1Char(']')) {
                c.failed = true;
                return nan();
            }
            const int address = t.mid(c.i + 2, k - c.i - 2).toInt();
            c.i = k + 1;
            return shownFrom(address, held(address, words.value(address)), words, depth + 1);
        }
        c.failed = true;
        return nan();
    }

    QMap<int, Entry> entries;
};
