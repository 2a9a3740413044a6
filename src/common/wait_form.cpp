/*
 * Provides the wait window of long operations: TWaitForm stacks a message, busy indicator,
 * progress bar, cancel button and a fixed please-wait line, each shown by a style bit, and sizes
 * itself to the message. ShowWaitForm builds, lays out and centres the form, then hands it to
 * TScreenDisplayJob, which disables the other top-level windows, forces an arrow cursor and shows
 * it; CloseWaitForm undoes that through the job's destructor and deletes the form. TWaitProcess
 * drives this from a retry loop, showing the form only after a run of failed attempts and
 * afterwards blinking the message and reporting cancellation at each pause.
 */
#include "common/wait_form.h"

#include "common/app_title.h"
#include "common/document_wait_window.h"
#include "common/errors.h"
#include "common/message_box_presenter.h"
#include "common/window_placement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>

namespace {

// Client width of the window before any message widens it.
constexpr int kDesignClientWidth = 395;
// Also the threshold below which LayOut centres the message instead of widening the window.
constexpr int kStaticLabelWidth = 383;
constexpr int kStaticLabelHeight = 18;
constexpr int kAnimationHeight = 43;
constexpr int kProgressHeight = 16;
constexpr int kCancelHeight = 29;

// Blink alternates this color and SecondMessageColor; both are read from the application palette
// on every call.
QColor FirstMessageColor()
{
    return QApplication::palette().color(QPalette::WindowText);
}

QColor SecondMessageColor()
{
    return QApplication::palette().color(QPalette::ToolTipBase);
}

QRect ScreenGeometry()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen a 1024x768 area is assumed.
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

} // namespace

TWaitForm::TWaitForm(int style)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_style(style)
{
    // CloseWaitForm deletes the form itself; closing must not.
    setAttribute(Qt::WA_DeleteOnClose, false);

    WaitLabel = new QLabel(this);
    WaitLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    WaitLabel->setTextFormat(Qt::PlainText);

    WaitAnimate = new QProgressBar(this);
    WaitAnimate->setRange(0, 0); // a running busy indicator
    WaitAnimate->setTextVisible(false);
    WaitAnimate->setGeometry(5, 0, 385, kAnimationHeight);

    WaitProgressBar = new QProgressBar(this);
    WaitProgressBar->setRange(0, 100);
    WaitProgressBar->setGeometry(6, 0, 370, kProgressHeight);

    CancelButton = new QPushButton(QStringLiteral("Отмена (Esc)"), this);
    CancelButton->setGeometry(138, 0, 105, kCancelHeight);
    CancelButton->setAutoDefault(false);
    connect(CancelButton, &QPushButton::clicked, this, &TWaitForm::AskCancel);

    StaticLabel = new QLabel(QStringLiteral("Пожалуйста, подождите"), this);
    QFont bold = StaticLabel->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    StaticLabel->setFont(bold);
    StaticLabel->setAlignment(Qt::AlignCenter);
    StaticLabel->setGeometry(6, 0, kStaticLabelWidth, kStaticLabelHeight);

    const struct {
        int bit;
        QWidget *member;
    } members[] = {{wsCancel, CancelButton}, {wsAnimation, WaitAnimate}, {wsProgress, WaitProgressBar},
                   {wsPleaseWait, StaticLabel}};
    for (const auto &m : members) {
        if (m_style & m.bit) {
            m.member->show();
        } else {
            m.member->hide();
            // A hidden member gets height 0, so LayOut, which puts each member below the previous
            // one's bottom, gives it no room.
            m.member->resize(m.member->width(), 0);
        }
    }
    // A starting size only; LayOut fixes the real one.
    resize(kDesignClientWidth, 100);
}

TWaitForm::~TWaitForm() = default;

// Puts a space after each '+' and ',', so "a+b,c" becomes "a+ b, c" and wrapping has places to
// break.
QString TWaitForm::SpacedMessage(const QString &text)
{
    QString spaced;
    spaced.reserve(text.size() + 8);
    for (QChar c : text) {
        spaced.append(c);
        if (c == QLatin1Char('+') || c == QLatin1Char(','))
            spaced.append(QLatin1Char(' '));
    }
    return spaced;
}

QString TWaitForm::Message() const
{
    return WaitLabel->text();
}

void TWaitForm::SetMessage(const QString &text)
{
    WaitLabel->setText(SpacedMessage(DisplayText(text)));
    LayOut();
}

