#include "docs/tables/table_xlsx_number_format.h"

#include <QDate>
#include <QStringList>

#include <cmath>

namespace {

constexpr QChar kGroupSeparator(0x00A0);

// A number with as few decimals as it needs, up to the 15 digits a
// spreadsheet keeps (the General format).
QString GeneralText(double value)
{
    QString text;
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        text = QString::number(static_cast<qint64>(value));
    else
        text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    text.replace(QLatin1Char('e'), QLatin1Char('E'));
    return text;
}

// The sections of a code split at ";" outside quotes and escapes.
QStringList Sections(const QString &code)
{
    QStringList sections;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('\\') && i + 1 < code.size()) {
            current += c;
            current += code.at(++i);
            continue;
        }
        if (!quoted && c == QLatin1Char(';')) {
            sections << current;
            current.clear();
        } else {
            current += c;
        }
    }
    sections << current;
    return sections;
}

// Whether a code can show a number: its quotes closed, no escape or padding
// left without its character, a digit placeholder, "@" or a date or time
// letter in some section, and no exponent before the digits it scales or
// without digits of its own. A code that cannot (a damaged or hand-made
// workbook) is shown as General, not in the code's place.
bool ShowsNumbers(const QString &code)
{
    bool placeholder = false;
    bool digitsInSection = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        const QChar l = c.toLower();
        if (c == QLatin1Char('"')) {
            i = code.indexOf(QLatin1Char('"'), i + 1);
            if (i < 0)
                return false;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            if (++i >= code.size())
                return false;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i);
            if (end < 0)
                return false;
            const QChar first = end > i + 1 ? code.at(i + 1).toLower() : QChar();
            placeholder = placeholder || first == QLatin1Char('h') || first == QLatin1Char('m') || first == QLatin1Char('s');
            i = end;
        } else if (c == QLatin1Char(';')) {
            digitsInSection = false;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('?')) {
            placeholder = true;
            digitsInSection = true;
        } else if (l == QLatin1Char('e') && i + 1 < code.size()
                   && (code.at(i + 1) == QLatin1Char('+') || code.at(i + 1) == QLatin1Char('-'))) {
            // The exponent scales digits before it and has digits of its own.
            const QChar next = i + 2 < code.size() ? code.at(i + 2) : QChar();
            if (!digitsInSection
                || !(next == QLatin1Char('0') || next == QLatin1Char('#') || next == QLatin1Char('?')))
                return false;
        } else if (c == QLatin1Char('@') || l == QLatin1Char('y') || l == QLatin1Char('m') || l == QLatin1Char('d')
                   || l == QLatin1Char('h') || l == QLatin1Char('s')) {
            placeholder = true;
        }
    }
    return placeholder;
}

// One token of a format section: a run of the same letter outside quotes, or
// one literal character.
struct Token {
    QChar letter;   // lower-case code letter, or null for a literal
    int count = 0;  // the letters in the run
    QString text;   // the literal's text
    bool bracket = false; // [h], [mm], [ss]: elapsed time
};

