/*
 * Each standard box is built as a MessageBoxRequest and handed to the current presenter. The
 * caption and icon come from the MessageKind unless the caller gives them. Texts are joined with
 * "\r" breaks, which DisplayText turns into real line breaks when the box is shown.
 */
#include "common/message_boxes.h"

#include "common/app_title.h"
#include "common/errors.h"
#include "common/message_box_presenter.h"

QString DefaultCaption(MessageKind kind)
{
    switch (kind) {
    case mkPlain:
        return ApplicationTitle();
    case mkInformation:
        return QStringLiteral("Для информации.");
    case mkQuestion:
        return QStringLiteral("?");
    case mkWarning:
        return QStringLiteral("Предупреждение!");
    case mkError:
        return QStringLiteral("Ошибка!");
    }
    // This is reached only for a value outside the five kinds, such as an integer cast to
    // MessageKind.
    return ApplicationTitle();
}

static QMessageBox::Icon IconOf(MessageKind kind)
{
    switch (kind) {
    case mkPlain:
        return QMessageBox::NoIcon;
    case mkInformation:
        return QMessageBox::Information;
    case mkQuestion:
        return QMessageBox::Question;
    case mkWarning:
        return QMessageBox::Warning;
    case mkError:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton ShowMessageBox(const QString &text, const QString &caption, MessageKind kind)
{
    MessageBoxRequest request;
    request.text = text;
    request.caption = caption.isEmpty() ? DefaultCaption(kind) : caption;
    request.icon = IconOf(kind);
    request.buttons = QMessageBox::Ok;
    request.defaultButton = QMessageBox::Ok;
    // Esc and the close button return Ok, the same answer as the single button.
    request.escapeButton = QMessageBox::Ok;
    // Only warnings are shown application-modal and kept on top.
    request.systemModal = (kind == mkWarning);
    return CurrentMessageBoxPresenter().Present(request);
}

void ShowError(const QString &message, const QString &errorText)
{
    // A text made only of blanks counts as missing; any other text is shown untrimmed.
    const QString shownError = errorText.trimmed().isEmpty() ? QStringLiteral("Отсутствует.") : errorText;
    // For message "X" the text reads "X\r<advice>\r\rТекст ошибки:\r<error>": the advice and the
    // error sit apart with a blank line between them.
    const QString text = message + QStringLiteral("\r")
        + QStringLiteral("Сообщите разработчику  где возникла ошибка и ее текст\r"
                         "если не сможете устранить ее самостоятельно.")
        + QStringLiteral("\r\r") + QStringLiteral("Текст ошибки:") + QStringLiteral("\r") + shownError;
    ShowMessageBox(text, QStringLiteral("Ошибка!"), mkError);
}

bool AskYesNo(const QString &text, const QString &caption, QMessageBox::StandardButton escapeAnswer)
{
    MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    request.icon = QMessageBox::Question;
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::Yes;
    // Any escapeAnswer other than Yes becomes No, so passing Cancel still makes Esc answer No.
    request.escapeButton = escapeAnswer == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
    return CurrentMessageBoxPresenter().Present(request) == QMessageBox::Yes;
}

bool AskBlankSecretFields()
{
    return AskYesNo(QStringLiteral("Формировать Секретные поля в документе пустыми ?"), QStringLiteral("Вопрос."),
                    QMessageBox::Yes);
}

QString UnhandledErrorText(const QString &message)
{
    // The test compares character codes. "Нет доступа" becomes "Нет доступа.", while "Готово!" is
    // left as it is, because "!" has a smaller code than ".". A message ending in "." is unchanged
    // too.
    if (!message.isEmpty() && message.back().unicode() > QLatin1Char('.').unicode())
        return message + QLatin1Char('.');
    return message;
}

void ShowUnhandledError(const QString &message)
{
    MessageBoxRequest request;
    request.text = UnhandledErrorText(message);
    request.caption = ApplicationTitle();
    request.icon = QMessageBox::Critical;
    request.buttons = QMessageBox::Ok;
    request.defaultButton = QMessageBox::Ok;
    request.escapeButton = QMessageBox::Ok;
    CurrentMessageBoxPresenter().Present(request);
}

void ShowUnhandledError(const std::exception &error)
{
    // A SilentAbort is checked first, so it shows nothing whatever other type it also has.
    if (dynamic_cast<const SilentAbort *>(&error))
        return;
    if (const auto *ormenaError = dynamic_cast<const OrmenaError *>(&error)) {
        // An OrmenaError shows its Message(). Any other exception shows what(), read as UTF-8.
        ShowUnhandledError(ormenaError->Message());
        return;
    }
    ShowUnhandledError(QString::fromUtf8(error.what()));
}
