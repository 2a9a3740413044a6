/*
 * Builds SQL text from a template of lines and a ";"-separated parameter string. The lines are
 * joined with CRLF, and each parameter in turn replaces the first "%S" left in the text.
 */
#include "db/dataset/sql_template.h"

QStringList SplitSqlParams(const QString &params)
{
    QStringList result;
    QString current;
    for (QChar c : params) {
        if (c == QLatin1Char(';')) {
            result.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // For example, "a;;b" gives a, an empty one and b, while "a;" gives only a.
    if (!current.isEmpty())
        result.append(current);
    return result;
}

QString JoinTemplateLines(const QStringList &templateLines)
{
    QString text;
    for (const QString &line : templateLines)
        text += line + QStringLiteral("\r\n");
    return text;
}

static bool IsBlankOrControl(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

QString FillSqlTemplate(const QStringList &templateLines, const QString &params)
{
    QString text = JoinTemplateLines(templateLines);
    // The CRLFs added by the join are themselves below code 33, so an empty line list also returns
    // an empty string here.
    if (IsBlankOrControl(text))
        return QString();
    for (const QString &parameter : SplitSqlParams(params)) {
        // Each search starts again at the text's beginning, so text put in by an earlier parameter
        // is searched as well. Parameters left over once no "%S" remains are skipped.
        const qsizetype at = text.indexOf(QStringLiteral("%S"), 0, Qt::CaseSensitive);
        if (at < 0)
            continue;
        text.replace(at, 2, parameter);
    }
    return text;
}