QList<Token> Tokens(const QString &section)
{
    QList<Token> tokens;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        const QChar l = c.toLower();
        if (c == QLatin1Char('"')) {
            const qsizetype end = section.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype stop = end < 0 ? section.size() : end;
            tokens.append({QChar(), 0, section.mid(i + 1, stop - i - 1)});
            i = stop;
        } else if (c == QLatin1Char('\\') && i + 1 < section.size()) {
            tokens.append({QChar(), 0, section.mid(++i, 1)});
        } else if (c == QLatin1Char('_') && i + 1 < section.size()) {
            ++i; // the width of a character: a space
            tokens.append({QChar(), 0, QStringLiteral(" ")});
        } else if (c == QLatin1Char('*') && i + 1 < section.size()) {
            ++i; // fill to the column's width: nothing here
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = section.indexOf(QLatin1Char(']'), i);
            const QString inside = section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1);
            const QChar first = inside.isEmpty() ? QChar() : inside.at(0).toLower();
            if ((first == QLatin1Char('h') || first == QLatin1Char('m') || first == QLatin1Char('s'))
                && inside.count(inside.at(0)) == inside.size())
                tokens.append({first, static_cast<int>(inside.size()), QString(), true});
            else if (inside.startsWith(QLatin1String("$")))
                tokens.append({QChar(), 0, inside.mid(1).section(QLatin1Char('-'), 0, 0)}); // a currency sign
            i = end < 0 ? section.size() : end; // colours, conditions, locales
        } else if (section.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            tokens.append({QLatin1Char('a'), 5, QString()});
            i += 4;
        } else if (section.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
            tokens.append({QLatin1Char('a'), 3, QString()});
            i += 2;
        } else if (l == QLatin1Char('y') || l == QLatin1Char('m') || l == QLatin1Char('d') || l == QLatin1Char('h')
                   || l == QLatin1Char('s')) {
            int count = 1;
            while (i + 1 < section.size() && section.at(i + 1).toLower() == l) {
                ++count;
                ++i;
            }
            tokens.append({l, count, QString()});
        } else {
            tokens.append({QChar(), 0, QString(c)});
        }
    }
    // "m" is minutes right after hours or right before seconds, else a month.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens.at(i).letter != QLatin1Char('m') || tokens.at(i).bracket || tokens.at(i).count > 2)
            continue;
        QChar before;
        QChar after;
        for (qsizetype k = i - 1; k >= 0 && before.isNull(); --k)
            before = tokens.at(k).letter;
        for (qsizetype k = i + 1; k < tokens.size() && after.isNull(); ++k)
            after = tokens.at(k).letter;
        if (before == QLatin1Char('h') || after == QLatin1Char('s'))
            tokens[i].letter = QLatin1Char('n'); // minutes
    }
    return tokens;
}

bool IsDateTimeLetter(QChar l)
{
    return l == QLatin1Char('y') || l == QLatin1Char('m') || l == QLatin1Char('d') || l == QLatin1Char('h')
        || l == QLatin1Char('n') || l == QLatin1Char('s');
}

