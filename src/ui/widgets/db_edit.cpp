/*
 * Binds a line edit to a dataset field. Dataset signals call Refresh to show the field's display
 * text, and textEdited, which fires only for the operator's typing, calls WriteField. An optional
 * validator is rebuilt whenever integer mode or the limit changes, and it keeps both the length
 * and the digit pattern. It sets m_tooLong through a pointer, so that the inputRejected handler
 * shows a message only for refusals caused by length. m_writing stops Refresh from replacing the
 * text while a write is under way.
 */
#include "ui/widgets/db_edit.h"

#include "common/message_boxes.h"
#include "db/dataset/dataset.h"
#include "ui/widgets/dataset_link.h"

#include <QRegularExpressionValidator>
#include <QScopedValueRollback>

namespace {

// Admits what the field's pattern allows, up to the field's length; it notes a
// refusal for length so that the edit can tell the operator why.
class TFieldValidator : public QValidator {
public:
    TFieldValidator(const QRegularExpression &pattern, int limit, bool *tooLong, QObject *parent)
        : QValidator(parent)
        , m_pattern(pattern)
        , m_limit(limit)
        , m_tooLong(tooLong)
    {
    }

    State validate(QString &input, int &) const override
    {
        // Length is checked before the pattern, so a text that is both too long and malformed is
        // reported as too long; a limit of 0 disables the check.
        if (m_limit > 0 && input.size() > m_limit) {
            *m_tooLong = true;
            return Invalid;
        }
        // With no pattern, as in text mode with a limit, only the length applies.
        if (m_pattern.pattern().isEmpty())
            return Acceptable;
        return m_pattern.match(input).hasMatch() ? Acceptable : Invalid;
    }

private:
    QRegularExpression m_pattern;
    int m_limit;
    bool *m_tooLong;
};

} // namespace

TDBEdit::TDBEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::inputRejected, this, [this] {
        // Refusals by the digit pattern leave the flag unset and pass without a message.
        if (!m_tooLong)
            return;
        m_tooLong = false;
        ShowMessageBox(TooLongMessage(m_limit), QStringLiteral("Предупреждение!"), mkWarning);
    });
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        try {
            WriteField(text);
        } catch (const std::exception &error) {
            // The field keeps its value; show the box the text that it holds.
            ShowUnhandledError(error);
            Refresh();
        }
    });
}

TDataSet *TDBEdit::DataSet() const
{
    return m_dataSet;
}

void TDBEdit::SetDataField(TDataSet *dataSet, const QString &fieldName)
{
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    m_fieldName = fieldName;
    if (m_dataSet)
        FollowCurrentRow(m_dataSet, this, [this] { Refresh(); });
    Refresh();
}

void TDBEdit::SetIntegerField(bool integer, bool negative)
{
    m_integer = integer;
    m_negative = integer && negative;
    InstallValidator();
}

void TDBEdit::SetFieldLimit(int length)
{
    // A negative length becomes 0, which means no limit.
    m_limit = std::max(0, length);
    InstallValidator();
}

QString TDBEdit::TooLongMessage(int limit)
{
    return QStringLiteral("В это поле помещается не более %1 символов.\r"
                          "Текст длиннее не принят; сократите его и повторите.")
        .arg(limit);
}

void TDBEdit::InstallValidator()
{
    // The limit is kept by the validator, not by QLineEdit's maximum length,
    // which would cut a longer paste without a word.
    QRegularExpression pattern;
    if (m_integer)
        pattern.setPattern(m_negative ? QStringLiteral("\\A-?\\d{0,9}\\z") : QStringLiteral("\\A\\d{0,9}\\z"));
    // The old validator is deleted only after the new one is installed, so the edit never holds a
    // deleted validator.
    QValidator *old = const_cast<QValidator *>(validator());
    if (!m_integer && m_limit == 0)
        setValidator(nullptr);
    else
        setValidator(new TFieldValidator(pattern, m_limit, &m_tooLong, this));
    delete old;
}

void TDBEdit::Refresh()
{
    if (m_writing)
        return;
    QString text;
    if (m_dataSet && m_dataSet->Active() && m_dataSet->CurrentIndex() >= 0)
        text = m_dataSet->DisplayText(m_dataSet->CurrentIndex(), m_fieldName);
    if (text != this->text())
        setText(text);
}

void TDBEdit::WriteField(const QString &text)
{
    if (!m_dataSet || m_fieldName.isEmpty())
        return;
    const QScopedValueRollback writing(m_writing, true);
    if (m_dataSet->State() != dsEdit && m_dataSet->State() != dsInsert)
        m_dataSet->Edit();
    QVariant value;
    // In integer mode, an empty box or a lone "-" writes a null QVariant; "-42" writes -42.
    if (!m_integer)
        value = text;
    else if (!text.isEmpty() && text != QStringLiteral("-"))
        value = text.toInt();
    m_dataSet->SetValue(m_fieldName, value);
}
