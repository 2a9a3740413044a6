/*
 * Gives an edit panel its keyboard and focus rules. AddControl fits each control with Enter-as-Tab
 * and this object's Esc filter, and GuardGrid watches the grid's viewport for clicks. The
 * application-wide focusChanged signal drives the exit handler. Editing reads the dataset state
 * that the click guard depends on.
 */
#include "ui/widgets/edit_panel.h"

#include "db/dataset/dataset.h"
#include "ui/widgets/ui_helpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>

TEditPanel::TEditPanel(QWidget *panel, TDataSet *dataSet, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
    , m_dataSet(dataSet)
{
    connect(qApp, &QApplication::focusChanged, this, &TEditPanel::FocusChanged);
}

bool TEditPanel::Editing() const
{
    return m_dataSet && (m_dataSet->State() == dsEdit || m_dataSet->State() == dsInsert);
}

void TEditPanel::AddControl(QWidget *control)
{
    InstallEnterAsTab(control);
    control->installEventFilter(this);
}

void TEditPanel::GuardGrid(QAbstractItemView *grid)
{
    m_gridViewport = grid->viewport();
    m_gridViewport->installEventFilter(this);
}

bool TEditPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Press, double-click and release are all swallowed, so the grid sees no part of a click while
    // the row is unsaved; with the panel disabled, clicks go through.
    if (watched == m_gridViewport) {
        // The focus has already moved to the grid (and the panel's exit has run)
        // when the press arrives here: a row still in edit means the save failed.
        const bool press = event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::MouseButtonRelease;
        return press && Editing() && m_panel && m_panel->isEnabled();
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Esc is eaten even when no onEscape is set, so it never reaches the window.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            if (onEscape)
                RunHandler(onEscape);
            return true;
        }
    }
    return false;
}

void TEditPanel::FocusChanged(QWidget *old, QWidget *now)
{
    // m_inExit stops a focus change made by onExit itself from running onExit again.
    if (m_inExit || !m_panel || !old || !now)
        return;
    // Only a move from inside the panel to a control outside it in the same window counts; focus
    // that goes to another window or stays in the panel is ignored.
    if (!m_panel->isAncestorOf(old) || m_panel->isAncestorOf(now) || now->window() != m_panel->window())
        return;
    m_inExit = true;
    if (onExit)
        RunHandler(onExit);
    m_inExit = false;
}