// A date, a time or both, shown by the tokens of the section: the date part
// as дд.мм.гггг, the time part by its own tokens.
QString DateTimeText(double value, const QList<Token> &tokens, const QString &section, bool date1904)
{
    bool date = false;
    bool time = false;
    bool twelve = false;
    for (const Token &token : tokens) {
        const QChar l = token.letter;
        date = date || ((l == QLatin1Char('y') || l == QLatin1Char('m') || l == QLatin1Char('d')) && !token.bracket);
        time = time || l == QLatin1Char('h') || l == QLatin1Char('n') || l == QLatin1Char('s');
        twelve = twelve || l == QLatin1Char('a');
    }
    // The decimals of the seconds: "ss.0" shows tenths.
    int secondDecimals = 0;
    const qsizetype point = section.indexOf(QLatin1Char('.'));
    if (point > 0 && section.left(point).contains(QLatin1Char('s'), Qt::CaseInsensitive))
        for (qsizetype i = point + 1; i < section.size() && section.at(i) == QLatin1Char('0'); ++i)
            ++secondDecimals;
    const double scale = std::pow(10.0, secondDecimals);
    const double units = std::round(value * 86400.0 * scale); // in tenths etc. of a second
    const qint64 wholeSeconds = static_cast<qint64>(std::floor(units / scale));
    const qint64 fraction = static_cast<qint64>(units - static_cast<double>(wholeSeconds) * scale);
    const qint64 days = static_cast<qint64>(std::floor(static_cast<double>(wholeSeconds) / 86400.0));
    const qint64 ofDay = wholeSeconds - days * 86400;

    QString out;
    if (date) {
        const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
        out = base.addDays(days).toString(QStringLiteral("dd.MM.yyyy"));
    }
    if (!time)
        return out;
    QString clock;
    bool started = false;
    for (const Token &token : tokens) {
        const QChar l = token.letter;
        const int width = qMin(token.count, 2);
        if (l == QLatin1Char('h')) {
            qint64 hours = token.bracket ? wholeSeconds / 3600 : ofDay / 3600;
            if (twelve && !token.bracket)
                hours = hours % 12 == 0 ? 12 : hours % 12;
            clock += QStringLiteral("%1").arg(hours, width, 10, QLatin1Char('0'));
            started = true;
        } else if (l == QLatin1Char('n') || (l == QLatin1Char('m') && token.bracket)) {
            const qint64 minutes = token.bracket ? wholeSeconds / 60 : ofDay / 60 % 60;
            clock += QStringLiteral("%1").arg(minutes, width, 10, QLatin1Char('0'));
            started = true;
        } else if (l == QLatin1Char('s')) {
            const qint64 seconds = token.bracket ? wholeSeconds : ofDay % 60;
            clock += QStringLiteral("%1").arg(seconds, width, 10, QLatin1Char('0'));
            if (secondDecimals > 0)
                clock += QLatin1Char(',') + QStringLiteral("%1").arg(fraction, secondDecimals, 10, QLatin1Char('0'));
            started = true;
        } else if (l == QLatin1Char('a')) {
            const bool pm = ofDay >= 12 * 3600;
            clock += token.count == 5 ? (pm ? QStringLiteral("PM") : QStringLiteral("AM"))
                                      : (pm ? QStringLiteral("P") : QStringLiteral("A"));
        } else if (l.isNull() && started && token.text != QLatin1String(".") && token.text != QLatin1String("0")) {
            clock += token.text; // ":" and spaces between the parts
        }
    }
    clock = clock.trimmed();
    return out.isEmpty() ? clock : out + QLatin1Char(' ') + clock;
}