void TWaitForm::LayOut()
{
    WaitLabel->setWordWrap(false);
    // The one-line size comes first; wrapping is tried only when it is too wide.
    WaitLabel->adjustSize();
    const int half = ScreenGeometry().width() / 2;
    // With a 1920-pixel screen, half is 960: a 1000-pixel message (1020 with margins) wraps to 940
    // pixels and grows in height instead.
    if (WaitLabel->width() + 20 >= half) {
        WaitLabel->setWordWrap(true);
        const int wrapped = half - 20;
        WaitLabel->resize(wrapped, WaitLabel->heightForWidth(wrapped));
        if (WaitLabel->width() + 20 > half) {
            WaitLabel->setWordWrap(false);
            WaitLabel->resize(half - 20, WaitLabel->height());
        }
    }

    // Starts from the current width, so a window widened by one message keeps that width for a
    // shorter later one.
    int clientWidth = width();
    if (WaitLabel->width() + 20 < kStaticLabelWidth) {
        // E.g. a 300-pixel message (320 with margins, under 383) in a 395-pixel window sits at x =
        // 47.
        WaitLabel->move((clientWidth - WaitLabel->width()) / 2, WaitLabel->y());
    } else {
        WaitLabel->move(10, WaitLabel->y());
        clientWidth = std::max(clientWidth, WaitLabel->width() + 20);
    }

    WaitLabel->move(WaitLabel->x(), 10);
    // Each new message restarts blinking from the first color.
    SetMessageColor(FirstMessageColor());

    // Each member goes right below the previous one, so changing an upper height shifts everything
    // beneath it.
    WaitAnimate->move(WaitAnimate->x(), WaitLabel->y() + WaitLabel->height() + 10);
    WaitProgressBar->move(WaitProgressBar->x(), WaitAnimate->y() + WaitAnimate->height());
    if (m_style & wsCancel) {
        CancelButton->move(CancelButton->x(), WaitProgressBar->y() + WaitProgressBar->height() + 5);
        StaticLabel->move(StaticLabel->x(), CancelButton->y() + CancelButton->height() + 5);
    } else {
        StaticLabel->move(StaticLabel->x(), WaitProgressBar->y() + WaitProgressBar->height());
    }
    setFixedSize(clientWidth, StaticLabel->y() + StaticLabel->height());
}

void TWaitForm::SetRange(int minimum, int maximum)
{
    WaitProgressBar->setMinimum(minimum);
    WaitProgressBar->setMaximum(maximum);
}

void TWaitForm::SetPosition(int position)
{
    WaitProgressBar->setValue(position);
}

void TWaitForm::PlaceAt(int place)
{
    // Within the available area of the window's own screen (panels and docks
    // left out), with the frame the window manager puts around the window
    // counted in, so that the whole window is on the screen.
    const QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = where ? where->availableGeometry() : QRect(0, 0, 1024, 768);
    const int W = area.width();
    const int H = area.height();
    const QRect frame = ExpectedFrame(this);
    const int w = std::min(frame.width(), W);
    // Clamped to the area, so a window larger than it is put at the area's edge instead of a
    // negative offset; e.g. a 1920x1040 area and a 400x150 frame at place 8 give left 760, top
    // 445.
    const int h = std::min(frame.height(), H);
    int left = frame.left() - area.left();
    int top = frame.top() - area.top();
    switch (place) {
    case 0: left = 0; top = 0; break;
    case 1: left = W - w; top = 0; break;
    case 2: left = 0; top = H - h; break;
    case 3: left = W - w; top = H - h; break;
    case 4: left = (W - w) / 2; top = 0; break;
    case 5: left = (W - w) / 2; top = H - h; break;
    case 6: left = 0; top = (H - h) / 2; break;
    case 7: left = W - w; top = (H - h) / 2; break;
    case 8: left = (W - w) / 2; top = (H - h) / 2; break;
    // An unknown place leaves the window where it is.
    default: return;
    }
    move(area.left() + left, area.top() + top);
}

void TWaitForm::SetMessageColor(const QColor &color)
{
    m_messageColor = color;
    QPalette palette = WaitLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    WaitLabel->setPalette(palette);
}

void TWaitForm::Blink()
{
    // Compared with the colors read now; any other color, possible after the palette changes since
    // LayOut, throws OrmenaError.
    if (m_messageColor == FirstMessageColor())
        SetMessageColor(SecondMessageColor());
    else if (m_messageColor == SecondMessageColor())
        SetMessageColor(FirstMessageColor());
    else
        throw OrmenaError(QStringLiteral("Неверный цвет формы ожидания"));
}

