#pragma once
// Shared by the tests of the main window with real web windows: the settings
// file in a fresh temporary folder, message boxes recorded instead of shown, the
// main window made as start-up makes it, a row selected as a user selects it,
// and the windows closed and let go at the end of each test.

#include "base/globals.h"
#include "base/toolkit.h"
#include "pages/pages.h"
#include "pages/webprofile.h"
#include "shell/frmmain.h"
#include "shell/module1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QtTest>

#include <memory>

// The web engine is prepared before QApplication exists, hence a static initializer.
Q_CONSTRUCTOR_FUNCTION(PrepareWebEngine)

namespace MainWindowKit {

/// Selects the row of entry name alone, as a click on it does (none when there is no such row).
inline void selectRow(frmMain &form, const QString &name)
{
    form.ListView1->clearSelection();
    if (QTreeWidgetItem *row = form.FindRow(name)) {
        form.ListView1->setCurrentItem(row);
        row->setSelected(true);
    }
}

/// The ground every main window test stands on.
class Fixture
{
protected:
    /// For init(): a fresh folder for the settings file (not written yet), no
    /// start delay, "!" as the separator, message boxes recorded instead of shown.
    void initFixture()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        IniPath = m_dir->filePath(QStringLiteral("GLIMMET.INI"));
        StartDelay = 0;
        SplitStr = QStringLiteral("!");
        Toolkit::MsgBoxSetTestMode(true);
    }

    /// For cleanup(): closes a menu left open and the main window, lets every
    /// web window go, and shows message boxes again.
    void cleanupFixture()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        closeForm();
        Pages.Clear();
        Toolkit::MsgBoxSetTestMode(false);
    }

    /// For cleanupTestCase(): lets the last windows go and releases the browser's profile.
    static void cleanupFixtureCase()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WebProfileRelease();
    }

    /// The main window as start-up makes it, shown: mode 1 opens the entries
    /// marked for the start, 0 (AUTOOFF) none.
    static std::unique_ptr<frmMain> loadForm(quint8 mode = 1)
    {
        auto form = std::make_unique<frmMain>();
        form->Mode = mode;
        TitleSet(form.get());
        form->Form_Load();
        form->show();
        return form;
    }

    /// Closes the main window as its close box does and lets it go.
    void closeForm()
    {
        if (m_form) {
            m_form->close();
            m_form.reset();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<frmMain> m_form;
};

}  // namespace MainWindowKit