// A value by a number section: digits, decimals, per cent, thousands,
// exponent, a fraction, and the literal text around them.
QString NumberText(double value, const QString &section)
{
    // The literal text before and after the digits, and the digits' pattern.
    QString before;
    QString after;
    QString pattern;
    bool inDigits = false;
    bool doneDigits = false;
    int percents = 0;
    for (const Token &token : Tokens(section)) {
        const QString piece = token.letter.isNull() ? token.text : QString(token.count, token.letter);
        for (const QChar c : std::as_const(piece)) {
            const bool digit = c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('?');
            const bool inner = c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char('/')
                || c == QLatin1Char('E') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char(' ');
            if (token.letter.isNull() && c == QLatin1Char('%'))
                ++percents;
            if (token.letter.isNull() && c == QLatin1Char('@')) {
                (doneDigits || inDigits ? after : before) += GeneralText(value);
                continue;
            }
            if (token.letter.isNull() && (digit || (inDigits && inner && !token.text.isEmpty() && token.text.size() == 1))
                && !doneDigits) {
                inDigits = true;
                pattern += c;
            } else if (inDigits) {
                doneDigits = true;
                inDigits = false;
                after += c;
            } else {
                (doneDigits ? after : before) += c;
            }
        }
    }
    // Spaces and signs that ended the digits belong after them.
    while (!pattern.isEmpty() && !(pattern.back() == QLatin1Char('0') || pattern.back() == QLatin1Char('#')
                                   || pattern.back() == QLatin1Char('?') || pattern.back() == QLatin1Char(','))) {
        after.prepend(pattern.back());
        pattern.chop(1);
    }
    double scaled = value * std::pow(100.0, percents);
    if (pattern.isEmpty())
        return before + (before.isEmpty() && after.isEmpty() ? GeneralText(scaled) : QString()) + after;
    // Commas right after the last digit divide by a thousand each.
    while (pattern.endsWith(QLatin1Char(','))) {
        scaled /= 1000.0;
        pattern.chop(1);
    }
    QString digits;
    const qsizetype exponent = pattern.indexOf(QLatin1Char('E'));
    const qsizetype slash = pattern.indexOf(QLatin1Char('/'));
    const QString mantissa = exponent >= 0 ? pattern.left(exponent) : slash >= 0 ? QString() : pattern;
    const qsizetype point = mantissa.indexOf(QLatin1Char('.'));
    const QString integerPart = point >= 0 ? mantissa.left(point) : mantissa;
    const QString decimalPart = point >= 0 ? mantissa.mid(point + 1) : QString();
    const int decimals = static_cast<int>(decimalPart.size());
    const int minDecimals = static_cast<int>(decimalPart.count(QLatin1Char('0')));
    const int minInteger = static_cast<int>(integerPart.count(QLatin1Char('0')));
    const bool grouped = integerPart.contains(QLatin1Char(','));
    const bool negative = scaled < 0;
    double magnitude = std::fabs(scaled);

    if (slash >= 0) {
        // A fraction: the whole part, then the nearest fraction whose
        // denominator has as many digits as the code's.
        const QString denominatorPattern = pattern.mid(slash + 1);
        const int maxDenominator = static_cast<int>(std::pow(10.0, qBound(1, static_cast<int>(denominatorPattern.size()), 4))) - 1;
        const bool whole = pattern.left(slash).contains(QLatin1Char(' '));
        // Past the digits a spreadsheet keeps a number has no fraction, and
        // its whole part would not fit a whole number.
        if (!(magnitude < 1e15))
            return before + GeneralText(scaled) + after;
        qint64 integer = whole ? static_cast<qint64>(std::floor(magnitude)) : 0;
        const double rest = magnitude - static_cast<double>(integer);
        int bestNumerator = 0;
        int bestDenominator = 1;
        double bestError = rest;
        for (int d = 1; d <= maxDenominator; ++d) {
            const int n = static_cast<int>(std::lround(rest * d));
            const double error = std::fabs(rest - static_cast<double>(n) / d);
            if (error < bestError - 1e-12) {
                bestError = error;
                bestNumerator = n;
                bestDenominator = d;
            }
        }
        if (bestNumerator == bestDenominator) {
            ++integer;
            bestNumerator = 0;
        }
        if (bestNumerator == 0)
            digits = QString::number(integer);
        else if (whole && integer > 0)
            digits = QStringLiteral("%1 %2/%3").arg(integer).arg(bestNumerator).arg(bestDenominator);
        else
            digits = QStringLiteral("%1/%2").arg(bestNumerator + integer * bestDenominator).arg(bestDenominator);
    } else {
        int power = 0;
        if (exponent >= 0 && magnitude != 0) {
            // The exponent is a multiple of the integer digits' count (##0.0E+0: of three).
            const int step = qMax(1, static_cast<int>(integerPart.size()) > 1 && integerPart.contains(QLatin1Char('#'))
                                         ? static_cast<int>(integerPart.size())
                                         : 1);
            power = static_cast<int>(std::floor(std::log10(magnitude)));
            power = static_cast<int>(std::floor(static_cast<double>(power) / step)) * step;
            magnitude /= std::pow(10.0, power);
        }
        QString fixed = QString::number(magnitude, 'f', decimals);
        if (exponent >= 0 && fixed.startsWith(QLatin1String("10")) && integerPart.size() <= 1 && magnitude != 0) {
            magnitude /= 10; // rounding gave 10.0: one more power
            ++power;
            fixed = QString::number(magnitude, 'f', decimals);
        }
        QString integer = fixed.section(QLatin1Char('.'), 0, 0);
        QString fraction = fixed.section(QLatin1Char('.'), 1, 1);
        while (fraction.size() > minDecimals && fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        if (integer == QLatin1String("0") && minInteger == 0)
            integer.clear();
        while (integer.size() < minInteger)
            integer.prepend(QLatin1Char('0'));
        if (grouped)
            for (qsizetype i = integer.size() - 3; i > 0; i -= 3)
                integer.insert(i, kGroupSeparator);
        digits = integer;
        if (!fraction.isEmpty())
            digits += QLatin1Char(',') + fraction;
        else if (integer.isEmpty())
            digits = QStringLiteral("0");
        if (exponent >= 0) {
            const QString exponentPattern = pattern.mid(exponent + 1);
            const bool plus = exponentPattern.startsWith(QLatin1Char('+'));
            const int width = static_cast<int>(exponentPattern.count(QLatin1Char('0')));
            digits += QStringLiteral("E") + (power < 0 ? QStringLiteral("-") : plus ? QStringLiteral("+") : QString())
                + QStringLiteral("%1").arg(std::abs(power), qMax(width, 1), 10, QLatin1Char('0'));
        }
    }
    bool allZero = true;
    for (const QChar c : std::as_const(digits))
        allZero = allZero && !(c >= QLatin1Char('1') && c <= QLatin1Char('9'));
    return (negative && !allZero ? QStringLiteral("-") : QString()) + before + digits + after;
}

} // namespace