void TWaitForm::AskCancel()
{
    MessageBoxRequest request;
    request.text = QStringLiteral("Прервать операцию?");
    request.caption = ApplicationTitle();
    request.icon = QMessageBox::Question;
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::No;
    request.escapeButton = QMessageBox::No;
    request.owner = this;
    // Only ever sets the flag: once the operator says Yes, Cancelled stays true.
    if (CurrentMessageBoxPresenter().Present(request) == QMessageBox::Yes)
        m_cancelled = true;
}

void TWaitForm::closeEvent(QCloseEvent *event)
{
    // Only CloseWaitForm takes the window away; Alt+F4 and the frame's close are refused.
    if (m_closing)
        event->accept();
    else
        event->ignore();
}

void TWaitForm::keyPressEvent(QKeyEvent *event)
{
    // Swallowed so the key never reaches QDialog's handling.
    if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TWaitForm::reject()
{
    // Esc presses the cancel button while it is shown; otherwise nothing happens.
    if ((m_style & wsCancel) && CancelButton->isVisible())
        CancelButton->click();
}

TWaitForm *ShowWaitForm(const QString &message, const QString &title, int style)
{
    auto *form = new TWaitForm(style);
    form->WaitLabel->setText(TWaitForm::SpacedMessage(DisplayText(message)));
    form->setWindowTitle(title.isEmpty() ? QStringLiteral("Ожидайте!") : title);
    form->LayOut();
    const QRect screen = ScreenGeometry();
    // Centred on the primary screen's full geometry, unlike PlaceAt, which uses the available
    // area.
    form->move(screen.center() - QPoint(form->width() / 2, form->height() / 2));
    // Created last because the job shows the form, which is then already laid out and placed.
    form->m_screenJob = std::make_unique<TScreenDisplayJob>(form);
    return form;
}

void CloseWaitForm(TWaitForm *form)
{
    if (!form)
        return;
    // From here on closeEvent accepts.
    form->m_closing = true;
    try {
        // Destroying the job re-enables the windows and restores the cursor before the form goes.
        form->m_screenJob.reset();
    } catch (...) {
        // Restoring the screen failed; the window is still freed below.
    }
    delete form;
}

TScreenDisplayJob::TScreenDisplayJob(TWaitForm *form)
    : m_form(form)
{
    if (m_form->isVisible())
        m_form->hide();
    // A grab left on another widget would keep the mouse away from the form.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    m_active = QApplication::activeWindow();
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // A notice the operator should read and close meanwhile stays usable.
        if (window == m_form || !window->isEnabled() || !window->isVisible()
            || window->property(kStaysEnabledUnderWait).toBool())
            continue;
        window->setEnabled(false);
        // Only windows this job disabled are re-enabled later, so those disabled by other code
        // stay disabled.
        m_disabled.append(window);
    }
    // Over the main window, which it greys out: never hidden behind it.
    KeepOverMainWindow(m_form);
    m_form->show();
    m_form->repaint();
}

TScreenDisplayJob::~TScreenDisplayJob()
{
    if (m_form->isVisible())
        m_form->hide();
    // Pops the arrow cursor pushed by the constructor, leaving any earlier override in place.
    QApplication::restoreOverrideCursor();
    // QPointer turns a window destroyed meanwhile into null, which is skipped.
    for (const QPointer<QWidget> &window : m_disabled)
        if (window)
            window->setEnabled(true);
    if (m_active)
        m_active->activateWindow();
}

TWaitProcess::TWaitProcess(const QString &message, const QString &title, bool cancelAllowed, int pauseMs,
                           int attemptsPerPause)
    : m_message(message)
    , m_title(title)
    , m_cancelAllowed(cancelAllowed)
    , m_pauseMs(pauseMs)
    , m_attemptsPerPause(attemptsPerPause)
{
}

TWaitProcess::~TWaitProcess()
{
    CloseWaitForm(m_form);
}

bool TWaitProcess::Step()
{
    // With attemptsPerPause 3, calls 1 and 2 return at once, call 3 pauses and shows the form,
    // call 6 pauses, blinks and checks for cancel; a value of 1 or less pauses on every call.
    ++m_failed;
    if (m_failed < m_attemptsPerPause)
        return true;
    m_failed = 0;
    if (m_pauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(m_pauseMs));
    if (m_form) {
        m_form->Blink();
        // Lets the form repaint and the cancel button and its question run during the caller's
        // loop.
        QCoreApplication::processEvents();
        return !m_form->Cancelled();
    }
    // The first full run only shows the form and reports no cancellation.
    m_form = ShowWaitForm(m_message, m_title, m_cancelAllowed ? wsCancel : 0);
    return true;
}