QString XlsxBuiltInFormat(int id)
{
    switch (id) {
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 11: return QStringLiteral("0.00E+00");
    case 12: return QStringLiteral("# ?/?");
    case 13: return QStringLiteral("# ?\?/??");
    // 14 and 22 follow the system's short date: дд.мм.гггг in Russian.
    case 14: return QStringLiteral("dd.mm.yyyy");
    case 15: return QStringLiteral("d-mmm-yy");
    case 16: return QStringLiteral("d-mmm");
    case 17: return QStringLiteral("mmm-yy");
    case 18: return QStringLiteral("h:mm AM/PM");
    case 19: return QStringLiteral("h:mm:ss AM/PM");
    case 20: return QStringLiteral("h:mm");
    case 21: return QStringLiteral("h:mm:ss");
    case 22: return QStringLiteral("dd.mm.yyyy h:mm");
    case 37: return QStringLiteral("#,##0 ;(#,##0)");
    case 38: return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39: return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40: return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 45: return QStringLiteral("mm:ss");
    case 46: return QStringLiteral("[h]:mm:ss");
    case 47: return QStringLiteral("mmss.0");
    case 48: return QStringLiteral("##0.0E+0");
    case 49: return QStringLiteral("@");
    default:
        // The East Asian locales' dates (27-36, 50-58) are dates here too.
        if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58))
            return QStringLiteral("dd.mm.yyyy");
        return QString();
    }
}

QString XlsxShownNumber(double value, int id, const QString &code, bool date1904)
{
    if (!std::isfinite(value))
        return GeneralText(value);
    const QString format = code.isEmpty() ? XlsxBuiltInFormat(id) : code;
    if (format.isEmpty() || format.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 || !ShowsNumbers(format))
        return GeneralText(value);
    // The section for the value's sign: positive; negative (shown without
    // its minus, which the section writes itself); zero.
    const QStringList sections = Sections(format);
    QString section = sections.first();
    double shown = value;
    if (value < 0 && sections.size() >= 2 && !sections.at(1).isEmpty()) {
        section = sections.at(1);
        shown = -value;
    } else if (value == 0 && sections.size() >= 3) {
        section = sections.at(2);
    }
    const QList<Token> tokens = Tokens(section);
    for (const Token &token : tokens)
        if (IsDateTimeLetter(token.letter)) {
            // A date before the first day or beyond the last year is not a date.
            if (value < 0 || value > 2958465.0)
                return GeneralText(value);
            return DateTimeText(value, tokens, section, date1904);
        }
    // The spaces that pad a section to line up with the next are not text.
    return NumberText(shown, section).trimmed();
}
